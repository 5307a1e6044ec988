// The program as a sysop sets it up and schedules it: the command line,
// quiet runs for cron, a dry run and the set-up check, on the real binary.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "board_fixture.h"
#include "e2e/e2e_support.h"
#include "support/fakes.h"
#include "support/file_snapshot.h"

namespace passon::test {
namespace {

// A board with one new message for JOHN DOE, an importer that says what it
// did, and a run log.
struct SysopBoard : ReliabilityBoard {
  SysopBoard() {
    OneNewMessage();
    Config("1");
    board.AddConfigLine("LOGFILE=" + dir.Path("data/passon.log"));
    WriteImporter("echo 'posted the copies'\n");
    board.Write();
  }
  RunResult RunWith(std::vector<std::string> args) const {
    PassonRun run = Run();
    run.args = std::move(args);
    return RunPassonBinary(run);
  }
  // Holds the data path's lock as a slow run of cron would.
  int HoldLock() const {
    const int fd = open(dir.Path("data").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    return fd;
  }
};

TEST(SysopEndToEnd, AUsageErrorExitsTwoWithTheUsageOnStandardErrorAndStartsNoRun) {
  SysopBoard b;
  const auto before = SnapshotFiles(b.dir.path());
  for (const char* arg : {"-x", "help", "--bogus", "/?"}) {
    SCOPED_TRACE(arg);
    RunResult r = b.RunWith({arg});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("passon: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("Usage: passon"), std::string::npos) << r.err;
  }
  ExpectSameFiles(before, SnapshotFiles(b.dir.path()));
  for (const char* arg : {"-v", "-V", "--version"}) {
    RunResult r = b.RunWith({arg});
    EXPECT_EQ(r.exit_status, 0) << arg;
    EXPECT_EQ(r.out, "PASSON version 0.50\u00DFeta\n") << arg;
  }
}

TEST(SysopEndToEnd, AQuietRunPrintsNothingWhenItDoesItsJob) {
  SysopBoard b;
  RunResult r = b.RunWith({"-q"});
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // The run did its work all the same, and the importer's words are logged.
  EXPECT_EQ(Copies(b.dir.Read("outbox")).size(), 1u);
  EXPECT_EQ(b.Marks(), " 1  2 \r\n");
  EXPECT_NE(b.dir.Read("data/passon.log").find("UTIIMPRT: posted the copies"),
            std::string::npos);
}

TEST(SysopEndToEnd, AQuietRunThatFailsReportsOnStandardErrorForCronToMail) {
  SysopBoard b;
  b.WriteImporter("echo 'the gateway is down'\nexit 3\n");
  RunResult r = b.RunWith({"--quiet"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "") << "a quiet run printed its screen";
  EXPECT_EQ(r.err, "passon: Error running UTIIMPRT: exit status 3\n"
                   "passon: UTIIMPRT: the gateway is down\n"
                   "passon: the run log is " + b.dir.Path("data/passon.log") + "\n"
                   "passon: run `passon --check` for a report\n");
  EXPECT_EQ(b.Marks(), " 1  1 \r\n");
}

TEST(SysopEndToEnd, ARunRefusedBecauseAnotherIsBusyExits75AndIsSilentWhenQuiet) {
  SysopBoard b;
  const int held = b.HoldLock();
  RunResult quiet = b.RunWith({"-q"});
  RunResult loud = b.RunWith({});
  close(held);
  EXPECT_EQ(quiet.exit_status, 75);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(loud.exit_status, 75);
  EXPECT_NE(loud.row(20).find("PASSON is already running for " + b.data()), std::string::npos)
      << loud.out;
  EXPECT_EQ(b.Marks(), " 1  1 \r\n");
  EXPECT_FALSE(b.dir.Exists("outbox"));
}

TEST(SysopEndToEnd, ADryRunListsTheCopiesAndMarksAndLeavesEveryFileAsItWas) {
  SysopBoard b;
  // Leftovers of a killed run, which a real run would clear away.
  b.dir.Write("data/PASSON.TMP", " 1  1 \r\n");
  b.dir.Write("data/PASSON.NEW", "half");
  const auto before = SnapshotFiles(b.dir.path());
  RunResult r = b.RunWith({"-n"});
  EXPECT_EQ(r.exit_status, 0) << r.out;
  ExpectSameFiles(before, SnapshotFiles(b.dir.path()));
  EXPECT_FALSE(b.dir.Exists("import-args")) << "the importer ran";
  // In batch mode only the list: no screen.
  EXPECT_EQ(r.out,
            "Dry run: nothing was written, nothing was posted.\n"
            "Would forward 1 copy to conference 12:\n"
            "  conference 1, message 2, 01/02/93 12:34:56, 14 bytes\n"
            "    SYSOP to JOHN DOE -> john@example.org: \"Greetings\"\n"
            "Would write these marks to PASSON.MPF (every other line kept):\n"
            "  conference 1: 2 (was 1)\n");
  // It took no lock: a run of cron can start the moment it ends, or while
  // it runs.
  EXPECT_TRUE(WaitForDataPathLock(b.data()));
  RunResult real = b.RunWith({"-q"});
  EXPECT_EQ(real.exit_status, 0) << real.out;
  EXPECT_EQ(b.Marks(), " 1  2 \r\n");
}

TEST(SysopEndToEnd, TheCheckReportsAndWritesNothing) {
  SysopBoard b;
  const auto before = SnapshotFiles(b.dir.path());
  RunResult r = b.RunWith({"--check"});
  EXPECT_EQ(r.exit_status, 0) << r.out;
  ExpectSameFiles(before, SnapshotFiles(b.dir.path()));
  EXPECT_EQ(r.out.find("\u2554"), std::string::npos) << "the check drew the screen";
  EXPECT_NE(r.out.find("conference 1 \"General\": " + b.dir.Path("bbs/msgs/MSG1.DAT")),
            std::string::npos)
      << r.out;
  // MARY ROE is configured, but no message of conference 1 is for her.
  EXPECT_NE(r.out.find("user \"MARY ROE\" is the recipient of no message"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Result: a run now would do its job (1 copy to forward; see the warnings)."),
            std::string::npos)
      << r.out;
}

// As an ordinary user: a message directory the run cannot read is a
// failure of the run; the check names it and says a run would stop there.
TEST(SysopEndToEnd, TheCheckNamesADirectoryARunCannotRead) {
  SysopBoard b;
  b.board.AddConference(2, "Private", b.dir.Path("bbs/private/"));
  b.board.AddMessage(2, Mail(1, "MARY ROE", 2));
  // The last CHECKCONF= line counts.
  b.board.AddConfigLine("CHECKCONF=1,2");
  b.board.Write();
  OpenToEveryone(b.dir.path());
  // No read for anyone, the owner included, so that the listing fails for
  // whoever runs the check; search stays, so the names as written resolve.
  chmod(b.dir.Path("bbs/private").c_str(), 0311);
  // The message file named in another case, so that a listing is needed.
  std::rename(b.dir.Path("bbs/private/MSG2.DAT").c_str(),
              b.dir.Path("bbs/private/msg2.dat").c_str());
  PassonRun run = b.Run();
  run.prefix = AsNobody();
  run.args = {"--check"};
  RunResult r = RunPassonBinary(run);
  EXPECT_EQ(r.exit_status, 1) << r.out;
  EXPECT_NE(r.out.find("A run would stop at conference 2: Error reading " +
                       b.dir.Path("bbs/private/")),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Result: a run now would FAIL."), std::string::npos) << r.out;
  EXPECT_FALSE(b.dir.Exists("PASSON.ERR"));
}

// As an ordinary user: a data directory the run may not write to.
TEST(SysopEndToEnd, TheCheckSaysADataDirectoryIsNotWritable) {
  SysopBoard b;
  OpenToEveryone(b.dir.path());
  chmod(b.dir.Path("data").c_str(), 0555);
  PassonRun run = b.Run();
  run.prefix = AsNobody();
  run.args = {"--check"};
  RunResult r = RunPassonBinary(run);
  chmod(b.dir.Path("data").c_str(), 0755);
  EXPECT_EQ(r.exit_status, 1) << r.out;
  EXPECT_NE(r.out.find("    -> " + b.dir.Path("data") + " (NOT writable: Permission denied)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Result: a run now would FAIL. A run would stop at the data path: Error "
                       "writing " + b.data() + "PASSON.RUN"),
            std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace passon::test
