#ifndef PASSON_PLATFORM_STANDARD_STREAMS_H_
#define PASSON_PLATFORM_STANDARD_STREAMS_H_

#include <string_view>

namespace passon {

// The process's own standard output and error, for a program that reports
// in plain lines (the importer stand-in, whose lines reach the run log).
class StandardStreams {
 public:
  virtual ~StandardStreams() = default;
  // Each writes the line and LF at once, unbuffered, so lines of the two
  // streams keep their order in one pipe. A stream that cannot be written
  // (closed, or a pipe nobody reads any more) is no error of the caller.
  virtual void Out(std::string_view line) = 0;
  virtual void Error(std::string_view line) = 0;
};

// Streams whose lines go nowhere: holds nothing, so one serves every caller.
StandardStreams& DroppedStreams();

}  // namespace passon

#endif  // PASSON_PLATFORM_STANDARD_STREAMS_H_
