#ifndef PASSON_TESTS_E2E_E2E_SUPPORT_H_
#define PASSON_TESTS_E2E_E2E_SUPPORT_H_

// Runs the real passon binary in a directory, as cron would: standard
// output a pipe (batch mode), chosen environment and standard input.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace passon::testing {

struct RunResult {
  int exit_status = -1;  // -1 when killed by a signal
  int signal = 0;
  std::string out;
  // The transcript's rows, 1-based: row(n) is "" past the end.
  std::string row(size_t n) const {
    size_t start = 0;
    for (size_t i = 1; i < n; ++i) {
      size_t nl = out.find('\n', start);
      if (nl == std::string::npos) return "";
      start = nl + 1;
    }
    size_t nl = out.find('\n', start);
    if (start >= out.size()) return "";
    return out.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
  }
};

struct PassonRun {
  std::string cwd;
  std::map<std::string, std::string> env;
  std::string input;       // standard input bytes ("" = empty, at EOF at once)
  std::vector<std::string> args;
  // Kill the run with SIGKILL after this many microseconds (0: never).
  long kill_after_us = 0;
  // Kill the run with SIGKILL as soon as this file exists ("": never), for
  // example a mark that its importer has started.
  std::string kill_when_exists;
  int timeout_seconds = 60;
  // Programs the binary is run through, in order, each with its arguments
  // (for example AsNobody(), or prlimit for a resource limit).
  std::vector<std::string> prefix;
};

// Runs the binary as an ordinary user when the tests run as root, so that
// file permissions bind: the argv prefix to put in PassonRun::prefix. The
// directories the run needs must be reachable by nobody.
inline std::vector<std::string> AsNobody() {
  if (geteuid() != 0) return {};
  return {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
}

inline RunResult RunPassonBinary(const PassonRun& run) {
  // Close-on-exec, so that only standard input and output reach the run:
  // an importer that outlives a killed run must not hold the output open.
  int in_pipe[2], out_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_addclose(&actions, in_pipe[1]);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addchdir_np(&actions, run.cwd.c_str());

  std::vector<std::string> argv_s = run.prefix;
  argv_s.push_back(PASSON_BINARY);
  argv_s.insert(argv_s.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::map<std::string, std::string> env = run.env;
  if (!env.count("PATH")) env["PATH"] = "/usr/bin:/bin";
  std::vector<std::string> env_s;
  for (auto& [k, v] : env) env_s.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Standard input is in the pipe before the run starts, so a key such as
  // ESC is already waiting when the run first looks (the pipe holds 64 KiB).
  signal(SIGPIPE, SIG_IGN);
  size_t written_before = 0;
  if (!run.input.empty()) {
    ssize_t w = write(in_pipe[1], run.input.data(), std::min<size_t>(run.input.size(), 60000));
    if (w > 0) written_before = static_cast<size_t>(w);
  }

  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in_pipe[0]);
  close(out_pipe[1]);
  RunResult result;
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    return result;
  }
  if (written_before < run.input.size()) {
    ssize_t w = write(in_pipe[1], run.input.data() + written_before,
                      run.input.size() - written_before);
    (void)w;
  }
  close(in_pipe[1]);

  auto start = std::chrono::steady_clock::now();
  bool killed = false;
  char buf[4096];
  for (;;) {
    auto elapsed_us = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - start).count();
    if (!killed && run.kill_after_us > 0 && elapsed_us >= run.kill_after_us) {
      kill(pid, SIGKILL);
      killed = true;
    }
    if (!killed && !run.kill_when_exists.empty() && access(run.kill_when_exists.c_str(), F_OK) == 0) {
      kill(pid, SIGKILL);
      killed = true;
    }
    if (!killed && elapsed_us > run.timeout_seconds * 1'000'000L) {
      kill(pid, SIGKILL);
      killed = true;
    }
    pollfd p{out_pipe[0], POLLIN, 0};
    const bool kill_pending = run.kill_after_us > 0 || !run.kill_when_exists.empty();
    int wait_ms = kill_pending && !killed ? 1 : 100;
    if (poll(&p, 1, wait_ms) > 0) {
      ssize_t r = read(out_pipe[0], buf, sizeof buf);
      if (r <= 0) break;
      result.out.append(buf, static_cast<size_t>(r));
    }
  }
  close(out_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// A stand-in for the board's importer: records its arguments and appends
// the export file it was given (by its host name) to OUTBOX in its own
// directory.
inline std::string StandInImporter(const std::string& outbox, const std::string& args_log) {
  return "#!/bin/sh\n"
         "printf '%s\\n' \"$#\" \"$1\" \"$2\" >> '" + args_log + "'\n"
         "cat \"$PASSON_EXPORT_FILE\" >> '" + outbox + "'\n";
}

inline void MakeExecutable(const std::string& path) { chmod(path.c_str(), 0755); }

}  // namespace passon::testing

#endif  // PASSON_TESTS_E2E_E2E_SUPPORT_H_
