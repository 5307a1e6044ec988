/*
 * Checks TextFiles by what lands on disk and by the run-time number a failed call raises. Calls go
 * through the run context to a real temporary directory, by way of a file system wrapper that can
 * be told to fail. Results are read back through t.dir, which bypasses TextFiles, so a test sees
 * what the host holds at that moment and not what is still buffered. Faults must be armed just
 * before the step that is to meet them, since the next matching host call uses them up.
 */
#include "services/text_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "core/run_context.h"
#include "services/run_failure.h"
#include "support/expect_failure.h"
#include "support/fakes.h"

namespace passon {
namespace {

using test::ExpectFailure;
using test::FaultyFileSystem;
using test::TestPlatform;

// GoogleTest builds a new fixture for each test, so each starts with an empty directory and its
// own run context. Names such as PASSON.TMP can therefore recur between tests.
struct TextFilesTest : ::testing::Test {
  TextFiles& text() { return t.context().text_files; }
  TestPlatform t;
};

// Write adds nothing, so its lone LF stays as it is, while WriteLine appends CR LF even to an
// empty string. Bytes 1A and DB pass through untranslated. The first file is thus 3 + 2 + 2 + 2 =
// 9 bytes.
TEST_F(TextFilesTest, WritesRawBytesAndCrLfLineEnds) {
  TextFiles::Id out = text().Create("PASSON.MSG");
  text().Write(out, "a\nb");
  text().WriteLine(out, "\x1A\xDB");
  text().WriteLine(out, "");
  text().Close(out);
  EXPECT_FALSE(text().IsOpen(out));
  EXPECT_EQ(t.dir.Read("PASSON.MSG"), "a\nb\x1A\xDB\r\n\r\n");

  // Create empties the file, whichever case the name is written in.
  out = text().Create("passon.msg");
  text().WriteLine(out, "new");
  text().Close(out);
  EXPECT_EQ(t.dir.Read("PASSON.MSG"), "new\r\n");
  // Shows that no second file was made under the lower-case spelling. This needs a host file
  // system that tells case apart.
  EXPECT_FALSE(t.dir.Exists("passon.msg"));
}

TEST_F(TextFilesTest, AppendCreatesOrExtends) {
  TextFiles::Id log = text().Append("RUN.LOG");
  text().WriteLine(log, "first");
  text().Close(log);
  log = text().Append("run.log");
  text().WriteLine(log, "second");
  text().Close(log);
  EXPECT_EQ(t.dir.Read("RUN.LOG"), "first\r\nsecond\r\n");
}

TEST_F(TextFilesTest, ReadAllReturnsEveryByteFromAnyCaseName) {
  std::string big(200 * 1024, 'x');
  // The text is 204800 + 11 bytes. The 1A before the tail must not end the read.
  big += "\r\nEND\x1A tail";
  // The directory and the file are each spelled in a different case from the name opened below, so
  // both parts of the path have to be matched without regard to case.
  t.dir.Write("DATA/passon.cfg", big);
  TextFiles::Id in = text().OpenInput("data\\PASSON.CFG");
  EXPECT_EQ(text().ReadAll(in), big);
  EXPECT_EQ(text().ReadAll(in), "");  // at the end already
  text().Close(in);
}

TEST_F(TextFilesTest, OutputIsBufferedUntilFlush) {
  TextFiles::Id out = text().Create("PASSON.TMP");
  text().WriteLine(out, "1 100");
  EXPECT_EQ(t.dir.Read("PASSON.TMP"), "");
  text().Flush(out);
  EXPECT_EQ(t.dir.Read("PASSON.TMP"), "1 100\r\n");
  // A large write goes to the host without a flush.
  text().Write(out, std::string(70 * 1024, 'y'));
  // The 7 is "1 100" plus CR LF. The size is read before Close, so all 71680 further bytes must
  // already have left the buffer.
  EXPECT_EQ(t.dir.Read("PASSON.TMP").size(), 7u + 70 * 1024);
  text().Close(out);
}

TEST_F(TextFilesTest, FailuresRaiseTheirRunTimeNumbers) {
  t.dir.Write("THERE.TXT", "x");
  // A plain file where the "open below a file" case expects a directory; it raises 76, as a
  // missing directory does.
  t.dir.Write("FILE", "x");
  struct Case {
    const char* label;
    std::function<void(TextFiles&)> operation;
    int number;
  };
  const Case cases[] = {
      {"open missing file", [](TextFiles& f) { f.OpenInput("MISSING.CFG"); }, 53},
      {"open in missing dir", [](TextFiles& f) { f.OpenInput("NODIR\\X.CFG"); }, 76},
      {"open below a file", [](TextFiles& f) { f.OpenInput("FILE\\X.CFG"); }, 76},
      {"open empty name", [](TextFiles& f) { f.OpenInput(""); }, 64},
      {"open unmapped drive", [](TextFiles& f) { f.OpenInput("Q:\\X.CFG"); }, 68},
      {"create in missing dir", [](TextFiles& f) { f.Create("NODIR\\PASSON.TMP"); }, 76},
      {"create empty name", [](TextFiles& f) { f.Create(""); }, 64},
      {"append in missing dir", [](TextFiles& f) { f.Append("NODIR\\RUN.LOG"); }, 76},
      {"append empty name", [](TextFiles& f) { f.Append(""); }, 64},
      {"delete missing file", [](TextFiles& f) { f.Delete("PASSON.TMP"); }, 53},
      {"delete in missing dir", [](TextFiles& f) { f.Delete("NODIR\\PASSON.TMP"); }, 76},
      {"delete empty name", [](TextFiles& f) { f.Delete(""); }, 64},
      {"rename missing file", [](TextFiles& f) { f.Rename("NONE.MPF", "X.TMP"); }, 53},
      {"rename into missing dir", [](TextFiles& f) { f.Rename("THERE.TXT", "NODIR\\X"); }, 76},
      {"rename empty name", [](TextFiles& f) { f.Rename("THERE.TXT", ""); }, 64},
      {"write unknown id", [](TextFiles& f) { f.Write(99, "x"); }, 52},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A mismatch is non-fatal, so the remaining cases still run. It is reported at this one line
    // for all of them, and only the trace label tells them apart.
    ExpectFailure([&] { c.operation(text()); }, FailureEntry::ErrorTrap, c.number);
  }
  // THERE.TXT is the source of two failed renames and must survive both.
  EXPECT_TRUE(t.dir.Exists("THERE.TXT"));
}

TEST_F(TextFilesTest, HostRefusalsRaiseTheirRunTimeNumbers) {
  t.dir.Write("PASSON.CFG", "x");
  struct Case {
    FaultyFileSystem::Op op;
    int err;
    std::function<void(TextFiles&)> operation;
    int number;
  };
  // Several host errors share a number: EACCES, EROFS and EPERM all become 70, and EIO becomes 57
  // for a read and a sync alike. The Sync case also shows that Flush syncs the file even when
  // nothing was written to it.
  const Case cases[] = {
      {FaultyFileSystem::Op::Open, EACCES, [](TextFiles& f) { f.OpenInput("PASSON.CFG"); }, 70},
      {FaultyFileSystem::Op::Open, EROFS, [](TextFiles& f) { f.Create("PASSON.ERR"); }, 70},
      {FaultyFileSystem::Op::Open, EMFILE, [](TextFiles& f) { f.Append("PASSON.ERR"); }, 67},
      {FaultyFileSystem::Op::Read, EIO,
       [](TextFiles& f) { f.ReadAll(f.OpenInput("PASSON.CFG")); }, 57},
      {FaultyFileSystem::Op::Sync, EIO,
       [](TextFiles& f) { f.Flush(f.Create("PASSON.TMP")); }, 57},
      {FaultyFileSystem::Op::Rename, EXDEV,
       [](TextFiles& f) { f.Rename("PASSON.CFG", "OTHER.CFG"); }, 74},
      {FaultyFileSystem::Op::Remove, EPERM, [](TextFiles& f) { f.Delete("PASSON.CFG"); }, 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "errno " << c.err);
    t.files.FailNext(c.op, c.err);
    ExpectFailure([&] { c.operation(text()); }, FailureEntry::ErrorTrap, c.number);
    // The Read and Sync cases open a file inside the lambda and keep no id, so this is the only
    // way left to close it before the next case.
    text().CloseAllQuietly();
  }
}

TEST_F(TextFilesTest, AFullDiskSurfacesAsDiskFull) {
  struct Case {
    const char* label;
    std::function<void(TextFiles&, TextFiles::Id)> operation;
  };
  const Case cases[] = {
      {"at close", [](TextFiles& f, TextFiles::Id id) { f.Close(id); }},
      {"at flush", [](TextFiles& f, TextFiles::Id id) { f.Flush(id); }},
      {"at a large write",
       [](TextFiles& f, TextFiles::Id id) { f.Write(id, std::string(70 * 1024, 'z')); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TextFiles::Id out = text().Create("PASSON.MSG");
    // This line stays in the buffer, which gives Close and Flush something to write. Without it
    // they might never reach the armed write fault.
    text().WriteLine(out, "copy");
    t.files.FailNext(FaultyFileSystem::Op::Write, ENOSPC);
    ExpectFailure([&] { c.operation(text(), out); }, FailureEntry::ErrorTrap, 61);
    // The failure was raised once; closing afterwards does not repeat it.
    EXPECT_NO_THROW(text().Close(out));
    // In the "at close" case the same id has by now been passed to Close twice.
    EXPECT_FALSE(text().IsOpen(out));
  }
}

TEST_F(TextFilesTest, CloseAllClosesEveryFileThenRaisesTheFirstFailure) {
  TextFiles::Id first = text().Create("PASSON.TMP");
  TextFiles::Id second = text().Append("RUN.LOG");
  TextFiles::Id third = text().Create("PASSON.MSG");
  text().WriteLine(first, "lost");
  text().WriteLine(second, "kept");
  text().WriteLine(third, "also kept");
  // Armed after the three lines are written. RUN.LOG was opened for appending, so "kept" is
  // already on disk, and the fault falls on the pending write of PASSON.TMP.
  t.files.FailNext(FaultyFileSystem::Op::Write, ENOSPC);
  // Faults are held per operation, so this one stands beside the write fault. Two closes succeed
  // and the third reports EIO, yet 61 from the earlier write is what CloseAll must raise.
  t.files.FailNext(FaultyFileSystem::Op::Close, EIO, 1, 2);  // the third close
  ExpectFailure([&] { text().CloseAll(); }, FailureEntry::ErrorTrap, 61);
  EXPECT_FALSE(text().IsOpen(first));
  EXPECT_FALSE(text().IsOpen(second));
  EXPECT_FALSE(text().IsOpen(third));
  EXPECT_EQ(t.dir.Read("RUN.LOG"), "kept\r\n");
  EXPECT_EQ(t.dir.Read("PASSON.MSG"), "also kept\r\n");
  EXPECT_NO_THROW(text().CloseAll());  // nothing left
}

TEST_F(TextFilesTest, RenameReplacesTheTargetAndDeleteRemoves) {
  t.dir.Write("DATA/PASSON.TMP", "new marks");
  t.dir.Write("DATA/passon.mpf", "old marks");
  text().Rename("data\\PASSON.TMP", "DATA\\PASSON.MPF");
  // The replaced file keeps the spelling it had on disk, not the one given to Rename.
  EXPECT_EQ(t.dir.Read("DATA/passon.mpf"), "new marks");
  EXPECT_FALSE(t.dir.Exists("DATA/PASSON.TMP"));
  EXPECT_FALSE(t.dir.Exists("DATA/PASSON.MPF"));

  text().Delete("data\\Passon.Mpf");
  EXPECT_FALSE(t.dir.Exists("DATA/passon.mpf"));
}

TEST_F(TextFilesTest, ReadingAndWritingNeedTheRightMode) {
  t.dir.Write("PASSON.CFG", "x");
  TextFiles::Id in = text().OpenInput("PASSON.CFG");
  TextFiles::Id out = text().Create("PASSON.TMP");
  ExpectFailure([&] { text().Write(in, "x"); }, FailureEntry::ErrorTrap, 54);
  ExpectFailure([&] { text().ReadAll(out); }, FailureEntry::ErrorTrap, 54);
  // Closing first writes out anything buffered, so the check below would notice if the refused
  // write had been queued for the input file.
  text().CloseAll();
  EXPECT_EQ(t.dir.Read("PASSON.CFG"), "x");
}


TEST_F(TextFilesTest, ReadLineTakesEveryLineEndAndSkipsAByteOrderMark) {
  struct Case {
    const char* label;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // In the mixed case CR LF ends "a", the next LF alone gives an empty line, CR ends "b", and "c"
  // counts without a line end. The mark literals are split because a hex escape would otherwise
  // take in the following "a" or "b" as another digit.
  const Case cases[] = {
      {"CR LF", " 1  2 \r\n 3  4 \r\n", {" 1  2 ", " 3  4 "}},
      {"LF", "a\nb\n", {"a", "b"}},
      {"lone CR", "a\rb\r", {"a", "b"}},
      {"mixed, last line open", "a\r\n\nb\rc", {"a", "", "b", "c"}},
      {"byte-order mark", "\xEF\xBB\xBF" "a\r\n", {"a"}},
      {"a mark only at the start", "a\r\n\xEF\xBB\xBF" "b", {"a", "\xEF\xBB\xBF" "b"}},
      {"part of a mark is text", "\xEF\xBB" "a", {"\xEF\xBB" "a"}},
      {"empty file", "", {}},
      // A CR LF split by the read block is still one line end.
      {"block boundary", std::string(65535, 'x') + "\r\n" + "y", {std::string(65535, 'x'), "y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    t.dir.Write("PASSON.MPF", c.bytes);
    TextFiles::Id in = text().OpenInput("PASSON.MPF");
    // The loop stops at any result but Line, so a TooLong shows up as missing lines. Its bound of
    // 70000 leaves room for the 65535-byte line, whose CR is byte 65536 and whose LF is the next
    // one.
    std::vector<std::string> lines;
    std::string line;
    while (text().ReadLine(in, line, 70000) == TextFiles::LineRead::Line) lines.push_back(line);
    text().Close(in);
    EXPECT_EQ(lines, c.lines);
  }
}

TEST_F(TextFilesTest, ReadLineStopsAtALineLongerThanItsBound) {
  t.dir.Write("PASSON.MPF", " 1  2 \r\n" + std::string(1'000'000, '7') + "\r\n 3  4 \r\n");
  TextFiles::Id in = text().OpenInput("PASSON.MPF");
  std::string line;
  EXPECT_EQ(text().ReadLine(in, line, 256), TextFiles::LineRead::Line);
  EXPECT_EQ(line, " 1  2 ");
  EXPECT_EQ(text().ReadLine(in, line, 256), TextFiles::LineRead::TooLong);
  // The million-byte line must not be gathered in memory before it is refused.
  EXPECT_LE(line.size(), 256u);
  text().Close(in);
}

// Unlike a file from Create, whose lines wait for a flush, an appended line is on disk as soon as
// WriteLine returns.
TEST_F(TextFilesTest, AppendedLinesReachTheFileAtOnceAndCreatedFilesAreNew) {
  TextFiles::Id log = text().Append("RUN.LOG");
  text().WriteLine(log, "one");
  // A run killed now has left its line in the log.
  EXPECT_EQ(t.dir.Read("RUN.LOG"), "one\r\n");
  text().Close(log);

  t.dir.Write("PASSON.TMP", "left over");
  // CreateNew refuses a name that exists and leaves its bytes alone, where Create would empty the
  // file.
  ExpectFailure([&] { text().CreateNew("PASSON.TMP"); }, FailureEntry::ErrorTrap, 70);
  EXPECT_EQ(t.dir.Read("PASSON.TMP"), "left over");
}

}  // namespace
}  // namespace passon
