#ifndef PASSON_PLATFORM_POSIX_PROCESS_RUNNER_H_
#define PASSON_PLATFORM_POSIX_PROCESS_RUNNER_H_

#include "platform/process_runner.h"

namespace passon {

// Where a child's standard output and error go.
enum class ChildOutput {
  Inherit,  // batch mode: into the run's own output (cron's mail)
  Discard,  // interactive mode: /dev/null, so the status screen stays whole
};

// Runs programs with posix_spawn, never through a shell: argv[0] is the
// program, the arguments follow unchanged. The child's standard input is
// /dev/null, so it cannot take the run's keys.
class PosixProcessRunner : public ProcessRunner {
 public:
  explicit PosixProcessRunner(ChildOutput output = ChildOutput::Inherit);

  // 0 when the program ran and was waited for, whatever its exit status;
  // otherwise the errno that kept it from starting (ENOENT, EACCES, ENOEXEC).
  ProcessOutcome Run(const std::string& program, const std::vector<std::string>& arguments,
                     const std::vector<std::pair<std::string, std::string>>& environment,
                     const std::function<void(std::string_view line)>& on_line) override;

 private:
  ChildOutput output_;
};

}  // namespace passon

#endif  // PASSON_PLATFORM_POSIX_PROCESS_RUNNER_H_
