/*
 * Checks the calendar arithmetic against fixed dates: month lengths and leap years, then Unix
 * seconds split into date and time and put together again. The second test runs both directions on
 * each case, so the two conversions must agree, before 1970 as well.
 */
#include "services/calendar.h"

#include <array>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace passon {
namespace {

TEST(CalendarTest, LeapYearsAndTheDaysOfEachMonth) {
  struct Case {
    int year;
    int month;
    int days;
  };
  const Case cases[] = {
      {1900, 2, 28}, {1996, 2, 29}, {2000, 2, 29}, {2026, 2, 28}, {2079, 2, 28},
      {2024, 2, 29}, {2100, 2, 28}, {1994, 1, 31}, {1994, 4, 30}, {1994, 12, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month));
    EXPECT_EQ(DaysInMonth(c.year, c.month), c.days);
    // Only a February row tells whether the year is leap. 1900 and 2100 divide by 100 but not by
    // 400, so they have 28 days; 2000 divides by 400 and has 29.
    if (c.month == 2) {
      EXPECT_EQ(IsLeapYear(c.year), c.days == 29);
    }
  }
}

TEST(CalendarTest, DatesAndTimesOfUnixSecondsAndBack) {
  struct Case {
    int64_t seconds;
    LocalDateTime expected;
  };
  const Case cases[] = {
      {0, {1970, 1, 1, 0, 0, 0}},
      {763765509, {1994, 3, 15, 21, 5, 9}},
      {951782400, {2000, 2, 29, 0, 0, 0}},
      {1798203909, {2026, 12, 25, 13, 5, 9}},
      {4107542399, {2100, 2, 28, 23, 59, 59}},
      {4107542400, {2100, 3, 1, 0, 0, 0}},
      {-1, {1969, 12, 31, 23, 59, 59}},
  };
  for (const Case& c : cases) {
    const LocalDateTime t = DateTimeOf(c.seconds);
    EXPECT_EQ((std::array<int, 6>{t.year, t.month, t.day, t.hour, t.minute, t.second}),
              (std::array<int, 6>{c.expected.year, c.expected.month, c.expected.day,
                                  c.expected.hour, c.expected.minute, c.expected.second}))
        << c.seconds;
    const int64_t seconds_of_day = (c.expected.hour * 60 + c.expected.minute) * 60 +
                                   c.expected.second;
    // For -1 the day number is -1 and the time 23:59:59 is 86399 seconds, so -86400 + 86399 gives
    // -1 again: days before 1970 count down while the time of day still counts up from midnight.
    EXPECT_EQ(DaysFromCivil(c.expected.year, c.expected.month, c.expected.day) * 86400 +
                  seconds_of_day,
              c.seconds);
  }
}

}  // namespace
}  // namespace passon
