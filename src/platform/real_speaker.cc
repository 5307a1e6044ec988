#include "platform/real_speaker.h"

#include <errno.h>
#include <time.h>

#include <cmath>
#include <utility>

#include "platform/clock.h"

namespace passon {
namespace {

void SleepMicros(int64_t microseconds) {
  timespec left{static_cast<time_t>(microseconds / 1000000),
                static_cast<long>((microseconds % 1000000) * 1000)};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace

RealSpeaker::RealSpeaker(Terminal& terminal, SleepFunction sleep)
    : terminal_(terminal), sleep_(sleep ? std::move(sleep) : SleepMicros) {}

void RealSpeaker::Tone(int /*frequency_hz*/, int ticks) {
  if (!terminal_.Interactive()) return;
  terminal_.Bell();
  if (ticks <= 0) return;
  // Tones follow one another: the next starts when this one would end.
  sleep_(static_cast<int64_t>(std::llround(ticks * 1e6 / kTicksPerSecond)));
}

}  // namespace passon
