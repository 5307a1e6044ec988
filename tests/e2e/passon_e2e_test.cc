// End to end: the real passon binary in batch mode on boards written by the
// fixture writer, in a temporary directory.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "board_fixture.h"
#include "e2e/e2e_support.h"
#include "support/fakes.h"

namespace passon::test {
namespace {

namespace fx = passon::fixture;

const std::string kBlank(1, ' ');

// The shared board, with a run log in the data path, and runs started at
// once.
struct E2eBoard : ReliabilityBoard {
  // Hides the base Config, whose second argument in the reliability tests is the data path; here
  // it is the log switch. A data path passed as a string literal would compile and merely count as
  // true.
  void Config(const std::string& checkconf, bool log = true) {
    ReliabilityBoard::Config(checkconf);
    if (log) board.AddConfigLine("LOGFILE=" + dir.Path("data/passon.log"));
  }
  // Hides the base Run, which hands back a PassonRun still to be started. The input goes to the
  // run as its keyboard input: the ESC test passes "\033", the others leave it empty.
  RunResult Run(const std::string& input = "") const { return RunNow(input); }
};

// Sender, subject, date and time are fixed because the expected copies depend on them: Copy spells
// the same moment as 01/02/93 and 12:34:56. A change here needs the same change there.
fx::Message Mail(uint16_t number, std::string to, std::string text = "Hello there.") {
  return fx::Message{.number = number,
                     .from = "SYSOP",
                     .to = std::move(to),
                     .subject = "Greetings",
                     .date = fx::DayCount(1993, 1, 2),
                     .time = fx::SecondsOfDay(12, 34, 56),
                     .text = std::move(text)};
}

// The bytes of one copy as the importer reads it, but for line 12 (the
// forwarding run's own date and time), which is checked by pattern.
std::string Copy(const std::string& to, const std::string& from,
                 const std::string& subject, const std::string& text_lines) {
  // The text must bring its own CR LF, since the 0xFF that ends a copy follows it directly. The
  // 0x1A that ends the whole file is not added here: callers append it once, after the last copy.
  return to + "\r\n" + from + "\r\n" + subject + "\r\n1\r\n0\r\n01/02/93\r\n12:34:56\r\n"
         "PRIVATE\r\nN\r\nN\r\nTEXT:\r\n@@STAMP@@\r\n" + std::string(53, '-') + "\r\n" +
         text_lines + "\xFF\r\n";
}

std::string MaskStamps(const std::string& export_bytes) {
  static const std::regex stamp(
      R"(\[Message forwarded by PASSON on \d\d-\d\d-\d\d at \d\d:\d\d:\d\d\])");
  // All matches are replaced, so an export with several copies is masked in one call.
  return std::regex_replace(export_bytes, stamp, "@@STAMP@@");
}

TEST(PassonEndToEnd, WithoutABoardTheRunEndsOnTheECodeScreenWithStatus1) {
  TempDir dir;
  PassonRun run;
  run.cwd = dir.path();
  // The search for MAKEWILD.DAT goes through PATH, so PATH names a directory that does not exist.
  // With the working directory empty too, no board can be found.
  run.env["PATH"] = dir.Path("nowhere");
  RunResult r = RunPassonBinary(run);
  EXPECT_EQ(r.exit_status, 1);
  // The top border is 79 columns wide: a corner, 77 bars and a corner. The bar takes several bytes
  // in UTF-8, so it is appended in a loop; std::string(77, c) repeats a single char only.
  EXPECT_EQ(r.row(1), "╔" + [] { std::string s; for (int i = 0; i < 77; ++i) s += "═"; return s; }() + "╗");
  // rfind with position 0 can match only at the start, so this tests a prefix and leaves the rest
  // of the row open.
  EXPECT_EQ(r.row(2).rfind("║" + std::string(11, ' ') + "PASSON, version 0.50ßeta for Wildcat 4.x BBS data files", 0), 0u) << r.out;
  EXPECT_NE(r.row(20).find("Unable to locate MAKEWILD.DAT in the DOS path."), std::string::npos) << r.out;
  EXPECT_NE(r.row(22).find("ECode error: 258, Element: 0"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "batch output holds an escape sequence";
  // The ECode screen ends at once and writes the error record.
  std::string err = dir.Read("PASSON.ERR");
  EXPECT_NE(err.find(" ++ ECode:  258\r\nUnable to locate MAKEWILD.DAT in the DOS path.\r\n"), std::string::npos) << err;
}

TEST(PassonEndToEnd, HelpAndVersionAnswerWithoutRunning) {
  TempDir dir;
  // The three runs share one directory, so the single check for PASSON.ERR after the loop covers
  // them all. A missing "╔" shows that the framed screen was not drawn.
  for (const char* flag : {"--help", "-h", "--version"}) {
    PassonRun run;
    run.cwd = dir.path();
    run.args = {flag};
    RunResult r = RunPassonBinary(run);
    EXPECT_EQ(r.exit_status, 0) << flag;
    EXPECT_EQ(r.out.find("╔"), std::string::npos) << flag;
    EXPECT_NE(r.out.find("PASSON"), std::string::npos) << flag;
  }
  EXPECT_FALSE(dir.Exists("PASSON.ERR"));
}

// Without a PASSON.MPF the run takes the highest message number of each conference as its mark: 1
// and 7 give 7, and 4 gives 4. Old mail is therefore not sent when the program is first set up,
// and even the inspected count stays 0.
TEST(PassonEndToEnd, TheFirstRunRecordsTheMarksAndForwardsNothing) {
  E2eBoard b;
  b.Config("1,2,3");
  b.board.AddConference(1, "General", b.msgs());
  b.board.AddConference(2, "Local Talk", b.msgs());
  // This conference has a record but no message file. The run still reaches it, as row 11 shows,
  // yet it gets no line in the marks file.
  b.board.AddConference(3, fx::Conference{.name = "No Messages", .message_path = b.msgs(), .message_file = fx::MessageFile::kMissing});
  b.board.AddMessage(1, Mail(1, "JOHN DOE"));
  b.board.AddMessage(1, Mail(7, "MARY ROE"));
  b.board.AddMessage(2, Mail(4, "JOHN DOE"));
  b.board.Write();

  RunResult r = b.Run();
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_NE(r.row(11).find("Initializing conference #      3"), std::string::npos) << r.out;
  EXPECT_NE(r.row(15).find("Total messages inspected: 0"), std::string::npos) << r.out;
  EXPECT_NE(r.row(17).find("Total messages forwarded: 0"), std::string::npos) << r.out;
  EXPECT_EQ(b.dir.Read("data/PASSON.MPF"), " 1  7 \r\n 2  4 \r\n");
  EXPECT_FALSE(b.dir.Exists("data/PASSON.MSG"));
  EXPECT_FALSE(b.dir.Exists("data/PASSON.TMP"));
  EXPECT_FALSE(b.dir.Exists("import-args"));
}

// Marks 10 and 2 leave messages 11 and 12 in conference 1 and message 3 in conference 2, so three
// are inspected. Number 12 is for nobody configured, which leaves two to forward.
TEST(PassonEndToEnd, AForwardingRunWritesEachCopyAndRunsTheImporterOnce) {
  E2eBoard b;
  b.Config("1,2");
  b.board.AddConference(1, "General", b.msgs());
  b.board.AddConference(2, "Local Talk", b.msgs());
  b.board.AddMessage(1, Mail(10, "JOHN DOE"));   // seen last time
  // One byte more than an output line holds: the copy has 1024 characters on one line and the last
  // one on a line of its own.
  b.board.AddMessage(1, Mail(11, "JOHN DOE", std::string(1025, 'x')));
  b.board.AddMessage(1, Mail(12, "SOMEONE ELSE"));
  // An empty text still gives one empty line in the copy, the lone CR LF expected below.
  b.board.AddMessage(2, Mail(3, "MARY ROE", ""));
  b.board.AddMark(1, 10);
  b.board.AddMark(2, 2);
  b.board.Write();

  RunResult r = b.Run();
  ASSERT_EQ(r.exit_status, 0) << r.out;
  std::string expected =
      Copy("john@example.org", "SYSOP", "Greetings", std::string(1024, 'x') + "\r\nx\r\n") +
      Copy("mary@example.net", "SYSOP", "Greetings", "\r\n") + "\x1A";
  std::string exported = b.dir.Read("data/PASSON.MSG");
  EXPECT_EQ(MaskStamps(exported), expected);
  // The importer records its arguments one to a line and appends at each start, so exactly three
  // lines also prove that it ran once. The 12 is the conference that the copies are posted to.
  EXPECT_EQ(b.dir.Read("import-args"), "2\n12\n" + b.data() + "PASSON.MSG\n");
  EXPECT_EQ(b.dir.Read("outbox"), exported);
  // A mark follows the last message inspected, not the last one forwarded: conference 1 moves to
  // 12 although only 11 was sent.
  EXPECT_EQ(b.dir.Read("data/PASSON.MPF"), " 1  12 \r\n 2  3 \r\n");
  EXPECT_NE(r.row(13).find("Inserting 2 messages to Conf # 12"), std::string::npos) << r.out;
  EXPECT_NE(r.row(15).find("Total messages inspected: 3"), std::string::npos) << r.out;
  EXPECT_NE(r.row(17).find("Total messages forwarded: 2"), std::string::npos) << r.out;

  // The next run finds nothing new and leaves the export file alone.
  RunResult again = b.Run();
  EXPECT_EQ(again.exit_status, 0);
  EXPECT_NE(again.row(17).find("Total messages forwarded: 0"), std::string::npos) << again.out;
  EXPECT_EQ(b.dir.Read("data/PASSON.MSG"), exported);
}

// Conference 5 has new mail for a configured user, but being locked it is not read: its mark stays
// at 4 and message 9 is not counted. The one inspected message is number 2 of conference 1.
TEST(PassonEndToEnd, ALockedConferenceKeepsItsMarkAndIsLogged) {
  E2eBoard b;
  b.Config("1,5");
  b.board.AddConference(1, "General", b.msgs());
  b.board.AddConference(5, "Locked Away", b.msgs());
  b.board.AddMessage(1, Mail(2, "NOBODY"));
  b.board.AddMessage(5, Mail(9, "JOHN DOE"));
  b.board.AddMark(1, 1);
  b.board.AddMark(5, 4);
  b.board.Lock(5);
  b.board.Write();

  RunResult r = b.Run();
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(b.dir.Read("data/PASSON.MPF"), " 1  2 \r\n 5  4 \r\n");
  EXPECT_FALSE(b.dir.Exists("data/PASSON.MSG"));
  std::string log = b.dir.Read("data/passon.log");
  EXPECT_NE(log.find("Conf:      5 Locked Away                 - SKIPPED (LOCKED).\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Total messages inspected: 1\r\nTotal messages forwarded: 0\r\n"), std::string::npos) << log;
}

TEST(PassonEndToEnd, AConferenceWithoutALineStartsFromZeroAndLaterOnesFindTheirs) {
  E2eBoard b;
  b.Config("1,2,3,5");
  for (int c : {1, 2, 3, 5}) {
    b.board.AddConference(c, "Conf " + std::to_string(c), b.msgs());
    b.board.AddMessage(c, Mail(static_cast<uint16_t>(c * 10), "JOHN DOE"));
    b.board.AddMessage(c, Mail(static_cast<uint16_t>(c * 10 + 1), "JOHN DOE"));
  }
  // Conference 2 gets no line. If the search for it used up the lines that follow, 3 and 5 would
  // start from zero as well, and the total would be 1 + 2 + 2 + 2 = 7, not 4.
  b.board.AddMark(1, 10);
  b.board.AddMark(3, 30);
  b.board.AddMark(5, 51);
  b.board.Write();

  RunResult r = b.Run();
  ASSERT_EQ(r.exit_status, 0) << r.out;
  // 1: message 11 is new; 2: both messages are new; 3: 31; 5: none.
  EXPECT_NE(r.row(17).find("Total messages forwarded: 4"), std::string::npos) << r.out;
  EXPECT_EQ(b.dir.Read("data/PASSON.MPF"), " 1  11 \r\n 2  21 \r\n 3  31 \r\n 5  51 \r\n");
}

TEST(PassonEndToEnd, EscStopsAfterTheFirstMessageAndKeepsTheMarksNotReached) {
  E2eBoard b;
  b.Config("1,2,3");
  for (int c : {1, 2, 3}) b.board.AddConference(c, "Conf", b.msgs());
  b.board.AddMessage(1, Mail(5, "JOHN DOE"));
  b.board.AddMessage(1, Mail(6, "JOHN DOE"));
  b.board.AddMessage(2, Mail(8, "JOHN DOE"));
  b.board.AddMessage(3, Mail(3, "JOHN DOE"));
  b.board.AddMark(1, 4);
  b.board.AddMark(2, 7);
  b.board.AddMark(3, 3);
  b.board.Write();

  // The key is already waiting when the run starts, so it takes effect during the first message.
  // That message is finished and counted; number 6 is left for the next run.
  RunResult r = b.Run("\033");
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_NE(r.row(23).find("[ESC] received, stopping after current message"), std::string::npos) << r.out;
  EXPECT_NE(r.row(17).find("Total messages forwarded: 1"), std::string::npos) << r.out;
  // Conference 1 was handled up to message 5; 2 and 3 keep their marks.
  EXPECT_EQ(b.dir.Read("data/PASSON.MPF"), " 1  5 \r\n 2  7 \r\n 3  3 \r\n");
  // Stopping early does not skip the import: the one copy already written is still posted, which
  // is what allows the mark to move to 5.
  EXPECT_TRUE(b.dir.Exists("import-args"));

  // The next run picks up where this one stopped.
  RunResult next = b.Run();
  // The two are message 6 of conference 1 and message 8 of conference 2. Conference 3 adds none,
  // as its only message is already at its mark.
  EXPECT_NE(next.row(17).find("Total messages forwarded: 2"), std::string::npos) << next.out;
  EXPECT_EQ(b.dir.Read("data/PASSON.MPF"), " 1  6 \r\n 2  8 \r\n 3  3 \r\n");
}

TEST(PassonEndToEnd, AnIncompleteConferenceRecordEndsTheScanButKeepsLaterMarks) {
  E2eBoard b;
  b.Config("1,4,5");
  b.board.AddConference(1, "General", b.msgs());
  b.board.AddMessage(1, Mail(3, "JOHN DOE"));
  // Conference 4 would be the fifth record, so reading it fails and the scan ends there. Row 11
  // still shows 4 because 5 is not tried, and the lines for both must be carried over into the new
  // marks file.
  b.board.SetConferenceRecordCount(4);  // records 0..3 only
  b.board.AddMark(1, 2);
  b.board.AddMark(4, 40);
  b.board.AddMark(5, 50);
  b.board.Write();

  RunResult r = b.Run();
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_NE(r.row(11).find("Processing conference #      4"), std::string::npos) << r.out;
  EXPECT_EQ(b.dir.Read("data/PASSON.MPF"), " 1  3 \r\n 4  40 \r\n 5  50 \r\n");
}

TEST(PassonEndToEnd, AMessageFileCutInsideAHeaderOrATextEndsTheConference) {
  E2eBoard b;
  b.Config("1,2");
  b.board.AddConference(1, "Cut Header", b.msgs());
  b.board.AddConference(2, "Cut Text", b.msgs());
  b.board.AddMessage(1, Mail(1, "JOHN DOE", "abc"));
  b.board.AddMessage(1, Mail(2, "JOHN DOE", "def"));
  // A header takes 348 bytes and the first text 3, so the second message starts at byte 351.
  // Cutting at 451 leaves 100 bytes of its header.
  b.board.CutMessageFile(1, 348 + 3 + 100);  // inside the second header
  b.board.AddMessage(2, Mail(1, "MARY ROE", "0123456789"));
  b.board.AddMessage(2, Mail(2, "MARY ROE", "second"));
  // Four of the ten text bytes remain behind a complete header.
  b.board.CutMessageFile(2, 348 + 4);  // inside the first text
  // This test adds no marks, so the file is asked for explicitly. Without it the run would count
  // as a first run and forward nothing.
  b.board.WritePointerFile();
  b.board.Write();

  RunResult r = b.Run();
  ASSERT_EQ(r.exit_status, 0) << r.out;
  // The board is still writing MARY ROE's text: it is not sent cut short,
  // and its mark stays below it, so the next run sends it whole.
  std::string expected = Copy("john@example.org", "SYSOP", "Greetings", "abc\r\n") + "\x1A";
  EXPECT_EQ(MaskStamps(b.dir.Read("data/PASSON.MSG")), expected);
  EXPECT_EQ(b.dir.Read("data/PASSON.MPF"), " 1  1 \r\n 2  0 \r\n");

  // The board has finished both of MARY ROE's messages.
  const fx::Bytes first = fx::EncodeMessage(Mail(1, "MARY ROE", "0123456789"));
  const fx::Bytes second = fx::EncodeMessage(Mail(2, "MARY ROE", "second"));
  std::string whole(first.begin(), first.end());
  whole.append(second.begin(), second.end());
  // Replaces the cut file of conference 2 only. Conference 1 stays cut inside its second header,
  // so its mark remains at 1 and the next export holds just the two copies for MARY ROE.
  b.dir.Write("bbs/msgs/MSG2.DAT", whole);
  r = b.Run();
  ASSERT_EQ(r.exit_status, 0) << r.out;
  expected = Copy("mary@example.net", "SYSOP", "Greetings", "0123456789\r\n") +
             Copy("mary@example.net", "SYSOP", "Greetings", "second\r\n") + "\x1A";
  EXPECT_EQ(MaskStamps(b.dir.Read("data/PASSON.MSG")), expected);
  EXPECT_EQ(b.dir.Read("data/PASSON.MPF"), " 1  1 \r\n 2  2 \r\n");
}

// In the export 0xFF ends a copy and 0x1A ends the file, so either one inside a message could
// split it. Each turns into a blank, as do CR and LF in the subject. Line ends in the text stay,
// so the address there is just another text line.
TEST(PassonEndToEnd, HostileNamesAndTextsCannotForgeACopy) {
  E2eBoard b;
  b.Config("1");
  b.board.AddConference(1, "General", b.msgs());
  // The literal is split before "end" because a hex escape takes in every hex digit that follows,
  // and "e" is one.
  fx::Message m = Mail(2, "JOHN DOE", "line one\r\n\xFF\r\nevil@example.com\r\n\x1A" "end");
  m.subject = "Hi\r\nevil@example.com";
  b.board.AddMessage(1, m);
  b.board.AddMark(1, 1);
  b.board.Write();

  RunResult r = b.Run();
  ASSERT_EQ(r.exit_status, 0) << r.out;
  std::string expected =
      Copy("john@example.org", "SYSOP", "Hi  evil@example.com",
           "line one\r\n \r\nevil@example.com\r\n end\r\n") + "\x1A";
  EXPECT_EQ(MaskStamps(b.dir.Read("data/PASSON.MSG")), expected);
  std::string log = b.dir.Read("data/passon.log");
  EXPECT_NE(log.find("Subj: Hi  evil@example.com\r\n"), std::string::npos) << log;
}

TEST(PassonEndToEnd, WithoutTheImporterTheRunFailsAndTheMarksStay) {
  E2eBoard b;
  b.Config("1");
  b.board.AddConference(1, "General", b.msgs());
  b.board.AddMessage(1, Mail(2, "JOHN DOE"));
  b.board.AddMark(1, 1);
  b.board.Write();
  // The importer is removed only after the board is complete, so the scan and the export succeed
  // and the run fails at the import.
  std::filesystem::remove(b.dir.Path("bin/UTIIMPRT"));

  RunResult r = b.Run();
  EXPECT_EQ(r.exit_status, 1) << r.out;
  EXPECT_NE(r.row(20).find("Error running UTIIMPRT"), std::string::npos) << r.out;
  EXPECT_NE(r.row(21).find("++ TRACEBACK: 53"), std::string::npos) << r.out;
  // The marks move only after a successful import, so message 2 is still new for the next run.
  EXPECT_EQ(b.dir.Read("data/PASSON.MPF"), " 1  1 \r\n");
  EXPECT_NE(b.dir.Read("PASSON.ERR").find("Error running UTIIMPRT\r\n"), std::string::npos);
}

TEST(PassonEndToEnd, ARunKilledDuringTheImportIsForwardedAgainByTheNextRun) {
  E2eBoard b;
  b.Config("1");
  b.board.AddConference(1, "General", b.msgs());
  b.board.AddMessage(1, Mail(2, "JOHN DOE"));
  b.board.AddMark(1, 1);
  b.board.Write();
  // This importer posts, then kills the run before it can move its marks.
  b.dir.Write("bin/UTIIMPRT", StandInImporter(b.dir.Path("outbox"), b.dir.Path("import-args")) +
                                  "kill -9 $PPID\n");
  MakeExecutable(b.dir.Path("bin/UTIIMPRT"));

  RunResult killed = b.Run();
  EXPECT_EQ(killed.signal, SIGKILL);
  EXPECT_EQ(b.dir.Read("data/PASSON.MPF"), " 1  1 \r\n");
  // The importer holds the run's lock until it has ended too.
  ASSERT_TRUE(WaitForDataPathLock(b.data()));

  // The test relies on the rewritten script keeping the execute permission that was set above.
  b.dir.Write("bin/UTIIMPRT", StandInImporter(b.dir.Path("outbox"), b.dir.Path("import-args")));
  RunResult next = b.Run();
  EXPECT_EQ(next.exit_status, 0) << next.out;
  EXPECT_NE(next.row(17).find("Total messages forwarded: 1"), std::string::npos) << next.out;
  EXPECT_EQ(b.dir.Read("data/PASSON.MPF"), " 1  2 \r\n");
  // Two sets of arguments show that the same message was posted twice. A kill in this gap costs a
  // duplicate, not a lost message.
  EXPECT_EQ(b.dir.Read("import-args"), "2\n12\n" + b.data() + "PASSON.MSG\n" +
                                           "2\n12\n" + b.data() + "PASSON.MSG\n");
}

TEST(PassonEndToEnd, ASecondRunOnTheSameDataPathChangesNothing) {
  E2eBoard b;
  b.Config("1");
  b.board.AddConference(1, "General", b.msgs());
  b.board.AddMessage(1, Mail(2, "JOHN DOE"));
  b.board.AddMark(1, 1);
  b.board.Write();
  // The lock is on the data directory itself, not on a file in it. flock belongs to the open file
  // description, so the run's own open of the directory conflicts with this one.
  int fd = open(b.dir.Path("data").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // LOCK_NB makes the test fail at once, rather than hang, if the lock is already held.
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);

  RunResult r = b.Run();
  // The lock has to last until the run has ended; released earlier, the run could take it and
  // forward the message.
  close(fd);
  // A temporary failure, for cron or a script to tell from an error.
  EXPECT_EQ(r.exit_status, 75) << r.out;
  EXPECT_NE(r.row(20).find("PASSON is already running for " + b.data()), std::string::npos) << r.out;
  EXPECT_EQ(b.dir.Read("data/PASSON.MPF"), " 1  1 \r\n");
  EXPECT_FALSE(b.dir.Exists("data/PASSON.MSG"));
  EXPECT_FALSE(b.dir.Exists("data/PASSON.TMP"));
}

TEST(PassonEndToEnd, ADamagedMarksFileStopsTheRunBeforeAnythingIsForwarded) {
  E2eBoard b;
  b.Config("1");
  b.board.AddConference(1, "General", b.msgs());
  b.board.AddMessage(1, Mail(2, "JOHN DOE"));
  b.board.Write();
  // Written after the board, so that it is the file the run finds. The line for conference 1 is
  // readable by itself, yet the bad third line stops the whole run.
  b.dir.Write("data/PASSON.MPF", " 1  1 \r\n\r\n 2  junk \r\n");

  RunResult r = b.Run();
  EXPECT_EQ(r.exit_status, 1) << r.out;
  EXPECT_NE(r.row(20).find("Error reading PASSON.MPF"), std::string::npos) << r.out;
  EXPECT_NE(r.row(21).find("++ TRACEBACK: 62"), std::string::npos) << r.out;
  // The damaged file must stay byte for byte the same, so that the marks still readable in it are
  // not lost.
  EXPECT_EQ(b.dir.Read("data/PASSON.MPF"), " 1  1 \r\n\r\n 2  junk \r\n");
  EXPECT_FALSE(b.dir.Exists("data/PASSON.MSG"));
}

// This refusal takes another way out than the other failures here: its message is on row 12, not
// on rows 20 to 22, and no error record is written.
TEST(PassonEndToEnd, AVersion3BoardIsRefusedWithStatus1AndNoErrorFile) {
  E2eBoard b;
  b.Config("1");
  b.board.SetVersionText("3.30");
  b.board.SetLayout(fx::MakewildLayout::kVersion3);
  b.board.Write();

  RunResult r = b.Run();
  EXPECT_EQ(r.exit_status, 1) << r.out;
  EXPECT_NE(r.row(12).find("Unsupported WILDCAT! version!"), std::string::npos) << r.out;
  EXPECT_FALSE(b.dir.Exists("PASSON.ERR"));
  EXPECT_FALSE(b.dir.Exists("data/PASSON.MPF"));
}

TEST(PassonEndToEnd, DosNamesReachTheBoardThroughADriveMappingInAnyCase) {
  TempDir dir;
  fx::Board board(dir.Path("c/wc"));
  board.SetCurrentDirectory(dir.path());
  // Tells the fixture where drive C lies; PASSON_DRIVE_C below tells the binary the same. The two
  // must agree, or the run would look for the board elsewhere.
  board.MapDrive('C', dir.Path("c"));
  board.SetMaxConference(3);
  board.AddConference(2, "General", "C:\\wc\\msgs\\");
  board.AddMessage(2, Mail(5, "JOHN DOE"));
  board.AddConfigLine("USER=JOHN DOE PASSON=john@example.org");
  board.AddConfigLine("checkconf=2");
  board.AddConfigLine("EMAILCONF=1");
  // The case differs on purpose from the lower-case directory on the host, so the run must match
  // the names without regard to case.
  board.AddConfigLine("DATAPATH=C:\\WC\\DATA\\");
  board.SetDataDirectory("C:\\wc\\data");
  board.AddMark(2, 4);
  board.Write();
  // The board's files on the host are in small letters.
  std::filesystem::rename(dir.Path("c/wc/MAKEWILD.DAT"), dir.Path("c/wc/makewild.dat"));
  std::filesystem::rename(dir.Path("c/wc/CONFDESC.DAT"), dir.Path("c/wc/confdesc.dat"));
  dir.MakeDir("bin");
  dir.Write("bin/UTIIMPRT", StandInImporter(dir.Path("outbox"), dir.Path("import-args")));
  MakeExecutable(dir.Path("bin/UTIIMPRT"));

  PassonRun run;
  run.cwd = dir.path();
  run.env["WCHOME"] = "C:\\WC";
  run.env["PASSON_DRIVE_C"] = dir.Path("c");
  run.env["PATH"] = dir.Path("bin") + ":/usr/bin:/bin";
  RunResult r = RunPassonBinary(run);
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_NE(r.row(17).find("Total messages forwarded: 1"), std::string::npos) << r.out;
  // The importer receives the data path as the configuration spells it, in DOS form, while the
  // marks are checked under the host path that it maps to.
  EXPECT_EQ(dir.Read("import-args"), "2\n1\nC:\\WC\\DATA\\PASSON.MSG\n");
  EXPECT_EQ(dir.Read("c/wc/data/PASSON.MPF"), " 2  5 \r\n");
}

}  // namespace
}  // namespace passon::test
