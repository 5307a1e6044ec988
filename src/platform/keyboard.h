#ifndef PASSON_PLATFORM_KEYBOARD_H_
#define PASSON_PLATFORM_KEYBOARD_H_

#include <cstdint>
#include <optional>

namespace passon {

inline constexpr uint8_t kEscapeKey = 27;

// Keys from standard input, read without waiting.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // One key if one is waiting; never waits. ESC alone is 27; an escape
  // sequence (an arrow key) is some other key, never a lone 27.
  virtual std::optional<uint8_t> ReadKey() = 0;
  // Sleeps until a key may be waiting, the terminal may need a redraw (a
  // resize), or max_millis have passed; may return early for no reason.
  virtual void WaitForKey(int max_millis) = 0;
};

}  // namespace passon

#endif  // PASSON_PLATFORM_KEYBOARD_H_
