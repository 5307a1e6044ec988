/*
 * Turns whole numbers into the program's text forms and reads plain digits back. The writing
 * functions take the digits from Magnitude and add the sign themselves, so the full int64_t range
 * can be written.
 */
#include "services/number_text.h"

#include <charconv>
#include <cstddef>

namespace passon {

namespace {

constexpr size_t kSixCharacterWidth = 6;
constexpr char kOverflowMark = '%';

// The magnitude as unsigned, so that the most negative value has digits too.
uint64_t Magnitude(int64_t n) {
  // Negating after the cast wraps modulo 2^64: the lowest value becomes 2^63, which int64_t could
  // not hold.
  return n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
}

}  // namespace

std::string NumberText(int64_t n) {
  std::string text(1, n < 0 ? '-' : ' ');
  text += std::to_string(Magnitude(n));
  return text;
}

std::string PrintedNumber(int64_t n) {
  std::string text;
  AppendPrintedNumber(text, n);
  return text;
}

void AppendPrintedNumber(std::string& text, int64_t n) {
  // Room to spare: a magnitude has at most 19 digits, so to_chars cannot run out of space.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, Magnitude(n)).ptr;
  text += n < 0 ? '-' : ' ';
  text.append(digits, end);
  text += ' ';
}

std::string SixCharacterNumber(int64_t n) {
  std::string digits = std::to_string(Magnitude(n));
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where a multiple of three digits remains: for 1234 at i = 1, three remain,
    // giving "1,234".
    if (i > 0 && (digits.size() - i) % 3 == 0) text.push_back(',');
    text.push_back(digits[i]);
  }
  if (n < 0) text.insert(text.begin(), '-');
  // The sign and commas count towards the width: -1234 fills it as "-1,234", while -12345 becomes
  // "%-12,345".
  if (text.size() > kSixCharacterWidth) return kOverflowMark + text;
  return std::string(kSixCharacterWidth - text.size(), ' ') + text;
}

std::optional<int64_t> PlainDecimal(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + (ch - '0');
  }
  return value;
}

}  // namespace passon
