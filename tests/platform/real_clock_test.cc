#include "platform/real_clock.h"

#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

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
