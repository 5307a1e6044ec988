/*
 * Converts between calendar dates and day or second counts by arithmetic alone. Both directions
 * start the year on 1 March, so the leap day falls at its end, and work in 400-year eras of 146097
 * days.
 */
#include "services/calendar.h"

namespace passon {
namespace {

constexpr int64_t kSecondsPerDay = 86400;

}  // namespace

int64_t DaysFromCivil(int year, int month, int day) {
  const int y = month <= 2 ? year - 1 : year;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int year_of_era = y - era * 400;
  // For 29 February 2024, y is 2023 and this gives 337 + 28 = 365, the last day of the shifted
  // year.
  const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return int64_t{era} * 146097 + day_of_era - 719468;
}

LocalDateTime DateTimeOf(int64_t seconds) {
  int64_t days = seconds / kSecondsPerDay;
  int64_t rest = seconds % kSecondsPerDay;
  // Division truncates toward zero: -1 second becomes day -1 with rest 86399, which is 23:59:59 on
  // 1969-12-31.
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  // Days to the civil date (the proleptic Gregorian calendar, in eras of
  // 400 years starting on 1 March).
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  // Month index 0 is March and 10 is January, which belongs to the next calendar year.
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return LocalDateTime{static_cast<int>(year),        static_cast<int>(month),
                       static_cast<int>(day),         static_cast<int>(rest / 3600),
                       static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60)};
}

}  // namespace passon
