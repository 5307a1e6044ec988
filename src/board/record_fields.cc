#include "board/record_fields.h"

#include <cstddef>

namespace passon {

namespace {

// The byte at offset, or 0 when it lies outside the buffer.
uint32_t ByteAt(std::span<const uint8_t> buffer, int64_t offset) {
  if (offset < 0 || offset >= static_cast<int64_t>(buffer.size())) return 0;
  return buffer[static_cast<size_t>(offset)];
}

}  // namespace

std::string ReadTextField(std::span<const uint8_t> buffer, int offset,
                          int capacity) {
  if (offset < 0 || static_cast<size_t>(offset) >= buffer.size()) return {};
  const int length = buffer[static_cast<size_t>(offset)];
  // A length byte of 0 or above the field's room means no text at all, not
  // a cut one: the board leaves such bytes in unused records.
  if (length < 1 || length > capacity) return {};
  const size_t start = static_cast<size_t>(offset) + 1;
  const size_t available = buffer.size() - start;
  const size_t count =
      static_cast<size_t>(length) < available ? static_cast<size_t>(length)
                                              : available;
  return std::string(reinterpret_cast<const char*>(buffer.data() + start),
                     count);
}

int32_t ReadWordField(std::span<const uint8_t> buffer, int offset) {
  const int64_t at = offset;
  return static_cast<int32_t>(ByteAt(buffer, at) | ByteAt(buffer, at + 1) << 8);
}

int32_t ReadLongField(std::span<const uint8_t> buffer, int offset) {
  const int64_t at = offset;
  const uint32_t value = ByteAt(buffer, at) | ByteAt(buffer, at + 1) << 8 |
                         ByteAt(buffer, at + 2) << 16 |
                         ByteAt(buffer, at + 3) << 24;
  return static_cast<int32_t>(value);
}

}  // namespace passon
