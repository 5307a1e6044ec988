/*
 * Checks the readers that take text, 16-bit and 32-bit fields out of a raw byte buffer at a given
 * offset. Each test walks a table of buffers with the value expected of each, and a shared helper
 * builds those buffers from plain integers. The tables also pin the edges: a buffer that ends
 * inside a field yields what its remaining bytes give, and an offset past the end yields an empty
 * text or a zero word.
 */
#include "board/record_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace passon {
namespace {

// Each value is cut to its low 8 bits, so character literals can stand beside numbers up to 255.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

TEST(RecordFieldsTest, TextFieldFollowsLengthByteAndCapacity) {
  struct Case {
    const char* label;
    std::vector<uint8_t> buffer;
    int offset;
    // The most characters the text may have, not counting the length byte: with 5 in both, "4.10x"
    // is read and the 'y' after it is left alone.
    int capacity;
    std::string expected;
  };
  const Case cases[] = {
      {"full capacity", Bytes({5, '4', '.', '1', '0', 'x', 'y'}), 0, 5,
       "4.10x"},
      {"shorter than capacity", Bytes({3, 'A', 'B', 'C', 'D', 'E'}), 0, 5,
       "ABC"},
      {"at an offset", Bytes({'z', 'z', 2, 'O', 'K', '!'}), 2, 5, "OK"},
      {"length byte 0", Bytes({0, 'A', 'B'}), 0, 5, ""},
      {"length above capacity is empty, not cut",
       Bytes({6, 'A', 'B', 'C', 'D', 'E', 'F'}), 0, 5, ""},
      {"length 255", Bytes({255, 'A'}), 0, 25, ""},
      {"buffer ends inside the text", Bytes({4, 'A', 'B'}), 0, 5, "AB"},
      {"length byte is the last byte", Bytes({'q', 3}), 1, 5, ""},
      {"offset past the end", Bytes({1, 'A'}), 2, 5, ""},
      {"bytes kept as they stand",
       Bytes({3, 0x00, 0xE1, 0x1A}), 0, 5, std::string("\x00\xE1\x1A", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ReadTextField(c.buffer, c.offset, c.capacity), c.expected);
  }
}

TEST(RecordFieldsTest, WordFieldIsUnsignedLittleEndian) {
  struct Case {
    const char* label;
    std::vector<uint8_t> buffer;
    int offset;
    // Wider than the field, since an int16_t could not hold 65535.
    int32_t expected;
  };
  const Case cases[] = {
      {"low byte first", Bytes({0x34, 0x12}), 0, 0x1234},
      {"FF FF is 65535, never -1", Bytes({0xFF, 0xFF}), 0, 65535},
      {"32761", Bytes({0xF9, 0x7F}), 0, 32761},
      {"blanks", Bytes({0x20, 0x20}), 0, 8224},
      {"at an odd offset", Bytes({9, 0x01, 0x80, 9}), 1, 0x8001},
      {"second byte missing", Bytes({0x00, 0x7F}), 1, 0x7F},
      {"past the end", Bytes({1, 2}), 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ReadWordField(c.buffer, c.offset), c.expected);
  }
}

TEST(RecordFieldsTest, LongFieldIsSignedLittleEndian) {
  struct Case {
    const char* label;
    std::vector<uint8_t> buffer;
    int offset;
    int32_t expected;
  };
  // The cut case has two bytes left at offset 1, 0x10 and 0x01: 0x10 + 0x01 * 256 = 0x0110.
  const Case cases[] = {
      {"low byte first", Bytes({0x78, 0x56, 0x34, 0x12}), 0, 0x12345678},
      {"all bits set is -1", Bytes({0xFF, 0xFF, 0xFF, 0xFF}), 0, -1},
      {"sign bit only", Bytes({0, 0, 0, 0x80}), 0, INT32_MIN},
      {"at an offset", Bytes({0xAA, 0x01, 0x00, 0x00, 0x00}), 1, 1},
      {"cut: missing high bytes are 0", Bytes({0x00, 0x10, 0x01}), 1, 0x0110},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ReadLongField(c.buffer, c.offset), c.expected);
  }
}

}  // namespace
}  // namespace passon
