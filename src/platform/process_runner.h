#ifndef PASSON_PLATFORM_PROCESS_RUNNER_H_
#define PASSON_PLATFORM_PROCESS_RUNNER_H_

#include <string>
#include <vector>

namespace passon {

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Runs the program at host path program with the given arguments, without
  // a shell, and waits for it to end. Returns 0 when it ran (whatever its
  // exit status), otherwise the errno that kept it from starting.
  virtual int Run(const std::string& program,
                  const std::vector<std::string>& arguments) = 0;
};

}  // namespace passon

#endif  // PASSON_PLATFORM_PROCESS_RUNNER_H_
