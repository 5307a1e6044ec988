/*
 * Checks how 64-bit numbers become text and how digit-only text becomes a number again. One table
 * holds each number with its plain and its six-character form; the printed and appended forms are
 * expected to be the plain one plus a blank. Two further tests cover the ends of the int64_t range
 * and the strictness of the parser.
 */
#include "services/number_text.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace passon {
namespace {

struct NumberCase {
  int64_t n;
  const char* number_text;
  const char* six_characters;
};

// The plain form keeps its first place for a minus or a blank. The other is set right in six
// places with commas: -9999 just fills them as -9,999, while -10000 needs seven, so it keeps its
// digits behind a leading %.
constexpr NumberCase kNumberCases[] = {
    {0, " 0", "     0"},
    {7, " 7", "     7"},
    {-1, "-1", "    -1"},
    {999, " 999", "   999"},
    {1000, " 1000", " 1,000"},
    {1234, " 1234", " 1,234"},
    {12345, " 12345", "12,345"},
    {99999, " 99999", "99,999"},
    {-999, "-999", "  -999"},
    {-9999, "-9999", "-9,999"},
    {-10000, "-10000", "%-10,000"},
    {100000, " 100000", "%100,000"},
    {1234567, " 1234567", "%1,234,567"},
    {32760, " 32760", "32,760"},
};

TEST(NumberTextTest, FormsOfOneNumber) {
  for (const NumberCase& c : kNumberCases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(NumberText(c.n), c.number_text);
    EXPECT_EQ(PrintedNumber(c.n), std::string(c.number_text) + " ");
    std::string line = "12";
    AppendPrintedNumber(line, c.n);
    EXPECT_EQ(line, "12" + std::string(c.number_text) + " ");
    EXPECT_EQ(SixCharacterNumber(c.n), c.six_characters);
  }
}

TEST(NumberTextTest, ExtremesKeepTheirDigits) {
  // The minimum has no positive counterpart in int64_t, so negating it before taking the digits
  // would overflow.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  EXPECT_EQ(NumberText(kMin), "-9223372036854775808");
  EXPECT_EQ(PrintedNumber(kMin), "-9223372036854775808 ");
  EXPECT_EQ(SixCharacterNumber(kMin), "%-9,223,372,036,854,775,808");
  EXPECT_EQ(NumberText(std::numeric_limits<int64_t>::max()),
            " 9223372036854775807");
}

// The numbers of PASSON's own state files: digits only, none that could
// overflow; anything else is a file not as written.
TEST(NumberTextTest, PlainDecimalTakesDigitsOnly) {
  // Eighteen digits are still taken; 1000000000000000000 is refused although int64_t could hold
  // it.
  const struct {
    const char* text;
    std::optional<int64_t> value;
  } cases[] = {
      {"0", 0},
      {"1798218848", 1798218848},
      {"999999999999999999", 999999999999999999},
      {"1000000000000000000", std::nullopt},  // 19 digits
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"12a", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PlainDecimal(c.text), c.value);
  }
}

}  // namespace
}  // namespace passon
