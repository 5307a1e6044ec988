#ifndef PASSON_SERVICES_CONSOLE_SERVICES_H_
#define PASSON_SERVICES_CONSOLE_SERVICES_H_

#include <cstdint>

#include "platform/terminal.h"

namespace passon {

// VideoFlags bits that the screen code reads.
inline constexpr uint16_t kVideoFlagHercules = 0x40;
inline constexpr uint16_t kVideoFlagColour = 0x80;

// The DOS version as major * 100 + minor. The host has no DOS; it answers as
// a DOS 5.0, so the board's files are opened in the shared mode.
void GetDosVersion(int16_t& version);

// The display as the screen code needs it: rows is the terminal's row count
// (25 when the terminal cannot tell), columns 80, mode 3 on a colour screen
// and 7 on a monochrome one, flags 0x80 for a colour-capable terminal and
// never 0x40. ega_memory is left untouched: no EGA ever answers.
void DetectVideo(Terminal& terminal, int16_t& mode, int16_t& columns,
                 int16_t& rows, int16_t& ega_memory, uint16_t& flags);

}  // namespace passon

#endif  // PASSON_SERVICES_CONSOLE_SERVICES_H_
