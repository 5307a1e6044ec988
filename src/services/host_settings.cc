/*
 * Builds the value digit by digit and gives up at the first character or size that is not allowed.
 */
#include "services/host_settings.h"

namespace passon {

std::optional<int64_t> PositiveWholeNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + (ch - '0');
    // Tested after each digit, so value is at most 2^40 before the next multiplication by ten and
    // cannot overflow.
    if (value > kMostSettingValue) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return value;
}

}  // namespace passon
