#ifndef PASSON_SCAN_SAFE_TEXT_H_
#define PASSON_SCAN_SAFE_TEXT_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace passon {

// Names, subjects and conference names are typed by any user of the board.
// Returns the text with each NUL, LF, CR, 0x1A and 0xFF replaced by a blank,
// so that it stays on its one line of the run log or the export file and
// cannot end the file early; every other byte is kept.
std::string SafeLineText(std::string_view text);

// The same texts on their way into the run log, which the sysop reads with
// cat and less: every control byte (0x00 to 0x1F and 0x7F) and 0xFF becomes
// a blank, so no header can send an escape sequence to the terminal. Every
// other byte is kept.
std::string LogLineText(std::string_view text);

// Replaces each 0x1A and 0xFF byte of a piece of message text by a blank, in
// place: a line of 0xFF ends a copy in the export file and 0x1A ends the
// file, so the text of one message must not hold either.
void MakeMessageTextSafe(std::span<uint8_t> text);

}  // namespace passon

#endif  // PASSON_SCAN_SAFE_TEXT_H_
