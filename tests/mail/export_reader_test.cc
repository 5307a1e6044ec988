/*
 * Tests the reader of passon export files against bytes from passon's own writer and against bytes
 * damaged by hand. Files that are taken go from ExportCopy values through WriteExportWithPasson
 * into ReadExportFile, and the fields that come back are compared with the ones written. Refused
 * files must yield a problem that names a copy, a line within that copy and a reason, and must
 * yield no copies. As the cases show, a copy is 13 head lines, one or more text lines holding up
 * to 1024 bytes of the text apiece, and a line of the single byte 0xFF. CR LF ends these lines,
 * and one 0x1A closes the file after the last copy.
 */
#include "mail/export_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/export_writer.h"
#include "support/fakes.h"

namespace passon {
namespace {

using test::TempDir;
using test::WriteExportWithPasson;

// Fills fields that the reader takes, so a test changes just the one it is about. The values also
// match kHead and the line lengths in the cut test; changing one here means changing those too.
ExportCopy Copy(std::string text = "Hello John.") {
  ExportCopy c;
  c.recipient = "john@example.org";
  c.sender = "MARY ROE";
  c.subject = "Hello";
  c.date_text = "01/02/93";
  c.time_text = "12:34:56";
  c.forwarded_date = "03-15-94";
  c.forwarded_time = "21:05:09";
  c.text = std::move(text);
  return c;
}

// The letters run a to z and start over, so Pattern(28) ends in "zab". As 1024 is no multiple of
// 26, the second 1024-byte piece of a text starts with 'k', not 'a', and a byte lost or doubled
// where pieces meet shows up as a shifted text.
std::string Pattern(size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) text.push_back(static_cast<char>('a' + i % 26));
  return text;
}

// Every byte value but the two passon makes blanks in a text.
std::string AllTextBytes() {
  std::string text;
  // The counter is an int because a char could not reach 256 to end the loop. 254 bytes come out,
  // NUL, CR and LF among them.
  for (int b = 0; b < 256; ++b) {
    if (b != 0x1A && b != 0xFF) text.push_back(static_cast<char>(b));
  }
  return text;
}

// Leaves first_line out: it depends on where a copy stands in the file, not on what was written,
// and has tests of its own.
void ExpectSameCopy(const ExportCopy& read, const ExportCopy& expected) {
  EXPECT_EQ(read.recipient, expected.recipient);
  EXPECT_EQ(read.sender, expected.sender);
  EXPECT_EQ(read.subject, expected.subject);
  EXPECT_EQ(read.date_text, expected.date_text);
  EXPECT_EQ(read.time_text, expected.time_text);
  EXPECT_EQ(read.forwarded_date, expected.forwarded_date);
  EXPECT_EQ(read.forwarded_time, expected.forwarded_time);
  // The size is compared by itself and the text through a plain ==, so a failure reports two
  // numbers and not kilobytes of control bytes.
  EXPECT_EQ(read.text.size(), expected.text.size());
  EXPECT_TRUE(read.text == expected.text);
}

// Serves as the failure message where a file should have been taken, so the log says why the
// reader refused it.
std::string Describe(const ExportFileContents& contents) {
  return contents.problem ? ProblemText(*contents.problem) : "taken";
}

// The file is refused, for that problem, and no copy comes of it.
void ExpectRefused(const std::string& bytes, const std::string& problem) {
  SCOPED_TRACE(problem);
  const ExportFileContents contents = ReadExportFile(bytes);
  // Leaves the function when there is no problem, since the next line dereferences it. Only this
  // function is left; a caller looping over cases goes on with the next.
  ASSERT_TRUE(contents.problem);
  EXPECT_EQ(ProblemText(*contents.problem), problem);
  EXPECT_TRUE(contents.copies.empty());
}

// Lines 1 to 13 of Copy(), as a file holds them.
constexpr char kHead[] =
    "john@example.org\r\n"
    "MARY ROE\r\n"
    "Hello\r\n"
    "1\r\n"
    "0\r\n"
    "01/02/93\r\n"
    "12:34:56\r\n"
    "PRIVATE\r\n"
    "N\r\n"
    "N\r\n"
    "TEXT:\r\n"
    "[Message forwarded by PASSON on 03-15-94 at 21:05:09]\r\n"
    "-----------------------------------------------------\r\n";

// The bytes are spelled out here and do not come from the writer, so a mistake that writer and
// reader share would still fail this test.
TEST(ReadExportFileTest, ReadsTheLinesOfACopy) {
  const ExportFileContents contents =
      ReadExportFile(std::string(kHead) + "Hello John.\r\n\xFF\r\n\x1A");
  ASSERT_FALSE(contents.problem) << Describe(contents);
  ASSERT_EQ(contents.copies.size(), 1u);
  ExpectSameCopy(contents.copies[0], Copy());
  EXPECT_EQ(contents.copies[0].first_line, 1);
}

// Files of passon's own writer come back as the fields they were written of.
TEST(ReadExportFileTest, TakesWhatPassonWrites) {
  struct Case {
    const char* name;
    std::vector<ExportCopy> copies;
  };
  // Builds a default copy with one change applied, so a case in the table shows only what is
  // special about it.
  auto with = [](auto change) {
    ExportCopy c = Copy();
    change(c);
    return c;
  };
  // 1022 letters and CR LF make exactly 1024 bytes: the text's own CR LF closes the full piece and
  // the line's CR LF follows it directly.
  std::string text_1022_crlf = Pattern(1022) + "\r\n";
  // 1026 bytes: the first piece is all letters and the second is just the text's CR LF. In the
  // file three CR LF pairs stand in a row, and only the middle one belongs to the text.
  std::string text_crlf_at_1024 = Pattern(1024) + "\r\n";
  // The sizes sit on both sides of the 1024-byte piece limit and its double. AllTextBytes() five
  // times over is 1270 bytes, so it also crosses a piece boundary. The text made from kHead shows
  // that head lines inside a text do not start a new copy. 02/29/00 is taken, so year 00 counts as
  // a leap year, and 00/00/00 is taken as the date of a copy without one.
  const Case cases[] = {
      {"empty text", {Copy("")}},
      {"1 byte", {Copy("x")}},
      {"1023 bytes", {Copy(Pattern(1023))}},
      {"1024 bytes", {Copy(Pattern(1024))}},
      {"1025 bytes", {Copy(Pattern(1025))}},
      {"2048 bytes", {Copy(Pattern(2048))}},
      {"2049 bytes", {Copy(Pattern(2049))}},
      {"CR LF inside", {Copy("Hello\r\nJohn\r\n")}},
      {"lone CR and lone LF", {Copy("a\rb\nc\n\r")}},
      {"NUL", {Copy(std::string("a\0b", 3))}},
      {"only CR LF", {Copy("\r\n")}},
      {"CR LF ending the first piece", {Copy(text_1022_crlf)}},
      {"CR LF right after the first piece", {Copy(text_crlf_at_1024)}},
      {"every byte but 0x1A and 0xFF", {Copy(AllTextBytes())}},
      {"every byte, many times", {Copy(AllTextBytes() + AllTextBytes() + AllTextBytes() +
                                       AllTextBytes() + AllTextBytes())}},
      {"a text like the head of a copy", {Copy(std::string(kHead) + "\xFE\r\n")}},
      {"empty subject", {with([](ExportCopy& c) { c.subject = ""; })}},
      {"empty recipient and sender", {with([](ExportCopy& c) { c.recipient = c.sender = ""; })}},
      {"code page 437 and control bytes in lines 1-3",
       {with([](ExportCopy& c) {
         c.sender = "J\x94RG \x1B[2J";
         c.subject = "\xE1\xC9\xCD\xBB\t\x7F\x01";
       })}},
      {"no date", {with([](ExportCopy& c) { c.date_text = "00/00/00"; })}},
      {"midnight", {with([](ExportCopy& c) { c.time_text = "00:00:00"; })}},
      {"last moment of a day", {with([](ExportCopy& c) { c.time_text = "23:59:59"; })}},
      {"29 February 2000", {with([](ExportCopy& c) { c.date_text = "02/29/00"; })}},
      {"29 February 1996", {with([](ExportCopy& c) { c.date_text = "02/29/96"; })}},
      {"last day of the board", {with([](ExportCopy& c) { c.date_text = "12/31/79"; })}},
      {"forwarded on 29 February",
       {with([](ExportCopy& c) {
         c.forwarded_date = "02-29-24";
         c.forwarded_time = "00:00:00";
       })}},
      {"three copies", {Copy(""), Copy(Pattern(1025)), Copy("\r\n")}},
      {"the same copy twice", {Copy(), Copy()}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = WriteExportWithPasson(dir.path(), c.copies);
    const ExportFileContents contents = ReadExportFile(bytes);
    ASSERT_FALSE(contents.problem) << Describe(contents);
    // Must stop the test on a mismatch, because the loop below indexes both vectors by the same i.
    ASSERT_EQ(contents.copies.size(), c.copies.size());
    for (size_t i = 0; i < c.copies.size(); ++i) {
      SCOPED_TRACE(i);
      ExpectSameCopy(contents.copies[i], c.copies[i]);
    }
  }
}

TEST(ReadExportFileTest, TheWritersBlanksComeBackAsBlanks) {
  // The literal is split because a hex escape takes all hex digits that follow it: \x1A with a 'b'
  // right behind it would be read as one escape, \x1Ab.
  ExportCopy written = Copy("a\x1A" "b\xFF" "c");
  written.recipient = "a@b\rX";
  // The length 5 is needed because the string holds a NUL, which would otherwise end it after the
  // "S".
  written.subject = std::string("S\0\n\x1A\xFF", 5);
  TempDir dir;
  const ExportFileContents contents = ReadExportFile(WriteExportWithPasson(dir.path(), {written}));
  ASSERT_FALSE(contents.problem) << Describe(contents);
  ASSERT_EQ(contents.copies.size(), 1u);
  // Starts from the written copy, so the fields not replaced below must come back unchanged. Each
  // blanked byte becomes one blank: the four bytes after "S" give four blanks, and no length
  // changes.
  ExportCopy expected = written;
  expected.text = "a b c";
  expected.recipient = "a@b X";
  expected.subject = "S    ";
  ExpectSameCopy(contents.copies[0], expected);
}

// Each copy's first line counts the lines the writer made: 13, one per
// text piece, the end line; a CR LF inside a text is no line of its own.
TEST(ReadExportFileTest, FirstLineCountsTheWritersLines) {
  const std::vector<ExportCopy> copies = {Copy(""), Copy(Pattern(1025)), Copy("a\r\nb\r\nc"),
                                          Copy(Pattern(2048)), Copy("x")};
  // Running sums of 13 head lines, the text pieces and the end line. The empty text still has one
  // piece: 1 + 13 + 1 + 1 = 16. 1025 bytes make two: 16 + 13 + 2 + 1 = 32. The text with two CR LF
  // inside is one piece, giving 47, and 2048 bytes are two full pieces with no empty one after
  // them, giving 63.
  const int first_lines[] = {1, 16, 32, 47, 63};
  TempDir dir;
  const ExportFileContents contents = ReadExportFile(WriteExportWithPasson(dir.path(), copies));
  ASSERT_FALSE(contents.problem) << Describe(contents);
  ASSERT_EQ(contents.copies.size(), copies.size());
  for (size_t i = 0; i < copies.size(); ++i) {
    EXPECT_EQ(contents.copies[i].first_line, first_lines[i]) << i;
  }
}

TEST(ReadExportFileTest, ManyCopiesInOneFile) {
  std::vector<ExportCopy> copies;
  // Text sizes run from 0 to 3493 in steps of 7, so the copies have one to four text pieces.
  for (int i = 0; i < 500; ++i) copies.push_back(Copy(Pattern(static_cast<size_t>(i * 7))));
  TempDir dir;
  const ExportFileContents contents = ReadExportFile(WriteExportWithPasson(dir.path(), copies));
  ASSERT_FALSE(contents.problem) << Describe(contents);
  ASSERT_EQ(contents.copies.size(), copies.size());
  int line = 1;
  for (size_t i = 0; i < copies.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(contents.copies[i].text, copies[i].text);
    EXPECT_EQ(contents.copies[i].first_line, line);
    // Rounds the size up to whole pieces, with at least one for an empty text. For 1029 bytes,
    // (1029 + 1023) / 1024 is 2, so the next copy starts 16 lines further on.
    line += 13 + std::max<int>(1, static_cast<int>((copies[i].text.size() + 1023) / 1024)) + 1;
  }
}

TEST(ReadExportFileTest, EmptyAndEndOnlyFiles) {
  struct Case {
    std::string bytes;
    const char* problem;
  };
  const Case cases[] = {
      {"", "copy 1, line 1: the file is empty"},
      {"\x1A", "copy 1, line 1: no copy in the file (0x1A only)"},
      {"\x1A\x1A", "copy 1, line 1: bytes after the end of the file (0x1A)"},
      {"\x1A\r\n", "copy 1, line 1: bytes after the end of the file (0x1A)"},
      {"\r\n", "copy 1, line 2: the file ends before this line"},
      {"a@b\rX\r\n", "copy 1, line 1: holds a CR or LF"},
      {"x", "copy 1, line 1: the file ends in this line"},
      {"\xFF\r\n\x1A", "copy 1, line 1: holds the byte 0xFF"},
  };
  for (const Case& c : cases) ExpectRefused(c.bytes, c.problem);
}

// Two copies of one text line each, 15 lines apiece, the 0x1A after them.
struct TwoCopyFile {
  // Has to be declared before bytes: members are initialized in order of declaration, and the
  // initializer of bytes uses dir.
  TempDir dir;
  std::string bytes = WriteExportWithPasson(dir.path(), {Copy("Hello John."), Copy("Bye.")});

  // The file's lines (split at CR LF: the texts hold none); the last is
  // the 0x1A.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    size_t at = 0;
    // Steps past both bytes of the CR LF, so lines come out without their ends. With two copies of
    // 15 lines and the 0x1A there are 31 entries.
    for (size_t end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2) {
      lines.push_back(bytes.substr(at, end - at));
    }
    lines.push_back(bytes.substr(at));
    return lines;
  }
  // The inverse of Lines(): CR LF goes between lines and not after the last, so the 0x1A stays the
  // final byte.
  static std::string Join(const std::vector<std::string>& lines) {
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
      joined += lines[i];
      if (i + 1 < lines.size()) joined += "\r\n";
    }
    return joined;
  }
  // The file with line `line` of copy `copy` (both from 1) made content.
  std::string WithLine(int copy, int line, const std::string& content) const {
    std::vector<std::string> lines = Lines();
    lines.at(static_cast<size_t>((copy - 1) * 15 + line - 1)) = content;
    return Join(lines);
  }
};

TEST(ReadExportFileTest, RefusesAWrongLine) {
  struct Case {
    int copy;
    int line;
    std::string content;
    const char* what;
  };
  const Case cases[] = {
      {1, 1, "a@b\rX", "holds a CR or LF"},
      {2, 1, "a@b\rX", "holds a CR or LF"},
      {2, 1, "a@b\nX", "holds a CR or LF"},
      {1, 1, "a@b\xFF", "holds the byte 0xFF"},
      {2, 1, "\xFF", "holds the byte 0xFF"},
      {1, 1, "a@b\x1A", "holds the byte 0x1A"},
      {2, 1, "\x1A" "bob@example.org", "bytes after the end of the file (0x1A)"},
      {1, 2, std::string("MARY\0ROE", 8), "holds a NUL byte"},
      {2, 2, "MARY\nROE", "holds a CR or LF"},
      {1, 3, "Hi\x1A", "holds the byte 0x1A"},
      {2, 3, "Hi\xFF", "holds the byte 0xFF"},
      {1, 3, "Hi\r", "holds a CR or LF"},
      {1, 4, "2", "not \"1\""},
      {1, 4, "1 ", "not \"1\""},
      {2, 4, "", "not \"1\""},
      {1, 5, "1", "not \"0\""},
      {1, 5, "00", "not \"0\""},
      {1, 6, "13/01/94", "not a date (MM/DD/YY)"},
      {1, 6, "00/01/94", "not a date (MM/DD/YY)"},
      {1, 6, "01/00/94", "not a date (MM/DD/YY)"},
      {1, 6, "01/32/94", "not a date (MM/DD/YY)"},
      {2, 6, "02/30/94", "not a date (MM/DD/YY)"},
      {1, 6, "02/29/95", "not a date (MM/DD/YY)"},
      {1, 6, "04/31/94", "not a date (MM/DD/YY)"},
      {1, 6, "00/00/94", "not a date (MM/DD/YY)"},
      {1, 6, "1/2/93", "not a date (MM/DD/YY)"},
      {1, 6, "01-02-93", "not a date (MM/DD/YY)"},
      {1, 6, "01/02/1993", "not a date (MM/DD/YY)"},
      {1, 6, "0a/02/93", "not a date (MM/DD/YY)"},
      {1, 6, "", "not a date (MM/DD/YY)"},
      {1, 7, "24:00:00", "not a time (HH:MM:SS)"},
      {1, 7, "12:60:00", "not a time (HH:MM:SS)"},
      {2, 7, "12:00:60", "not a time (HH:MM:SS)"},
      {1, 7, "12:00", "not a time (HH:MM:SS)"},
      {1, 7, "12.34.56", "not a time (HH:MM:SS)"},
      {1, 7, " 1:02:03", "not a time (HH:MM:SS)"},
      {1, 8, "private", "not \"PRIVATE\""},
      {1, 9, "Y", "not \"N\""},
      {2, 10, "", "not \"N\""},
      {1, 11, "TEXT", "not \"TEXT:\""},
  };
  const char* const kNotStamp =
      "not the forwarding line ([Message forwarded by PASSON on MM-DD-YY at HH:MM:SS])";
  const char* const kStamps[] = {
      "[Message forwarded by PASSON on 13-15-94 at 21:05:09]",
      "[Message forwarded by PASSON on 00-00-00 at 21:05:09]",
      "[Message forwarded by PASSON on 02-29-95 at 21:05:09]",
      "[Message forwarded by PASSON on 03/15/94 at 21:05:09]",
      "[Message forwarded by PASSON on 03-15-94 at 24:05:09]",
      "[Message forwarded by PASSON on 03-15-94 at 21-05-09]",
      "[Message forwarded by PASSON on 03-15-94 at 21:05:09",
      "[Message forwarded by PASSON on 03-15-94 at 21:05:09] ",
      "[Message forwarded by PASSON on 03-15-94 on 21:05:09]",
      "[Message forwarded by passon on 03-15-94 at 21:05:09]",
      "",
  };
  const TwoCopyFile file;
  // A lambda, so that the ASSERT inside leaves just this call and the remaining cases still run.
  auto check = [&](int copy, int line, const std::string& content, const std::string& what) {
    SCOPED_TRACE("copy " + std::to_string(copy) + " line " + std::to_string(line) + " " + content);
    const ExportFileContents contents = ReadExportFile(file.WithLine(copy, line, content));
    ASSERT_TRUE(contents.problem);
    EXPECT_EQ(contents.problem->copy, copy);
    EXPECT_EQ(contents.problem->line, line);
    EXPECT_EQ(contents.problem->what, what);
    EXPECT_TRUE(contents.copies.empty());
  };
  for (const Case& c : cases) check(c.copy, c.line, c.content, c.what);
  for (const char* stamp : kStamps) check(2, 12, stamp, kNotStamp);
  // The right line has 53 dashes; one fewer and one more are both refused, so a check of the
  // beginning alone would not do.
  check(1, 13, std::string(52, '-'), "not \"" + std::string(53, '-') + "\"");
  check(2, 13, std::string(54, '-'), "not \"" + std::string(53, '-') + "\"");
  check(1, 14, "Hello\x1AJohn.", "the text holds the byte 0x1A");
  // The end line must be 0xFF and nothing else: a line that merely starts with that byte is
  // refused.
  check(2, 15, "\xFF\xFF", "not the end line (0xFF)");
  check(2, 15, "\xFFx", "not the end line (0xFF)");
  // The fixture's lines are right as they are.
  EXPECT_FALSE(ReadExportFile(file.WithLine(2, 6, "01/02/93")).problem);
}

TEST(ReadExportFileTest, RefusesALineEndWithoutItsCrOrLf) {
  const TwoCopyFile file;
  const std::vector<std::string> lines = file.Lines();
  for (int copy = 1; copy <= 2; ++copy) {
    for (int line = 1; line <= 15; ++line) {
      const size_t index = static_cast<size_t>((copy - 1) * 15 + line - 1);
      const std::string what = line <= 13   ? "holds a CR or LF"
                               : line == 14 ? "the text line does not end with CR LF"
                                            : "not the end line (0xFF)";
      for (const char* end : {"\r", "\n"}) {
        SCOPED_TRACE(std::to_string(copy) + "/" + std::to_string(line) +
                     (end[0] == '\r' ? " CR" : " LF"));
        // Works on a fresh copy for each damage, since joining two lines shifts the index of those
        // after them.
        std::vector<std::string> damaged = lines;
        // The line's own end becomes the one byte, joined to the next line.
        damaged[index] += end + damaged[index + 1];
        damaged.erase(damaged.begin() + static_cast<std::ptrdiff_t>(index) + 1);
        const ExportFileContents contents = ReadExportFile(TwoCopyFile::Join(damaged));
        ASSERT_TRUE(contents.problem);
        EXPECT_EQ(contents.problem->copy, copy);
        EXPECT_EQ(contents.problem->line, line);
        EXPECT_EQ(contents.problem->what, what);
      }
    }
  }
}

// A file cut anywhere is refused, and the problem names the line where it
// was cut (a cut just after a text line's CR LF may name that text line:
// without the 0xFF line, it might have been the last).
TEST(ReadExportFileTest, RefusesAFileCutAnywhere) {
  TempDir dir;
  // The texts cover three shapes: three pieces of 1024, 1024 and 1 bytes, an empty piece, and a
  // piece with a CR LF inside that must not count as a line end.
  const std::vector<ExportCopy> copies = {Copy(Pattern(2049)), Copy(""), Copy("a\r\nb")};
  const std::string bytes = WriteExportWithPasson(dir.path(), copies);
  ASSERT_FALSE(ReadExportFile(bytes).problem);

  // Where each line of the file starts, with its copy and line in the copy.
  struct Line {
    size_t start;
    int copy;
    int line;
  };
  std::vector<Line> lines;
  size_t at = 0;
  for (int copy = 1; copy <= 3; ++copy) {
    const std::string& text = copies[static_cast<size_t>(copy - 1)].text;
    // Lengths of the 13 head lines without their CR LF, as Copy() fills them. The 2 is added where
    // the offsets are summed.
    std::vector<size_t> lengths = {16, 8, 5, 1, 1, 8, 8, 7, 1, 1, 5, 53, 53};
    lengths[0] = copies[static_cast<size_t>(copy - 1)].recipient.size();
    size_t left = text.size();
    // Runs at least once, because an empty text still has its text line, of length 0.
    do {
      lengths.push_back(std::min<size_t>(left, 1024));
      left -= lengths.back();
    } while (left > 0);
    lengths.push_back(1);
    for (size_t i = 0; i < lengths.size(); ++i) {
      lines.push_back({at, copy, static_cast<int>(i) + 1});
      at += lengths[i] + 2;
    }
  }
  // Proves the table before it is used: after the last 0xFF line exactly one byte, the 0x1A, must
  // remain.
  ASSERT_EQ(at + 1, bytes.size());
  lines.push_back({at, 4, 1});  // the 0x1A, where a fourth copy could begin

  size_t next = 0;
  // Stops one short of the full size, as the uncut file is valid. Cuts only grow, so next moves
  // forward and never has to search from the start. A cut between a CR and its LF still counts for
  // the line they end, because the next line starts after both.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    while (next + 1 < lines.size() && lines[next + 1].start <= cut) ++next;
    const ExportFileContents contents = ReadExportFile(std::string_view(bytes).substr(0, cut));
    ASSERT_TRUE(contents.problem);
    EXPECT_TRUE(contents.copies.empty());
    const Line& expected = lines[next];
    EXPECT_EQ(contents.problem->copy, expected.copy);
    const bool at_text_line_start = cut == expected.start && expected.line > 14;
    if (at_text_line_start) {
      EXPECT_TRUE(contents.problem->line == expected.line ||
                  contents.problem->line == expected.line - 1)
          << ProblemText(*contents.problem);
    } else {
      EXPECT_EQ(contents.problem->line, expected.line) << ProblemText(*contents.problem);
    }
  }
}

TEST(ReadExportFileTest, RefusesWhatFollowsOrLacksTheFileEnd) {
  TempDir dir;
  const std::string bytes = WriteExportWithPasson(dir.path(), {Copy(), Copy("x")});
  struct Case {
    std::string bytes;
    const char* problem;
  };
  const Case cases[] = {
      {bytes + "x", "copy 3, line 1: bytes after the end of the file (0x1A)"},
      {bytes + "\x1A", "copy 3, line 1: bytes after the end of the file (0x1A)"},
      {bytes + "\r\n", "copy 3, line 1: bytes after the end of the file (0x1A)"},
      {bytes + std::string(1, '\0'), "copy 3, line 1: bytes after the end of the file (0x1A)"},
      {bytes + bytes, "copy 3, line 1: bytes after the end of the file (0x1A)"},
      {bytes.substr(0, bytes.size() - 1), "copy 3, line 1: the file ends without its 0x1A byte"},
      {bytes.substr(0, bytes.size() - 1) + "\r\n",
       "copy 3, line 2: the file ends before this line"},
  };
  for (const Case& c : cases) ExpectRefused(c.bytes, c.problem);
}

TEST(ReadExportFileTest, RefusesTextLinesOfTheWrongShape) {
  struct Case {
    const char* name;
    std::string text_lines;  // everything after line 13 of the third copy
    const char* problem;
  };
  const std::string full = Pattern(1024) + "\r\n";
  const std::string end = "\xFF\r\n\x1A";
  // A piece must be full if more text follows, and an empty one is allowed only as the sole text
  // line. So CR LF twice before the end line is a text of one CR LF, but a full piece and then an
  // empty line is refused. In the case with 0x1A in a full piece, 1000 + 1 + 23 bytes make 1024,
  // so the length is right and only the byte is wrong. A null problem marks a file that must be
  // taken.
  const Case cases[] = {
      {"a piece of 1025 bytes", Pattern(1025) + "\r\n" + end,
       "copy 3, line 14: text line longer than 1024 bytes"},
      {"a second piece of 1025 bytes", full + Pattern(1025) + "\r\n" + end,
       "copy 3, line 15: text line longer than 1024 bytes"},
      {"a 1024 piece without CR LF before more text", Pattern(1024) + "abc\r\n" + end,
       "copy 3, line 14: text line longer than 1024 bytes"},
      {"a 1024 piece without CR LF before the end line", Pattern(1024) + end,
       "copy 3, line 14: the text line does not end with CR LF"},
      {"a short piece before more text", Pattern(10) + "\r\n" + full + end,
       "copy 3, line 14: text line shorter than 1024 bytes before more text"},
      {"a last piece without CR LF", "abc" + end,
       "copy 3, line 14: the text line does not end with CR LF"},
      {"a last piece with LF only", "abc\n" + end,
       "copy 3, line 14: the text line does not end with CR LF"},
      {"an empty line after a full piece", full + "\r\n" + end,
       "copy 3, line 15: an empty text line after a full one"},
      {"no text line", end, "copy 3, line 14: no text line before the 0xFF line"},
      {"0x1A in a full piece", Pattern(1000) + "\x1A" + Pattern(23) + "\r\n" + "x\r\n" + end,
       "copy 3, line 14: the text holds the byte 0x1A"},
      {"0x1A in the last piece", full + "a\x1A" "b\r\n" + end,
       "copy 3, line 15: the text holds the byte 0x1A"},
      {"no 0xFF line, then the file end", "abc\r\n\x1A",
       "copy 3, line 14: the text ends without its 0xFF line"},
      {"cut after a full piece", full, "copy 3, line 14: the text ends without its 0xFF line"},
      {"no 0xFF line after a full piece", full + full + "x\r\n\x1A",
       "copy 3, line 16: the text ends without its 0xFF line"},
      {"the end line without CR LF", "abc\r\n\xFF\x1A", "copy 3, line 15: not the end line (0xFF)"},
      {"the end line with LF only", "abc\r\n\xFF\n\x1A",
       "copy 3, line 15: not the end line (0xFF)"},
      {"the end line cut after its CR", "abc\r\n\xFF\r",
       "copy 3, line 15: the file ends in this line"},
      {"the end line cut after 0xFF", "abc\r\n\xFF", "copy 3, line 15: the file ends in this line"},
      {"right again", "abc\r\n" + end, nullptr},
      {"right: a text of one CR LF", "\r\n\r\n" + end, nullptr},
      {"right with a full piece", full + "abc\r\n" + end, nullptr},
  };
  TempDir dir;
  // The second copy has two text pieces and so 16 lines, which shows that the line numbers in the
  // problems start again at 1 with each copy.
  std::string front = WriteExportWithPasson(dir.path(), {Copy(), Copy(Pattern(1500)), Copy()});
  // Up to the end of line 13 of the third copy.
  front.erase(front.size() - std::string("Hello John.\r\n\xFF\r\n\x1A").size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExportFileContents contents = ReadExportFile(front + c.text_lines);
    if (c.problem == nullptr) {
      EXPECT_FALSE(contents.problem) << Describe(contents);
      EXPECT_EQ(contents.copies.size(), 3u);
      continue;
    }
    ASSERT_TRUE(contents.problem);
    EXPECT_EQ(ProblemText(*contents.problem), c.problem);
    EXPECT_TRUE(contents.copies.empty());
  }
}

TEST(ProblemTextTest, NamesCopyAndLine) {
  // Copy and line differ here, so a mix-up of the two numbers would show.
  EXPECT_EQ(ProblemText({2, 6, "not a date (MM/DD/YY)"}), "copy 2, line 6: not a date (MM/DD/YY)");
  EXPECT_EQ(ProblemText({1, 1, "the file is empty"}), "copy 1, line 1: the file is empty");
  EXPECT_EQ(ProblemText({12, 1040, "x"}), "copy 12, line 1040: x");
}

// The fuzz target's seeds are files passon's writer makes (and, named
// damaged_..., files it never makes): a seed that stopped being either
// would start the fuzzer from the wrong place.
TEST(ExportReaderSeedsTest, SeedsAreWhatThePassonWriterMakes) {
  const std::filesystem::path seeds =
      std::filesystem::path(PASSON_SOURCE_DIR) / "fuzz/corpus/export_reader_fuzzer";
  // Must stop here if the directory is missing, as directory_iterator would throw on it.
  ASSERT_TRUE(std::filesystem::is_directory(seeds));
  TempDir dir;
  int whole = 0;
  for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    // Binary mode keeps CR LF as two bytes on platforms where text mode would turn it into one.
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string bytes = s.str();
    const ExportFileContents contents = ReadExportFile(bytes);
    if (name.starts_with("damaged_")) {
      EXPECT_TRUE(contents.problem);
      continue;
    }
    ASSERT_FALSE(contents.problem) << Describe(contents);
    // Compares in the other direction from the tests above: bytes are read into copies and written
    // again, and must come out identical. Being accepted by the reader is not enough for a seed.
    EXPECT_TRUE(WriteExportWithPasson(dir.path(), contents.copies) == bytes);
    ++whole;
  }
  // Without this, an empty directory or one with only damaged seeds would pass, as the loop would
  // have compared nothing with the writer.
  EXPECT_GT(whole, 0);
}

}  // namespace
}  // namespace passon
