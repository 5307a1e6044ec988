#include "scan/unchanged_conference.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "board_fixture.h"
#include "core/run_context.h"
#include "platform/platform.h"
#include "run/main_run.h"
#include "scan/conference_scan.h"
#include "scan/position_cache.h"
#include "scan/scan_fixture.h"
#include "scan/scan_report.h"
#include "scan/waiting_conferences.h"
#include "support/fakes.h"

namespace passon::test {
namespace {

namespace fx = passon::fixture;

// A board whose conference 2 holds two old messages and conference 3 none
// of its own, walked once by a run whose clock stands a minute after the
// files were written: its entry keeps the file's times.
struct UnchangedFixture {
  TestPlatform t;
  fx::Board board{t.dir.Path("bbs")};

  UnchangedFixture() {
    t.terminal.interactive = false;
    t.clock.unix_seconds = std::time(nullptr) + 60;
    board.SetCurrentDirectory(t.dir.path());
    board.SetDataDirectory("data");
    board.SetMaxConference(3);
    board.AddConference(2, "General", t.dir.Path("bbs/msgs/"));
    board.AddConference(3, "Later", t.dir.Path("bbs/msgs/"));
    board.AddMessage(2, Mail(1));
    board.AddMessage(2, Mail(2));
    board.AddMessage(3, Mail(31));
    board.AddMark(2, 2);
    board.AddMark(3, 31);
    board.AddConfigLine("USER=JOHN DOE PASSON=john@example.org");
    board.AddConfigLine("CHECKCONF=2,3");
    board.AddConfigLine("EMAILCONF=1");
    board.AddConfigLine("DATAPATH=" + t.dir.Path("data/"));
    board.AddConfigLine("LOGFILE=" + t.dir.Path("data/run.log"));
    t.dir.Write("bin/UTIIMPRT", "");
    t.environment.vars["WCHOME"] = t.dir.Path("bbs");
    t.environment.vars["PATH"] = t.dir.Path("bin");
    board.Write();
  }
  std::string File() const { return board.MessageFilePath(2).string(); }
};

// One run on the board, as the next cron run: a file system of its own.
struct RunResult {
  int status = -1;
  int forwarded = 0;
  bool opened_file = false;  // conference 2's message file was opened
  ConferenceReport report;   // conference 2's entry, in a run that looks
  std::string log;
};

RunResult RunOnce(UnchangedFixture& f, RunMode mode = RunMode::Normal) {
  FaultyFileSystem files;
  files.cwd = f.t.dir.path();
  Platform platform{f.t.terminal, f.t.keyboard, f.t.clock,      f.t.speaker,
                    files,        f.t.environment, f.t.processes};
  RunContext ctx{platform};
  ctx.mode = mode;
  RunResult run;
  run.status = RunPasson(ctx);
  run.forwarded = ctx.totals.forwarded;
  run.opened_file = std::find(files.opened.begin(), files.opened.end(), f.File()) != files.opened.end();
  for (const ConferenceReport& c : ctx.report.conferences) {
    if (c.number == 2) run.report = c;
  }
  run.log = f.t.dir.Read("data/run.log");
  return run;
}

// Rewrites conference 2's entry in PASSON.POS, keeping the file whole.
void EditEntry(UnchangedFixture& f, const std::function<void(WalkPosition&)>& edit) {
  struct stat dir {};
  ASSERT_EQ(::stat(f.t.dir.Path("data").c_str(), &dir), 0);
  const DataDirectoryIdentity here{.device = dir.st_dev, .inode = dir.st_ino};
  PositionCache cache;
  ASSERT_TRUE(cache.Parse(f.t.dir.Read("data/PASSON.POS"), here));
  ASSERT_NE(cache.Find(2), nullptr);
  WalkPosition entry = *cache.Find(2);
  edit(entry);
  cache.Set(2, entry);
  f.t.dir.Write("data/PASSON.POS", cache.Text(here));
}

int64_t ChangedSeconds(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_ctim.tv_sec + (st.st_ctim.tv_nsec > 0 ? 1 : 0);
}

TEST(UnchangedConferenceTest, OnlyAFileExactlyAsItsEntryKeptItIsPassedWithoutOpeningIt) {
  struct Case {
    const char* what;
    std::function<void(UnchangedFixture&)> change;
    bool opened;
    int forwarded;
    RunMode mode = RunMode::Normal;
  };
  const Case cases[] = {
      {"nothing changed", [](UnchangedFixture&) {}, false, 0},
      {"the file grew",
       [](UnchangedFixture& f) {
         std::ofstream out(f.File(), std::ios::binary | std::ios::app);
         const fx::Bytes bytes = fx::EncodeMessage(Mail(3, "new"));
         out.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
       },
       true, 1},
      {"another file in its place",
       [](UnchangedFixture& f) {
         std::filesystem::copy_file(f.File(), f.File() + ".new");
         std::filesystem::rename(f.File() + ".new", f.File());
       },
       true, 0},
      {"the entry's size", [](UnchangedFixture& f) { EditEntry(f, [](WalkPosition& e) { ++e.size; }); },
       true, 0},
      {"the entry's inode", [](UnchangedFixture& f) { EditEntry(f, [](WalkPosition& e) { ++e.inode; }); },
       true, 0},
      {"the entry's modification time",
       [](UnchangedFixture& f) { EditEntry(f, [](WalkPosition& e) { ++e.modified_ns; }); }, true, 0},
      {"the entry's change time",
       [](UnchangedFixture& f) { EditEntry(f, [](WalkPosition& e) { ++e.changed_ns; }); }, true, 0},
      {"the entry's times not kept",
       [](UnchangedFixture& f) {
         EditEntry(f, [](WalkPosition& e) { e.modified_ns = e.changed_ns = 0; });
       },
       true, 0},
      {"the file changed within the last seconds",
       [](UnchangedFixture& f) { f.t.clock.unix_seconds = ChangedSeconds(f.File()) + 1; }, true, 0},
      {"the mark differs",
       [](UnchangedFixture& f) { f.t.dir.Write("data/PASSON.MPF", " 2  1 \r\n 3  31 \r\n"); }, true, 1},
      {"the conference waits to be initialized",
       [](UnchangedFixture& f) {
         f.t.dir.Write("data/PASSON.MPF", " 3  31 \r\n");
         WaitingConferences waiting;
         waiting.Add(2);
         f.t.dir.Write("data/PASSON.UIN", waiting.Text());
       },
       true, 0},
      {"a check", [](UnchangedFixture&) {}, true, 0, RunMode::Check},
      {"a dry run", [](UnchangedFixture&) {}, false, 0, RunMode::DryRun},
      {"the conference locked",
       [](UnchangedFixture& f) { f.t.dir.Write("bbs/MSGLOCK/2.LCK", ""); }, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UnchangedFixture f;
    ASSERT_EQ(RunOnce(f).status, 0);
    const std::string marks = f.t.dir.Read("data/PASSON.MPF");
    c.change(f);
    const RunResult next = RunOnce(f, c.mode);
    EXPECT_EQ(next.status, 0);
    EXPECT_EQ(next.opened_file, c.opened);
    EXPECT_EQ(next.forwarded, c.forwarded);
    if (!c.opened && c.mode == RunMode::Normal) {
      EXPECT_EQ(f.t.dir.Read("data/PASSON.MPF"), marks);
    }
  }
}

// The first walk's clock stood within the file's last seconds: its entry
// cannot tell a write in the same tick, so the next runs walk the file
// until one walk finds it settled.
TEST(UnchangedConferenceTest, AnEntryMadeRightAfterTheFileChangedIsWalkedAgain) {
  UnchangedFixture f;
  f.t.clock.unix_seconds = ChangedSeconds(f.File());
  ASSERT_EQ(RunOnce(f).status, 0);
  f.t.clock.unix_seconds += 60;
  EXPECT_TRUE(RunOnce(f).opened_file);
  EXPECT_FALSE(RunOnce(f).opened_file);
}

// Passed unchanged, a conference comes out of the scan as its walk would:
// the same marks, positions and report entry, and a locked one still gets
// its log line.
TEST(UnchangedConferenceTest, APassedConferenceEndsAsItsWalkWould) {
  for (RunMode mode : {RunMode::Normal, RunMode::DryRun}) {
    SCOPED_TRACE(mode == RunMode::Normal ? "a run" : "a dry run");
    UnchangedFixture walked;
    UnchangedFixture passed;
    for (UnchangedFixture* f : {&walked, &passed}) ASSERT_EQ(RunOnce(*f).status, 0);
    // The same entry, but with times that never pass: the file is walked.
    EditEntry(walked, [](WalkPosition& e) { e.changed_ns = 0; });
    const std::string walked_positions = walked.t.dir.Read("data/PASSON.POS");
    const std::string passed_positions = passed.t.dir.Read("data/PASSON.POS");
    const RunResult walk = RunOnce(walked, mode);
    const RunResult pass = RunOnce(passed, mode);
    ASSERT_TRUE(walk.opened_file);
    ASSERT_FALSE(pass.opened_file);
    EXPECT_EQ(pass.status, walk.status);
    EXPECT_EQ(passed.t.dir.Read("data/PASSON.MPF"), walked.t.dir.Read("data/PASSON.MPF"));
    EXPECT_EQ(passed.t.dir.Read("data/PASSON.POS"), passed_positions);
    if (mode == RunMode::Normal) {
      // The walk found the file as its entry said, and kept its times anew.
      EditEntry(walked, [](WalkPosition&) {});
      EXPECT_NE(walked.t.dir.Read("data/PASSON.POS"), walked_positions);
    }
    EXPECT_EQ(pass.report.state, walk.report.state);
    EXPECT_EQ(pass.report.highest, walk.report.highest);
    EXPECT_EQ(pass.report.end, walk.report.end);
    EXPECT_EQ(pass.report.new_mark, walk.report.new_mark);
    EXPECT_EQ(pass.report.to_forward, walk.report.to_forward);
  }
  UnchangedFixture f;
  ASSERT_EQ(RunOnce(f).status, 0);
  f.t.dir.Write("bbs/MSGLOCK/2.LCK", "");
  const RunResult locked = RunOnce(f);
  EXPECT_FALSE(locked.opened_file);
  EXPECT_NE(locked.log.find("General"), std::string::npos) << locked.log;
}

// Rewritten in place with the same size and new bytes: the same identity
// and size, but new times, so the file is walked and its new number sent.
TEST(UnchangedConferenceTest, AFileRewrittenInPlaceWithTheSameSizeIsWalked) {
  UnchangedFixture f;
  ASSERT_EQ(RunOnce(f).status, 0);
  const auto size = std::filesystem::file_size(f.File());
  {
    const size_t at = fx::EncodeMessage(Mail(1)).size() + 4;  // message 2's number
    std::fstream out(f.File(), std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(at));
    out.write("\x3c\x00", 2);  // 60
  }
  ASSERT_EQ(std::filesystem::file_size(f.File()), size);
  const RunResult next = RunOnce(f);
  EXPECT_TRUE(next.opened_file);
  EXPECT_EQ(next.forwarded, 1);
  EXPECT_EQ(f.t.dir.Read("data/PASSON.MPF"), " 2  60 \r\n 3  31 \r\n");
}

}  // namespace
}  // namespace passon::test
