#ifndef PASSON_PLATFORM_PROCESS_RUNNER_H_
#define PASSON_PLATFORM_PROCESS_RUNNER_H_

#include <cstddef>
#include <cstdint>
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

// How long after SIGTERM a program that ran out of time gets SIGKILL.
inline constexpr int64_t kKillGraceMillis = 10 * 1000;

// Whether a program lives on when the run that started it is killed.
enum class ChildLifetime {
  // The board's importer: ending it half way through its posting is worse
  // than letting it finish, and it keeps the data path's lock until it ends.
  OutlivesCaller,
  // A sendmail call: it dies with its caller, whatever ends the caller
  // (SIGKILL too), so no mail is handed over after the caller has gone.
  DiesWithCaller,
};

// How a program is run beyond its arguments.
struct ProcessOptions {
  // Seconds the program may run before its process group (it runs in one
  // of its own) gets SIGTERM, then SIGKILL kill_grace_millis later; 0 for
  // no limit.
  int64_t time_limit_seconds = 0;
  int64_t kill_grace_millis = kKillGraceMillis;
  ChildLifetime lifetime = ChildLifetime::OutlivesCaller;
  // RunWithInput: the host directory the input's temporary file is made in
  // ("" for the system's temporary directory).
  std::string input_directory;
};

// How a program run ended.
struct ProcessOutcome {
  int start_error = 0;  // errno that kept the program from starting (or from being
                        // waited for); 0 when it ran
  bool exited = false;  // it ended by itself: exit_status holds its status
  int exit_status = 0;
  int signal = 0;  // when it was killed by a signal (exited false, start_error 0)
  bool timed_out = false;  // its time limit ran out and its group was ended
                           // (then exited or signal tell how it ended)
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Runs the program at host path `program` with the arguments, without a
  // shell, standard input from /dev/null, with `environment` (name, value
  // pairs) added to the process's own environment (replacing a variable of
  // the same name), in a process group of its own, and waits for it to end
  // or for its time limit (options). Every line the program writes
  // to its standard output or standard error (one pipe for both, so their
  // order is kept) is handed to on_line as it comes, without its line end
  // (LF, and a CR before it, removed; a last line without LF is handed over
  // at the end; an overlong line is handed over in pieces of at most
  // kMostOutputLineBytes). on_line must not throw.
  virtual ProcessOutcome Run(const std::string& program,
                             const std::vector<std::string>& arguments,
                             const std::vector<std::pair<std::string, std::string>>& environment,
                             const ProcessOptions& options,
                             const std::function<void(std::string_view line)>& on_line) = 0;
  // The same, with `input` as the program's standard input instead of
  // /dev/null: written whole to a temporary file (mode 0600, in
  // options.input_directory, removed as soon as it is open) before the
  // program starts, so the program can never read a cut input, whatever
  // happens to the caller. A file that cannot be made is a start_error. A
  // program that ends before it has read all of it is no error here: its
  // exit status tells.
  virtual ProcessOutcome RunWithInput(
      const std::string& program, const std::vector<std::string>& arguments,
      const std::vector<std::pair<std::string, std::string>>& environment, std::string_view input,
      const ProcessOptions& options, const std::function<void(std::string_view line)>& on_line) = 0;
};

}  // namespace passon

#endif  // PASSON_PLATFORM_PROCESS_RUNNER_H_
