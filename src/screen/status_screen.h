#ifndef PASSON_SCREEN_STATUS_SCREEN_H_
#define PASSON_SCREEN_STATUS_SCREEN_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/run_context.h"

namespace passon {

// The framed progress display. Every operation draws into ctx.screen and
// then brings the terminal up to date with it. Rows and columns count from 1.

// Colour numbers that the program requests.
inline constexpr int kBlack = 0;
inline constexpr int kLightGrey = 7;
inline constexpr int kLightCyan = 11;
inline constexpr int kBrightWhite = 15;

struct TextColour {
  int foreground;
  int background;
  bool operator==(const TextColour&) const = default;
};

// The colour a display shows for a requested pair: light cyan on blue with
// yellow highlights where video_flags has the colour bit, light grey or bright
// white on black (black on light grey for light backgrounds) otherwise. A
// blinking foreground (16 + colour) keeps its blink on a monochrome display.
TextColour MapColour(int foreground, int background, uint16_t video_flags);

// The rows the frame uses for a detected row count: 24 when no count was
// reported (below 2) and on a Hercules card, else the count.
int16_t FrameRows(int16_t reported_rows, uint16_t video_flags);

// Detects the display into ctx.video_flags and ctx.screen_rows (FrameRows),
// grows the screen grid to the detected rows, and makes the mapped pair the
// colour of all following output.
void SetColour(RunContext& ctx, int foreground, int background);

// Clears rows 1..ScreenRows in light grey on black (as mapped), draws the
// double frame, each non-empty banner line centred on rows 2..4, and the
// separator below the last non-empty one. Text output stays limited to the
// frame's rows; the cursor is left after the last text written.
void DrawFrame(RunContext& ctx, const std::array<std::string, 3>& banner);

// Writes the text (its first 76 characters) centred on the cursor's row,
// from column 40 - length / 2, without a line end; the rest of the row stays.
// An empty text writes nothing and leaves the cursor at column 40.
void StatusLine(RunContext& ctx, std::string_view text);

// Writes blanks over columns 2..78 of rows first..last, last limited to
// ScreenRows (detected afresh if no colour was set yet), so the frame stays.
void ClearRows(RunContext& ctx, int first, int last);

// Waits that many seconds on the monotonic clock, sleeping on the keyboard
// at most a tenth of a second at a time and showing the screen after each
// sleep (a resize is redrawn at once); a key ends it early and is consumed.
// Returns at once for 0 seconds (without reading a key) and in batch mode.
void TimedWait(RunContext& ctx, int seconds);

// Ten pairs of tones, 660 Hz then 550 Hz, one clock tick each.
void Alarm(RunContext& ctx);

// One tone of the frequency for two clock ticks.
void Tone(RunContext& ctx, int frequency);

// Writes the text at row, column, without a line end. A position outside the
// screen is run-time error 5 (invalid argument).
void PutText(RunContext& ctx, int row, int column, std::string_view text);

}  // namespace passon

#endif  // PASSON_SCREEN_STATUS_SCREEN_H_
