/*
 * Byte-wise text helpers whose case folding touches only a..z, so no locale can change a result.
 * The comparisons fold one byte at a time through the constexpr UpperAscii and make no copy of the
 * text. TrimBlanks returns a view into its argument.
 */
#include "services/dos_text.h"

#include <array>
#include <cstdint>
#include <cstdlib>

namespace passon {

std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperAscii(c);
  return upper;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

bool StartsWithAnyCase(std::string_view text, std::string_view key) {
  if (text.size() < key.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    // Only text is folded, so a small letter in key would never match.
    if (UpperAscii(text[i]) != key[i]) return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  // Text that is empty or all blanks ends here; substr would throw on npos.
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

void AppendTwoDigits(std::string& text, int value) {
  // The remainder is taken before the sign is dropped, so abs sees at most 99 in size and cannot
  // overflow: 1994 gives 94, -7 gives 07.
  const int last_two = std::abs(value % 100);
  text.push_back(static_cast<char>('0' + last_two / 10));
  text.push_back(static_cast<char>('0' + last_two % 10));
}

std::string TwoDigitFields(std::initializer_list<int> fields, char separator) {
  std::string text;
  text.reserve(fields.size() * 3);
  for (int field : fields) {
    if (!text.empty()) text.push_back(separator);
    AppendTwoDigits(text, field);
  }
  return text;
}

size_t FindFirstOf(std::string_view text, size_t from, std::string_view set) {
  std::array<bool, 256> wanted{};
  for (char c : set) wanted[static_cast<uint8_t>(c)] = true;
  for (size_t i = from; i < text.size(); ++i) {
    // The cast keeps bytes above 0x7F from becoming negative indexes where char is signed.
    if (wanted[static_cast<uint8_t>(text[i])]) return i;
  }
  return std::string_view::npos;
}

}  // namespace passon
