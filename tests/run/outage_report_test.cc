// Whole runs on the fakes, in batch mode: what each prints on standard
// error while the importer fails for now, on a clock the test moves.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/run_context.h"
#include "platform/terminal.h"
#include "run/main_run.h"
#include "run/main_run_fixture.h"
#include "support/fakes.h"

namespace passon::test {
namespace {

const std::vector<std::string> kNothing;
const std::vector<std::string> kForNow = {
    "passon: Error running UTIIMPRT: exit status 75",
    "passon: UTIIMPRT: msmtp: cannot connect to 127.0.0.1, port 2526: Connection refused",
    "passon: run `passon --check` for a report"};

// The main-run fixture's board; each run on fakes of its own, as each run
// of cron is a process of its own (the data path's lock ends with it), on
// a clock that goes on from the run before.
struct OutageRuns : MainRunFixture {
  std::unique_ptr<FakePlatform> run;
  int64_t now = t.clock.unix_seconds;

  OutageRuns() { board.Write(); }
  // One run after the clock has moved on by `after` seconds: what it wrote
  // to standard error.
  std::vector<std::string> Run(int64_t after, int importer_status, bool quiet, int* status,
                               RunMode mode = RunMode::Normal, bool interactive = false) {
    run.reset();
    run = std::make_unique<FakePlatform>(t.dir.path());
    now += after;
    run->clock.unix_seconds = now;
    run->environment.vars = t.environment.vars;
    run->terminal.interactive = interactive;
    run->processes.outcome = FakeProcessRunner::Exited(importer_status);
    run->processes.output = {
        "msmtp: cannot connect to 127.0.0.1, port 2526: Connection refused"};
    RunContext& ctx = run->context();
    ctx.quiet = quiet;
    ctx.mode = mode;
    *status = RunPasson(ctx);
    return run->streams.err;
  }
  std::string Marks() const { return t.dir.Read("data/PASSON.MPF"); }
};

TEST(OutageReportTest, AQuietRunReportsAFailureForNowWhenItBeginsThenOnceADay) {
  OutageRuns f;
  struct Step {
    const char* name;
    int64_t after;
    int importer_status;
    bool quiet;
    int status;
    std::vector<std::string> err;
  };
  const std::vector<std::string> works_again = {
      "passon: forwarding works again (failing since 1994-03-15 21:05:09)"};
  const Step steps[] = {
      {"the outage begins", 0, 75, true, 75, kForNow},
      {"a quarter of an hour later", 900, 75, true, 75, kNothing},
      {"a day less a quarter after the first report", 86400 - 1800, 75, true, 75, kNothing},
      {"a day after the first report", 900, 75, true, 75, kForNow},
      {"not quiet: reported every time", 900, 75, false, 75, kForNow},
      {"quiet again within the day", 900, 75, true, 75, kNothing},
      {"the importer works again", 900, 0, true, 0, works_again},
      {"said once only", 900, 0, true, 0, kNothing},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    int status = -1;
    EXPECT_EQ(f.Run(s.after, s.importer_status, s.quiet, &status), s.err);
    EXPECT_EQ(status, s.status);
    // A quiet run never prints its screen; the one that is not quiet does.
    EXPECT_EQ(f.run->terminal.left_with,
              s.quiet ? LeaveWith::Nothing : LeaveWith::ScreenAndLines);
  }
}

// In a terminal the report stands below the final screen, whose rows cut
// a long detail and do not name the check; the importer's lines, shown
// there already when there is no run log, are not repeated.
TEST(OutageReportTest, InATerminalTheReportStandsBelowTheScreen) {
  OutageRuns f;
  int status = -1;
  EXPECT_EQ(f.Run(0, 1, false, &status, RunMode::Normal, true), kNothing);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(f.run->terminal.after_screen,
            (std::vector<std::string>{
                "UTIIMPRT: msmtp: cannot connect to 127.0.0.1, port 2526: Connection refused",
                "passon: Error running UTIIMPRT: exit status 1",
                "passon: run `passon --check` for a report"}));
}

// Any other failure is no outage: a quiet run reports it every time.
TEST(OutageReportTest, AQuietRunReportsEveryOtherFailureEveryTime) {
  OutageRuns f;
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    int status = -1;
    const std::vector<std::string> err = f.Run(900, 1, true, &status);
    EXPECT_EQ(status, 1);
    ASSERT_EQ(err.size(), 3u);
    EXPECT_EQ(err.front(), "passon: Error running UTIIMPRT: exit status 1");
  }
  EXPECT_FALSE(f.t.dir.Exists("data/PASSON.TFL"));
}

// Without the note the rule cannot be kept: the quiet run reports the
// failure for now all the same and says why; the marks stay where they
// were, so the copies are offered again.
TEST(OutageReportTest, ANoteThatCannotBeWrittenIsReportedWithTheFailure) {
  OutageRuns f;
  const std::string marks = f.Marks();
  f.run = std::make_unique<FakePlatform>(f.t.dir.path());
  f.run->environment.vars = f.t.environment.vars;
  f.run->terminal.interactive = false;
  f.run->processes.outcome = FakeProcessRunner::Exited(75);
  f.run->files.FailOn(FaultyFileSystem::Op::Rename, "PASSON.TFL", ENOSPC);
  RunContext& ctx = f.run->context();
  ctx.quiet = true;
  EXPECT_EQ(RunPasson(ctx), 75);
  const std::vector<std::string> err = f.run->streams.err;
  ASSERT_EQ(err.size(), 3u);
  EXPECT_EQ(err[0], "passon: Error running UTIIMPRT: exit status 75");
  EXPECT_EQ(err[1], "passon: Error writing " + f.t.dir.Path("data/PASSON.TFL") +
                        ": TRACEBACK: 61");
  EXPECT_EQ(f.Marks(), marks);
}

// A dry run never reads or writes the note: it cannot tell an outage.
TEST(OutageReportTest, ADryRunLeavesTheNoteAlone) {
  OutageRuns f;
  int status = -1;
  f.Run(0, 75, true, &status);
  const std::string note = f.t.dir.Read("data/PASSON.TFL");
  ASSERT_FALSE(note.empty());
  EXPECT_EQ(f.Run(900, 0, true, &status, RunMode::DryRun), kNothing);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(f.t.dir.Read("data/PASSON.TFL"), note);
}

}  // namespace
}  // namespace passon::test
