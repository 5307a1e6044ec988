/*
 * Checks the one line that names the holder of a run, which HolderText writes with a readable
 * local start and the same start in seconds, ParseHolder reads back, and LocalTimeText complements
 * by showing such a start in local time.
 */
#include "scan/run_holder.h"

#include <string>

#include <gtest/gtest.h>

#include "support/fakes.h"

namespace passon {
namespace {

TEST(RunHolderTest, TheLineSaysTheStartForTheSysopAndForTheProgram) {
  const RunHolder holder{1234, 1798203909};
  const std::string text = HolderText(holder, LocalDateTime{2026, 12, 25, 14, 5, 9}, 3600);
  EXPECT_EQ(text, "pid 1234 since 2026-12-25 14:05:09 +0100 1798203909\r\n");
  EXPECT_EQ(ParseHolder(text), holder);
  // An offset of -16200 seconds is four and a half hours behind UTC, written -0430; the seconds at
  // the end do not change with it.
  EXPECT_EQ(HolderText(holder, LocalDateTime{2026, 12, 25, 8, 35, 9}, -16200),
            "pid 1234 since 2026-12-25 08:35:09 -0430 1798203909\r\n");
}

TEST(RunHolderTest, OnlyALineOfThatFormNamesAHolder) {
  struct Case {
    const char* text;
    bool holder;
  };
  // The readable start is not checked, so "x" passes, but a line without its full line end is
  // refused.
  const Case cases[] = {
      {"pid 7 since 2026-12-25 13:05:09 +0000 1798203909\r\n", true},
      {"pid 7 since x 1798203909\r\n", true},
      {"pid 7 since 2026-12-25 13:05:09 +0000 1798203909", false},
      {"pid 7 since 2026-12-25 13:05:09 +0000 1798203909\n", false},
      {"pid x since 2026-12-25 13:05:09 +0000 1798203909\r\n", false},
      {"pid -7 since 2026-12-25 13:05:09 +0000 1798203909\r\n", false},
      {"pid 7 since 2026-12-25 13:05:09 +0000 -1\r\n", false},
      {"pid 7 since 2026-12-25 13:05:09 +0000 \r\n", false},
      {"pid 7 2026-12-25 13:05:09 +0000 1798203909\r\n", false},
      {"pid 7 since 1798203909999999999999\r\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseHolder(c.text).has_value(), c.holder) << c.text;
  }
}

TEST(RunHolderTest, TheHoldersStartInLocalTime) {
  test::FakeClock clock;
  clock.utc_offset = -5 * 3600;
  EXPECT_EQ(LocalTimeText(clock, 1798203909), "2026-12-25 08:05:09");
}

}  // namespace
}  // namespace passon
