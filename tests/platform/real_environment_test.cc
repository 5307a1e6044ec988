/*
 * Checks that RealEnvironment::Get tells a variable set to the empty string from one that is not
 * set.
 */
#include "platform/real_environment.h"

#include <stdlib.h>

#include <memory>

#include <gtest/gtest.h>

namespace passon {
namespace {

TEST(RealEnvironmentTest, SetEmptyAndUnsetVariables) {
  ::setenv("PASSON_TEST_WCHOME", "C:\\WC\\", 1);
  ::setenv("PASSON_TEST_EMPTY", "", 1);
  ::unsetenv("PASSON_TEST_UNSET");
  // Built after the variables are changed, so the test does not cover later changes.
  RealEnvironment environment;
  EXPECT_EQ(environment.Get("PASSON_TEST_WCHOME"), "C:\\WC\\");
  EXPECT_EQ(environment.Get("PASSON_TEST_EMPTY"), "");
  EXPECT_EQ(environment.Get("PASSON_TEST_UNSET"), std::nullopt);
  ::unsetenv("PASSON_TEST_WCHOME");
  ::unsetenv("PASSON_TEST_EMPTY");
}

}  // namespace
}  // namespace passon
