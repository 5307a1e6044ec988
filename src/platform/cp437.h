#ifndef PASSON_PLATFORM_CP437_H_
#define PASSON_PLATFORM_CP437_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace passon {

// The character the PC text screen shows for a code page 437 byte, as a
// Unicode code point. Control bytes 0x01-0x1F and 0x7F give their glyphs
// (☺ ... ▼, ⌂) and 0x00 gives a blank, so no result is ever a control code.
char32_t Cp437ToUnicode(uint8_t byte);

// The same character encoded as UTF-8 (one to three bytes), for renderers
// that write text; the view points into a static table.
std::string_view Cp437GlyphUtf8(uint8_t byte);

// A whole text of code page 437 bytes as UTF-8, byte for character.
std::string Cp437ToUtf8(std::string_view bytes);

}  // namespace passon

#endif  // PASSON_PLATFORM_CP437_H_
