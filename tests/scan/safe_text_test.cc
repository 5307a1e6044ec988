/*
 * Checks three functions that put blanks in place of certain bytes, one blank for each byte, so
 * that lengths do not change. SafeLineText replaces five bytes, LogLineText the control bytes with
 * DEL and 0xFF, and MakeMessageTextSafe just 0x1A and 0xFF, working on the buffer it is given.
 * Sample texts show typical input, and loops over the 256 byte values fix the exact set for each
 * function.
 */
#include "scan/safe_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace passon {
namespace {

// Builds texts that hold a NUL, at which a string made from a plain literal would end.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

TEST(SafeLineTextTest, LineBreakingBytesBecomeBlanks) {
  struct Case {
    std::string text;
    std::string safe;
  };
  const Case cases[] = {
      {"JOHN DOE", "JOHN DOE"},
      {"", ""},
      {"A\r\nB", "A  B"},
      {Bytes({'A', 0x00, 'B', 0x1A, 'C', 0xFF}), "A B C "},
      {Bytes({0x0A, 0x0D, 0x0A}), "   "},
      // Every other byte, tabs and the code page's letters included, stays.
      {Bytes({0x09, 0x1B, 0x7F, 0xE1, 0xFE, 0x01}), Bytes({0x09, 0x1B, 0x7F, 0xE1, 0xFE, 0x01})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SafeLineText(c.text), c.safe);
  }
}

TEST(SafeLineTextTest, OnlyTheFiveBytesChange) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const bool replaced = b == 0x00 || b == 0x0A || b == 0x0D || b == 0x1A || b == 0xFF;
    EXPECT_EQ(SafeLineText(Bytes({b})), replaced ? " " : Bytes({b}));
  }
}

TEST(LogLineTextTest, ControlBytesBecomeBlanks) {
  struct Case {
    const char* name;
    std::string text;
    std::string safe;
  };
  const Case cases[] = {
      {"plain", "JOHN DOE", "JOHN DOE"},
      {"empty", "", ""},
      {"line breaks", "A\r\nB", "A  B"},
      {"title-setting sequence", "\x1B]0;owned\x07Hi", " ]0;owned Hi"},
      {"clear screen", "\x1B[2J\x1B[H", " [2J [H"},
      {"tab, DEL, NUL, end of file, 0xFF", Bytes({0x09, 'A', 0x7F, 0x00, 0x1A, 0xFF}),
       " A    "},
      // The code page's letters and graphics stay, beta and 0xFE included.
      {"code page 437", Bytes({0x80, 0x9B, 0xE1, 0xFE, 0x20, 0x7E}),
       Bytes({0x80, 0x9B, 0xE1, 0xFE, 0x20, 0x7E})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LogLineText(c.text), c.safe);
  }
}

TEST(LogLineTextTest, OnlyControlBytesDelAnd0xFFChange) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    // Wider than the set for SafeLineText: tab and escape, which that function keeps, are replaced
    // here.
    const bool replaced = b < 0x20 || b == 0x7F || b == 0xFF;
    EXPECT_EQ(LogLineText(Bytes({b})), replaced ? " " : Bytes({b}));
  }
}

TEST(MakeMessageTextSafeTest, OnlyEndMarksBecomeBlanks) {
  std::vector<uint8_t> text;
  for (int b = 0; b < 256; ++b) text.push_back(static_cast<uint8_t>(b));
  MakeMessageTextSafe(text);
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    // Each byte was stored at the index of its own value, so b is also what stood there before the
    // call.
    EXPECT_EQ(text[b], (b == 0x1A || b == 0xFF) ? ' ' : b);
  }
}

}  // namespace
}  // namespace passon
