#ifndef PASSON_PLATFORM_POSIX_PROCESS_RUNNER_H_
#define PASSON_PLATFORM_POSIX_PROCESS_RUNNER_H_

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process_runner.h"

namespace passon {

// Whether a child's output lines are also copied to the run's own standard
// error, besides being handed to the caller.
enum class OutputEcho {
  None,           // interactive mode: nothing may draw over the status screen
  StandardError,  // batch mode: cron mails what the importer said
};

// Cuts a program's output into the lines that ProcessRunner::Run hands over:
// LF ends a line and a CR right before it is dropped; a line longer than
// kMostOutputLineBytes goes out in pieces of that size, so at most one piece
// (and one CR) is ever held. Where the bytes were split between Add calls
// makes no difference. on_line must outlive the object.
class OutputLines {
 public:
  explicit OutputLines(const std::function<void(std::string_view line)>& on_line)
      : on_line_(on_line) {}
  void Add(std::string_view bytes);
  // Hands over a last line that had no LF (a CR ending it is dropped too).
  void Finish();

 private:
  // Hands over the full pieces of pending_; with line_complete the rest too.
  void HandOver(bool line_complete);

  const std::function<void(std::string_view line)>& on_line_;
  std::string pending_;
};

// Runs programs with fork and exec, never through a shell: argv[0] is the
// program, the arguments follow unchanged. Each program leads a process
// group of its own, so that a time limit ends it with everything it
// started. The child's standard input is /dev/null (or the input's file),
// so it cannot take the run's keys; its standard output and error go into
// one pipe that Run reads line by line. Descriptors the run holds without
// close-on-exec (the data path's lock) are inherited by the child.
class PosixProcessRunner : public ProcessRunner {
 public:
  explicit PosixProcessRunner(OutputEcho echo = OutputEcho::None);

  // When the program has ended but something it started still holds the
  // pipe, Run takes what is waiting in it and returns rather than waiting
  // for that descendant; after its time limit, though, it returns only once
  // nothing of the group is left or SIGKILL has gone to the group. With
  // OutputEcho::StandardError each line is written to standard error (with
  // LF) before on_line gets it; a standard error that cannot be written
  // (closed, or a pipe nobody reads) only ends the copying.
  ProcessOutcome Run(const std::string& program, const std::vector<std::string>& arguments,
                     const std::vector<std::pair<std::string, std::string>>& environment,
                     const ProcessOptions& options,
                     const std::function<void(std::string_view line)>& on_line) override;
  // The input's file is made with O_TMPFILE where the file system has it,
  // else made and removed at once; it never has a name while the program
  // runs.
  ProcessOutcome RunWithInput(const std::string& program,
                              const std::vector<std::string>& arguments,
                              const std::vector<std::pair<std::string, std::string>>& environment,
                              std::string_view input, const ProcessOptions& options,
                              const std::function<void(std::string_view line)>& on_line) override;

 private:
  // input_file: the descriptor of the input's file, or -1 for /dev/null.
  ProcessOutcome Spawn(const std::string& program, const std::vector<std::string>& arguments,
                       const std::vector<std::pair<std::string, std::string>>& environment,
                       int input_file, const ProcessOptions& options,
                       const std::function<void(std::string_view line)>& on_line);

  OutputEcho echo_;
};

}  // namespace passon

#endif  // PASSON_PLATFORM_POSIX_PROCESS_RUNNER_H_
