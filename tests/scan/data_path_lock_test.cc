/*
 * Drives whole runs through RunPasson while the fake file system decides how the lock on the data
 * path ends: granted, refused because another run holds it, or failed for some other reason. Each
 * test then compares the exit status and the error shown with what is left on disk. A run that
 * does not get the lock must leave the message marks, the log and PASSON.RUN as they were and
 * start no process, so the tests record that state before the run and compare it afterwards.
 */
#include "scan/data_path_lock.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "core/run_context.h"
#include "run/main_run.h"
#include "scan/scan_fixture.h"
#include "support/fakes.h"

namespace passon::test {
namespace {

TEST(DataPathLockTest, ALockThatFailsForAnotherReasonEndsTheRunBeforeItTouchesAnything) {
  ScanFixture f;
  f.board.AddConfigLine("LOGFILE=" + f.t.dir.Path("data/run.log"));
  f.board.AddMessage(2, Mail(8));
  f.board.Write();
  const std::string before = f.Marks();
  // ENOLCK says the lock could not be made at all, not that somebody holds it, so the run ends
  // with 1 and not with the busy status 75.
  f.t.files.FailNext(FaultyFileSystem::Op::Lock, ENOLCK);

  EXPECT_EQ(RunPasson(f.ctx), 1);
  EXPECT_NE(f.Row(20).find("Error locking " + f.t.dir.Path("data/")), std::string::npos)
      << f.Row(20);
  // The configured log lies inside the data path, so its absence shows that the lock is tried
  // before the log is opened.
  EXPECT_FALSE(f.t.dir.Exists("data/run.log"));
  EXPECT_EQ(f.Marks(), before);
  EXPECT_TRUE(f.t.processes.calls.empty());
}


TEST(DataPathLockTest, TheRunHoldingTheDataPathSaysWhoItIsAndSinceWhen) {
  ScanFixture f;
  f.board.Write();
  f.t.environment.process_id = 31337;
  // A link planted in its place is replaced, never written through.
  f.t.dir.Write("elsewhere", "kept");
  std::filesystem::create_symlink(f.t.dir.Path("elsewhere"), f.t.dir.Path("data/PASSON.RUN"));
  ASSERT_EQ(RunPasson(f.ctx), 0);
  // The last number is the same moment in seconds since 1970: 763765509 is 21:05:09 UTC on 15
  // March 1994.
  EXPECT_EQ(f.t.dir.Read("data/PASSON.RUN"),
            "pid 31337 since 1994-03-15 21:05:09 +0000 763765509\r\n");
  EXPECT_EQ(f.t.dir.Read("elsewhere"), "kept");
  EXPECT_FALSE(std::filesystem::is_symlink(f.t.dir.Path("data/PASSON.RUN")));
  struct stat st {};
  ASSERT_EQ(::stat(f.t.dir.Path("data/PASSON.RUN").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A run refused because another holds the data path: busy for now (75), or
// held for longer than a run should take (1, loudly).
TEST(DataPathLockTest, ARefusedRunReportsAHolderThatMayBeStuck) {
  constexpr int64_t kNow = 763765509;
  struct Case {
    const char* label;
    std::optional<std::string> holder_file;
    std::map<std::string, std::string> settings;
    int status;
    std::string context;
  };
  const std::string held = "PASSON has held @ since 1994-03-15 19:55:08 (process 77); it may "
                           "be stuck";
  // The readable time is only "x" here, yet the expected texts name a real time, so the start must
  // be taken from the number at the end of the line.
  auto line = [](int64_t age) {
    return "pid 77 since x " + std::to_string(kNow - age) + "\r\n";
  };
  // The default limit is 4200 seconds and must be exceeded: 4200 is still busy, 4201 is stuck, and
  // 21:05:09 less 4201 seconds gives 19:55:08. An import limit of 100 moves the limit to 100 + 600
  // = 700. A start in the future gives a negative age, which exceeds no limit.
  const Case cases[] = {
      {"no PASSON.RUN", std::nullopt, {}, 75, "PASSON is already running for @"},
      {"a damaged PASSON.RUN", "pid 77 since\r\n", {}, 75, "PASSON is already running for @"},
      {"held for the default limit", line(4200), {}, 75,
       "PASSON is already running for @"},
      {"held past the default limit", line(4201), {}, 1, held},
      {"past a limit of its own", line(2), {{"PASSON_STALE_SECONDS", "1"}}, 1,
       "PASSON has held @ since 1994-03-15 21:05:07 (process 77); it may be stuck"},
      {"within a limit of its own", line(1), {{"PASSON_STALE_SECONDS", "1"}}, 75,
       "PASSON is already running for @"},
      {"past the import limit and ten minutes", line(701),
       {{"PASSON_IMPORT_TIMEOUT", "100"}}, 1,
       "PASSON has held @ since 1994-03-15 20:53:28 (process 77); it may be stuck"},
      {"within the import limit and ten minutes", line(700),
       {{"PASSON_IMPORT_TIMEOUT", "100"}}, 75, "PASSON is already running for @"},
      {"a stale limit that is no number", line(1), {{"PASSON_STALE_SECONDS", "1h"}}, 1,
       "PASSON_STALE_SECONDS=1h is not a positive whole number of seconds"},
      {"an import limit of 0", line(1), {{"PASSON_IMPORT_TIMEOUT", "0"}}, 1,
       "PASSON_IMPORT_TIMEOUT=0 is not a positive whole number of seconds"},
      {"a holder started later than now", line(-100000), {}, 75,
       "PASSON is already running for @"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScanFixture f;
    f.board.AddMessage(2, Mail(8));
    f.board.Write();
    f.clock.utc_offset = 0;
    for (const auto& [name, value] : c.settings) f.t.environment.vars[name] = value;
    if (c.holder_file) f.t.dir.Write("data/PASSON.RUN", *c.holder_file);
    const std::string before = f.t.dir.Read("data/PASSON.RUN");
    const std::string marks = f.Marks();
    // EWOULDBLOCK is how a lock attempt that does not wait reports another holder.
    f.t.files.FailNext(FaultyFileSystem::Op::Lock, EWOULDBLOCK);

    EXPECT_EQ(RunPasson(f.ctx), c.status);
    std::string context = c.context;
    // The directory differs with each fixture, so its name goes in only now; the contexts about
    // bad settings have no @ and stay as they are.
    if (const size_t at = context.find('@'); at != std::string::npos) {
      context.replace(at, 1, f.t.dir.Path("data/"));
    }
    EXPECT_EQ(f.ctx.error_context, context);
    EXPECT_EQ(f.t.dir.Read("data/PASSON.RUN"), before);
    EXPECT_EQ(f.Marks(), marks);
    EXPECT_TRUE(f.t.processes.calls.empty());
  }
}


}  // namespace
}  // namespace passon::test
