#include "platform/real_keyboard.h"

#include <errno.h>
#include <poll.h>
#include <termios.h>

#include <chrono>
#include <cstddef>

#include "platform/real_terminal.h"

namespace passon {
namespace {

constexpr size_t kReadChunk = 256;

}  // namespace

RealKeyboard::RealKeyboard(int input_fd) : fd_(input_fd) {
  if (!::isatty(fd_)) return;
  termios modes;
  if (::tcgetattr(fd_, &modes) != 0) return;
  KeepTerminalModes(fd_);
  // Keys one by one and unseen; ISIG stays, so Ctrl-C still stops the run.
  modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  if (::tcsetattr(fd_, TCSANOW, &modes) == 0) raw_ = true;
}

RealKeyboard::~RealKeyboard() {
  if (raw_) RestoreTerminalModes();
}

bool RealKeyboard::Fill() {
  if (at_end_) return false;
  pollfd p{fd_, POLLIN, 0};
  int ready = ::poll(&p, 1, 0);
  if (ready <= 0) return false;
  if (p.revents & POLLNVAL) {
    at_end_ = true;
    return false;
  }
  uint8_t buffer[kReadChunk];
  ssize_t n = ::read(fd_, buffer, sizeof(buffer));
  if (n > 0) {
    pending_.insert(pending_.end(), buffer, buffer + n);
    return true;
  }
  // 0 is the end of a pipe or file; a hung-up terminal fails with EIO.
  if (n == 0 || (errno != EINTR && errno != EAGAIN)) at_end_ = true;
  return false;
}

std::optional<size_t> RealKeyboard::SequenceLength() const {
  // pending_ starts with ESC and '[' or 'O'.
  if (pending_[1] == 'O') {
    if (pending_.size() < 3) return std::nullopt;
    return 3;
  }
  // CSI: parameter and intermediate bytes, then one final byte 0x40..0x7E.
  for (size_t i = 2; i < pending_.size(); ++i) {
    uint8_t b = pending_[i];
    if (b >= 0x40 && b <= 0x7E) return i + 1;
    if (b < 0x20 || b > 0x3F) return i;  // broken off: end it before this byte
  }
  return std::nullopt;
}

std::optional<uint8_t> RealKeyboard::ReadKey() {
  if (pending_.empty()) Fill();
  if (pending_.empty()) return std::nullopt;
  uint8_t key = pending_.front();
  if (key != kEscapeKey) {
    pending_.pop_front();
    return key;
  }
  // A terminal sends an escape sequence in one piece; what is not there yet
  // is not part of it.
  if (pending_.size() == 1) Fill();
  if (pending_.size() == 1 || (pending_[1] != '[' && pending_[1] != 'O')) {
    pending_.pop_front();
    return kEscapeKey;
  }
  std::optional<size_t> length = SequenceLength();
  while (!length && Fill()) length = SequenceLength();
  // A sequence cut off by the end of what came is dropped as far as it went.
  size_t drop = length.value_or(pending_.size());
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(drop));
  return kSequenceKey;
}

void RealKeyboard::WaitForKey(int max_millis) {
  if (!pending_.empty() || max_millis <= 0) return;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_millis);
  while (!at_end_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready == 0) return;
    // A signal (a resize) wakes the caller at once, to redraw.
    if (ready < 0 && errno == EINTR) return;
    if (ready < 0) {
      // A keyboard that cannot be watched gives no keys; the wait stays a wait.
      at_end_ = true;
      break;
    }
    // Reading now tells input from the end of it, which also wakes poll.
    if (Fill()) return;
    if (!at_end_ && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) at_end_ = true;
  }
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // At the end of input no key will come, but the wait is still a wait,
  // which a signal (a resize) ends early as above.
  if (left.count() > 0) ::poll(nullptr, 0, static_cast<int>(left.count()));
}

}  // namespace passon
