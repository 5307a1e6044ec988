#ifndef PASSON_PLATFORM_TERMINAL_H_
#define PASSON_PLATFORM_TERMINAL_H_

#include <string_view>

#include "platform/cell_screen.h"

namespace passon {

// What Leave writes once the display has ended.
enum class LeaveWith {
  ScreenAndLines,  // the final screen, then the lines kept by AfterScreen
  LinesOnly,       // the kept lines alone: a list asked for in batch mode
  Nothing,         // a quiet run that did its job in batch mode
};

// Where the status screen is shown: a real terminal (interactive mode) or,
// when standard output is not a terminal, an in-memory grid whose final
// state is printed as plain text (batch mode).
class Terminal {
 public:
  virtual ~Terminal() = default;

  // True in interactive mode; batch mode returns timed waits at once.
  virtual bool Interactive() = 0;
  // Rows the terminal shows; 0 when it cannot tell.
  virtual int Rows() = 0;
  // Whether the terminal shows colours.
  virtual bool ColourCapable() = 0;
  // Brings the terminal up to date with the grid (cheap when nothing changed).
  virtual void Show(const CellScreen& screen) = 0;
  // One audible signal (the bell in interactive mode, nothing in batch mode).
  virtual void Bell() = 0;
  // Ends the display at the run's end: restores the terminal and leaves the
  // given screen readable (interactive), or writes it to standard output as
  // 25 plain lines (batch), followed by the lines kept by AfterScreen; what
  // says which of these are written. Called once.
  virtual void Leave(const CellScreen& final_screen, LeaveWith what) = 0;
  // Keeps a line of plain text (no control bytes) to be written below the
  // final screen when the display has ended: what must reach the sysop but
  // may not be drawn over the screen.
  virtual void AfterScreen(std::string_view line) = 0;
};

}  // namespace passon

#endif  // PASSON_PLATFORM_TERMINAL_H_
