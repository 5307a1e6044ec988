/*
 * Plays three tones through RealSpeaker with a fake terminal and a sleep function that only
 * records, so bells and pauses are checked without sound or real waiting.
 */
#include "platform/real_speaker.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/fakes.h"

namespace passon {
namespace {

TEST(RealSpeakerTest, InteractiveTonesRingAndLastTheirTicksBatchTonesAreNothing) {
  struct Case {
    bool interactive;
    int bells;
    std::vector<int64_t> sleeps;  // microseconds
  };
  // At 54945 microseconds a tick, a second holds about 18.2 ticks, and two ticks make 109890.
  const Case cases[] = {
      {true, 3, {54945, 109890}},  // 1 tick, 2 ticks; the 0-tick tone rings only
      {false, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interactive ? "interactive" : "batch");
    test::FakeTerminal terminal;
    terminal.interactive = c.interactive;
    std::vector<int64_t> sleeps;
    RealSpeaker speaker(terminal, [&](int64_t micros) { sleeps.push_back(micros); });
    speaker.Tone(660, 1);
    speaker.Tone(550, 2);
    speaker.Tone(440, 0);
    EXPECT_EQ(terminal.bells, c.bells);
    EXPECT_EQ(sleeps, c.sleeps);
  }
}

}  // namespace
}  // namespace passon
