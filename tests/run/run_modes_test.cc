// The modes of a run asked for on the command line: a dry run, and what a
// run leaves on the terminal for each mode, outcome and -q.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board_fixture.h"
#include "core/run_context.h"
#include "platform/process_runner.h"
#include "platform/terminal.h"
#include "run/main_run.h"
#include "run/main_run_fixture.h"
#include "scan/scan_report.h"
#include "support/fakes.h"
#include "support/file_snapshot.h"

namespace passon::test {
namespace {

// The fixture's board with a second conference, a log and more new mail.
struct DryRunFixture : MainRunFixture {
  DryRunFixture() {
    board.AddConfigLine("USER=MARY ROE PASSON=mary@example.net");
    board.AddConfigLine("CHECKCONF=2,3");
    board.AddConfigLine("LOGFILE=" + t.dir.Path("passon.log"));
    board.AddConference(3, "Local", t.dir.Path("bbs/msgs/"));
    board.AddMessage(3, fx::Message{.number = 4, .from = "BOB", .to = "MARY ROE",
                                    .subject = "Lunch", .text = "at noon"});
    board.AddMessage(3, fx::Message{.number = 5, .from = "BOB", .to = "NOBODY",
                                    .subject = "x", .text = "y"});
    board.AddMark(3, 3);
    board.Write();
    // What earlier runs left: the log, and the leftovers of a run that was
    // killed, which a run would delete.
    t.dir.Write("passon.log", "old log\r\n");
    t.dir.Write("data/PASSON.TMP", " 2  1 \r\n");
    t.dir.Write("data/PASSON.NEW", "half a copy");
  }
};

TEST(DryRunTest, ListsWhatWouldGoOutAndChangesNoFile) {
  DryRunFixture f;
  const auto before = SnapshotFiles(f.t.dir.path());
  RunContext& ctx = f.t.context();
  ctx.mode = RunMode::DryRun;
  f.t.terminal.interactive = false;
  ASSERT_EQ(RunPasson(ctx), 0);

  ExpectSameFiles(before, SnapshotFiles(f.t.dir.path()));
  EXPECT_TRUE(f.t.processes.calls.empty()) << "a dry run ran the importer";
  EXPECT_EQ(f.t.terminal.left_with, LeaveWith::LinesOnly);
  const std::vector<std::string> expected = {
      "Dry run: nothing was written, nothing was posted.",
      "Would forward 2 copies to conference 3:",
      "  conference 2, message 8, 00/00/00 00:00:00, 4 bytes",
      "    SYSOP to JOHN DOE -> john@example.org: \"Hi\"",
      "  conference 3, message 4, 00/00/00 00:00:00, 7 bytes",
      "    BOB to MARY ROE -> mary@example.net: \"Lunch\"",
      "Would write these marks to PASSON.MPF (every other line kept):",
      "  conference 2: 8 (was 7)",
      "  conference 3: 5 (was 3)",
  };
  EXPECT_EQ(f.t.terminal.after_screen, expected);
  // The screen counts what would have gone out.
  EXPECT_NE(f.FinalText(17, 24, 27).find("Total messages forwarded: 2"), std::string::npos);
}

TEST(DryRunTest, MarksAndCopiesAreThoseOfTheRunThatFollows) {
  DryRunFixture f;
  RunContext& dry = f.t.context();
  dry.mode = RunMode::DryRun;
  ASSERT_EQ(RunPasson(dry), 0);
  const ScanReport report = dry.report;

  // A run of its own afterwards, on the same files (another process: the
  // dry run's lock is held as long as its file system lives).
  FakePlatform next(f.t.dir.path());
  next.environment.vars = f.t.environment.vars;
  ASSERT_EQ(RunPasson(next.context()), 0);
  ASSERT_EQ(next.processes.calls.size(), 1u);
  EXPECT_EQ(f.t.dir.Read("data/PASSON.MPF"), report.marks_after);
  const std::string exported = f.t.dir.Read("data/PASSON.MSG");
  ASSERT_EQ(report.copies.size(), 2u);
  for (const PlannedCopy& copy : report.copies) {
    EXPECT_NE(exported.find(copy.address + "\r\n"), std::string::npos) << copy.address;
  }
}

TEST(DryRunTest, ACopyOfItsOwnIsListedAsPassedOverAndNotCounted) {
  MainRunFixture f;
  f.board.AddMessage(2, fx::Message{.number = 9, .from = "SYSOP", .to = "JOHN DOE",
                                    .subject = "Hi again",
                                    .text = "[Message forwarded by PASSON on 01-02-93 at 12:00:00]"});
  f.board.Write();
  RunContext& ctx = f.t.context();
  ctx.mode = RunMode::DryRun;
  ASSERT_EQ(RunPasson(ctx), 0);
  const std::vector<std::string>& lines = f.t.terminal.after_screen;
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[1], "Would forward 1 copy to conference 3:");
  EXPECT_EQ(lines[4], "  conference 2, message 9, 00/00/00 00:00:00, 53 bytes: passed over, a "
                      "copy PASSON forwarded before");
}

// What is printed when the display ends: in batch mode it is what cron
// mails, so a quiet run that did its job (or found another run busy) prints
// nothing, a dry run its list alone; a terminal always gets its screen.
TEST(RunModesTest, WhatTheTerminalIsLeftWith) {
  enum class Outcome { Done, Fails, Busy };
  struct Case {
    bool interactive;
    RunMode mode;
    bool quiet;
    Outcome outcome;
    int status;
    LeaveWith expected;
    bool report;  // the short report on standard error
  } cases[] = {
      {false, RunMode::Normal, false, Outcome::Done, 0, LeaveWith::ScreenAndLines, false},
      {false, RunMode::Normal, true, Outcome::Done, 0, LeaveWith::Nothing, false},
      {false, RunMode::Normal, false, Outcome::Fails, 1, LeaveWith::ScreenAndLines, true},
      {false, RunMode::Normal, true, Outcome::Fails, 1, LeaveWith::Nothing, true},
      {false, RunMode::Normal, false, Outcome::Busy, 75, LeaveWith::ScreenAndLines, false},
      {false, RunMode::Normal, true, Outcome::Busy, 75, LeaveWith::Nothing, false},
      {false, RunMode::DryRun, false, Outcome::Done, 0, LeaveWith::LinesOnly, false},
      {false, RunMode::DryRun, true, Outcome::Done, 0, LeaveWith::LinesOnly, false},
      {false, RunMode::DryRun, false, Outcome::Fails, 1, LeaveWith::ScreenAndLines, true},
      {false, RunMode::DryRun, true, Outcome::Fails, 1, LeaveWith::Nothing, true},
      {true, RunMode::Normal, true, Outcome::Done, 0, LeaveWith::ScreenAndLines, false},
      {true, RunMode::Normal, true, Outcome::Fails, 1, LeaveWith::ScreenAndLines, false},
      {true, RunMode::Normal, true, Outcome::Busy, 75, LeaveWith::ScreenAndLines, false},
      {true, RunMode::DryRun, false, Outcome::Done, 0, LeaveWith::ScreenAndLines, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "interactive " << c.interactive << ", mode "
                                      << static_cast<int>(c.mode) << ", quiet " << c.quiet
                                      << ", status " << c.status);
    DryRunFixture f;
    f.t.terminal.interactive = c.interactive;
    int held = -1;
    if (c.outcome == Outcome::Fails) f.t.processes.outcome = FakeProcessRunner::Exited(3);
    if (c.outcome == Outcome::Busy) {
      held = open(f.t.dir.Path("data").c_str(), O_RDONLY | O_DIRECTORY);
      ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    }
    RunContext& ctx = f.t.context();
    ctx.mode = c.mode;
    ctx.quiet = c.quiet;
    const bool dry_failure = c.mode == RunMode::DryRun && c.outcome == Outcome::Fails;
    if (dry_failure) f.t.dir.Write("data/PASSON.MPF", "damaged\r\n");
    EXPECT_EQ(RunPasson(ctx), c.status);
    if (held >= 0) close(held);
    EXPECT_EQ(f.t.terminal.left_with, c.expected);
    EXPECT_EQ(!f.t.streams.err.empty(), c.report);
    // A dry run's list follows its screen in a terminal; after a failure
    // there is no list.
    const bool listed = !f.t.terminal.after_screen.empty() &&
                        f.t.terminal.after_screen.front().starts_with("Dry run:");
    EXPECT_EQ(listed, c.mode == RunMode::DryRun && c.outcome == Outcome::Done);
  }
}

// Quiet in batch mode the importer's lines are not copied out as they come
// (the platform is built so): its words reach standard error with the report
// of the failure they explain, never below a screen a quiet run does not
// print; a quiet run that did its job prints nothing at all.
TEST(RunModesTest, AQuietRunReportsTheImportersLastLinesOnlyWhenItFails) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "importer fails" : "importer succeeds");
    MainRunFixture f;
    f.board.Write();
    f.t.terminal.interactive = false;
    f.t.processes.output = {"posted 1 message"};
    if (fails) f.t.processes.outcome = FakeProcessRunner::Exited(1);
    RunContext& ctx = f.t.context();
    ctx.quiet = true;
    EXPECT_EQ(RunPasson(ctx), fails ? 1 : 0);
    EXPECT_EQ(f.t.terminal.after_screen, std::vector<std::string>{});
    EXPECT_EQ(f.t.terminal.left_with, LeaveWith::Nothing);
    const std::vector<std::string> report = {"passon: Error running UTIIMPRT: exit status 1",
                                             "passon: UTIIMPRT: posted 1 message",
                                             "passon: run `passon --check` for a report"};
    EXPECT_EQ(f.t.streams.err, fails ? report : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace passon::test
