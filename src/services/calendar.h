#ifndef PASSON_SERVICES_CALENDAR_H_
#define PASSON_SERVICES_CALENDAR_H_

#include <cstdint>

#include "platform/clock.h"

namespace passon {

// The Gregorian calendar, for the board's dates and the mail's.
constexpr bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days of a month 1..12 of that year.
constexpr int DaysInMonth(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to a date of the calendar (negative before it).
int64_t DaysFromCivil(int year, int month, int day);

// The calendar date and time of a count of seconds since 1970-01-01 00:00
// (negative before it).
LocalDateTime DateTimeOf(int64_t seconds);

}  // namespace passon

#endif  // PASSON_SERVICES_CALENDAR_H_
