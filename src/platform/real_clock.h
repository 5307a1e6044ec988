#ifndef PASSON_PLATFORM_REAL_CLOCK_H_
#define PASSON_PLATFORM_REAL_CLOCK_H_

#include <cstdint>

#include "platform/clock.h"

namespace passon {

// The host's clocks: local wall time for the time of day and the date, a
// steady clock for pacing.
class RealClock : public Clock {
 public:
  // Local time of day, rounded down to a whole PC clock tick (1/18.2 s).
  double SecondsSinceMidnight() override;
  LocalDateTime Now() override;
  int64_t MonotonicMillis() override;
  int64_t UnixSeconds() override;
  // From the TZ rules of the host (mktime, tm_gmtoff).
  int UtcOffsetAt(const LocalDateTime& local) override;
};

}  // namespace passon

#endif  // PASSON_PLATFORM_REAL_CLOCK_H_
