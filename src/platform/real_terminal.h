#ifndef PASSON_PLATFORM_REAL_TERMINAL_H_
#define PASSON_PLATFORM_REAL_TERMINAL_H_

#include <stdio.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cell_screen.h"
#include "platform/terminal.h"

struct screen;  // ncurses' SCREEN

namespace passon {

// The host's terminal. Interactive when the output descriptor is a terminal
// whose type (TERM) can place the cursor: the grid is drawn with ncursesw,
// 80 columns, as many of its rows as the terminal has, PC colours on the ANSI
// colours. Otherwise batch (also for TERM unset, empty or dumb): nothing is
// drawn and Leave writes the first 25 rows as plain UTF-8 lines. Every way
// out restores the terminal (Leave, destruction, SIGINT, SIGTERM, SIGHUP).
// SIGINT, SIGTERM and SIGHUP, in either mode, then print the screen last
// shown the way Leave prints it (without the kept lines) before the signal
// ends the process; that screen is copied on each Show that brings a change.
class RealTerminal : public Terminal {
 public:
  // output_fd must stay open for the life of the object. With display
  // false the terminal is never taken over (a plain report is to be
  // printed): batch mode even on a terminal.
  explicit RealTerminal(int output_fd = STDOUT_FILENO, bool display = true);
  ~RealTerminal() override;
  RealTerminal(const RealTerminal&) = delete;
  RealTerminal& operator=(const RealTerminal&) = delete;

  bool Interactive() override;
  // The terminal's row count (0 when it cannot tell); 25 in batch mode.
  int Rows() override;
  bool ColourCapable() override;
  // Redraws only when the grid changed or the terminal was resized; a
  // changed grid is also kept for the signal handlers (batch mode too).
  void Show(const CellScreen& screen) override;
  void Bell() override;
  // Interactive: leaves curses, restores the modes and prints the screen
  // into the normal screen, down to its last row that shows anything (the
  // frame's bottom line, or text below a shorter frame), so a 24-row frame
  // takes 24 lines. Batch: writes its first 25 rows.
  // Rows are UTF-8 with trailing blanks removed, each ended by "\n"; then
  // the kept lines. what may leave out the rows, or both.
  void Leave(const CellScreen& final_screen, LeaveWith what) override;
  void AfterScreen(std::string_view line) override;

 private:
  void StartCurses();
  void EndCurses();
  void TakeResize();
  short PairFor(int fg, int bg);
  void Draw(const CellScreen& screen);
  void WriteRows(const CellScreen& screen, int rows);
  // Copies the characters of a changed grid for the signal handlers.
  void KeepShown(const CellScreen& screen);
  // Leaves the signal handlers nothing to print.
  void ForgetShown();

  int output_fd_;
  bool interactive_ = false;
  bool curses_active_ = false;
  bool left_ = false;
  std::string after_screen_;  // lines for below the final screen
  bool colour_ = false;
  bool bright_colours_ = false;  // COLORS >= 16: no bold needed for 8..15
  struct ::screen* curses_ = nullptr;  // the ncurses screen while active
  FILE* curses_out_ = nullptr;
  FILE* curses_in_ = nullptr;
  bool redraw_all_ = true;
  const CellScreen* shown_screen_ = nullptr;
  uint64_t shown_generation_ = 0;
  short pairs_[16][16] = {};  // colour pair per ANSI fg/bg, 0 = not yet made
  short next_pair_ = 1;
  // The two copies the signal handlers read in turn, and what was copied.
  std::vector<uint8_t> kept_chars_[2];
  const CellScreen* kept_screen_ = nullptr;
  uint64_t kept_generation_ = 0;
};

// The ANSI colour number (0..15) that shows a PC text colour (0..15): PC
// order is black, blue, green, cyan, red, magenta, brown, light grey, ANSI
// swaps blue with red and cyan with brown; 8..15 are the bright forms.
int PcToAnsiColour(int pc_colour);

// Records the modes of a terminal descriptor (once per device; nothing for a
// descriptor that is not a terminal) before the program changes them, and
// sets up the handlers that put them back on SIGINT, SIGTERM and SIGHUP
// before the signal ends the process. The descriptor must stay open until
// RestoreTerminalModes.
void KeepTerminalModes(int fd);
// Puts back every recorded mode and forgets them.
void RestoreTerminalModes();

}  // namespace passon

#endif  // PASSON_PLATFORM_REAL_TERMINAL_H_
