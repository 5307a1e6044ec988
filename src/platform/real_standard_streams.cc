#include "platform/real_standard_streams.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <string>

namespace passon {
namespace {

// SIGPIPE is blocked for the write and one it raised is taken back, so the
// process's own disposition (and so what its children inherit) stays as it
// was.
void WriteLine(int fd, std::string_view line) {
  std::string bytes(line);
  bytes.push_back('\n');
  sigset_t pipe_signal;
  sigset_t saved;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &saved);
  bool broken = false;
  std::string_view rest(bytes);
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      broken = errno == EPIPE;
      break;
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  if (broken && !sigismember(&saved, SIGPIPE)) {
    const timespec no_wait{0, 0};
    while (::sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

}  // namespace

void RealStandardStreams::Out(std::string_view line) { WriteLine(STDOUT_FILENO, line); }

void RealStandardStreams::Error(std::string_view line) { WriteLine(STDERR_FILENO, line); }

}  // namespace passon
