#ifndef PASSON_PLATFORM_SPEAKER_H_
#define PASSON_PLATFORM_SPEAKER_H_

namespace passon {

class Speaker {
 public:
  virtual ~Speaker() = default;
  // A tone of frequency_hz for a number of clock ticks; tones follow one
  // another, so this returns when the tone is over.
  virtual void Tone(int frequency_hz, int ticks) = 0;
};

}  // namespace passon

#endif  // PASSON_PLATFORM_SPEAKER_H_
