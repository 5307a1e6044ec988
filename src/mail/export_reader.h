#ifndef PASSON_MAIL_EXPORT_READER_H_
#define PASSON_MAIL_EXPORT_READER_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace passon {

// One copy of an export file as passon writes it, its texts in code page
// 437 as the file holds them.
struct ExportCopy {
  std::string recipient;       // line 1: an outside address, or a local name
  std::string sender;          // line 2
  std::string subject;         // line 3 (may be empty)
  std::string date_text;       // line 6, MM/DD/YY; "00/00/00" when the board gave none
  std::string time_text;       // line 7, HH:MM:SS
  std::string forwarded_date;  // the forwarding stamp of line 12: MM-DD-YY
  std::string forwarded_time;  // and HH:MM:SS
  std::string text;            // the message text: the pieces of lines 14 on, joined
                               // (the line end after each piece is no part of it)
  int first_line = 0;          // line 1 of the copy as a line of the file, from 1,
                               // counting the lines passon wrote: 13, one per text
                               // piece and the end line for each copy before it
                               // (a CR LF inside a text ends no line here)
};

// What makes a file no export file of passon's: the copy (from 1) and the
// line of that copy (from 1, as lines 1 to 13, the text lines and the end
// line count), and what is wrong there.
struct ExportFileProblem {
  int copy = 0;
  int line = 0;
  std::string what;
};

struct ExportFileContents {
  std::vector<ExportCopy> copies;          // empty when problem is set
  std::optional<ExportFileProblem> problem;
};

// Reads a whole export file. It is taken only when it holds exactly what
// passon's writer makes (one or more copies, each of thirteen lines, the
// text in pieces of 1024 bytes, the 0xFF line; 0x1A as the file's last byte);
// otherwise the first thing wrong is told and no copy is given.
ExportFileContents ReadExportFile(std::string_view bytes);

// "copy 2, line 6: <what>"
std::string ProblemText(const ExportFileProblem& problem);

}  // namespace passon

#endif  // PASSON_MAIL_EXPORT_READER_H_
