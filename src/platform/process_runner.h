#ifndef PASSON_PLATFORM_PROCESS_RUNNER_H_
#define PASSON_PLATFORM_PROCESS_RUNNER_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace passon {

// The longest piece of one output line handed over at once; a longer line
// arrives in pieces of this size, so a program that writes megabytes
// without a line end cannot make the run hold them all.
inline constexpr std::size_t kMostOutputLineBytes = 1024;

// How a program run ended.
struct ProcessOutcome {
  int start_error = 0;  // errno that kept the program from starting (or from being
                        // waited for); 0 when it ran
  bool exited = false;  // it ended by itself: exit_status holds its status
  int exit_status = 0;
  int signal = 0;  // when it was killed by a signal (exited false, start_error 0)
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Runs the program at host path `program` with the arguments, without a
  // shell, standard input from /dev/null, with `environment` (name, value
  // pairs) added to the process's own environment (replacing a variable of
  // the same name), and waits for it to end. Every line the program writes
  // to its standard output or standard error (one pipe for both, so their
  // order is kept) is handed to on_line as it comes, without its line end
  // (LF, and a CR before it, removed; a last line without LF is handed over
  // at the end; an overlong line is handed over in pieces of at most
  // kMostOutputLineBytes). on_line must not throw.
  virtual ProcessOutcome Run(const std::string& program,
                             const std::vector<std::string>& arguments,
                             const std::vector<std::pair<std::string, std::string>>& environment,
                             const std::function<void(std::string_view line)>& on_line) = 0;
  // The same, with `input` written to the program's standard input, which
  // then ends, instead of /dev/null. A program that ends or closes its input
  // before it has read all of it is no error here: its exit status tells.
  virtual ProcessOutcome RunWithInput(
      const std::string& program, const std::vector<std::string>& arguments,
      const std::vector<std::pair<std::string, std::string>>& environment, std::string_view input,
      const std::function<void(std::string_view line)>& on_line) = 0;
};

}  // namespace passon

#endif  // PASSON_PLATFORM_PROCESS_RUNNER_H_
