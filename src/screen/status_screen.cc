#include "screen/status_screen.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/cell_screen.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/platform.h"
#include "platform/speaker.h"
#include "platform/terminal.h"
#include "services/console_services.h"
#include "services/error_numbers.h"
#include "services/run_failure.h"

namespace passon {

namespace {

constexpr int kBlue = 1;
constexpr int kYellow = 14;
constexpr int kBlinkingWhite = 31;
constexpr int kBlinkingYellow = 30;
constexpr int kBlink = 16;

// A display that reports no row count, and a Hercules card, get 24 rows.
constexpr int16_t kFallbackRows = 24;

constexpr int kFrameRightColumn = 79;
constexpr int kFrameInnerWidth = 77;
constexpr int kCentreColumn = 40;
constexpr size_t kLongestStatusText = 76;

constexpr char kTopLeft = '\xC9';
constexpr char kTopRight = '\xBB';
constexpr char kBottomLeft = '\xC8';
constexpr char kBottomRight = '\xBC';
constexpr char kSeparatorLeft = '\xCC';
constexpr char kSeparatorRight = '\xB9';
constexpr char kDoubleHorizontal = '\xCD';
constexpr char kDoubleVertical = '\xBA';

constexpr int kAlarmPairs = 10;
constexpr int kAlarmHighHz = 660;
constexpr int kAlarmLowHz = 550;
constexpr int kAlarmTicks = 1;
constexpr int kToneTicks = 2;


// The longest sleep between two looks at the clock and the screen: the
// keyboard wakes it early, and a wait keeps to its length within a tenth.
constexpr int kWaitSliceMillis = 100;

std::string FrameLine(char left, char right) {
  return left + std::string(kFrameInnerWidth, kDoubleHorizontal) + right;
}

void Show(RunContext& ctx) { ctx.platform.terminal.Show(ctx.screen); }

// Runs the display detection into the run context and grows the grid when
// the terminal has more rows than it holds. Returns the reported rows.
int16_t DetectScreen(RunContext& ctx) {
  int16_t scratch = 0;
  int16_t rows = 0;
  DetectVideo(ctx.platform.terminal, scratch, scratch, rows, scratch,
              ctx.video_flags);
  if (rows > ctx.screen.rows()) ctx.screen.Resize(rows);
  return rows;
}

}  // namespace

TextColour MapColour(int foreground, int background, uint16_t video_flags) {
  if (video_flags & kVideoFlagColour) {
    if (foreground == kBlinkingWhite) {
      foreground = kBlinkingYellow;
    } else if (foreground == kBrightWhite) {
      foreground = kYellow;
    } else if (foreground == kLightGrey) {
      foreground = kLightCyan;
    }
    if (background == kBlack) background = kBlue;
    return {foreground, background};
  }
  // Monochrome has two intensities. A blinking request maps its colour part
  // the same way and keeps the blink.
  const int blink = foreground >= kBlink ? kBlink : 0;
  const int colour = foreground - blink;
  foreground = blink + (colour < 8 ? kLightGrey : kBrightWhite);
  if (background < kLightGrey) {
    background = kBlack;
  } else {
    background = kLightGrey;
    foreground = kBlack;
  }
  return {foreground, background};
}

int16_t FrameRows(int16_t reported_rows, uint16_t video_flags) {
  if (reported_rows < 2) return kFallbackRows;
  if (video_flags & kVideoFlagHercules) return kFallbackRows;
  return reported_rows;
}

void SetColour(RunContext& ctx, int foreground, int background) {
  ctx.screen_rows = FrameRows(DetectScreen(ctx), ctx.video_flags);
  const TextColour shown = MapColour(foreground, background, ctx.video_flags);
  ctx.screen.SetColour(shown.foreground, shown.background);
  Show(ctx);
}

void DrawFrame(RunContext& ctx, const std::array<std::string, 3>& banner) {
  SetColour(ctx, kLightGrey, kBlack);
  const int bottom = ctx.screen_rows;
  CellScreen& screen = ctx.screen;
  screen.SetWindow(1, bottom);
  screen.ClearWindow();

  screen.MoveTo(1, 1);
  screen.Write(FrameLine(kTopLeft, kTopRight));
  screen.MoveTo(bottom, 1);
  screen.Write(FrameLine(kBottomLeft, kBottomRight));
  for (int row = 2; row < bottom; ++row) {
    screen.MoveTo(row, 1);
    screen.Write(std::string_view(&kDoubleVertical, 1));
    screen.MoveTo(row, kFrameRightColumn);
    screen.Write(std::string_view(&kDoubleVertical, 1));
  }

  std::optional<int> separator_row;
  for (int k = 1; k <= static_cast<int>(banner.size()); ++k) {
    const std::string& line = banner[k - 1];
    if (line.empty()) continue;
    screen.MoveTo(k + 1, 1);
    StatusLine(ctx, line);
    separator_row = k + 2;
  }
  if (separator_row) {
    screen.MoveTo(*separator_row, 1);
    screen.Write(FrameLine(kSeparatorLeft, kSeparatorRight));
  }
  Show(ctx);
}

void StatusLine(RunContext& ctx, std::string_view text) {
  text = text.substr(0, kLongestStatusText);
  ctx.screen.MoveToColumn(kCentreColumn - static_cast<int>(text.size() / 2));
  ctx.screen.Write(text);
  Show(ctx);
}

void ClearRows(RunContext& ctx, int first, int last) {
  // Before the first colour is set there is no frame yet: the rows are
  // whatever the display reports, without the frame's adjustments.
  if (ctx.screen_rows == 0) ctx.screen_rows = DetectScreen(ctx);
  last = std::min(last, static_cast<int>(ctx.screen_rows));
  const std::string blanks(kFrameInnerWidth, ' ');
  for (int row = first; row <= last; ++row) {
    ctx.screen.MoveTo(row, 2);
    ctx.screen.Write(blanks);
  }
  Show(ctx);
}

void TimedWait(RunContext& ctx, int seconds) {
  Show(ctx);
  if (seconds < 1) return;
  // Nobody watches a batch run; its waits would only delay cron.
  if (!ctx.platform.terminal.Interactive()) return;
  Keyboard& keyboard = ctx.platform.keyboard;
  Clock& clock = ctx.platform.clock;
  // One deadline on the steady clock: slices that each run a little long
  // must not add up, and a change of the time of day must not stretch it.
  const int64_t deadline = clock.MonotonicMillis() + int64_t{seconds} * 1000;
  for (;;) {
    const int64_t left = deadline - clock.MonotonicMillis();
    if (left <= 0) return;
    keyboard.WaitForKey(static_cast<int>(std::min<int64_t>(left, kWaitSliceMillis)));
    // The sleep also ends on a resize: the screen is drawn again at once.
    Show(ctx);
    if (keyboard.ReadKey()) return;
  }
}

void Alarm(RunContext& ctx) {
  for (int i = 0; i < kAlarmPairs; ++i) {
    ctx.platform.speaker.Tone(kAlarmHighHz, kAlarmTicks);
    ctx.platform.speaker.Tone(kAlarmLowHz, kAlarmTicks);
  }
}

void Tone(RunContext& ctx, int frequency) {
  ctx.platform.speaker.Tone(frequency, kToneTicks);
}

void PutText(RunContext& ctx, int row, int column, std::string_view text) {
  if (row < 1 || row > ctx.screen.rows() || column < 1 ||
      column > CellScreen::kColumns) {
    RaiseRunTimeError(kRunTimeInvalidArgument);
  }
  ctx.screen.MoveTo(row, column);
  ctx.screen.Write(text);
  Show(ctx);
}

}  // namespace passon
