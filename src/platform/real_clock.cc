/*
 * Wall time comes from CLOCK_REALTIME, broken down by localtime_r where local fields are needed;
 * MonotonicMillis uses steady_clock instead, which setting the host's time does not move.
 */
#include "platform/real_clock.h"

#include <time.h>

#include <chrono>
#include <cmath>

namespace passon {
namespace {

// One clock reading fills both results, so the nanoseconds belong to the same second as the
// fields.
void LocalNow(tm* local, long* nanoseconds) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  ::localtime_r(&now.tv_sec, local);
  *nanoseconds = now.tv_nsec;
}

}  // namespace

double RealClock::SecondsSinceMidnight() {
  tm local{};
  long nanoseconds = 0;
  LocalNow(&local, &nanoseconds);
  // One second past midnight is 18.2 ticks, floored to 18, so it reads as about 0.989.
  double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                   nanoseconds / 1e9;
  // The DOS clock only moves on the timer tick; waits count its steps.
  return std::floor(seconds * kTicksPerSecond) / kTicksPerSecond;
}

LocalDateTime RealClock::Now() {
  tm local{};
  long nanoseconds = 0;
  LocalNow(&local, &nanoseconds);
  // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  return LocalDateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour,        local.tm_min,     local.tm_sec};
}

int64_t RealClock::MonotonicMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t RealClock::UnixSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

int RealClock::UtcOffsetAt(const LocalDateTime& local) {
  tm broken{};
  broken.tm_year = local.year - 1900;
  broken.tm_mon = local.month - 1;
  broken.tm_mday = local.day;
  broken.tm_hour = local.hour;
  broken.tm_min = local.minute;
  broken.tm_sec = local.second;
  // The library decides whether summer time is in force then.
  broken.tm_isdst = -1;
  if (::mktime(&broken) == static_cast<time_t>(-1)) return 0;
  // Seconds east of UTC: two hours ahead gives 7200.
  return static_cast<int>(broken.tm_gmtoff);
}

}  // namespace passon
