#include "run/main_run.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "board_fixture.h"
#include "core/run_context.h"
#include "platform/cell_screen.h"
#include "run/main_run_fixture.h"
#include "services/program_version.h"
#include "support/fakes.h"

namespace passon::test {
namespace {

TEST(MainRunTest, EachPhaseLeavesItsLineAtItsRowColumnAndColour) {
  MainRunFixture f;
  f.board.Write();
  ASSERT_EQ(RunPasson(f.t.context()), 0);
  ASSERT_TRUE(f.t.terminal.final_screen.has_value());

  struct Case {
    int row, col;
    std::string text;
    std::pair<int, int> colours;  // as a colour display shows them
  } cases[] = {
      {2, 12, " PASSON, version " + kVersionText, {11, 1}},
      {7, 30, "Reading MAKEWILD.DAT", {11, 1}},        // 7 on 0, phase done
      {9, 27, "Reading Configuration File", {11, 1}},  // 11 on 0
      {11, 24, "  Processing conference #", {11, 1}},
      {11, 50, "     2", {11, 1}},
      {13, 24, "Inserting 1 messages to Conf # 3", {11, 1}},
      {15, 24, "Total messages inspected: 1", {14, 1}},  // 15 on 0: yellow
      {17, 24, "Total messages forwarded: 1", {14, 1}},
      {23, 17, kEscapeHint, {11, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(f.FinalText(c.row, c.col, c.text.size()), c.text);
    EXPECT_EQ(f.ColoursAt(c.row, c.col + 1), c.colours);
  }
  ASSERT_EQ(f.t.processes.calls.size(), 1u);
  EXPECT_EQ(f.t.processes.calls[0].arguments,
            (std::vector<std::string>{"3", f.t.dir.Path("data/") + "PASSON.MSG"}));
  // The final wait is two seconds of tenths on the fake clock.
  EXPECT_GE(f.t.keyboard.waited_millis, 2000);
}

TEST(MainRunTest, ShutdownLeavesTheCursorBelowTheFrameAndScrollsOneRow) {
  MainRunFixture f;
  f.board.Write();
  RunContext& ctx = f.t.context();
  ASSERT_EQ(RunPasson(ctx), 0);
  // The frame's top line scrolled away; the bottom line moved up to row 24.
  EXPECT_EQ(ctx.screen.Text(24, 1, 1), "\xC8");
  EXPECT_EQ(ctx.screen.Text(1, 1, 1), "\xBA");
  EXPECT_EQ(ctx.screen.cursor_row(), 25);
  EXPECT_EQ(ctx.screen.cursor_col(), 1);
  EXPECT_EQ(ctx.screen.foreground(), 7);
  EXPECT_EQ(ctx.screen.background(), 0);
  EXPECT_EQ(ctx.screen.window_top(), 1);
  EXPECT_EQ(ctx.screen.window_bottom(), 25);
  // The terminal was handed the screen as it stood before the scroll.
  EXPECT_EQ(f.t.terminal.final_screen->Text(1, 1, 1), "\xC9");
}

TEST(MainRunTest, AVersion3BoardSoundsTheAlarmAndEndsWithStatus1) {
  MainRunFixture f;
  f.board.SetVersionText("3.30");
  f.board.SetLayout(fx::MakewildLayout::kVersion3);
  f.board.Write();
  EXPECT_EQ(RunPasson(f.t.context()), 1);
  EXPECT_EQ(f.FinalText(12, 26, 29), "Unsupported WILDCAT! version!");
  ASSERT_EQ(f.t.speaker.tones.size(), 20u);
  EXPECT_EQ(f.t.speaker.tones[0], (std::pair<int, int>{660, 1}));
  EXPECT_EQ(f.t.speaker.tones[1], (std::pair<int, int>{550, 1}));
  EXPECT_GE(f.t.keyboard.waited_millis, 3000);
  // Nothing after the refusal: no configuration read, no error record.
  EXPECT_EQ(f.FinalText(9, 27, 26), std::string(26, ' '));
  EXPECT_FALSE(f.t.dir.Exists("PASSON.ERR"));
}

TEST(MainRunTest, AKeyCutsTheFinalWaitShortAndIsConsumed) {
  MainRunFixture f;
  f.board.Write();
  // Pressed while the importer runs; a key during the scan would be dropped.
  f.t.processes.on_run = [&](const FakeProcessRunner::Call&) { f.t.keyboard.keys = {'x'}; };
  EXPECT_EQ(RunPasson(f.t.context()), 0);
  EXPECT_TRUE(f.t.keyboard.keys.empty());
  EXPECT_LT(f.t.keyboard.waited_millis, 2000);
}

TEST(MainRunTest, AFailureEndsThroughTheErrorScreenWithStatus1) {
  MainRunFixture f;
  f.board.Write();
  f.t.environment.vars.erase("PATH");  // no importer can be found
  EXPECT_EQ(RunPasson(f.t.context()), 1);
  EXPECT_EQ(f.t.terminal.final_screen->RowText(20).find("Error running UTIIMPRT"), 28u);  // column 29
  EXPECT_TRUE(f.t.terminal.left);
  EXPECT_EQ(f.t.dir.Read("data/PASSON.MPF"), " 2  7 \r\n");
}

TEST(MainRunTest, RunningOutOfMemoryIsError7WithItsScreenAndRecord) {
  MainRunFixture f;
  f.board.Write();
  f.t.processes.on_run = [](const FakeProcessRunner::Call&) { throw std::bad_alloc(); };
  EXPECT_EQ(RunPasson(f.t.context()), 1);
  const CellScreen& screen = *f.t.terminal.final_screen;
  EXPECT_NE(screen.RowText(21).find(" ++ TRACEBACK: 7 "), std::string::npos) << screen.RowText(21);
  EXPECT_NE(screen.RowText(22).find(">>PLEASE WRITE DOWN THE ERROR INFORMATION<<"),
            std::string::npos);
  EXPECT_NE(f.t.dir.Read("PASSON.ERR").find("\r\n ++ TRACEBACK: 7\r\n"), std::string::npos);
  EXPECT_TRUE(f.t.terminal.left);
  // The import never finished: the marks stay for the next run.
  EXPECT_EQ(f.t.dir.Read("data/PASSON.MPF"), " 2  7 \r\n");
}

}  // namespace
}  // namespace passon::test
