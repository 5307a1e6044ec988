#ifndef PASSON_BOARD_RECORD_FIELDS_H_
#define PASSON_BOARD_RECORD_FIELDS_H_

#include <cstdint>
#include <span>
#include <string>

namespace passon {

// Field readers for the board's fixed-layout binary records (MAKEWILD.DAT,
// CONFDESC.DAT, message headers). Offsets count from 0; integers are
// little-endian whatever the host's byte order. Callers keep fields inside
// the buffer; a field that runs past the end yields what is there.

// The length-prefixed text at offset: a length byte L, then room for
// capacity characters. The L characters after the length byte when
// 1 <= L <= capacity, empty otherwise; cut at the buffer's end.
std::string ReadTextField(std::span<const uint8_t> buffer, int offset,
                          int capacity);

// The two bytes at offset as an unsigned number 0..65535 (never negative);
// missing bytes count as 0.
int32_t ReadWordField(std::span<const uint8_t> buffer, int offset);

// The four bytes at offset as a signed 32-bit number; missing bytes count
// as 0.
int32_t ReadLongField(std::span<const uint8_t> buffer, int offset);

}  // namespace passon

#endif  // PASSON_BOARD_RECORD_FIELDS_H_
