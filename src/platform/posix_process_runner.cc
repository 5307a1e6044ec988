#include "platform/posix_process_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace passon {
namespace {

constexpr char kNullDevice[] = "/dev/null";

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

}  // namespace

PosixProcessRunner::PosixProcessRunner(ChildOutput output) : output_(output) {}

ProcessOutcome PosixProcessRunner::Run(
    const std::string& program, const std::vector<std::string>& arguments,
    const std::vector<std::pair<std::string, std::string>>& environment,
    const std::function<void(std::string_view line)>& /*on_line*/) {
  ProcessOutcome outcome;
  SpawnSetup setup;
  if (!setup.ok()) return {ENOMEM};
  int rc = ::posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO, kNullDevice,
                                              O_RDONLY, 0);
  if (rc == 0 && output_ == ChildOutput::Discard) {
    rc = ::posix_spawn_file_actions_addopen(setup.actions(), STDOUT_FILENO, kNullDevice,
                                            O_WRONLY, 0);
    if (rc == 0) {
      rc = ::posix_spawn_file_actions_adddup2(setup.actions(), STDOUT_FILENO, STDERR_FILENO);
    }
  }
  if (rc != 0) return {rc};

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  std::vector<std::string> added;
  for (const auto& [name, value] : environment) added.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  for (std::string& a : added) envp.push_back(a.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  rc = ::posix_spawn(&pid, program.c_str(), setup.actions(), setup.attributes(), argv.data(),
                     envp.data());
  if (rc != 0) return {rc};
  // The exit status is not the run's business: it ran. Any other failure
  // than EINTR (ECHILD when SIGCHLD is ignored) also means it has ended.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.exited = WIFEXITED(status);
  outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
  outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return outcome;
}

}  // namespace passon
