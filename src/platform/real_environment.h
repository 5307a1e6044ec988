#ifndef PASSON_PLATFORM_REAL_ENVIRONMENT_H_
#define PASSON_PLATFORM_REAL_ENVIRONMENT_H_

#include <cstdint>
#include <optional>
#include <string>

#include "platform/environment.h"

namespace passon {

// The process's own environment.
class RealEnvironment : public Environment {
 public:
  // An empty value is a value; only an unset variable gives nothing.
  std::optional<std::string> Get(const std::string& name) const override;
  int64_t ProcessId() const override;
};

}  // namespace passon

#endif  // PASSON_PLATFORM_REAL_ENVIRONMENT_H_
