#include "services/calendar.h"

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
    if (c.month == 2) {
      EXPECT_EQ(IsLeapYear(c.year), c.days == 29);
    }
  }
}

}  // namespace
}  // namespace passon
