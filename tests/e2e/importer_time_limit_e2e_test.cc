// The importer's time limit end to end: the real passon binary with a
// stand-in UTIIMPRT that does not answer, or that outlives its killed run.
// A run that gave up on its importer fails for now (exit 75), keeps the
// marks and leaves nothing of the importer's group running; a killed run's
// importer finishes and keeps the data path until it has.

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board_fixture.h"
#include "e2e/e2e_support.h"
#include "support/fakes.h"
#include "support/processes.h"

namespace passon::test {
namespace {

constexpr char kTimeoutVariable[] = "PASSON_IMPORT_TIMEOUT";

// The process id a script wrote into the file.
pid_t WrittenPid(const ReliabilityBoard& b, const std::string& name) {
  return static_cast<pid_t>(std::atoi(b.dir.Read(name).c_str()));
}

// An importer that writes its own and its child's process ids and then
// never answers; with `ignore_term` it and its child ignore SIGTERM.
void WriteSilentImporter(ReliabilityBoard& b, bool ignore_term) {
  b.dir.Write("bin/UTIIMPRT",
              std::string("#!/bin/sh\n") + (ignore_term ? "trap '' TERM\n" : "") +
                  "echo $$ > '" + b.dir.Path("importer.pid") + "'\n"
                  "echo working\n"
                  "sleep 60 &\n"
                  "echo $! > '" + b.dir.Path("child.pid") + "'\n"
                  "wait\n");
  MakeExecutable(b.dir.Path("bin/UTIIMPRT"));
}

// A run whose importer never answers (with `ignore_term`, not even to
// SIGTERM) under a limit of 1 s: it fails for now with the importer's
// failure, keeps its marks, and leaves nothing of the importer's group.
void ExpectTheRunEndsAtItsTimeLimit(ReliabilityBoard& b, bool ignore_term) {
  b.Config("1");
  b.OneNewMessage();
  b.board.Write();
  WriteSilentImporter(b, ignore_term);
  const std::string marks_before = b.Marks();

  PassonRun run = b.Run();
  run.env[kTimeoutVariable] = "1";
  run.timeout_seconds = 40;
  RunResult r = RunPassonBinary(run);
  EXPECT_EQ(r.exit_status, 75) << r.out;
  EXPECT_NE(r.row(20).find("Error running UTIIMPRT"), std::string::npos) << r.out;
  EXPECT_NE(r.row(21).find("no answer within 1 s"), std::string::npos) << r.out;
  EXPECT_EQ(b.Marks(), marks_before);
  const std::vector<std::string> record = LastErrorRecord(b.dir.Read("PASSON.ERR"));
  EXPECT_NE(std::find(record.begin(), record.end(), "no answer within 1 s"), record.end())
      << b.dir.Read("PASSON.ERR");
  const pid_t importer = WrittenPid(b, "importer.pid");
  const pid_t child = WrittenPid(b, "child.pid");
  ASSERT_GT(importer, 0);
  ASSERT_GT(child, 0);
  EXPECT_TRUE(EndsWithin10Seconds(importer));
  EXPECT_TRUE(EndsWithin10Seconds(child));
}

TEST(ImporterTimeLimit, AnImporterWithoutAnswerFailsTheRunForNowAndItsGroupIsEnded) {
  ReliabilityBoard b;
  ASSERT_NO_FATAL_FAILURE(ExpectTheRunEndsAtItsTimeLimit(b, false));

  // The next run, with an importer that answers, posts the same copy.
  b.WriteImporter("");
  RunResult next = b.RunNow();
  EXPECT_EQ(next.exit_status, 0) << next.out;
  EXPECT_EQ(b.Marks(), " 1  2 \r\n");
  EXPECT_EQ(Posted(b.dir.Read("outbox"))[Token(1, 2, "JOHN DOE")], 1);
}

// The one slow case: SIGKILL comes ten seconds after SIGTERM.
TEST(ImporterTimeLimit, AnImporterThatIgnoresTermIsKilledAfterTenSeconds) {
  ReliabilityBoard b;
  ExpectTheRunEndsAtItsTimeLimit(b, true);
}

// Under -q a run that found another one busy prints nothing, but one whose
// importer failed for now (the mail system is down, or gave no answer)
// reports it when the outage begins: cron must not hide it.
TEST(ImporterTimeLimit, AQuietRunWhoseImporterFailsForNowReportsItOnStandardError) {
  struct Case {
    const char* name;
    std::string importer;
    const char* detail;
  };
  const Case cases[] = {
      {"the importer exits 75", "echo 'msmtp: cannot connect'\nexit 75\n", "exit status 75"},
      {"the importer gives no answer", "sleep 30\n", "no answer within 1 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReliabilityBoard b;
    b.Config("1");
    b.OneNewMessage();
    b.board.Write();
    b.WriteImporter(c.importer);
    PassonRun run = b.Run();
    run.env[kTimeoutVariable] = "1";
    run.args = {"-q"};
    const RunResult r = RunPassonBinary(run);
    EXPECT_EQ(r.exit_status, 75) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("passon: Error running UTIIMPRT: " + std::string(c.detail) + "\n", 0),
              0u)
        << r.err;
    EXPECT_TRUE(r.err.ends_with("\npasson: run `passon --check` for a report\n")) << r.err;
  }
}

TEST(ImporterTimeLimit, AnImportTimeLimitThatIsNoNumberStopsTheRunBeforeItWritesAnything) {
  ReliabilityBoard b;
  b.Config("1");
  b.OneNewMessage();
  b.board.Write();
  const std::string marks_before = b.Marks();

  PassonRun run = b.Run();
  run.env[kTimeoutVariable] = "ten";
  RunResult r = RunPassonBinary(run);
  ExpectFailedRun(r, "PASSON_IMPORT_TIMEOUT=ten is not a positive whole number of seconds");
  EXPECT_EQ(b.Marks(), marks_before);
  EXPECT_FALSE(b.dir.Exists("import-args"));
  EXPECT_FALSE(b.dir.Exists("data/PASSON.TMP"));
  EXPECT_FALSE(b.dir.Exists("data/PASSON.MSG"));

  run.args = {"--check"};
  RunResult check = RunPassonBinary(run);
  EXPECT_EQ(check.exit_status, 1) << check.out;
  EXPECT_NE(check.out.find("A run would stop reading the settings: PASSON_IMPORT_TIMEOUT=ten is "
                           "not a positive whole number of seconds"),
            std::string::npos)
      << check.out;
}

// The importer outlives a run killed while it posts: it finishes, and the
// data path stays its own until it has.
TEST(ImporterTimeLimit, AKilledRunsImporterGoesOnHoldingTheDataPath) {
  ReliabilityBoard b;
  b.Config("1");
  b.OneNewMessage();
  b.board.Write();
  // It lets go of the run's output first, so that the run's end does not
  // end it through a broken pipe.
  b.WriteImporter("");
  std::string importer = b.dir.Read("bin/UTIIMPRT");
  importer.insert(importer.find('\n') + 1,
                  "exec >/dev/null 2>&1\n"
                  "echo $$ > '" + b.dir.Path("importer.pid") + "'\n"
                  ": > '" + b.dir.Path("started") + "'\n"
                  "i=0\n"
                  "while [ ! -e '" + b.dir.Path("release") + "' ] && [ $i -lt 400 ]; do\n"
                  "  sleep 0.05; i=$((i + 1))\n"
                  "done\n");
  b.dir.Write("bin/UTIIMPRT", importer);
  MakeExecutable(b.dir.Path("bin/UTIIMPRT"));
  const std::string marks_before = b.Marks();

  PassonRun run = b.Run();
  run.env[kTimeoutVariable] = "60";
  run.kill_when_exists = b.dir.Path("started");
  RunResult killed = RunPassonBinary(run);
  ASSERT_EQ(killed.signal, SIGKILL) << killed.out;
  const pid_t importer_pid = WrittenPid(b, "importer.pid");
  ASSERT_GT(importer_pid, 0);
  EXPECT_FALSE(ProcessEnded(importer_pid));

  PassonRun refused_run = b.Run();
  refused_run.env[kTimeoutVariable] = "60";
  RunResult refused = RunPassonBinary(refused_run);
  EXPECT_EQ(refused.exit_status, 75) << refused.out;
  EXPECT_NE(refused.row(20).find("PASSON is already running for " + b.data()), std::string::npos)
      << refused.out;
  EXPECT_EQ(b.Marks(), marks_before);

  b.dir.Write("release", "");
  ASSERT_TRUE(WaitForDataPathLock(b.data())) << "the importer did not end";
  EXPECT_TRUE(EndsWithin10Seconds(importer_pid));
  EXPECT_EQ(Posted(b.dir.Read("outbox"))[Token(1, 2, "JOHN DOE")], 1);

  // The killed run never made its marks current: the copy is offered again.
  RunResult after = RunPassonBinary(refused_run);
  EXPECT_EQ(after.exit_status, 0) << after.out;
  EXPECT_EQ(b.Marks(), " 1  2 \r\n");
  EXPECT_EQ(Posted(b.dir.Read("outbox"))[Token(1, 2, "JOHN DOE")], 2);
}

}  // namespace
}  // namespace passon::test
