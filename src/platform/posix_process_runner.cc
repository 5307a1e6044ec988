#include "platform/posix_process_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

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
// the program has ended while its output stays open.
constexpr int kChildCheckMillis = 100;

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

// Spawn actions and attributes, released however Run ends. The run's own
// signal handlers need no resetting: exec puts caught signals back to their
// default, and an ignored SIGHUP (nohup) stays ignored for the child too.
class SpawnSetup {
 public:
  SpawnSetup() {
    actions_ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
    attributes_ok_ = ::posix_spawnattr_init(&attributes_) == 0;
  }
  ~SpawnSetup() {
    if (actions_ok_) ::posix_spawn_file_actions_destroy(&actions_);
    if (attributes_ok_) ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  bool ok() const { return actions_ok_ && attributes_ok_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attributes() { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
  bool actions_ok_ = false;
  bool attributes_ok_ = false;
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
  return Spawn(program, arguments, environment, nullptr, options, on_line);
}

ProcessOutcome PosixProcessRunner::RunWithInput(
    const std::string& program, const std::vector<std::string>& arguments,
    const std::vector<std::pair<std::string, std::string>>& environment, std::string_view input,
    const ProcessOptions& options, const std::function<void(std::string_view line)>& on_line) {
  return Spawn(program, arguments, environment, &input, options, on_line);
}

ProcessOutcome PosixProcessRunner::Spawn(
    const std::string& program, const std::vector<std::string>& arguments,
    const std::vector<std::pair<std::string, std::string>>& environment,
    const std::string_view* input, [[maybe_unused]] const ProcessOptions& options,
    const std::function<void(std::string_view line)>& on_line) {
  ProcessOutcome outcome;
  SpawnSetup setup;
  if (!setup.ok()) {
    outcome.start_error = ENOMEM;
    return outcome;
  }

  SignalOverride child_status;
  if (ChildStatusIsDiscarded()) child_status.Set(SIGCHLD, SIG_DFL);
  // Copying to a standard error that nobody reads any more must not kill
  // the run while its importer posts; the importer itself gets the usual
  // SIGPIPE back.
  SignalOverride broken_pipe;
  sigset_t defaults;
  sigemptyset(&defaults);
  // The run ignores the file-size signal to report the failed write; the
  // importer is an ordinary program and gets the default.
  sigaddset(&defaults, SIGXFSZ);
  // Writing input to a program that has stopped reading it must not kill
  // the caller either: the write fails instead, and the program's status
  // tells what happened.
  if ((echo_ == OutputEcho::StandardError || input != nullptr) &&
      IsDisposition(SIGPIPE, SIG_DFL)) {
    broken_pipe.Set(SIGPIPE, SIG_IGN);
    sigaddset(&defaults, SIGPIPE);
  }
  int rc = ::posix_spawnattr_setsigdefault(setup.attributes(), &defaults);
  if (rc == 0) rc = ::posix_spawnattr_setflags(setup.attributes(), POSIX_SPAWN_SETSIGDEF);

  // Both ends close on exec: the child gets the write end only as its
  // standard output and error, and no later program inherits either.
  int ends[2];
  if (rc == 0 && ::pipe2(ends, O_CLOEXEC) != 0) rc = errno;
  if (rc != 0) {
    outcome.start_error = rc;
    return outcome;
  }
  UniqueFd read_end(AboveStandardStreams(ends[0]));
  UniqueFd write_end(AboveStandardStreams(ends[1]));
  if (read_end.get() < 0 || write_end.get() < 0) {
    outcome.start_error = EMFILE;
    return outcome;
  }

  UniqueFd input_read;
  UniqueFd input_write;
  if (input != nullptr) {
    int input_ends[2];
    if (::pipe2(input_ends, O_CLOEXEC) != 0) {
      outcome.start_error = errno;
      return outcome;
    }
    input_read.Reset(AboveStandardStreams(input_ends[0]));
    input_write.Reset(AboveStandardStreams(input_ends[1]));
    if (input_read.get() < 0 || input_write.get() < 0) {
      outcome.start_error = EMFILE;
      return outcome;
    }
    rc = ::posix_spawn_file_actions_adddup2(setup.actions(), input_read.get(), STDIN_FILENO);
  } else {
    rc = ::posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO, kNullDevice, O_RDONLY,
                                            0);
  }
  if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(setup.actions(), write_end.get(),
                                                       STDOUT_FILENO);
  if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(setup.actions(), write_end.get(),
                                                       STDERR_FILENO);
  if (rc != 0) {
    outcome.start_error = rc;
    return outcome;
  }

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> owned_environment;
  std::vector<char*> envp = ChildEnvironment(environment, &owned_environment);

  pid_t pid = 0;
  rc = ::posix_spawn(&pid, program.c_str(), setup.actions(), setup.attributes(), argv.data(),
                     envp.data());
  if (rc != 0) {
    outcome.start_error = rc;
    return outcome;
  }
  // Only the child may hold the write end now, or the output never ends;
  // the same for the read end of its input.
  write_end.Reset();
  input_read.Reset();
  std::string_view unwritten = input != nullptr ? *input : std::string_view();
  if (input != nullptr) {
    const int flags = ::fcntl(input_write.get(), F_GETFL);
    if (flags < 0 || ::fcntl(input_write.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
      unwritten = {};
    }
    // Nothing (left) to write: the program sees the end of its input now.
    if (unwritten.empty()) input_write.Reset();
  }

  bool echo_on = echo_ == OutputEcho::StandardError;
  const std::function<void(std::string_view)> hand_over = [&](std::string_view line) {
    if (echo_on) echo_on = WriteAll(STDERR_FILENO, std::string(line) + "\n");
    on_line(line);
  };
  OutputLines lines(hand_over);
  std::vector<char> buffer(kReadBytes);

  // Read until the output ends or the program has ended, whichever comes
  // first: something the importer left running may hold the pipe open long
  // after it, and the run waits for the importer, not for that.
  const UniqueFd child(OpenProcessDescriptor(pid));
  int status = 0;
  int wait_error = 0;
  ChildState state = ChildState::Running;
  bool output_open = true;
  // A program may close its output and still read its input: the loop
  // goes on while either is open.
  while ((output_open || input_write.get() >= 0) && state == ChildState::Running) {
    // A descriptor of -1 is left out by poll.
    pollfd watched[3] = {{output_open ? read_end.get() : -1, POLLIN, 0},
                         {input_write.get(), POLLOUT, 0},
                         {child.get(), POLLIN, 0}};
    const int ready = ::poll(watched, 3, child.get() >= 0 ? -1 : kChildCheckMillis);
    if (ready < 0 && errno == EINTR) continue;
    // A poll that fails otherwise falls back to a plain read, which waits.
    if (output_open && (ready < 0 || watched[0].revents != 0)) {
      output_open = ReadSome(read_end.get(), buffer, lines);
    }
    if (input_write.get() >= 0 && watched[1].revents != 0) {
      const ssize_t n = ::write(input_write.get(), unwritten.data(), unwritten.size());
      if (n > 0) unwritten.remove_prefix(static_cast<size_t>(n));
      // All written, or the program stopped reading (EPIPE): its input ends.
      if (unwritten.empty() || (n < 0 && errno != EINTR && errno != EAGAIN)) input_write.Reset();
    }
    state = Reap(pid, WNOHANG, &status, &wait_error);
  }
  input_write.Reset();
  if (state == ChildState::Running) state = Reap(pid, 0, &status, &wait_error);
  if (output_open) Drain(read_end.get(), buffer, lines);
  lines.Finish();

  if (state == ChildState::Failed) {
    outcome.start_error = wait_error;
  } else if (WIFEXITED(status)) {
    outcome.exited = true;
    outcome.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
  return outcome;
}

}  // namespace passon
