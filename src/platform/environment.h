#ifndef PASSON_PLATFORM_ENVIRONMENT_H_
#define PASSON_PLATFORM_ENVIRONMENT_H_

#include <optional>
#include <string>

namespace passon {

class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value, or nothing when it is not set.
  virtual std::optional<std::string> Get(const std::string& name) const = 0;
};

}  // namespace passon

#endif  // PASSON_PLATFORM_ENVIRONMENT_H_
