#ifndef PASSON_PLATFORM_ENVIRONMENT_H_
#define PASSON_PLATFORM_ENVIRONMENT_H_

#include <cstdint>
#include <optional>
#include <string>

namespace passon {

class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value, or nothing when it is not set.
  virtual std::optional<std::string> Get(const std::string& name) const = 0;
  // This process's id, as the host's process tools show it.
  virtual int64_t ProcessId() const = 0;
};

}  // namespace passon

#endif  // PASSON_PLATFORM_ENVIRONMENT_H_
