#include "platform/real_environment.h"

#include <stdlib.h>

namespace passon {

std::optional<std::string> RealEnvironment::Get(const std::string& name) const {
  const char* value = ::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace passon
