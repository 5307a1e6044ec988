#include "scan/conference_scan.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "board_fixture.h"
#include "run/main_run.h"
#include "support/fakes.h"

namespace passon::testing {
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

}  // namespace
}  // namespace passon::testing
