#ifndef PASSON_PLATFORM_PLATFORM_H_
#define PASSON_PLATFORM_PLATFORM_H_

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/keyboard.h"
#include "platform/process_runner.h"
#include "platform/speaker.h"
#include "platform/standard_streams.h"
#include "platform/terminal.h"

namespace passon {

// Everything the program needs from the host. main() builds the real one;
// tests build one from fakes.
struct Platform {
  Terminal& terminal;
  Keyboard& keyboard;
  Clock& clock;
  Speaker& speaker;
  FileSystem& file_system;
  Environment& environment;
  ProcessRunner& processes;
  // Standard error, for the short report of a failed run in batch mode. A
  // platform built without one (a test of a single phase) drops the lines.
  StandardStreams& streams = DroppedStreams();
};

}  // namespace passon

#endif  // PASSON_PLATFORM_PLATFORM_H_
