#ifndef PASSON_PLATFORM_PROCESS_RUNNER_H_
#define PASSON_PLATFORM_PROCESS_RUNNER_H_

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace passon {

struct ProcessOutcome {
  int start_error = 0;    // errno that kept the program from starting; 0 when it ran
  bool exited = false;    // it ended by itself: exit_status holds its status
  int exit_status = 0;
  int signal = 0;         // when it was killed by a signal (exited false, start_error 0)
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  virtual ProcessOutcome Run(const std::string& program, const std::vector<std::string>& arguments,
                             const std::vector<std::pair<std::string, std::string>>& environment,
                             const std::function<void(std::string_view line)>& on_line) = 0;
};

}  // namespace passon

#endif  // PASSON_PLATFORM_PROCESS_RUNNER_H_
