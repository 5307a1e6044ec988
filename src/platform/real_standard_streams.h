#ifndef PASSON_PLATFORM_REAL_STANDARD_STREAMS_H_
#define PASSON_PLATFORM_REAL_STANDARD_STREAMS_H_

#include <string_view>

#include "platform/standard_streams.h"

namespace passon {

// Descriptors 1 and 2. A write to a pipe whose reader has gone fails
// quietly instead of ending the process with SIGPIPE: the program may be
// half way through handing mail over.
class RealStandardStreams : public StandardStreams {
 public:
  void Out(std::string_view line) override;
  void Error(std::string_view line) override;
};

}  // namespace passon

#endif  // PASSON_PLATFORM_REAL_STANDARD_STREAMS_H_
