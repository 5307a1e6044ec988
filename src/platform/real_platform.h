#ifndef PASSON_PLATFORM_REAL_PLATFORM_H_
#define PASSON_PLATFORM_REAL_PLATFORM_H_

#include "platform/platform.h"
#include "platform/posix_file_system.h"
#include "platform/posix_process_runner.h"
#include "platform/real_clock.h"
#include "platform/real_environment.h"
#include "platform/real_keyboard.h"
#include "platform/real_speaker.h"
#include "platform/real_standard_streams.h"
#include "platform/real_terminal.h"

namespace passon {

// The host itself: standard output as the terminal, standard input as the
// keyboard, the local clock, the process environment, the host's files and
// posix_spawn. Destruction restores the terminal even when Leave was never
// called.
// How main wants the host used for this run.
struct RealPlatformOptions {
  // False for a plain report: the terminal is never taken over.
  bool display = true;
  // Whether, in batch mode, the importer's output is copied to standard
  // error as it comes (a quiet run keeps it to itself).
  bool echo_importer_output = true;
};

class RealPlatform {
 public:
  explicit RealPlatform(RealPlatformOptions options = {});
  RealPlatform(const RealPlatform&) = delete;
  RealPlatform& operator=(const RealPlatform&) = delete;

  // Valid for the life of this object.
  Platform& platform() { return platform_; }

 private:
  // The terminal comes first: it records the terminal's modes before the
  // keyboard changes them, and is ended last.
  RealTerminal terminal_;
  RealKeyboard keyboard_;
  RealClock clock_;
  RealSpeaker speaker_;
  PosixFileSystem files_;
  RealEnvironment environment_;
  PosixProcessRunner processes_;
  RealStandardStreams streams_;
  Platform platform_;
};

}  // namespace passon

#endif  // PASSON_PLATFORM_REAL_PLATFORM_H_
