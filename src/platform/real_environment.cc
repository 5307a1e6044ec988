/*
 * Reads the process's variables and id afresh on each call, keeping no state.
 */
#include "platform/real_environment.h"

#include <stdlib.h>
#include <unistd.h>

namespace passon {

std::optional<std::string> RealEnvironment::Get(const std::string& name) const {
  const char* value = ::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  // Copied, because a later setenv may invalidate the pointer.
  return std::string(value);
}

int64_t RealEnvironment::ProcessId() const { return static_cast<int64_t>(::getpid()); }

}  // namespace passon
