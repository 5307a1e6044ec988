#ifndef PASSON_PLATFORM_REAL_KEYBOARD_H_
#define PASSON_PLATFORM_REAL_KEYBOARD_H_

#include <unistd.h>

#include <cstdint>
#include <deque>
#include <optional>

#include "platform/keyboard.h"

namespace passon {

// Keys from an input descriptor (standard input), read without waiting: a
// terminal is put into non-canonical mode without echo for the life of the
// object (its modes are put back on every way out, see KeepTerminalModes);
// a pipe or file is read as it is. End of input means no key, for good.
class RealKeyboard : public Keyboard {
 public:
  // What an escape sequence (an arrow or function key) reads as: the lead
  // byte of a PC extended key, never ESC.
  static constexpr uint8_t kSequenceKey = 0;

  // input_fd must stay open for the life of the object.
  explicit RealKeyboard(int input_fd = STDIN_FILENO);
  ~RealKeyboard() override;
  RealKeyboard(const RealKeyboard&) = delete;
  RealKeyboard& operator=(const RealKeyboard&) = delete;

  // ESC on its own is 27; ESC followed at once by '[' or 'O' starts an
  // escape sequence, which is swallowed whole and read as kSequenceKey.
  std::optional<uint8_t> ReadKey() override;
  // Sleeps in poll() until input arrives, a signal is handled (a resize) or
  // max_millis have passed; after end of input only the last two end it.
  void WaitForKey(int max_millis) override;

 private:
  // Reads what is waiting, without waiting; false when nothing came.
  bool Fill();
  // Bytes of the escape sequence at the front of pending_ when complete.
  std::optional<size_t> SequenceLength() const;

  int fd_;
  bool raw_ = false;
  bool at_end_ = false;
  std::deque<uint8_t> pending_;
};

}  // namespace passon

#endif  // PASSON_PLATFORM_REAL_KEYBOARD_H_
