#include "screen/status_screen.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cell_screen.h"
#include "platform/keyboard.h"
#include "platform/platform.h"
#include "services/run_failure.h"
#include "support/expect_failure.h"
#include "support/fakes.h"

namespace passon {
namespace {

using test::ExpectFailure;
using test::TestPlatform;

const std::string kBannerLine1 =
    " PASSON, version 0.50\xE1"
    "eta for Wildcat 4.x BBS data files ";
const std::array<std::string, 3> kBanner = {kBannerLine1, " Line two ",
                                            " Third line of credits "};

std::string FrameLine(char left, char right) {
  return std::string(1, left) + std::string(77, '\xCD') + right + " ";
}
std::string FrameTop() { return FrameLine('\xC9', '\xBB'); }
std::string FrameBottom() { return FrameLine('\xC8', '\xBC'); }
std::string FrameSeparator() { return FrameLine('\xCC', '\xB9'); }
// A row inside the frame with text starting at a column.
std::string FrameRow(const std::string& text = "", int column = 2) {
  std::string row = "\xBA" + std::string(77, ' ') + "\xBA ";
  row.replace(column - 1, text.size(), text);
  return row;
}
int Centre(const std::string& text) {
  return 40 - static_cast<int>(text.size() / 2);
}

struct StatusScreenTest : ::testing::Test {
  TestPlatform tp;
  RunContext& ctx = tp.context();
};

TEST_F(StatusScreenTest, SetColourMapsRequestsToTheDisplay) {
  struct Case {
    bool colour_display;
    int foreground, background;
    TextColour shown;
  };
  constexpr Case kCases[] = {
      // Colour display: light cyan on blue, yellow highlights.
      {true, 7, 0, {11, 1}},
      {true, 11, 0, {11, 1}},
      {true, 15, 0, {14, 1}},
      {true, 0, 0, {0, 1}},
      {true, 3, 2, {3, 2}},
      {true, 9, 7, {9, 7}},
      {true, 14, 12, {14, 12}},
      {true, 31, 0, {30, 1}},
      {true, 7, 4, {11, 4}},
      // Monochrome display: two intensities on black, or black on grey.
      {false, 7, 0, {7, 0}},
      {false, 11, 0, {15, 0}},
      {false, 15, 0, {15, 0}},
      {false, 0, 0, {7, 0}},
      {false, 3, 5, {7, 0}},
      {false, 9, 6, {15, 0}},
      {false, 15, 7, {0, 7}},
      {false, 7, 12, {0, 7}},
      {false, 31, 0, {31, 0}},  // blinking bright stays blinking bright
      {false, 20, 0, {23, 0}},  // blinking dim becomes blinking grey
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message()
                 << (c.colour_display ? "colour " : "mono ") << c.foreground
                 << " on " << c.background);
    tp.terminal.colour = c.colour_display;
    SetColour(ctx, c.foreground, c.background);
    EXPECT_EQ(ctx.video_flags, c.colour_display ? 0x80 : 0x00);
    EXPECT_EQ(ctx.screen.foreground(), c.shown.foreground);
    EXPECT_EQ(ctx.screen.background(), c.shown.background);
    EXPECT_EQ(MapColour(c.foreground, c.background, ctx.video_flags), c.shown);
  }
}

TEST(FrameRowsTest, FallsBackTo24Rows) {
  struct Case {
    int16_t reported;
    uint16_t flags;
    int16_t frame_rows;
  };
  constexpr Case kCases[] = {
      {25, 0x80, 25}, {43, 0x80, 43}, {50, 0x00, 50}, {2, 0x00, 2},
      {1, 0x80, 24},  {0, 0x00, 24},  // no row count reported
      {25, 0x42, 24}, {43, 0xC0, 24},  // Hercules card
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.reported << " rows, flags "
                                      << c.flags);
    EXPECT_EQ(FrameRows(c.reported, c.flags), c.frame_rows);
  }
}

TEST_F(StatusScreenTest, SetColourFollowsTheTerminalRows) {
  struct Case {
    int terminal_rows;
    int16_t screen_rows;
    int grid_rows;
  };
  // Below the 24 rows the layout needs, the frame still takes the
  // terminal's height; the grid keeps the rows the layout writes to.
  constexpr Case kCases[] = {{25, 25, 25}, {0, 25, 25}, {24, 24, 25}, {22, 22, 25},
                             {43, 43, 43}, {50, 50, 50}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.terminal_rows);
    TestPlatform fresh;
    fresh.terminal.rows = c.terminal_rows;
    SetColour(fresh.context(), 7, 0);
    EXPECT_EQ(fresh.context().screen_rows, c.screen_rows);
    EXPECT_EQ(fresh.context().screen.rows(), c.grid_rows);
  }
}

TEST_F(StatusScreenTest, DrawFrameFillsTheDetectedRows) {
  struct Case {
    int terminal_rows;
    int bottom;
  };
  constexpr Case kCases[] = {{25, 25}, {43, 43}, {24, 24}, {30, 30}, {22, 22}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.terminal_rows);
    TestPlatform fresh;
    fresh.terminal.rows = c.terminal_rows;
    RunContext& run = fresh.context();
    DrawFrame(run, kBanner);

    EXPECT_EQ(fresh.Row(1), FrameTop());
    EXPECT_EQ(fresh.Row(2), FrameRow(kBannerLine1, 12));
    EXPECT_EQ(fresh.Row(3), FrameRow(kBanner[1], Centre(kBanner[1])));
    EXPECT_EQ(fresh.Row(4), FrameRow(kBanner[2], Centre(kBanner[2])));
    EXPECT_EQ(fresh.Row(5), FrameSeparator());
    for (int row = 6; row < c.bottom; ++row) {
      SCOPED_TRACE(row);
      EXPECT_EQ(fresh.Row(row), FrameRow());
    }
    EXPECT_EQ(fresh.Row(c.bottom), FrameBottom());
    EXPECT_EQ(run.screen.window_bottom(), c.bottom);
    // Light grey on black shows as light cyan on blue, over the whole frame.
    for (int row : {1, 2, 10, c.bottom}) {
      SCOPED_TRACE(row);
      EXPECT_EQ(run.screen.At(row, 1), (Cell{run.screen.At(row, 1).ch, 11, 1}));
      EXPECT_EQ(run.screen.At(row, 80), (Cell{' ', 11, 1}));
    }
    // The cursor stays after the separator, the last text written.
    EXPECT_EQ(run.screen.cursor_row(), 5);
    if (c.bottom < 25) {
      // Below a 24-row frame the grid's last row stays outside, untouched.
      EXPECT_EQ(fresh.Row(25), std::string(80, ' '));
      EXPECT_EQ(run.screen.At(25, 1), Cell{});
    }
  }
}

TEST_F(StatusScreenTest, DrawFrameSeparatorFollowsTheLastBannerLine) {
  struct Case {
    std::array<std::string, 3> banner;
    int separator_row;  // 0: none
  };
  const Case kCases[] = {
      {{" A ", "", ""}, 3},
      {{"", " B ", ""}, 4},
      {{" A ", "", " C "}, 5},
      {{"", "", ""}, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.separator_row);
    TestPlatform fresh;
    DrawFrame(fresh.context(), c.banner);
    for (int row = 2; row <= 5; ++row) {
      SCOPED_TRACE(row);
      const std::string& line = row <= 4 ? c.banner[row - 2] : "";
      if (row == c.separator_row) {
        EXPECT_EQ(fresh.Row(row), FrameSeparator());
      } else {
        EXPECT_EQ(fresh.Row(row), FrameRow(line, Centre(line)));
      }
    }
  }
}

// Letters a to z over and over, length long.
std::string Letters(size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) text.push_back(static_cast<char>('a' + i % 26));
  return text;
}

TEST_F(StatusScreenTest, StatusLineCentresOnTheCursorRow) {
  struct Case {
    const char* name;
    bool framed;         // written inside the frame, else on a blank screen
    std::string before;  // a status line written to the row first ("": none)
    std::string text;
    int first_column;    // where the text (cut to 76) starts
  };
  const Case cases[] = {
      {"20 letters", false, "", Letters(20), 30},
      {"21 letters", false, "", Letters(21), 30},
      {"1 letter", false, "", Letters(1), 40},
      {"2 letters", false, "", Letters(2), 39},
      {"47 letters", false, "", Letters(47), 17},
      {"76 letters", false, "", Letters(76), 2},
      {"77 letters", false, "", Letters(77), 2},
      {"120 letters", false, "", Letters(120), 2},
      // Nothing is written, the cursor still goes to the centre.
      {"empty, inside the frame", true, "", "", 40},
      // Only the text's own columns change: the rest of a longer line stays.
      {"over a longer line", true, "Reading Configuration File", "Done", 38},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPlatform fresh;
    RunContext& run = fresh.context();
    std::string expected(80, ' ');
    if (c.framed) {
      DrawFrame(run, kBanner);
      expected = FrameRow();
    }
    if (!c.before.empty()) {
      run.screen.MoveTo(7, 1);
      StatusLine(run, c.before);
      expected.replace(Centre(c.before) - 1, c.before.size(), c.before);
    }
    run.screen.MoveTo(7, 3);
    StatusLine(run, c.text);

    const std::string shown = c.text.substr(0, 76);
    expected.replace(c.first_column - 1, shown.size(), shown);
    EXPECT_EQ(fresh.Row(7), expected);
    EXPECT_EQ(run.screen.cursor_row(), 7);  // no line end
    EXPECT_EQ(run.screen.cursor_col(), c.first_column + static_cast<int>(shown.size()));
  }
}

TEST_F(StatusScreenTest, ClearRowsBlanksInsideTheFrameBorders) {
  const std::string kError = "SOME ERROR TEXT ON THIS ROW";
  const std::string kErrorRow = FrameRow(kError, 27);
  const std::string kBlank(80, ' ');
  struct Case {
    const char* name;
    int terminal_rows;
    // With a frame: kError on rows 19 up to the frame's bottom, and
    // "outside" below a 24-row frame. Without: "xy" on rows 1 to 25, and
    // no colour set yet.
    bool framed;
    int first, last;
    std::vector<std::pair<int, std::string>> rows;  // each row afterwards
    int16_t screen_rows;
  };
  const Case cases[] = {
      {"rows inside the frame",
       25, true, 20, 23,
       {{19, kErrorRow}, {20, FrameRow()}, {21, FrameRow()}, {22, FrameRow()},
        {23, FrameRow()}, {24, kErrorRow}, {25, FrameBottom()}},
       25},
      // The bottom line is cleared between its corners; the row below a
      // 24-row frame is outside and stays.
      {"rows to past a 24-row frame",
       24, true, 20, 25,
       {{19, kErrorRow}, {23, FrameRow()},
        {24, "\xC8" + std::string(77, ' ') + "\xBC "},
        {25, " outside" + std::string(72, ' ')}},
       24},
      // The rows are detected first; column 1 is not cleared.
      {"before any colour",
       30, false, 24, 40,
       {{23, "xy" + std::string(78, ' ')}, {24, "x" + std::string(79, ' ')},
        {25, "x" + std::string(79, ' ')}, {30, kBlank}},
       30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPlatform fresh;
    fresh.terminal.rows = c.terminal_rows;
    RunContext& run = fresh.context();
    if (c.framed) {
      DrawFrame(run, kBanner);
      for (int row = 19; row < run.screen.window_bottom(); ++row) {
        run.screen.MoveTo(row, 1);
        StatusLine(run, kError);
      }
      if (run.screen.window_bottom() < 25) PutText(run, 25, 2, "outside");
    } else {
      for (int row = 1; row <= 25; ++row) {
        run.screen.MoveTo(row, 1);
        run.screen.Write("xy");
      }
      ASSERT_EQ(run.screen_rows, 0);
    }
    ClearRows(run, c.first, c.last);
    for (const auto& [row, text] : c.rows) {
      EXPECT_EQ(fresh.Row(row), text) << "row " << row;
    }
    EXPECT_EQ(run.screen_rows, c.screen_rows);
    EXPECT_EQ(run.screen.rows(), std::max(c.screen_rows, int16_t{25}));
  }
}

TEST_F(StatusScreenTest, PutTextWritesAtThePosition) {
  PutText(ctx, 15, 24, "Total messages inspected: 0");
  EXPECT_EQ(tp.Text(15, 23, 51), " Total messages inspected: 0 ");
  EXPECT_EQ(ctx.screen.cursor_row(), 15);
  EXPECT_EQ(ctx.screen.cursor_col(), 51);
}

TEST_F(StatusScreenTest, PutTextOutsideTheScreenIsAnInvalidArgument) {
  const std::pair<int, int> kPositions[] = {{0, 1}, {26, 1}, {1, 0}, {1, 81}};
  for (auto [row, column] : kPositions) {
    SCOPED_TRACE(::testing::Message() << row << "," << column);
    // Copied: not every compiler lets a lambda capture a structured binding.
    ExpectFailure([&, row = row, column = column] { PutText(ctx, row, column, "x"); },
                  FailureEntry::ErrorTrap, 5);
  }
}

TEST_F(StatusScreenTest, EveryOperationShowsTheScreen) {
  struct Step {
    const char* name;
    void (*run)(RunContext&);
  };
  const Step kSteps[] = {
      {"SetColour", [](RunContext& c) { SetColour(c, 15, 0); }},
      {"DrawFrame", [](RunContext& c) { DrawFrame(c, kBanner); }},
      {"StatusLine", [](RunContext& c) { StatusLine(c, "x"); }},
      {"ClearRows", [](RunContext& c) { ClearRows(c, 20, 23); }},
      {"PutText", [](RunContext& c) { PutText(c, 11, 24, "x"); }},
  };
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    const int before = tp.terminal.shows;
    step.run(ctx);
    EXPECT_GT(tp.terminal.shows, before);
  }
}

TEST_F(StatusScreenTest, AlarmAndToneSoundThroughTheSpeaker) {
  Tone(ctx, 660);
  EXPECT_EQ(tp.speaker.tones, (std::vector<std::pair<int, int>>{{660, 2}}));
  tp.speaker.tones.clear();
  Alarm(ctx);
  std::vector<std::pair<int, int>> expected;
  for (int i = 0; i < 10; ++i) {
    expected.emplace_back(660, 1);
    expected.emplace_back(550, 1);
  }
  EXPECT_EQ(tp.speaker.tones, expected);
}

// A keyboard over the fake clock that can hand in a key after some waits,
// and that ends a wait which would otherwise never end, so that a broken
// count fails the test instead of hanging it.
class ScriptedKeyboard : public test::FakeKeyboard {
 public:
  explicit ScriptedKeyboard(test::FakeClock* clock) : FakeKeyboard(clock) {}
  int key_after_waits = -1;
  static constexpr int kRunaway = 10000;

  void WaitForKey(int max_millis) override {
    FakeKeyboard::WaitForKey(max_millis);
    if (waits == key_after_waits || waits == kRunaway) keys.push_back('k');
  }
};

struct TimedWaitTest : ::testing::Test {
  TestPlatform tp;
  ScriptedKeyboard keyboard{&tp.clock};
  Platform platform{tp.terminal, keyboard,     tp.clock,    tp.speaker,
                    tp.files,    tp.environment, tp.processes};
  RunContext ctx{platform};
};

TEST_F(TimedWaitTest, CountsTenthsOfASecondUntilAKey) {
  struct Case {
    const char* name;
    bool interactive;
    int seconds;
    double start;                // seconds since midnight
    std::deque<uint8_t> keys;    // waiting when the wait begins
    int key_after_waits;         // a key typed after this many waits (-1: none)
    int least_waits, most_waits;
    std::deque<uint8_t> keys_left;
  };
  const Case cases[] = {
      {"two seconds", true, 2, 12 * 3600.0, {}, -1, 20, 20, {}},
      {"five seconds", true, 5, 12 * 3600.0, {}, -1, 50, 50, {}},
      // Tenths count 999, then the wrap to 0.
      {"across a tenths wrap", true, 1, 43299.9, {}, -1, 10, 10, {}},
      {"across midnight", true, 1, 86399.9, {}, -1, 10, 10, {}},
      {"zero seconds", true, 0, 12 * 3600.0, {}, -1, 0, 0, {}},
      {"negative seconds", true, -3, 12 * 3600.0, {}, -1, 0, 0, {}},
      // The key that ends the wait is consumed, the next stays.
      {"a key already waiting", true, 2, 12 * 3600.0, {'a', 'b'}, -1, 0, 1, {'b'}},
      {"a key during the wait", true, 15, 12 * 3600.0, {}, 7, 7, 7, {}},
      // Zero seconds reads no key, not even one waiting.
      {"zero seconds with a key waiting", true, 0, 12 * 3600.0, {'a'}, -1, 0, 0, {'a'}},
      // Batch mode returns at once and leaves ESC for whoever reads next.
      {"batch mode", false, 15, 12 * 3600.0, {27}, -1, 0, 0, {27}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << ": " << c.seconds << " s from " << c.start);
    tp.terminal.interactive = c.interactive;
    keyboard.keys = c.keys;
    keyboard.key_after_waits = c.key_after_waits;
    keyboard.waits = 0;
    keyboard.reads = 0;
    keyboard.waited_millis = 0;
    tp.clock.reads = 0;
    tp.clock.seconds = c.start;
    TimedWait(ctx, c.seconds);
    EXPECT_GE(keyboard.waits, c.least_waits);
    EXPECT_LE(keyboard.waits, c.most_waits);
    EXPECT_EQ(keyboard.keys, c.keys_left);
    EXPECT_LE(keyboard.waited_millis, 100 * keyboard.waits);
    const bool no_key = c.keys.empty() && c.key_after_waits < 0;
    if (no_key) {
      EXPECT_EQ(keyboard.reads, keyboard.waits);  // one key poll per step
    }
    if (c.most_waits == 0) {
      EXPECT_EQ(keyboard.reads, 0);
      EXPECT_EQ(tp.clock.reads, 0);
    }
  }
}

TEST_F(TimedWaitTest, ACoarseClockStillCountsOneStepPerChange) {
  // Each sleep moves the clock by a tick of 55 ms: the wait still ends
  // within a tenth of its length.
  class TickKeyboard : public Keyboard {
   public:
    explicit TickKeyboard(test::FakeClock& clock) : clock_(clock) {}
    int waits = 0;
    std::optional<uint8_t> ReadKey() override { return std::nullopt; }
    void WaitForKey(int) override {
      ++waits;
      clock_.Advance(1 / 18.2);
      if (waits > 10000) clock_.Advance(1e6);  // runaway guard
    }

   private:
    test::FakeClock& clock_;
  };
  TickKeyboard ticks(tp.clock);
  Platform coarse{tp.terminal, ticks,    tp.clock,    tp.speaker,
                  tp.files,    tp.environment, tp.processes};
  RunContext run(coarse);
  tp.clock.seconds = 43200.0;
  TimedWait(run, 2);
  EXPECT_NEAR(tp.clock.seconds - 43200.0, 2.0, 0.11);
  EXPECT_GE(ticks.waits, 20);
  EXPECT_LE(ticks.waits, 40);
}

// A keyboard whose sleeps take the time a test says, on the fake clock's
// clocks, and that notes what each sleep asked for.
class SleepingKeyboard : public Keyboard {
 public:
  explicit SleepingKeyboard(test::FakeClock& clock) : clock_(clock) {}
  // Milliseconds the nth sleep (from 1) takes when asked for `asked`.
  std::function<int64_t(int asked, int nth)> takes = [](int asked, int) { return asked; };
  std::function<void()> on_wait;
  std::vector<int> asked;
  static constexpr int kRunaway = 10000;

  std::optional<uint8_t> ReadKey() override {
    if (asked.size() >= kRunaway) return 'k';
    return std::nullopt;
  }
  void WaitForKey(int max_millis) override {
    asked.push_back(max_millis);
    clock_.AdvanceMillis(takes(max_millis, static_cast<int>(asked.size())));
    if (on_wait) on_wait();
  }

 private:
  test::FakeClock& clock_;
};

struct DeadlineTest : ::testing::Test {
  TestPlatform tp;
  SleepingKeyboard keyboard{tp.clock};
  Platform platform{tp.terminal, keyboard,       tp.clock,    tp.speaker,
                    tp.files,    tp.environment, tp.processes};
  RunContext ctx{platform};
};

TEST_F(DeadlineTest, TheWaitEndsAtItsDeadlineHoweverTheSleepsRun) {
  struct Case {
    const char* name;
    std::function<int64_t(int asked, int nth)> takes;
    test::FakeClock* wall;  // set back an hour on the third sleep when given
    int64_t most_late;      // how far past the deadline the last sleep may end
  };
  test::FakeClock& clock = tp.clock;
  const Case cases[] = {
      {"sleeps as long as asked", [](int asked, int) { return asked; }, nullptr, 0},
      // A slice that overruns by 10 ms made a 15-second wait last 16.5 s.
      {"each sleep runs 10 ms long", [](int asked, int) { return asked + 10; }, nullptr, 10},
      {"woken early by signals", [](int asked, int) { return std::min(asked, 30); }, nullptr, 0},
      {"woken at once now and then",
       [](int asked, int nth) { return nth % 3 == 0 ? 0 : asked; }, nullptr, 0},
      {"the time of day set back meanwhile", [](int asked, int) { return asked; }, &clock, 0},
  };
  for (const Case& c : cases) {
    for (int seconds : {5, 15}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << seconds << " s");
      keyboard.asked.clear();
      keyboard.takes = c.takes;
      keyboard.on_wait = [&] {
        if (c.wall != nullptr && keyboard.asked.size() == 3) c.wall->seconds -= 3600;
      };
      const int64_t start = tp.clock.millis = 1'000'000;
      TimedWait(ctx, seconds);
      const int64_t deadline = start + seconds * 1000;
      EXPECT_GE(tp.clock.millis, deadline);
      EXPECT_LE(tp.clock.millis, deadline + c.most_late);
      ASSERT_LT(keyboard.asked.size(), size_t{SleepingKeyboard::kRunaway});
      // Never a sleep longer than a tenth, nor one past what is left.
      int64_t now = start;
      for (size_t i = 0; i < keyboard.asked.size(); ++i) {
        EXPECT_GT(keyboard.asked[i], 0) << "sleep " << i + 1;
        EXPECT_LE(keyboard.asked[i], 100) << "sleep " << i + 1;
        EXPECT_LE(keyboard.asked[i], deadline - now) << "sleep " << i + 1;
        now += c.takes(keyboard.asked[i], static_cast<int>(i + 1));
      }
    }
  }
}

TEST_F(DeadlineTest, TheScreenIsShownAfterEverySleep) {
  // A resize wakes the sleep; only a Show redraws the terminal.
  std::string journal;
  tp.terminal.on_show = [&] { journal += 's'; };
  keyboard.on_wait = [&] { journal += 'w'; };
  keyboard.takes = [](int asked, int nth) { return nth == 4 ? 7 : asked; };
  TimedWait(ctx, 1);
  std::string expected = "s";
  for (size_t i = 0; i < keyboard.asked.size(); ++i) expected += "ws";
  EXPECT_EQ(journal, expected);
  EXPECT_EQ(keyboard.asked.size(), 11u);  // ten tenths and the one cut short
}

}  // namespace
}  // namespace passon
