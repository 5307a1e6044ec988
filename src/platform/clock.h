#ifndef PASSON_PLATFORM_CLOCK_H_
#define PASSON_PLATFORM_CLOCK_H_

#include <cstdint>

namespace passon {

struct LocalDateTime {
  int year = 1980;
  int month = 1;   // 1..12
  int day = 1;     // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Clock ticks of the PC timer: 18.2 a second.
inline constexpr double kTicksPerSecond = 18.2;

class Clock {
 public:
  virtual ~Clock() = default;
  // Local time of day in seconds since midnight, at clock-tick resolution.
  virtual double SecondsSinceMidnight() = 0;
  // The local date and time now.
  virtual LocalDateTime Now() = 0;
  // A monotonic count of milliseconds, for pacing.
  virtual int64_t MonotonicMillis() = 0;
  // Seconds since 1970-01-01 00:00 UTC now, for times kept in files.
  virtual int64_t UnixSeconds() = 0;
  // How far the host's local time is ahead of UTC at that local date and
  // time, in seconds (negative west of Greenwich). A time that a change of
  // the clocks skipped or repeated gets the offset the C library gives it.
  virtual int UtcOffsetAt(const LocalDateTime& local) = 0;
};

}  // namespace passon

#endif  // PASSON_PLATFORM_CLOCK_H_
