#include "scan/state_commit.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "core/run_context.h"
#include "platform/process_runner.h"
#include "run/main_run.h"
#include "scan/conference_scan.h"
#include "scan/scan_fixture.h"
#include "support/fakes.h"

namespace passon::test {
namespace {

// The order that keeps the promise: the copies on disk, the positions and
// the marks on disk, the import, and only then the new state made current,
// the positions before the marks, with one directory sync for the renames.
TEST(StateCommitTest, TheCopiesAndTheMarksReachTheDiskBeforeTheImportAndTheMarksCountAfterIt) {
  ScanFixture f;
  f.board.AddMessage(2, Mail(8));
  f.board.Write();
  f.t.processes.on_run = [&](const FakeProcessRunner::Call&) { f.t.files.journal.push_back("run"); };

  ASSERT_EQ(RunPasson(f.ctx), 0);
  const std::string data = f.t.dir.Path("data");
  EXPECT_EQ(f.t.files.journal, (std::vector<std::string>{
                                   "sync " + data + "/PASSON.NEW",
                                   "rename " + data + "/PASSON.NEW " + data + "/PASSON.MSG",
                                   "sync " + data + "/PASSON.PTM",
                                   "sync " + data + "/PASSON.TMP",
                                   "run",
                                   "rename " + data + "/PASSON.PTM " + data + "/PASSON.POS",
                                   "rename " + data + "/PASSON.TMP " + data + "/PASSON.MPF",
                                   "syncdir " + data,
                               }));
  EXPECT_EQ(f.Marks(), " 2  8 \r\n 3  31 \r\n");
}

TEST(StateCommitTest, NewMarksThatCannotBePutOnDiskFailTheRunBeforeAnythingIsPosted) {
  struct Case {
    const char* label;
    FaultyFileSystem::Op op;
    int err;
    const char* traceback;
  };
  const Case cases[] = {
      {"the sync of PASSON.TMP fails", FaultyFileSystem::Op::Sync, EIO, " ++ TRACEBACK: 57"},
      {"the disk is full", FaultyFileSystem::Op::Write, ENOSPC, " ++ TRACEBACK: 61"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScanFixture f;
    f.board.AddMessage(2, Mail(8));
    f.board.Write();
    const std::string before = f.Marks();
    f.t.files.FailOn(c.op, "PASSON.TMP", c.err);

    EXPECT_EQ(RunPasson(f.ctx), 1);
    EXPECT_TRUE(f.t.processes.calls.empty()) << "the importer ran";
    EXPECT_EQ(f.Marks(), before);
    EXPECT_NE(f.Row(20).find("Error writing " + f.t.dir.Path("data/PASSON.TMP")),
              std::string::npos)
        << f.Row(20);
    EXPECT_NE(f.Row(21).find(c.traceback), std::string::npos) << f.Row(21);
  }
}

TEST(StateCommitTest, AnImporterThatFailsLeavesTheMarksForTheNextRun) {
  ScanFixture f;
  f.board.AddMessage(2, Mail(8));
  f.board.Write();
  const std::string before = f.Marks();
  f.t.processes.outcome = ProcessOutcome{0, true, 3, 0};

  EXPECT_EQ(RunPasson(f.ctx), 1);
  EXPECT_EQ(f.t.processes.calls.size(), 1u);
  EXPECT_EQ(f.Marks(), before);
  EXPECT_NE(f.Row(20).find("Error running UTIIMPRT"), std::string::npos) << f.Row(20);
}


// A run that finds nothing new takes the lock, shows and logs as ever, but
// leaves its state files as they are: no rewrite, no sync.
TEST(StateCommitTest, ARunWithNothingNewLeavesTheStateFilesAlone) {
  ScanFixture f;
  f.board.AddConfigLine("LOGFILE=" + f.t.dir.Path("data/run.log"));
  FiveOldMessages(f);
  ASSERT_EQ(RunOnce(f).status, 0);
  const std::string marks = f.Marks();
  const std::string positions = f.t.dir.Read("data/PASSON.POS");
  struct stat before {};
  ASSERT_EQ(::stat(f.t.dir.Path("data/PASSON.MPF").c_str(), &before), 0);
  const std::string log = f.t.dir.Read("data/run.log");

  const Outcome next = RunOnce(f);
  ASSERT_EQ(next.status, 0);
  EXPECT_EQ(next.forwarded, 0);
  EXPECT_TRUE(next.journal.empty()) << next.journal.front();
  struct stat after {};
  ASSERT_EQ(::stat(f.t.dir.Path("data/PASSON.MPF").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(f.Marks(), marks);
  EXPECT_EQ(f.t.dir.Read("data/PASSON.POS"), positions);
  EXPECT_FALSE(f.t.dir.Exists("data/PASSON.TMP"));
  EXPECT_GT(f.t.dir.Read("data/run.log").size(), log.size());

  // A mark written by hand in another form is written again in the board's.
  f.SetMarks(" 2  5\n 3  31\n");
  ASSERT_EQ(RunOnce(f).status, 0);
  EXPECT_EQ(f.Marks(), marks);
}

// Killed between the two renames: positions of this run, marks of the
// last. Where they no longer agree the walk starts at the first message,
// so what was imported and not yet marked is sent again, as without the
// cache, and nothing is lost.
TEST(StateCommitTest, PositionsNewerThanTheMarksAreNotUsed) {
  ScanFixture f;
  FiveOldMessages(f);
  ASSERT_EQ(RunOnce(f).status, 0);
  {
    std::ofstream out(f.board.MessageFilePath(2), std::ios::binary | std::ios::app);
    out << Bytes(fx::EncodeMessage(Mail(6, "sixth")));
  }
  EXPECT_EQ(RunOnce(f, [](FaultyFileSystem& files) {
              files.FailOn(FaultyFileSystem::Op::Rename, "PASSON.MPF", EIO);
            }).status,
            1);
  ASSERT_EQ(f.t.processes.calls.size(), 2u);  // the import ran
  EXPECT_EQ(f.Marks(), " 2  5 \r\n 3  31 \r\n");

  RenumberSecondInPlace(f, 60);
  const Outcome next = RunOnce(f);
  ASSERT_EQ(next.status, 0);
  EXPECT_EQ(next.forwarded, 2);  // 60 and 6 again, from the first message
  EXPECT_EQ(f.Marks(), " 2  60 \r\n 3  31 \r\n");
}


// A run ended between the renames of the list and of the marks, in either
// order, neither forwards a waiting conference's old mail nor loses what
// came after it.
TEST(StateCommitTest, AFailureAtAnyStepOfTheCommitNeitherFloodsNorLoses) {
  struct Case {
    const char* label;
    bool first_run;  // the failure is in the first run, else in the one after
    FaultyFileSystem::Op op;
    const char* suffix;
  };
  const Case cases[] = {
      {"first run, the list is not renamed", true, FaultyFileSystem::Op::Rename, "PASSON.UIN"},
      {"first run, the marks are not renamed", true, FaultyFileSystem::Op::Rename, "PASSON.MPF"},
      {"later run, the marks are not renamed", false, FaultyFileSystem::Op::Rename, "PASSON.MPF"},
      {"later run, the shorter list is not renamed", false, FaultyFileSystem::Op::Rename,
       "PASSON.UIN"},
      {"later run, the emptied list is not removed", false, FaultyFileSystem::Op::Remove,
       "PASSON.UIN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScanFixture f;
    FirstRunWithTwoUnread(f);
    auto fault = [&](FaultyFileSystem& files) { files.FailOn(c.op, c.suffix, EIO); };
    if (c.first_run) {
      ASSERT_EQ(RunOnce(f, fault).status, 1);
      EXPECT_FALSE(f.t.dir.Exists("data/PASSON.MPF"));
      ASSERT_EQ(RunOnce(f).status, 0);
    } else {
      ASSERT_EQ(RunOnce(f).status, 0);
    }
    EXPECT_EQ(f.Marks(), " 3  31 \r\n");
    std::filesystem::remove(f.t.dir.Path("bbs/MSGLOCK/2.LCK"));
    if (c.op == FaultyFileSystem::Op::Remove) GiveFourItsFile(f);
    if (!c.first_run) {
      const Outcome failed = RunOnce(f, fault);
      EXPECT_EQ(failed.status, 1);
      EXPECT_EQ(failed.forwarded, 0);
    }
    const Outcome next = RunOnce(f);
    ASSERT_EQ(next.status, 0);
    EXPECT_EQ(next.forwarded, 0) << "old mail of a waiting conference was forwarded";
    EXPECT_EQ(f.Marks().substr(0, 9), " 2  3 \r\n ");

    Append(f, 2, 4);
    const Outcome after = RunOnce(f);
    ASSERT_EQ(after.status, 0);
    EXPECT_EQ(after.forwarded, 1) << "new mail was lost";
    EXPECT_NE(f.t.dir.Read("data/PASSON.MSG").find("new mail 4"), std::string::npos);
  }
}

TEST(StateCommitTest, AListOfWaitingConferencesNotAsWrittenStopsTheRun) {
  for (const char* text : {"PASSON-WAITING 1\r\n2\n", "", "PASSON-WAITING 1\r\n2\r\n2\r\n"}) {
    SCOPED_TRACE(text);
    ScanFixture f;
    f.board.AddMessage(2, Mail(8));
    f.board.Write();
    const std::string before = f.Marks();
    f.t.dir.Write("data/PASSON.UIN", text);
    EXPECT_EQ(RunPasson(f.ctx), 1);
    EXPECT_TRUE(f.t.processes.calls.empty()) << "the importer ran";
    EXPECT_FALSE(f.t.dir.Exists("data/PASSON.MSG"));
    EXPECT_EQ(f.Marks(), before);
    EXPECT_NE(f.Row(20).find("Error reading PASSON.UIN"), std::string::npos) << f.Row(20);
  }
}

TEST(StateCommitTest, ALeftoverNewListIsDeletedAtTheStart) {
  ScanFixture f;
  f.board.AddMessage(2, Mail(8));
  f.board.Write();
  f.t.dir.Write("data/PASSON.UTM", "PASSON-WAITING 1\r\n2\r\n");
  ASSERT_EQ(RunPasson(f.ctx), 0);
  EXPECT_FALSE(f.t.dir.Exists("data/PASSON.UTM"));
  EXPECT_FALSE(f.t.dir.Exists("data/PASSON.UIN"));
  EXPECT_EQ(f.Forwarded(), 2);
}


// The later run of a board whose first run found conference 2 locked and
// conference 4 without its message file: 2 is free now and 3 has new mail,
// so the run posts a copy and changes every state file (4 waits on).
void LaterRunChangingEveryStateFile(ScanFixture& f) {
  FirstRunWithTwoUnread(f);
  ASSERT_EQ(RunOnce(f).status, 0);
  std::filesystem::remove(f.t.dir.Path("bbs/MSGLOCK/2.LCK"));
  Append(f, 3, 32);
}

// One run whose journal also notes when the importer runs.
Outcome RunNotingTheImport(ScanFixture& f,
                           const std::function<void(FaultyFileSystem&)>& faults = {}) {
  NextRun run(f);
  if (faults) faults(run.files);
  f.t.processes.on_run = [&](const FakeProcessRunner::Call&) { run.files.journal.push_back("run"); };
  Outcome outcome;
  outcome.status = RunPasson(run.ctx);
  outcome.forwarded = run.ctx.totals.forwarded;
  outcome.journal = run.files.journal;
  f.t.processes.on_run = nullptr;
  return outcome;
}

TEST(StateCommitTest, EveryStateFileReachesTheDiskInTheOrderThatLosesNothing) {
  ScanFixture f;
  const std::string data = f.t.dir.Path("data");
  const std::string sync = "sync " + data + "/";
  const std::string syncdir = "syncdir " + data;
  auto rename = [&](const char* from, const char* to) {
    return "rename " + data + "/" + from + " " + data + "/" + to;
  };
  FirstRunWithTwoUnread(f);
  // The first run: nothing to post; the list goes before the marks.
  const Outcome first = RunNotingTheImport(f);
  ASSERT_EQ(first.status, 0);
  EXPECT_EQ(first.journal, (std::vector<std::string>{
                               sync + "PASSON.PTM",
                               sync + "PASSON.UTM",
                               sync + "PASSON.TMP",
                               rename("PASSON.PTM", "PASSON.POS"),
                               rename("PASSON.UTM", "PASSON.UIN"),
                               syncdir,
                               rename("PASSON.TMP", "PASSON.MPF"),
                               syncdir,
                           }));
  // A later run: the list after the marks.
  std::filesystem::remove(f.t.dir.Path("bbs/MSGLOCK/2.LCK"));
  Append(f, 3, 32);
  const Outcome later = RunNotingTheImport(f);
  ASSERT_EQ(later.status, 0);
  EXPECT_EQ(later.forwarded, 1);
  EXPECT_EQ(later.journal, (std::vector<std::string>{
                               sync + "PASSON.NEW",
                               rename("PASSON.NEW", "PASSON.MSG"),
                               sync + "PASSON.PTM",
                               sync + "PASSON.UTM",
                               sync + "PASSON.TMP",
                               "run",
                               rename("PASSON.PTM", "PASSON.POS"),
                               rename("PASSON.TMP", "PASSON.MPF"),
                               syncdir,
                               rename("PASSON.UTM", "PASSON.UIN"),
                               syncdir,
                           }));
  EXPECT_EQ(f.Marks(), " 2  3 \r\n 3  32 \r\n");
  EXPECT_EQ(f.t.dir.Read("data/PASSON.UIN"), "PASSON-WAITING 1\r\n4\r\n");
}

// A failure at each step of the commit: up to the first rename every state
// file is byte for byte as before; after it, only the files already renamed
// are new (positions newer than the marks are entries that no longer match).
TEST(StateCommitTest, AFailureAtEachStepLeavesTheOldStateByteForByte) {
  using Op = FaultyFileSystem::Op;
  struct Case {
    const char* label;
    std::function<void(FaultyFileSystem&)> fault;  // null: the importer fails
    bool imported;                                 // the importer ran
    std::vector<std::string> renamed;              // state files new after it
  };
  auto on = [](Op op, const char* suffix) {
    return [op, suffix](FaultyFileSystem& files) { files.FailOn(op, suffix, EIO); };
  };
  const Case cases[] = {
      {"the export file is not synced", on(Op::Sync, "PASSON.NEW"), false, {}},
      {"the export file is not renamed", on(Op::Rename, "PASSON.MSG"), false, {}},
      {"the positions are not written", on(Op::Write, "PASSON.PTM"), false, {}},
      {"the positions are not synced", on(Op::Sync, "PASSON.PTM"), false, {}},
      {"the list is not synced", on(Op::Sync, "PASSON.UTM"), false, {}},
      {"the marks are not synced", on(Op::Sync, "PASSON.TMP"), false, {}},
      {"the importer fails", nullptr, true, {}},
      {"the positions are not renamed", on(Op::Rename, "PASSON.POS"), true, {}},
      {"the marks are not renamed", on(Op::Rename, "PASSON.MPF"), true, {"PASSON.POS"}},
      {"the directory is not synced",
       [](FaultyFileSystem& files) { files.FailNext(Op::SyncDir, EIO); }, true,
       {"PASSON.POS", "PASSON.MPF"}},
      {"the list is not renamed", on(Op::Rename, "PASSON.UIN"), true,
       {"PASSON.POS", "PASSON.MPF"}},
  };
  const char* const kStateFiles[] = {"PASSON.MPF", "PASSON.POS", "PASSON.UIN"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScanFixture f;
    LaterRunChangingEveryStateFile(f);
    std::map<std::string, std::string> before;
    for (const char* name : kStateFiles) {
      ASSERT_TRUE(f.t.dir.Exists(std::string("data/") + name)) << name;
      before[name] = f.t.dir.Read(std::string("data/") + name);
    }
    const size_t calls = f.t.processes.calls.size();
    if (!c.fault) f.t.processes.outcome = FakeProcessRunner::Exited(3);

    EXPECT_EQ(RunOnce(f, c.fault).status, 1);
    EXPECT_EQ(f.t.processes.calls.size() - calls, c.imported ? 1u : 0u);
    for (const char* name : kStateFiles) {
      const bool renamed =
          std::find(c.renamed.begin(), c.renamed.end(), name) != c.renamed.end();
      const std::string now = f.t.dir.Read(std::string("data/") + name);
      if (renamed) {
        EXPECT_NE(now, before[name]) << name;
      } else {
        EXPECT_EQ(now, before[name]) << name;
      }
    }
  }
}

}  // namespace
}  // namespace passon::test
