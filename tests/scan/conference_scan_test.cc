#include "scan/conference_scan.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "run/main_run.h"
#include "support/fakes.h"

namespace passon::test {
namespace {

namespace fx = passon::fixture;

// A keyboard that lets a test act between two messages of the walk: the
// scan reads a key after the first message and then from time to time.
class HookKeyboard : public FakeKeyboard {
 public:
  std::function<void(int read)> on_read;
  std::optional<uint8_t> ReadKey() override {
    if (on_read) on_read(reads + 1);
    return FakeKeyboard::ReadKey();
  }
};

// A clock whose monotonic time moves on with every reading.
class SteppingClock : public FakeClock {
 public:
  int64_t step_millis = 0;
  int64_t MonotonicMillis() override { return millis += step_millis; }
};

fx::Message Mail(uint16_t number, std::string text = "Hello there.") {
  return fx::Message{.number = number, .from = "SYSOP", .to = "JOHN DOE", .subject = "Hi",
                     .text = std::move(text)};
}

// A whole batch run on the fakes, with the keyboard and clock above: a board
// in bbs/ with conferences 2 and 3 selected, the data path data/.
struct ScanFixture {
  TestPlatform t;
  HookKeyboard keyboard;
  SteppingClock clock;
  Platform platform{t.terminal, keyboard, clock, t.speaker, t.files, t.environment, t.processes};
  RunContext ctx{platform};
  fx::Board board{t.dir.Path("bbs")};

  ScanFixture() {
    t.terminal.interactive = false;
    board.SetCurrentDirectory(t.dir.path());
    board.SetDataDirectory("data");
    board.SetMaxConference(4);
    board.AddConference(2, "General", t.dir.Path("bbs/msgs/"));
    board.AddConference(3, "Later", t.dir.Path("bbs/msgs/"));
    board.AddMessage(3, Mail(31));
    board.AddMark(2, 7);
    board.AddMark(3, 30);
    board.AddConfigLine("USER=JOHN DOE PASSON=john@example.org");
    board.AddConfigLine("CHECKCONF=2,3");
    board.AddConfigLine("EMAILCONF=1");
    board.AddConfigLine("DATAPATH=" + t.dir.Path("data/"));
    t.dir.Write("bin/UTIIMPRT", "");
    t.environment.vars["WCHOME"] = t.dir.Path("bbs");
    t.environment.vars["PATH"] = t.dir.Path("bin");
  }
  std::string Marks() const { return t.dir.Read("data/PASSON.MPF"); }
  // The marks of the previous run, in place of the board's defaults.
  void SetMarks(const std::string& lines) const { t.dir.Write("data/PASSON.MPF", lines); }
  // A row of the screen as the run left it for the sysop.
  std::string Row(int row) const { return t.terminal.final_screen->RowText(row); }
  int Forwarded() const { return ctx.totals.forwarded; }
};

std::string Bytes(const fx::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(ConferenceScanTest, AFileThatGrowsWhileItIsWalkedEndsAtItsFirstIncompleteHeader) {
  ScanFixture f;
  // The board is writing message 9 when the walk starts: its header is cut
  // after 100 bytes.
  const std::string eight = Bytes(fx::EncodeMessage(Mail(8)));
  const std::string nine = Bytes(fx::EncodeMessage(Mail(9, "Second")));
  f.board.AddMessage(2, Mail(8));
  f.board.AddMessage(2, Mail(9, "Second"));
  f.board.CutMessageFile(2, eight.size() + 100);
  f.board.Write();
  // After the first message it finishes message 9, writes 10 and starts 11.
  f.keyboard.on_read = [&](int read) {
    if (read != 1) return;
    std::ofstream out(f.board.MessageFilePath(2), std::ios::binary | std::ios::app);
    out << nine.substr(100) << Bytes(fx::EncodeMessage(Mail(10)))
        << Bytes(fx::EncodeMessage(Mail(11))).substr(0, 200);
  };

  ASSERT_EQ(RunPasson(f.ctx), 0);
  EXPECT_EQ(f.Forwarded(), 4);  // 8, 9, 10 and conference 3's 31
  EXPECT_EQ(f.Marks(), " 2  10 \r\n 3  31 \r\n");
  const std::string copies = f.t.dir.Read("data/PASSON.MSG");
  EXPECT_NE(copies.find("Second\r\n"), std::string::npos);
}

TEST(ConferenceScanTest, ALockTakenWhileTheScanRunsIsSeenWhenItsConferenceIsReached) {
  ScanFixture f;
  f.board.AddMessage(2, Mail(8));
  f.board.Lock(4);  // the board has a MSGLOCK directory
  f.board.Write();
  // While conference 2 is walked, the board locks conference 3, writing the
  // lock file's name in small letters as a share may.
  f.keyboard.on_read = [&](int read) {
    if (read == 1) f.t.dir.Write("bbs/MSGLOCK/3.lck", "");
  };

  ASSERT_EQ(RunPasson(f.ctx), 0);
  EXPECT_EQ(f.Forwarded(), 1);  // 8; conference 3's 31 waits for the lock
  EXPECT_EQ(f.Marks(), " 2  8 \r\n 3  30 \r\n");
}

TEST(ConferenceScanTest, TheKeyboardIsLookedAtAfterTheFirstMessage) {
  ScanFixture f;
  for (uint16_t n = 8; n < 208; ++n) f.board.AddMessage(2, Mail(n));
  f.board.Write();
  f.keyboard.keys.push_back(27);

  ASSERT_EQ(RunPasson(f.ctx), 0);
  EXPECT_EQ(f.Forwarded(), 1);
  // Conference 2 ends after message 8; 3 is not come to and keeps its mark.
  EXPECT_EQ(f.Marks(), " 2  8 \r\n 3  30 \r\n");
}

TEST(ConferenceScanTest, ALongConferenceLooksAtTheKeyboardFromTimeToTimeButNotForEveryMessage) {
  struct Case {
    const char* label;
    int64_t step_millis;  // how far the clock moves on at each reading
    bool stops;           // whether an ESC pressed after the first look is seen
  };
  const Case cases[] = {
      {"time passes: a later ESC stops the conference", 4, true},
      {"the clock stands: the keyboard waits for time to pass", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScanFixture f;
    for (uint16_t n = 8; n < 1008; ++n) f.board.AddMessage(2, Mail(n));
    f.board.Write();
    f.clock.step_millis = c.step_millis;
    // ESC is pressed after the walk has first looked at the keyboard: the
    // next look finds it.
    f.keyboard.on_read = [&](int read) {
      if (read == 2) f.keyboard.keys.push_back(27);
    };

    ASSERT_EQ(RunPasson(f.ctx), 0);
    if (c.stops) {
      EXPECT_GT(f.Forwarded(), 1);
      EXPECT_LT(f.Forwarded(), 1000);
      EXPECT_EQ(f.Marks(), " 2  " + std::to_string(7 + f.Forwarded()) + " \r\n 3  30 \r\n");
    } else {
      EXPECT_EQ(f.Forwarded(), 1001);
      EXPECT_EQ(f.Marks(), " 2  1007 \r\n 3  31 \r\n");
    }
    // Far fewer looks at the keyboard than messages.
    EXPECT_LT(f.keyboard.reads, 100);
  }
}


// The order that keeps the promise: the copies on disk, the positions and
// the marks on disk, the import, and only then the new state made current,
// the positions before the marks, with one directory sync for the renames.
TEST(ConferenceScanTest, TheCopiesAndTheMarksReachTheDiskBeforeTheImportAndTheMarksCountAfterIt) {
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

TEST(ConferenceScanTest, NewMarksThatCannotBePutOnDiskFailTheRunBeforeAnythingIsPosted) {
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

TEST(ConferenceScanTest, AnImporterThatFailsLeavesTheMarksForTheNextRun) {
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

// How the importer ended decides the exit status: "later" (75) and a time
// limit that ran out fail only for now; either way the marks stay and the
// failure is recorded.
TEST(ConferenceScanTest, AnImporterThatFailsForNowEndsTheRunWith75) {
  struct Case {
    const char* name;
    ProcessOutcome outcome;
    const char* timeout;  // PASSON_IMPORT_TIMEOUT; nullptr: not set
    int exit_status;
    const char* detail;
  };
  const Case cases[] = {
      {"ran out of time", FakeProcessRunner::TimedOut(), "90", 75, "no answer within 90 s"},
      {"ran out of the default time", FakeProcessRunner::TimedOut(), nullptr, 75,
       "no answer within 3600 s"},
      {"ran out of time and exited", [] {
         ProcessOutcome outcome = FakeProcessRunner::Exited(0);
         outcome.timed_out = true;
         return outcome;
       }(), "90", 75, "no answer within 90 s"},
      {"said later", FakeProcessRunner::Exited(75), nullptr, 75, "exit status 75"},
      {"failed", FakeProcessRunner::Exited(3), nullptr, 1, "exit status 3"},
      {"was killed", FakeProcessRunner::Killed(9), nullptr, 1, "killed by signal 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScanFixture f;
    f.board.AddMessage(2, Mail(8));
    f.board.Write();
    const std::string before = f.Marks();
    if (c.timeout != nullptr) f.t.environment.vars["PASSON_IMPORT_TIMEOUT"] = c.timeout;
    f.t.processes.outcome = c.outcome;

    EXPECT_EQ(RunPasson(f.ctx), c.exit_status);
    ASSERT_EQ(f.t.processes.calls.size(), 1u);
    const ProcessOptions& options = f.t.processes.calls[0].options;
    EXPECT_EQ(options.time_limit_seconds, c.timeout != nullptr ? 90 : 3600);
    EXPECT_EQ(options.lifetime, ChildLifetime::OutlivesCaller);
    EXPECT_EQ(f.Marks(), before);
    EXPECT_NE(f.Row(20).find("Error running UTIIMPRT"), std::string::npos) << f.Row(20);
    EXPECT_NE(f.Row(21).find(c.detail), std::string::npos) << f.Row(21);
    const std::string record = f.t.dir.Read("PASSON.ERR");
    EXPECT_NE(record.find(std::string("Error running UTIIMPRT\r\n") + c.detail + "\r\n"),
              std::string::npos)
        << record;
  }
}

// A time limit that is no number of seconds stops the run before it locks,
// logs, writes or posts anything.
TEST(ConferenceScanTest, AnImportTimeLimitThatIsNoNumberEndsTheRunBeforeItWritesAnything) {
  for (const char* value : {"abc", "0", "", "-5", "1.5", " 60", "99999999999999999999"}) {
    SCOPED_TRACE(value);
    ScanFixture f;
    f.board.AddConfigLine("LOGFILE=" + f.t.dir.Path("data/run.log"));
    f.board.AddMessage(2, Mail(8));
    f.board.Write();
    const std::string before = f.Marks();
    f.t.environment.vars["PASSON_IMPORT_TIMEOUT"] = value;

    EXPECT_EQ(RunPasson(f.ctx), 1);
    EXPECT_TRUE(f.t.processes.calls.empty());
    EXPECT_NE(f.Row(20).find(std::string("PASSON_IMPORT_TIMEOUT=") + value +
                             " is not a positive whole number"),
              std::string::npos)
        << f.Row(20);
    EXPECT_EQ(f.Marks(), before);
    EXPECT_FALSE(f.t.dir.Exists("data/run.log"));
    EXPECT_FALSE(f.t.dir.Exists("data/PASSON.TMP"));
    EXPECT_FALSE(f.t.dir.Exists("data/PASSON.NEW"));
    // Only the error record is written.
    for (const std::string& path : f.t.files.created) EXPECT_EQ(path, f.t.dir.Path("PASSON.ERR"));
  }
}

TEST(ConferenceScanTest, ALockThatFailsForAnotherReasonEndsTheRunBeforeItTouchesAnything) {
  ScanFixture f;
  f.board.AddConfigLine("LOGFILE=" + f.t.dir.Path("data/run.log"));
  f.board.AddMessage(2, Mail(8));
  f.board.Write();
  const std::string before = f.Marks();
  f.t.files.FailNext(FaultyFileSystem::Op::Lock, ENOLCK);

  EXPECT_EQ(RunPasson(f.ctx), 1);
  EXPECT_NE(f.Row(20).find("Error locking " + f.t.dir.Path("data/")), std::string::npos)
      << f.Row(20);
  EXPECT_FALSE(f.t.dir.Exists("data/run.log"));
  EXPECT_EQ(f.Marks(), before);
  EXPECT_TRUE(f.t.processes.calls.empty());
}

TEST(ConferenceScanTest, AWalkThatDoesNotEndAtTheFilesEndNeverLowersAMark) {
  // Conference 2 holds messages 1 to 10, all seen (mark 10); the board is
  // rewriting the file, which is cut at one length after another.
  std::vector<size_t> ends;  // where each message ends in the file
  size_t size = 0;
  for (uint16_t n = 1; n <= 10; ++n) ends.push_back(size += fx::EncodeMessage(Mail(n, std::string(n * 7, 'x'))).size());
  for (size_t cut = 0; cut < size; cut += 37) {
    SCOPED_TRACE(cut);
    ScanFixture f;
    for (uint16_t n = 1; n <= 10; ++n) f.board.AddMessage(2, Mail(n, std::string(n * 7, 'x')));
    f.board.CutMessageFile(2, cut);
    f.board.Write();
    f.SetMarks(" 2  10 \r\n 3  30 \r\n");
    ASSERT_EQ(RunPasson(f.ctx), 0);
    // Only a file that ends exactly after a message is taken as the whole
    // conference, as after the board renumbered it.
    const auto whole = std::find(ends.begin(), ends.end(), cut);
    const int32_t mark = cut == 0 ? 0 : whole != ends.end() ? static_cast<int32_t>(whole - ends.begin()) + 1 : 10;
    EXPECT_EQ(f.Marks(), " 2  " + std::to_string(mark) + " \r\n 3  31 \r\n");
    EXPECT_EQ(f.Forwarded(), 1);  // conference 3's 31 only
  }
}

TEST(ConferenceScanTest, OnlyAWalkToTheFilesEndMayLowerAMark) {
  struct Case {
    const char* label;
    bool escape;
    int32_t mark;
  };
  const Case cases[] = {
      // The board renumbered or restored the conference: its file ends at 3.
      {"the whole file seen", false, 3},
      // ESC after message 1 must not make 2 and 3 new again.
      {"stopped by ESC after the first message", true, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScanFixture f;
    f.board.AddMessage(2, Mail(1));
    f.board.AddMessage(2, Mail(2));
    f.board.AddMessage(2, Mail(3));
    f.board.Write();
    f.SetMarks(" 2  20 \r\n 3  30 \r\n");
    if (c.escape) f.keyboard.keys.push_back(27);
    ASSERT_EQ(RunPasson(f.ctx), 0);
    EXPECT_EQ(f.Marks(), " 2  " + std::to_string(c.mark) + " \r\n" +
                             (c.escape ? " 3  30 \r\n" : " 3  31 \r\n"));
    EXPECT_EQ(f.Forwarded(), c.escape ? 0 : 1);
  }
}

TEST(ConferenceScanTest, AMessageFileBeyondFourGigabytesIsWalkedToItsEnd) {
  ScanFixture f;
  f.board.AddMessage(2, Mail(8));
  f.board.Write();
  // Between message 8 and message 9 lie 4 GiB of steps over headers that
  // are no messages (no identifier, the longest text); the file is sparse.
  const std::string path = f.board.MessageFilePath(2);
  const uint64_t first = f.board.MessageFileBytes(2).size();
  fx::Message filler{.identifier = 0, .text_length = 0xFFFF};
  const fx::Bytes step = fx::EncodeHeader(filler);
  const uint64_t stride = 348 + 0xFFFF;
  const uint64_t steps = (uint64_t{1} << 32) / stride + 2;
  {
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    for (uint64_t i = 0; i < steps; ++i) {
      out.seekp(static_cast<std::streamoff>(first + i * stride));
      out.write(reinterpret_cast<const char*>(step.data()), static_cast<std::streamsize>(step.size()));
    }
    out.seekp(static_cast<std::streamoff>(first + steps * stride));
    const fx::Bytes nine = fx::EncodeMessage(Mail(9, "beyond"));
    out.write(reinterpret_cast<const char*>(nine.data()), static_cast<std::streamsize>(nine.size()));
  }
  ASSERT_GT(std::filesystem::file_size(path), uint64_t{1} << 32);

  ASSERT_EQ(RunPasson(f.ctx), 0);
  EXPECT_EQ(f.Forwarded(), 3);  // 8, 9 and conference 3's 31
  EXPECT_EQ(f.Marks(), " 2  9 \r\n 3  31 \r\n");
  EXPECT_NE(f.t.dir.Read("data/PASSON.MSG").find("beyond\r\n"), std::string::npos);
}

// Another run on the same board and data path, as the next cron run: a
// process of its own, so with files of its own (the last run's lock on
// the data path ended with it).
struct NextRun {
  explicit NextRun(ScanFixture& f)
      : platform{f.t.terminal, f.keyboard, f.clock, f.t.speaker, files, f.t.environment,
                 f.t.processes} {
    files.cwd = f.t.dir.path();
  }
  FaultyFileSystem files;
  Platform platform;
  RunContext ctx{platform};
};

struct Outcome {
  int status = -1;
  int forwarded = 0;
  std::vector<std::string> journal;  // what reached the disk
};

Outcome RunOnce(ScanFixture& f, const std::function<void(FaultyFileSystem&)>& faults = {}) {
  NextRun run(f);
  if (faults) faults(run.files);
  Outcome outcome;
  outcome.status = RunPasson(run.ctx);
  outcome.forwarded = run.ctx.totals.forwarded;
  outcome.journal = run.files.journal;
  return outcome;
}

// Conference 2 of the fixture with messages 1 to 5 for JOHN DOE, all older
// than its mark; the first run records where its walk ended.
void FiveOldMessages(ScanFixture& f) {
  for (uint16_t n = 1; n <= 5; ++n) f.board.AddMessage(2, Mail(n, std::string(40 * n, 'x')));
  f.board.Write();
  f.SetMarks(" 2  5 \r\n 3  30 \r\n");
}

// Gives message 2, inside what the first run walked, a new number: a walk
// from the first message sends it, a walk resumed past it never reads it.
void RenumberSecondInPlace(ScanFixture& f, uint16_t number) {
  const size_t at = fx::EncodeMessage(Mail(1, std::string(40, 'x'))).size() + 4;
  std::fstream out(f.board.MessageFilePath(2), std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(at));
  const char bytes[2] = {static_cast<char>(number & 0xFF), static_cast<char>(number >> 8)};
  out.write(bytes, 2);
}

TEST(ConferenceScanTest, ARunResumesEachWalkWhereTheLastRunEnded) {
  ScanFixture f;
  FiveOldMessages(f);
  ASSERT_EQ(RunOnce(f).status, 0);
  ASSERT_TRUE(f.t.dir.Exists("data/PASSON.POS"));
  EXPECT_EQ(f.Marks(), " 2  5 \r\n 3  31 \r\n");

  RenumberSecondInPlace(f, 60);
  {
    std::ofstream out(f.board.MessageFilePath(2), std::ios::binary | std::ios::app);
    out << Bytes(fx::EncodeMessage(Mail(6, "appended")));
  }
  const Outcome next = RunOnce(f);
  ASSERT_EQ(next.status, 0);
  // Only the appended message: the walk began after message 5.
  EXPECT_EQ(next.forwarded, 1);
  EXPECT_NE(f.t.dir.Read("data/PASSON.MSG").find("appended"), std::string::npos);
  EXPECT_EQ(f.Marks(), " 2  6 \r\n 3  31 \r\n");
}

// Every reason not to trust an entry costs a walk from the first message,
// which finds the renumbered message 2 (now 60) and sends it.
TEST(ConferenceScanTest, AnEntryThatNoLongerMatchesCostsAWalkFromTheFirstMessage) {
  struct Case {
    const char* label;
    std::function<void(ScanFixture&)> change;
  };
  const Case cases[] = {
      {"the file replaced by a copy of itself",
       [](ScanFixture& f) {
         const auto path = f.board.MessageFilePath(2);
         std::filesystem::copy_file(path, path.string() + ".new");
         std::filesystem::rename(path.string() + ".new", path);
       }},
      {"the file shorter than the walk",
       [](ScanFixture& f) {
         std::filesystem::resize_file(f.board.MessageFilePath(2),
                                      std::filesystem::file_size(f.board.MessageFilePath(2)) - 1);
       }},
      {"the last header changed in place",
       [](ScanFixture& f) {
         std::fstream out(f.board.MessageFilePath(2), std::ios::binary | std::ios::in | std::ios::out);
         size_t at = 0;
         for (uint16_t n = 1; n < 5; ++n) at += fx::EncodeMessage(Mail(n, std::string(40 * n, 'x'))).size();
         out.seekp(static_cast<std::streamoff>(at + 270));  // the flags
         out.put('\x01');
       }},
      {"the mark changed since", [](ScanFixture& f) { f.SetMarks(" 2  4 \r\n 3  31 \r\n"); }},
      {"the cache damaged",
       [](ScanFixture& f) {
         std::string text = f.t.dir.Read("data/PASSON.POS");
         text[text.size() / 2] ^= 1;
         f.t.dir.Write("data/PASSON.POS", text);
       }},
      {"the cache of another data path",
       [](ScanFixture& f) {
         const std::string text = f.t.dir.Read("data/PASSON.POS");
         std::filesystem::rename(f.t.dir.Path("data"), f.t.dir.Path("old-data"));
         std::filesystem::create_directory(f.t.dir.Path("data"));
         f.t.dir.Write("data/PASSON.POS", text);
         f.t.dir.Write("data/PASSON.MPF", f.t.dir.Read("old-data/PASSON.MPF"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScanFixture f;
    FiveOldMessages(f);
    ASSERT_EQ(RunOnce(f).status, 0);
    RenumberSecondInPlace(f, 60);
    c.change(f);
    const Outcome next = RunOnce(f);
    ASSERT_EQ(next.status, 0);
    EXPECT_EQ(next.forwarded, c.label == std::string("the mark changed since") ? 2 : 1);
  }
}

// A run that finds nothing new takes the lock, shows and logs as ever, but
// leaves its state files as they are: no rewrite, no sync.
TEST(ConferenceScanTest, ARunWithNothingNewLeavesTheStateFilesAlone) {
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
TEST(ConferenceScanTest, PositionsNewerThanTheMarksAreNotUsed) {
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

// Conferences not walked keep their entries, as they keep their marks.
TEST(ConferenceScanTest, ALockedConferenceKeepsItsPositionForTheNextRun) {
  ScanFixture f;
  FiveOldMessages(f);
  ASSERT_EQ(RunOnce(f).status, 0);
  const std::string positions = f.t.dir.Read("data/PASSON.POS");
  f.t.dir.Write("bbs/MSGLOCK/2.LCK", "");
  {
    std::ofstream out(f.board.MessageFilePath(3), std::ios::binary | std::ios::app);
    out << Bytes(fx::EncodeMessage(Mail(32, "for conference 3")));
  }
  const Outcome locked = RunOnce(f);
  ASSERT_EQ(locked.status, 0);
  EXPECT_EQ(locked.forwarded, 1);
  // Conference 2's entry is the same line as before.
  const std::string text = f.t.dir.Read("data/PASSON.POS");
  const std::string line = positions.substr(positions.find("\r\n2 ") + 2);
  EXPECT_NE(text.find(line.substr(0, line.find("\r\n"))), std::string::npos);

  std::filesystem::remove(f.t.dir.Path("bbs/MSGLOCK/2.LCK"));
  RenumberSecondInPlace(f, 60);
  const Outcome next = RunOnce(f);
  ASSERT_EQ(next.status, 0);
  EXPECT_EQ(next.forwarded, 0);  // resumed after message 5
}

// The first run of a board (no PASSON.MPF) with conference 2 locked and
// conference 4 without its message file, both holding old mail for JOHN
// DOE; conference 4 is selected too.
void FirstRunWithTwoUnread(ScanFixture& f) {
  for (uint16_t n = 1; n <= 3; ++n) f.board.AddMessage(2, Mail(n, "old mail " + std::to_string(n)));
  f.board.AddConference(4, fx::Conference{.name = "Swap Shop",
                                          .message_path = f.t.dir.Path("bbs/msgs/"),
                                          .message_file = fx::MessageFile::kMissing});
  f.board.AddConfigLine("CHECKCONF=2,3,4");
  f.board.Lock(2);
  f.board.Write();
  std::filesystem::remove(f.t.dir.Path("data/PASSON.MPF"));
}

// Puts conference 4's message file in place, with old mail in it.
void GiveFourItsFile(ScanFixture& f) {
  std::ofstream out(f.t.dir.Path("bbs/msgs/MSG4.DAT"), std::ios::binary | std::ios::app);
  out << Bytes(fx::EncodeMessage(Mail(40, "old mail 40"))) << Bytes(fx::EncodeMessage(Mail(41)));
}

void Append(ScanFixture& f, int conference, uint16_t number) {
  std::ofstream out(f.board.MessageFilePath(conference), std::ios::binary | std::ios::app);
  out << Bytes(fx::EncodeMessage(Mail(number, "new mail " + std::to_string(number))));
}

TEST(ConferenceScanTest, AConferenceTheFirstRunCouldNotReadIsInitializedWhenItIsRead) {
  ScanFixture f;
  FirstRunWithTwoUnread(f);
  ASSERT_EQ(RunOnce(f).status, 0);
  // Neither gets a mark: a mark would make all of its old mail new.
  EXPECT_EQ(f.Marks(), " 3  31 \r\n");
  EXPECT_EQ(f.t.dir.Read("data/PASSON.UIN"), "PASSON-WAITING 1\r\n2\r\n4\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(f.t.dir.Path("data/PASSON.UIN").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Still locked, and 4 still without its file: both keep waiting.
  Append(f, 3, 32);
  Outcome later = RunOnce(f);
  ASSERT_EQ(later.status, 0);
  EXPECT_EQ(later.forwarded, 1);
  EXPECT_EQ(f.Marks(), " 3  32 \r\n");
  EXPECT_EQ(f.t.dir.Read("data/PASSON.UIN"), "PASSON-WAITING 1\r\n2\r\n4\r\n");

  std::filesystem::remove(f.t.dir.Path("bbs/MSGLOCK/2.LCK"));
  later = RunOnce(f);
  ASSERT_EQ(later.status, 0);
  EXPECT_EQ(later.forwarded, 0);
  EXPECT_EQ(f.Marks(), " 2  3 \r\n 3  32 \r\n");
  EXPECT_EQ(f.t.dir.Read("data/PASSON.UIN"), "PASSON-WAITING 1\r\n4\r\n");

  GiveFourItsFile(f);
  later = RunOnce(f);
  ASSERT_EQ(later.status, 0);
  EXPECT_EQ(later.forwarded, 0);
  EXPECT_EQ(f.Marks(), " 2  3 \r\n 3  32 \r\n 4  41 \r\n");
  EXPECT_FALSE(f.t.dir.Exists("data/PASSON.UIN"));

  // From now on they are ordinary conferences.
  Append(f, 2, 4);
  Append(f, 4, 42);
  later = RunOnce(f);
  ASSERT_EQ(later.status, 0);
  EXPECT_EQ(later.forwarded, 2);
  EXPECT_EQ(f.Marks(), " 2  4 \r\n 3  32 \r\n 4  42 \r\n");
}

// A conference selected later, never waiting, keeps the old rule: its mail
// for configured users is new.
TEST(ConferenceScanTest, AConferenceWithoutAMarkThatDoesNotWaitHasItsHistoryForwarded) {
  ScanFixture f;
  for (uint16_t n = 1; n <= 3; ++n) f.board.AddMessage(2, Mail(n));
  f.board.Write();
  f.SetMarks(" 3  30 \r\n");
  const Outcome run = RunOnce(f);
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.forwarded, 4);  // 1, 2, 3 and conference 3's 31
  EXPECT_EQ(f.Marks(), " 2  3 \r\n 3  31 \r\n");
  EXPECT_FALSE(f.t.dir.Exists("data/PASSON.UIN"));
}

// A run ended between the renames of the list and of the marks, in either
// order, neither forwards a waiting conference's old mail nor loses what
// came after it.
TEST(ConferenceScanTest, AFailureAtAnyStepOfTheCommitNeitherFloodsNorLoses) {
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

TEST(ConferenceScanTest, AListOfWaitingConferencesNotAsWrittenStopsTheRun) {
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

TEST(ConferenceScanTest, ALeftoverNewListIsDeletedAtTheStart) {
  ScanFixture f;
  f.board.AddMessage(2, Mail(8));
  f.board.Write();
  f.t.dir.Write("data/PASSON.UTM", "PASSON-WAITING 1\r\n2\r\n");
  ASSERT_EQ(RunPasson(f.ctx), 0);
  EXPECT_FALSE(f.t.dir.Exists("data/PASSON.UTM"));
  EXPECT_FALSE(f.t.dir.Exists("data/PASSON.UIN"));
  EXPECT_EQ(f.Forwarded(), 2);
}

TEST(ConferenceScanTest, TheRunHoldingTheDataPathSaysWhoItIsAndSinceWhen) {
  ScanFixture f;
  f.board.Write();
  f.t.environment.process_id = 31337;
  // A link planted in its place is replaced, never written through.
  f.t.dir.Write("elsewhere", "kept");
  std::filesystem::create_symlink(f.t.dir.Path("elsewhere"), f.t.dir.Path("data/PASSON.RUN"));
  ASSERT_EQ(RunPasson(f.ctx), 0);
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
TEST(ConferenceScanTest, ARefusedRunReportsAHolderThatMayBeStuck) {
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
  auto line = [](int64_t age) {
    return "pid 77 since x " + std::to_string(kNow - age) + "\r\n";
  };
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
    f.t.files.FailNext(FaultyFileSystem::Op::Lock, EWOULDBLOCK);

    EXPECT_EQ(RunPasson(f.ctx), c.status);
    std::string context = c.context;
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
