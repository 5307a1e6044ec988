#include "platform/real_clock.h"

#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace passon {
namespace {

// A fixed zone five hours east of UTC, so that local time and UTC differ.
class LocalZone {
 public:
  explicit LocalZone(const char* tz) {
    if (const char* old = ::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~LocalZone() {
    if (old_) ::setenv("TZ", old_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

double UtcSecondsOfDayPlus(int hours) {
  time_t now = ::time(nullptr);
  tm utc{};
  ::gmtime_r(&now, &utc);
  return std::fmod(utc.tm_hour * 3600.0 + utc.tm_min * 60 + utc.tm_sec + hours * 3600.0,
                   86400.0);
}

// Distance of two times of day, across midnight.
double DayDistance(double a, double b) {
  double d = std::fabs(a - b);
  return std::min(d, 86400.0 - d);
}

TEST(RealClockTest, TimeOfDayIsLocalAndMovesInWholeTicks) {
  LocalZone zone("XXX-5");
  RealClock clock;
  for (int i = 0; i < 5; ++i) {
    double seconds = clock.SecondsSinceMidnight();
    SCOPED_TRACE(seconds);
    EXPECT_GE(seconds, 0.0);
    EXPECT_LT(seconds, 86400.0);
    double ticks = seconds * kTicksPerSecond;
    EXPECT_NEAR(ticks, std::round(ticks), 1e-6);
    EXPECT_LT(DayDistance(seconds, UtcSecondsOfDayPlus(5)), 5.0);
  }
}

TEST(RealClockTest, NowIsTheLocalDateAndTime) {
  LocalZone zone("XXX-5");
  RealClock clock;
  LocalDateTime now = clock.Now();
  EXPECT_GE(now.year, 2020);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.day, 1);
  EXPECT_LE(now.day, 31);
  double of_day = now.hour * 3600.0 + now.minute * 60 + now.second;
  EXPECT_LT(DayDistance(of_day, UtcSecondsOfDayPlus(5)), 5.0);
}

// The seconds of the clock RealClock reads. time() will not do as a
// bound: it gives the coarse clock's seconds, which turn up to a timer
// tick after the precise clock's, so that just past a second's start it
// can still say the second before.
int64_t RealtimeSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

TEST(RealClockTest, UnixSecondsAreUtcWhateverTheZone) {
  LocalZone zone("XXX-5");
  RealClock clock;
  const int64_t before = RealtimeSeconds();
  const int64_t now = clock.UnixSeconds();
  const int64_t after = RealtimeSeconds();
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
}

// The offset follows the zone's rules at the date asked for, not today's.
TEST(RealClockTest, UtcOffsetIsTheZonesAtThatLocalTime) {
  struct Case {
    const char* tz;
    LocalDateTime local;
    int offset;
  };
  const Case cases[] = {
      {"UTC0", {1994, 3, 15, 21, 5, 9}, 0},
      {"XXX-5", {1994, 3, 15, 21, 5, 9}, 5 * 3600},
      {"EST5EDT,M3.2.0,M11.1.0", {1994, 1, 2, 12, 0, 0}, -5 * 3600},
      {"EST5EDT,M3.2.0,M11.1.0", {1994, 7, 2, 12, 0, 0}, -4 * 3600},
      {"CET-1CEST,M3.5.0,M10.5.0/3", {2026, 12, 24, 4, 6, 1}, 3600},
      {"CET-1CEST,M3.5.0,M10.5.0/3", {2026, 6, 24, 4, 6, 1}, 7200},
      {"IST-5:30", {2000, 2, 29, 23, 59, 59}, 5 * 3600 + 1800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    LocalZone zone(c.tz);
    RealClock clock;
    EXPECT_EQ(clock.UtcOffsetAt(c.local), c.offset);
  }
}

TEST(RealClockTest, MonotonicMillisNeverGoBack) {
  RealClock clock;
  int64_t last = clock.MonotonicMillis();
  for (int i = 0; i < 1000; ++i) {
    int64_t now = clock.MonotonicMillis();
    ASSERT_GE(now, last);
    last = now;
  }
}

}  // namespace
}  // namespace passon
