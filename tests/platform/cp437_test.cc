/*
 * Checks the code page 437 conversions from three sides: sample bytes against their expected
 * glyphs, a sweep over the 256 byte values, and whole strings. The sweep decodes the UTF-8 form
 * with a decoder of its own and compares the result with the code point, so the two lookups have
 * to agree.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ios>
#include <set>
#include <string>
#include <utility>

namespace passon {
namespace {

// Decodes one UTF-8 character of up to three bytes; 0xFFFFFFFF when broken.
char32_t DecodeUtf8(std::string_view s) {
  auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  if (s.size() == 1 && b(0) < 0x80) return b(0);
  if (s.size() == 2 && (b(0) & 0xE0) == 0xC0 && (b(1) & 0xC0) == 0x80) {
    return ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
  }
  if (s.size() == 3 && (b(0) & 0xF0) == 0xE0 && (b(1) & 0xC0) == 0x80 &&
      (b(2) & 0xC0) == 0x80) {
    // For ☺, bytes E2 98 BA, the parts 2 << 12, 18 << 6 and 3A (hexadecimal) join to 263A.
    return ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
  }
  return 0xFFFFFFFF;
}

TEST(Cp437Test, BytesShowTheirPcGlyphs) {
  struct Case {
    uint8_t byte;
    const char* utf8;
  };
  const Case cases[] = {
      {0x00, " "},  {0x01, "☺"}, {0x07, "•"}, {0x0D, "♪"}, {0x1B, "←"},
      {0x20, " "},  {0x41, "A"}, {0x7E, "~"}, {0x7F, "⌂"}, {0x80, "Ç"},
      {0x9E, "₧"},  {0xB0, "░"}, {0xBA, "║"}, {0xC9, "╔"}, {0xCD, "═"},
      {0xE1, "ß"},  {0xFA, "·"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) {
    char name[8];
    std::snprintf(name, sizeof(name), "0x%02X", c.byte);
    SCOPED_TRACE(name);
    EXPECT_EQ(Cp437GlyphUtf8(c.byte), c.utf8);
    // The count form of the constructor gives a one-byte string even for 0x00.
    EXPECT_EQ(Cp437ToUtf8(std::string(1, static_cast<char>(c.byte))), c.utf8);
  }
}

TEST(Cp437Test, NoByteBecomesAControlCodeAndEachGlyphIsItsOwn) {
  std::set<char32_t> seen;
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    char32_t cp = Cp437ToUnicode(static_cast<uint8_t>(byte));
    EXPECT_FALSE(cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) << std::hex << static_cast<uint32_t>(cp);
    EXPECT_EQ(static_cast<uint32_t>(DecodeUtf8(Cp437GlyphUtf8(static_cast<uint8_t>(byte)))),
              static_cast<uint32_t>(cp));
    // 0x00 shows as the blank of 0x20; every other byte has a glyph of its own.
    if (byte != 0x00) {
      // insert reports false when an earlier byte already gave this code point.
      EXPECT_TRUE(seen.insert(cp).second) << std::hex << static_cast<uint32_t>(cp);
    }
  }
  EXPECT_EQ(static_cast<uint32_t>(Cp437ToUnicode(0x00)), uint32_t{' '});
}

TEST(Cp437Test, TextConvertsByteForCharacter) {
  EXPECT_EQ(Cp437ToUtf8("\xC9\xCD\xBB Gr\xE1\x9E\x01\x1B"), "╔═╗ Grß₧☺←");
  // The explicit length keeps the NUL and the "b" after it, where a plain C string would end.
  EXPECT_EQ(Cp437ToUtf8(std::string_view("a\0b", 3)), "a b");
  EXPECT_EQ(Cp437ToUtf8(""), "");
}

}  // namespace
}  // namespace passon
