#include "scan/safe_text.h"

namespace passon {

std::string SafeLineText(std::string_view text) {
  std::string safe(text);
  for (char& c : safe) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte == 0x00 || byte == 0x0A || byte == 0x0D || byte == 0x1A ||
        byte == 0xFF) {
      c = ' ';
    }
  }
  return safe;
}

std::string LogLineText(std::string_view text) {
  std::string safe(text);
  for (char& c : safe) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F || byte == 0xFF) c = ' ';
  }
  return safe;
}

void MakeMessageTextSafe(std::span<uint8_t> text) {
  // Every byte is stored back, so the compiler can do many at once: the
  // text of every forwarded message passes here.
  for (uint8_t& byte : text) {
    byte = (byte == 0x1A || byte == 0xFF) ? static_cast<uint8_t>(' ') : byte;
  }
}

}  // namespace passon
