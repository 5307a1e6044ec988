/*
 * Checks that PositiveWholeNumber takes digits only, with a value from 1 to kMostSettingValue, and
 * gives nullopt for any other text in the table.
 */
#include "services/host_settings.h"

#include <memory>

#include <gtest/gtest.h>

namespace passon {
namespace {

// Leading zeros are allowed, so 007 is 7, but 000 is still zero and refused. The longest number
// would not fit in int64_t and must be refused, not wrapped.
TEST(HostSettingsTest, PositiveWholeNumbers) {
  struct Case {
    const char* text;
    std::optional<int64_t> value;
  } cases[] = {
      {"1", 1},
      {"3600", 3600},
      {"007", 7},
      {"1099511627776", kMostSettingValue},
      {"1099511627777", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"0", std::nullopt},
      {"000", std::nullopt},
      {"", std::nullopt},
      {"-5", std::nullopt},
      {"+5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {"ten", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PositiveWholeNumber(c.text), c.value) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace passon
