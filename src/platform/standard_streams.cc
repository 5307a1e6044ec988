/*
 * Supplies streams that discard each line, through one shared object built on the first call.
 */
#include "platform/standard_streams.h"

namespace passon {
namespace {

class Dropped : public StandardStreams {
 public:
  void Out(std::string_view) override {}
  void Error(std::string_view) override {}
};

}  // namespace

StandardStreams& DroppedStreams() {
  static Dropped dropped;
  return dropped;
}

}  // namespace passon
