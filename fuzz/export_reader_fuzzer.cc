// Any bytes as an export file for passon-sendmail's reader. ReadExportFile
// must answer the same twice, name a copy and line for what it refuses, and
// take only what passon's own writer makes: the copies it read, written
// again through OpenExportFile, WriteExportHeader, CopyMessageText,
// WriteExportEnd and FinishExport, must be the input byte for byte, and
// each copy's first line the count of the writer's lines before it.
//
// The same bytes are also taken as fields of one to three copies (names,
// subject, the message's date and time as the board's header gives them,
// the forwarding moment, a text of up to four pieces): the file passon
// writes of them must be taken, and give back what the writer put on its
// lines (the bytes that would break a line or end a copy made blanks).

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "mail/export_reader.h"
#include "scan/message_header.h"
#include "services/dos_text.h"
#include "support/export_writer.h"

namespace {

using passon::ExportCopy;
using passon::ExportFileContents;
using passon::fuzzing::Expect;

constexpr size_t kPiece = 1024;

bool SameCopy(const ExportCopy& a, const ExportCopy& b) {
  return a.recipient == b.recipient && a.sender == b.sender && a.subject == b.subject &&
         a.date_text == b.date_text && a.time_text == b.time_text &&
         a.forwarded_date == b.forwarded_date && a.forwarded_time == b.forwarded_time &&
         a.text == b.text;
}

bool SameContents(const ExportFileContents& a, const ExportFileContents& b) {
  if (a.problem.has_value() != b.problem.has_value()) return false;
  if (a.problem && (a.problem->copy != b.problem->copy || a.problem->line != b.problem->line ||
                    a.problem->what != b.problem->what)) {
    return false;
  }
  if (a.copies.size() != b.copies.size()) return false;
  for (size_t i = 0; i < a.copies.size(); ++i) {
    if (!SameCopy(a.copies[i], b.copies[i]) || a.copies[i].first_line != b.copies[i].first_line) {
      return false;
    }
  }
  return true;
}

// Each copy's line 1 as a line of the file: 13 lines, the text pieces
// (one for an empty text) and the end line of every copy before it.
void ExpectFirstLines(const std::vector<ExportCopy>& copies) {
  int line = 1;
  for (const ExportCopy& copy : copies) {
    Expect(copy.first_line == line, "a copy's first line is not counted in the writer's lines");
    const size_t pieces = copy.text.empty() ? 1 : (copy.text.size() + kPiece - 1) / kPiece;
    line += 13 + static_cast<int>(pieces) + 1;
  }
}

std::string Blanked(std::string text, std::string_view bytes) {
  for (char& c : text) {
    if (bytes.find(c) != std::string_view::npos) c = ' ';
  }
  return text;
}
std::string OnLine(const std::string& text) {
  return Blanked(text, std::string_view("\0\r\n\x1A\xFF", 5));
}
std::string InText(const std::string& text) { return Blanked(text, "\x1A\xFF"); }

int DaysIn(int month, int two_digit_year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The clock's years 2000 to 2099: every fourth has a 29 February.
  return month == 2 && two_digit_year % 4 == 0 ? 29 : kDays[month - 1];
}

// The writer copies lines 6, 7 and 12 as it is given them, so the texts
// the board and the clock can give are checked here. Every date text the
// board's header can give:
bool IsBoardDate(const std::string& text) {
  static const std::set<std::string> dates = [] {
    std::set<std::string> all;
    for (uint32_t days = 0; days <= 0xFFFF; ++days) {
      all.insert(passon::FormatMessageDate(static_cast<uint16_t>(days)));
    }
    return all;
  }();
  return dates.count(text) == 1;
}

int Digits(std::string_view text, size_t at) {
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

bool IsTimeText(std::string_view text) {
  if (text.size() != 8) return false;
  const int seconds = Digits(text, 0) * 3600 + Digits(text, 3) * 60 + Digits(text, 6);
  return passon::FormatMessageTime(seconds) == text;
}

bool IsClockDate(std::string_view text) {
  if (text.size() != 8) return false;
  const int month = Digits(text, 0);
  const int day = Digits(text, 3);
  const int year = Digits(text, 6);
  if (year < 0 || year > 99 || month < 1 || month > 12 || day < 1 || day > DaysIn(month, year)) {
    return false;
  }
  return passon::TwoDigitFields({month, day, year}, '-') == text;
}

void ReadAnyBytes(std::string_view bytes, const std::string& dir) {
  const ExportFileContents contents = passon::ReadExportFile(bytes);
  Expect(SameContents(contents, passon::ReadExportFile(bytes)),
         "the reader answers differently for the same bytes");
  if (contents.problem) {
    const passon::ExportFileProblem& p = *contents.problem;
    Expect(contents.copies.empty(), "a refused file gives copies");
    Expect(p.copy >= 1 && p.line >= 1 && !p.what.empty(), "a problem without copy, line or reason");
    Expect(passon::ProblemText(p) == "copy " + std::to_string(p.copy) + ", line " +
                                         std::to_string(p.line) + ": " + p.what,
           "a problem's text is not its copy, line and reason");
    return;
  }
  Expect(!contents.copies.empty(), "a taken file without a copy");
  for (const ExportCopy& copy : contents.copies) {
    Expect(IsBoardDate(copy.date_text), "the reader took a date the board never gives");
    Expect(IsTimeText(copy.time_text), "the reader took a time the board never gives");
    Expect(IsClockDate(copy.forwarded_date), "the reader took a forwarding date no day has");
    Expect(IsTimeText(copy.forwarded_time), "the reader took a forwarding time no day has");
  }
  ExpectFirstLines(contents.copies);
  Expect(passon::test::WriteExportWithPasson(dir, contents.copies) == bytes,
         "the reader took a file that passon's writer does not make of the copies it read");
}

ExportCopy CopyOfFields(FuzzedDataProvider& in) {
  ExportCopy c;
  c.recipient = in.ConsumeRandomLengthString(80);
  c.sender = in.ConsumeRandomLengthString(80);
  c.subject = in.ConsumeRandomLengthString(80);
  c.date_text = passon::FormatMessageDate(in.ConsumeIntegral<uint16_t>());
  c.time_text = passon::FormatMessageTime(in.ConsumeIntegralInRange<int32_t>(-1, 86400));
  const int year = in.ConsumeIntegralInRange(0, 99);
  const int month = in.ConsumeIntegralInRange(1, 12);
  const int day = in.ConsumeIntegralInRange(1, DaysIn(month, year));
  c.forwarded_date = passon::TwoDigitFields({month, day, year}, '-');
  c.forwarded_time = passon::TwoDigitFields(
      {in.ConsumeIntegralInRange(0, 23), in.ConsumeIntegralInRange(0, 59),
       in.ConsumeIntegralInRange(0, 59)},
      ':');
  // A few bytes repeated to the length, so that short inputs reach texts
  // of several pieces.
  const size_t length = in.ConsumeIntegralInRange<size_t>(0, 4 * kPiece + 2);
  const std::string bytes = in.ConsumeRandomLengthString(64);
  for (size_t i = 0; i < length; ++i) {
    c.text.push_back(bytes.empty() ? 'x' : bytes[i % bytes.size()]);
  }
  return c;
}

void WriteFields(const uint8_t* data, size_t size, const std::string& dir) {
  FuzzedDataProvider in(data, size);
  std::vector<ExportCopy> copies(static_cast<size_t>(in.ConsumeIntegralInRange(1, 3)));
  for (ExportCopy& copy : copies) copy = CopyOfFields(in);
  const std::string bytes = passon::test::WriteExportWithPasson(dir, copies);
  const ExportFileContents contents = passon::ReadExportFile(bytes);
  Expect(!contents.problem, "the reader refused a file of passon's writer: " +
                                (contents.problem ? passon::ProblemText(*contents.problem) : ""));
  Expect(contents.copies.size() == copies.size(), "the reader gave another number of copies");
  for (size_t i = 0; i < copies.size(); ++i) {
    ExportCopy expected = copies[i];
    expected.recipient = OnLine(expected.recipient);
    expected.sender = OnLine(expected.sender);
    expected.subject = OnLine(expected.subject);
    expected.text = InText(expected.text);
    Expect(SameCopy(contents.copies[i], expected),
           "the reader did not give back the fields passon's writer wrote");
  }
  ExpectFirstLines(contents.copies);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // passon's writer puts the file on disk; all inputs share one directory.
  const std::string& dir = passon::fuzzing::Scratch().path();
  ReadAnyBytes(std::string_view(reinterpret_cast<const char*>(data), size), dir);
  WriteFields(data, size, dir);
  return 0;
}
