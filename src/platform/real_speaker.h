#ifndef PASSON_PLATFORM_REAL_SPEAKER_H_
#define PASSON_PLATFORM_REAL_SPEAKER_H_

#include <cstdint>
#include <functional>

#include "platform/speaker.h"
#include "platform/terminal.h"

namespace passon {

// Tones on a host without a PC speaker: in interactive mode each tone rings
// the terminal's bell and lasts its ticks (1/18.2 s each); in batch mode a
// tone is nothing and takes no time.
class RealSpeaker : public Speaker {
 public:
  using SleepFunction = std::function<void(int64_t microseconds)>;

  // terminal must outlive the speaker; sleep defaults to the host's sleep.
  explicit RealSpeaker(Terminal& terminal, SleepFunction sleep = nullptr);

  // The frequency cannot be played on a terminal and is not used.
  void Tone(int frequency_hz, int ticks) override;

 private:
  Terminal& terminal_;
  SleepFunction sleep_;
};

}  // namespace passon

#endif  // PASSON_PLATFORM_REAL_SPEAKER_H_
