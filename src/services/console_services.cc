#include "services/console_services.h"

#include <algorithm>

namespace passon {

namespace {

constexpr int16_t kHostDosVersion = 500;
constexpr int16_t kColourTextMode = 3;
constexpr int16_t kMonochromeTextMode = 7;
constexpr int16_t kTextColumns = 80;
constexpr int16_t kDefaultTextRows = 25;
// The row count is a 16-bit value in the board-side design.
constexpr int kMaxTextRows = 32767;

}  // namespace

void GetDosVersion(int16_t& version) { version = kHostDosVersion; }

// The DOS program probed the video BIOS, the adapter memory and the
// Hercules status port. None of that exists on the host: the terminal's own
// answers stand in for them, and no adapter bit other than the colour bit is
// ever set.
void DetectVideo(Terminal& terminal, int16_t& mode, int16_t& columns,
                 int16_t& rows, int16_t& /*ega_memory*/, uint16_t& flags) {
  const bool colour = terminal.ColourCapable();
  flags = colour ? kVideoFlagColour : 0;
  mode = colour ? kColourTextMode : kMonochromeTextMode;
  columns = kTextColumns;
  const int reported = terminal.Rows();
  rows = reported > 0 ? static_cast<int16_t>(std::min(reported, kMaxTextRows))
                      : kDefaultTextRows;
}

}  // namespace passon
