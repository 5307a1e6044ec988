#include "platform/posix_process_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

extern char** environ;

namespace passon {
namespace {

constexpr char kNullDevice[] = "/dev/null";
constexpr size_t kReadBytes = 64 * 1024;
// What is taken from the pipe once the program has ended: what it wrote
// before it ended is there in full, while a descendant that keeps writing
// must not keep the run from going on.
constexpr size_t kMostDrainBytes = 1024 * 1024;
// Without a process descriptor to wait on, how often the loop looks whether
// the program has ended; after a time limit, how often it looks whether
// anything of the program's group is left.
constexpr int kChildCheckMillis = 100;
// The directory for an input's file when the caller names none and TMPDIR
// is unset or empty.
constexpr char kDefaultTemporaryDirectory[] = "/tmp";
constexpr char kInputFileTemplate[] = "/passon-input-XXXXXX";
// The status of a child that could not exec; the parent reads the reason
// from the error pipe and never reports this number.
constexpr int kExecFailedStatus = 127;

using Clock = std::chrono::steady_clock;

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// A signal's disposition changed for the life of the object.
class SignalOverride {
 public:
  SignalOverride() = default;
  ~SignalOverride() {
    if (active_) ::sigaction(signal_, &saved_, nullptr);
  }
  SignalOverride(const SignalOverride&) = delete;
  SignalOverride& operator=(const SignalOverride&) = delete;

  void Set(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    if (::sigaction(signal_number, &action, &saved_) == 0) {
      signal_ = signal_number;
      active_ = true;
    }
  }

 private:
  int signal_ = 0;
  bool active_ = false;
  struct sigaction saved_ {};
};

bool IsDisposition(int signal_number, void (*handler)(int)) {
  struct sigaction current {};
  if (::sigaction(signal_number, nullptr, &current) != 0) return false;
  return !(current.sa_flags & SA_SIGINFO) && current.sa_handler == handler;
}

// With SIGCHLD ignored the kernel reaps the program itself and its exit
// status is lost, so the run could not tell a failed import from a good one.
bool ChildStatusIsDiscarded() {
  struct sigaction current {};
  if (::sigaction(SIGCHLD, nullptr, &current) != 0) return false;
  return (current.sa_flags & SA_NOCLDWAIT) ||
         (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN);
}

// The pipe's ends must not be 0, 1 or 2: the child's own set-up replaces
// those before it copies the write end onto its output.
int AboveStandardStreams(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(fd);
  return moved;
}

// The process's own environment with `added` put in, each replacing a
// variable of the same name. The pointers point into environ and into owned.
std::vector<char*> ChildEnvironment(
    const std::vector<std::pair<std::string, std::string>>& added,
    std::vector<std::string>* owned) {
  owned->clear();
  for (const auto& [name, value] : added) owned->push_back(name + "=" + value);
  std::vector<char*> envp;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& pair : added) replaced = replaced || pair.first == name;
    if (!replaced) envp.push_back(*entry);
  }
  for (std::string& entry : *owned) envp.push_back(entry.data());
  envp.push_back(nullptr);
  return envp;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// One read of what is waiting; false once the output has ended (end of file,
// or a read error that no retry mends).
bool ReadSome(int fd, std::vector<char>& buffer, OutputLines& lines) {
  const ssize_t n = ::read(fd, buffer.data(), buffer.size());
  if (n > 0) {
    lines.Add(std::string_view(buffer.data(), static_cast<size_t>(n)));
    return true;
  }
  return n < 0 && (errno == EINTR || errno == EAGAIN);
}

void Drain(int fd, std::vector<char>& buffer, OutputLines& lines) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return;
  for (size_t taken = 0; taken < kMostDrainBytes; taken += buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    lines.Add(std::string_view(buffer.data(), static_cast<size_t>(n)));
  }
}

enum class ChildState { Running, Ended, Failed };

ChildState Reap(pid_t pid, int options, int* status, int* wait_error) {
  for (;;) {
    const pid_t got = ::waitpid(pid, status, options);
    if (got == pid) return ChildState::Ended;
    if (got == 0) return ChildState::Running;
    if (errno != EINTR) {
      *wait_error = errno;
      return ChildState::Failed;
    }
  }
}

int OpenProcessDescriptor([[maybe_unused]] pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  return -1;
#endif
}


// The whole input in a file that has no name, read from its start. Returns
// 0 or the errno of the step that failed; nothing is left behind either way.
int MakeInputFile(const std::string& directory, std::string_view input, UniqueFd* file) {
  std::string dir = directory;
  if (dir.empty()) {
    const char* tmpdir = ::getenv("TMPDIR");
    dir = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : kDefaultTemporaryDirectory;
  }
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // A file system (or kernel) without O_TMPFILE: a named file, removed at
  // once, before any mail is in it.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string name = dir + kInputFileTemplate;
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0 && ::unlink(name.c_str()) != 0) {
      const int err = errno;
      ::close(fd);
      return err;
    }
  }
  if (fd < 0) return errno;
  file->Reset(AboveStandardStreams(fd));
  if (file->get() < 0) return EMFILE;
  if (!WriteAll(file->get(), input)) return errno;
  if (::lseek(file->get(), 0, SEEK_SET) != 0) return errno;
  return 0;
}

// The run's signal dispositions while it has a child: restored when the
// object goes.
class ChildSignals {
 public:
  explicit ChildSignals(OutputEcho echo) {
    if (ChildStatusIsDiscarded()) child_status_.Set(SIGCHLD, SIG_DFL);
    // Copying to a standard error that nobody reads any more must not kill
    // the run while its importer posts; the importer itself gets the usual
    // SIGPIPE back.
    quiet_broken_pipe_ = echo == OutputEcho::StandardError && IsDisposition(SIGPIPE, SIG_DFL);
    if (quiet_broken_pipe_) broken_pipe_.Set(SIGPIPE, SIG_IGN);
  }
  // Whether the run ignores SIGPIPE only for the child's sake, so that the
  // child must get the default back.
  bool BrokenPipeQuieted() const { return quiet_broken_pipe_; }

 private:
  SignalOverride child_status_;
  SignalOverride broken_pipe_;
  bool quiet_broken_pipe_ = false;
};

// The child's standard input: the input's file, or /dev/null opened for
// the start only.
class ChildInput {
 public:
  // input_file: the input's file, or -1 for /dev/null. Returns 0 or the
  // errno that kept /dev/null from opening.
  int Open(int input_file) {
    if (input_file >= 0) {
      fd_ = input_file;
      return 0;
    }
    null_input_.Reset(AboveStandardStreams(::open(kNullDevice, O_RDONLY | O_CLOEXEC)));
    if (null_input_.get() < 0) return errno != 0 ? errno : EMFILE;
    fd_ = null_input_.get();
    return 0;
  }
  int get() const { return fd_; }
  // Once the child has its own copy; the input's file stays the caller's.
  void Close() {
    null_input_.Reset();
    fd_ = -1;
  }

 private:
  UniqueFd null_input_;
  int fd_ = -1;
};

// A pipe whose ends are above the standard streams and close on exec: the
// child gets a write end only as its standard output and error (or as its
// error pipe until exec), and no later program inherits either.
class Pipe {
 public:
  // Returns 0 or the errno of the step that failed.
  int Open() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
    read_end_.Reset(AboveStandardStreams(ends[0]));
    write_end_.Reset(AboveStandardStreams(ends[1]));
    if (read_end_.get() < 0 || write_end_.get() < 0) return EMFILE;
    return 0;
  }
  int read_end() const { return read_end_.get(); }
  int write_end() const { return write_end_.get(); }
  void CloseWriteEnd() { write_end_.Reset(); }

 private:
  UniqueFd read_end_;
  UniqueFd write_end_;
};

// The argument and environment vectors execve takes, made before the fork.
// The pointers point into the caller's strings, environ and the object.
class ChildCommand {
 public:
  ChildCommand(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::pair<std::string, std::string>>& environment)
      : envp_(ChildEnvironment(environment, &owned_environment_)) {
    argv_.reserve(arguments.size() + 2);
    argv_.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
      argv_.push_back(const_cast<char*>(argument.c_str()));
    }
    argv_.push_back(nullptr);
  }
  ChildCommand(const ChildCommand&) = delete;
  ChildCommand& operator=(const ChildCommand&) = delete;
  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<char*> argv_;
  std::vector<std::string> owned_environment_;
  std::vector<char*> envp_;
};

ProcessOutcome StartFailure(int err) {
  ProcessOutcome outcome;
  outcome.start_error = err;
  return outcome;
}

// What the child does between fork and exec: only calls that are safe
// there, on data made before the fork. Every failure is written (its errno)
// to error_pipe, which closes on exec.
struct ChildSetup {
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int input = -1;  // becomes standard input
  int output = -1;  // becomes standard output and error
  int error_pipe = -1;
  ChildLifetime lifetime = ChildLifetime::OutlivesCaller;
  pid_t parent = 0;
  bool default_broken_pipe = false;
  sigset_t parent_mask;
};

[[noreturn]] void FailInChild(const ChildSetup& setup, int err) {
  [[maybe_unused]] const ssize_t n = ::write(setup.error_pipe, &err, sizeof err);
  ::_exit(kExecFailedStatus);
}

[[noreturn]] void ExecChild(const ChildSetup& setup) {
  if (setup.lifetime == ChildLifetime::DiesWithCaller) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) FailInChild(setup, errno);
    // The caller may have died before the setting took: then nothing would
    // ever send the signal, and the program must not start at all.
    if (::getppid() != setup.parent) ::_exit(kExecFailedStatus);
  }
  if (::setpgid(0, 0) != 0) FailInChild(setup, errno);
  if (::dup2(setup.input, STDIN_FILENO) < 0 || ::dup2(setup.output, STDOUT_FILENO) < 0 ||
      ::dup2(setup.output, STDERR_FILENO) < 0) {
    FailInChild(setup, errno);
  }
  // The run's handlers (the screen's restore on SIGTERM) are the run's
  // own: a signal before exec must not run them in the child. Ignored
  // signals stay ignored (nohup), except the two below.
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    struct sigaction current {};
    if (::sigaction(signal_number, nullptr, &current) != 0) continue;
    const bool ignored = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN;
    const bool to_default = signal_number == SIGXFSZ ||
                            (signal_number == SIGPIPE && setup.default_broken_pipe) ||
                            (!ignored && current.sa_handler != SIG_DFL);
    if (!to_default) continue;
    struct sigaction usual {};
    usual.sa_handler = SIG_DFL;
    sigemptyset(&usual.sa_mask);
    ::sigaction(signal_number, &usual, nullptr);
  }
  ::sigprocmask(SIG_SETMASK, &setup.parent_mask, nullptr);
  ::execve(setup.program, setup.argv, setup.envp);
  FailInChild(setup, errno);
}

// Forks the child and waits until it has exec'd the program or failed to.
// Returns 0 with *pid set, or the errno that kept the program from running.
int StartChild(ChildSetup& setup, pid_t* pid) {
  Pipe error_pipe;
  if (const int err = error_pipe.Open(); err != 0) return err;
  setup.error_pipe = error_pipe.write_end();
  setup.parent = ::getpid();

  // No signal is taken between fork and the child's reset of its handlers.
  sigset_t all;
  sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, &setup.parent_mask);
  const pid_t child = ::fork();
  if (child == 0) ExecChild(setup);
  const int fork_error = errno;
  ::sigprocmask(SIG_SETMASK, &setup.parent_mask, nullptr);
  if (child < 0) return fork_error;
  error_pipe.CloseWriteEnd();

  int child_error = 0;
  ssize_t n = 0;
  do {
    n = ::read(error_pipe.read_end(), &child_error, sizeof child_error);
  } while (n < 0 && errno == EINTR);
  // The pipe closes without a word when the exec worked.
  if (n == 0) {
    *pid = child;
    return 0;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return n == static_cast<ssize_t>(sizeof child_error) ? child_error : EIO;
}

// Whether anything of the process group is left (EPERM: something is, of
// another user).
bool GroupHasMembers(pid_t group) { return ::kill(-group, 0) == 0 || errno == EPERM; }

// Waits for a started child: hands its output over line by line, ends its
// group when its time runs out, and reaps it.
class ChildWait {
 public:
  ChildWait(pid_t pid, int output, const ProcessOptions& options, OutputLines& lines)
      : pid_(pid), output_(output), options_(options), lines_(lines), buffer_(kReadBytes),
        child_(OpenProcessDescriptor(pid)) {
    if (options.time_limit_seconds > 0) {
      deadline_ = Clock::now() + Within(std::chrono::seconds(options.time_limit_seconds));
    }
  }

  ProcessOutcome Wait() {
    // Read the output until the program has ended (after its time limit:
    // until its group has, or has had SIGKILL): something the importer left
    // running may hold the pipe open long after it, and the run waits for
    // the importer, not for that.
    while (state_ == ChildState::Running || Terminating()) {
      if (Terminating() && state_ != ChildState::Running && !GroupHasMembers(pid_)) break;
      if (deadline_ && Clock::now() >= *deadline_) {
        EndGroup();
        continue;
      }
      WaitForSomething();
      if (state_ == ChildState::Running) state_ = Reap(pid_, WNOHANG, &status_, &wait_error_);
    }
    if (output_open_) Drain(output_, buffer_, lines_);
    lines_.Finish();

    ProcessOutcome outcome;
    outcome.timed_out = phase_ != Phase::InTime;
    if (state_ == ChildState::Failed) {
      outcome.start_error = wait_error_;
    } else if (WIFEXITED(status_)) {
      outcome.exited = true;
      outcome.exit_status = WEXITSTATUS(status_);
    } else if (WIFSIGNALED(status_)) {
      outcome.signal = WTERMSIG(status_);
    }
    return outcome;
  }

 private:
  enum class Phase { InTime, Terminated, Killed };

  // A limit of thousands of years (a setting may hold that much) must not
  // overflow the clock's nanoseconds: it waits a century instead.
  template <typename Duration>
  static Clock::duration Within(Duration wait) {
    constexpr auto kLongest = std::chrono::hours(24 * 365 * 100);
    return std::chrono::duration_cast<Clock::duration>(std::min<Duration>(
        wait, std::chrono::duration_cast<Duration>(kLongest)));
  }

  // After SIGTERM the group has its grace, also once the program itself
  // has ended: what it started may still be at work.
  bool Terminating() const { return phase_ == Phase::Terminated; }

  // The group is signalled only while its leader is not reaped, or (after
  // SIGTERM) while members of it are left: either keeps its number from
  // being given to another group.
  void EndGroup() {
    if (phase_ == Phase::InTime) {
      ::kill(-pid_, SIGTERM);
      phase_ = Phase::Terminated;
      const int64_t grace = std::max<int64_t>(0, options_.kill_grace_millis);
      deadline_ = Clock::now() + Within(std::chrono::milliseconds(grace));
    } else {
      ::kill(-pid_, SIGKILL);
      phase_ = Phase::Killed;
      deadline_.reset();
    }
  }

  // One poll: for output, for the end of the program, or until the
  // deadline or the next look at the program or its group.
  void WaitForSomething() {
    const bool watch_child = state_ == ChildState::Running && child_.get() >= 0;
    int timeout = -1;
    if (!watch_child) timeout = kChildCheckMillis;
    if (deadline_) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now());
      const int64_t millis = std::max<int64_t>(0, left.count());
      timeout = timeout < 0 ? static_cast<int>(std::min<int64_t>(millis, 1 << 30))
                            : static_cast<int>(std::min<int64_t>(millis, timeout));
    }
    // A descriptor of -1 is left out by poll.
    pollfd watched[2] = {{output_open_ ? output_ : -1, POLLIN, 0},
                         {watch_child ? child_.get() : -1, POLLIN, 0}};
    const int ready = ::poll(watched, 2, timeout);
    if (ready < 0 && errno == EINTR) return;
    // A poll that fails otherwise falls back to a plain read, which waits.
    if (output_open_ && (ready < 0 || watched[0].revents != 0)) {
      output_open_ = ReadSome(output_, buffer_, lines_);
    }
  }

  const pid_t pid_;
  const int output_;
  const ProcessOptions& options_;
  OutputLines& lines_;
  std::vector<char> buffer_;
  const UniqueFd child_;
  std::optional<Clock::time_point> deadline_;
  Phase phase_ = Phase::InTime;
  bool output_open_ = true;
  ChildState state_ = ChildState::Running;
  int status_ = 0;
  int wait_error_ = 0;
};
// Waits for the started child with its output handed to on_line, and with
// OutputEcho::StandardError copied to standard error first until that can
// no longer be written.
ProcessOutcome WaitEchoing(OutputEcho echo, pid_t pid, int output, const ProcessOptions& options,
                           const std::function<void(std::string_view line)>& on_line) {
  bool echo_on = echo == OutputEcho::StandardError;
  const std::function<void(std::string_view)> hand_over = [&](std::string_view line) {
    if (echo_on) echo_on = WriteAll(STDERR_FILENO, std::string(line) + "\n");
    on_line(line);
  };
  OutputLines lines(hand_over);
  return ChildWait(pid, output, options, lines).Wait();
}
}  // namespace

void OutputLines::Add(std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t line_end = bytes.find('\n');
    if (line_end == std::string_view::npos) {
      pending_.append(bytes);
      HandOver(false);
      return;
    }
    pending_.append(bytes.substr(0, line_end));
    if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
    HandOver(true);
    bytes.remove_prefix(line_end + 1);
  }
}

void OutputLines::Finish() {
  if (pending_.empty()) return;
  if (pending_.back() == '\r') pending_.pop_back();
  HandOver(true);
}

void OutputLines::HandOver(bool line_complete) {
  // An unfinished line keeps one byte more than a piece: it may be the CR
  // of a CR LF, which is no part of the line.
  const size_t keep = line_complete ? kMostOutputLineBytes : kMostOutputLineBytes + 1;
  size_t start = 0;
  while (pending_.size() - start > keep) {
    on_line_(std::string_view(pending_).substr(start, kMostOutputLineBytes));
    start += kMostOutputLineBytes;
  }
  if (line_complete) {
    on_line_(std::string_view(pending_).substr(start));
    pending_.clear();
  } else {
    pending_.erase(0, start);
  }
}

PosixProcessRunner::PosixProcessRunner(OutputEcho echo) : echo_(echo) {}

ProcessOutcome PosixProcessRunner::Run(
    const std::string& program, const std::vector<std::string>& arguments,
    const std::vector<std::pair<std::string, std::string>>& environment,
    const ProcessOptions& options, const std::function<void(std::string_view line)>& on_line) {
  return Spawn(program, arguments, environment, -1, options, on_line);
}

ProcessOutcome PosixProcessRunner::RunWithInput(
    const std::string& program, const std::vector<std::string>& arguments,
    const std::vector<std::pair<std::string, std::string>>& environment, std::string_view input,
    const ProcessOptions& options, const std::function<void(std::string_view line)>& on_line) {
  // The program starts only once all of its input is in the file: a caller
  // killed at any moment leaves either no program or one with all of it.
  UniqueFd file;
  if (const int err = MakeInputFile(options.input_directory, input, &file); err != 0) {
    ProcessOutcome outcome;
    outcome.start_error = err;
    return outcome;
  }
  return Spawn(program, arguments, environment, file.get(), options, on_line);
}

ProcessOutcome PosixProcessRunner::Spawn(
    const std::string& program, const std::vector<std::string>& arguments,
    const std::vector<std::pair<std::string, std::string>>& environment, int input_file,
    const ProcessOptions& options, const std::function<void(std::string_view line)>& on_line) {
  const ChildSignals signals(echo_);
  ChildInput input;
  if (const int err = input.Open(input_file); err != 0) return StartFailure(err);
  Pipe output;
  if (const int err = output.Open(); err != 0) return StartFailure(err);

  const ChildCommand command(program, arguments, environment);
  ChildSetup setup;
  setup.program = program.c_str();
  setup.argv = command.argv();
  setup.envp = command.envp();
  setup.input = input.get();
  setup.output = output.write_end();
  setup.lifetime = options.lifetime;
  setup.default_broken_pipe = signals.BrokenPipeQuieted();
  pid_t pid = 0;
  if (const int err = StartChild(setup, &pid); err != 0) return StartFailure(err);
  // Only the child may hold the write end now, or the output never ends.
  output.CloseWriteEnd();
  input.Close();

  return WaitEchoing(echo_, pid, output.read_end(), options, on_line);
}

}  // namespace passon
