#include "scan/conference_scan.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "platform/process_runner.h"
#include "run/main_run.h"
#include "scan/scan_fixture.h"
#include "support/fakes.h"

namespace passon::test {
namespace {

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

// The board is still writing message 2, for a user not configured: it is
// not forwarded either way, and not counted as seen until its text is whole.
TEST(ConferenceScanTest, AMessageWhoseTextIsNotWholeIsNotCountedAsSeen) {
  ScanFixture f;
  fx::Message first = Mail(1);
  fx::Message second = Mail(2, "not yet all there");
  first.to = second.to = "SOMEONE ELSE";
  f.board.AddMessage(2, first);
  f.board.AddMessage(2, second);
  f.board.CutMessageFile(2, fx::EncodeMessage(first).size() + 348 + 10);
  f.board.Write();
  f.SetMarks(" 3  30 \r\n");
  ASSERT_EQ(RunPasson(f.ctx), 0);
  EXPECT_EQ(f.Marks(), " 2  1 \r\n 3  31 \r\n");
  EXPECT_EQ(f.Forwarded(), 1);  // conference 3's 31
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

// Positions lost or damaged cost one walk from the first message, which
// writes them again even when nothing else changed; the run after it
// resumes, reading only the tail of the message file. The file (40 old
// messages, under 64 KiB) is read through the read-ahead, which fetches
// from the page (4 KiB) of the first byte wanted to the file's end: a walk
// from the first message fetches the whole file, then the last page again
// for the header read at the end; a resumed walk fetches from the page of
// the last header it checks, then that last page.
TEST(ConferenceScanTest, LostPositionsCostOneFullWalkAndAreWrittenAgain) {
  constexpr uint16_t kMessages = 40;
  constexpr uint64_t kPage = 4096;
  struct Case {
    const char* label;
    std::function<void(ScanFixture&)> damage;
  };
  auto rewrite = [](std::function<void(std::string&)> change) {
    return [change](ScanFixture& f) {
      std::string text = f.t.dir.Read("data/PASSON.POS");
      change(text);
      f.t.dir.Write("data/PASSON.POS", text);
    };
  };
  const Case cases[] = {
      {"deleted", [](ScanFixture& f) { std::filesystem::remove(f.t.dir.Path("data/PASSON.POS")); }},
      {"bytes flipped", rewrite([](std::string& t) {
         for (size_t i = 3; i < t.size(); i += 7) t[i] ^= 0x5A;
       })},
      {"cut in half", rewrite([](std::string& t) { t.resize(t.size() / 2); })},
      {"empty", rewrite([](std::string& t) { t.clear(); })},
  };
  const uint64_t message_size = fx::EncodeMessage(Mail(1, std::string(1000, 'x'))).size();
  const uint64_t size = message_size * kMessages;
  const uint64_t last_header = size - message_size;
  ASSERT_LT(size, uint64_t{64 * 1024});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScanFixture f;
    for (uint16_t n = 1; n <= kMessages; ++n) f.board.AddMessage(2, Mail(n, std::string(1000, 'x')));
    f.board.Write();
    f.SetMarks(" 2  40 \r\n 3  30 \r\n");
    ASSERT_EQ(RunOnce(f).status, 0);
    const std::string positions = f.t.dir.Read("data/PASSON.POS");
    const std::string marks = f.Marks();
    c.damage(f);

    const Outcome full = RunOnce(f);
    ASSERT_EQ(full.status, 0);
    EXPECT_EQ(full.forwarded, 0);
    EXPECT_EQ(full.bytes_read.at("MSG2.DAT"), size + size % kPage);
    EXPECT_EQ(f.t.dir.Read("data/PASSON.POS"), positions);
    EXPECT_EQ(f.Marks(), marks);

    // Message 2 renumbered in place: only a walk from the first message
    // would find it.
    {
      std::fstream out(f.board.MessageFilePath(2), std::ios::binary | std::ios::in | std::ios::out);
      out.seekp(static_cast<std::streamoff>(message_size + 4));
      out.put(static_cast<char>(60));
    }
    const Outcome resumed = RunOnce(f);
    ASSERT_EQ(resumed.status, 0);
    EXPECT_EQ(resumed.forwarded, 0);
    EXPECT_EQ(resumed.bytes_read.at("MSG2.DAT"),
              (size - last_header / kPage * kPage) + size % kPage);
  }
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

}  // namespace
}  // namespace passon::test
