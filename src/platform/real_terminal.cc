#include "platform/real_terminal.h"

#define NCURSES_WIDECHAR 1

#include <curses.h>
#include <errno.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <term.h>
#include <termios.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cp437.h"

namespace passon {
namespace {

// Process-wide because the signal handlers need it: the modes each terminal
// device had before the program changed them, and what leaving curses
// writes. Only async-signal-safe calls touch these from a handler.
struct KeptModes {
  int fd;
  dev_t device;
  termios modes;
};
constexpr int kMaxKept = 4;
KeptModes g_kept[kMaxKept];
volatile sig_atomic_t g_kept_count = 0;

char g_leave_sequence[256];
volatile sig_atomic_t g_leave_length = 0;
volatile sig_atomic_t g_leave_fd = -1;
volatile sig_atomic_t g_curses_active = 0;
volatile sig_atomic_t g_resized = 0;

// The characters of the screen last shown, for a signal handler to print:
// Show fills the slot the handler is not reading and then names it, so the
// handler always finds a whole screen. -1 names none (nothing shown yet, or
// the display has ended).
struct ShownScreen {
  const uint8_t* chars = nullptr;  // rows x 80 bytes of code page 437
  int rows = 0;
};
ShownScreen g_shown[2];
std::atomic<int> g_shown_slot{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read from signal handlers");
volatile sig_atomic_t g_shown_fd = -1;

bool g_restore_handlers_installed = false;
bool g_resize_handler_installed = false;

constexpr int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP};

void WriteAllRaw(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
}

// A blank as the screen shows it: the space and the byte 0x00.
bool ShowsBlank(uint8_t ch) { return Cp437ToUnicode(ch) == U' '; }

// The rows a screen printed into the normal screen takes: down to the last
// row that shows anything. The grid keeps at least 25 rows for the layout;
// printing its blank rows below a shorter frame would scroll the frame's
// top off a terminal of the frame's height.
int RowsInUse(const CellScreen& screen) {
  for (int r = screen.rows(); r > 0; --r) {
    const Cell* cells = screen.RowCells(r);
    for (int c = 0; c < CellScreen::kColumns; ++c) {
      if (!ShowsBlank(cells[c].ch)) return r;
    }
  }
  return 0;
}

// The longest row as text: three UTF-8 bytes per cell and the line end.
constexpr size_t kRowTextMax = CellScreen::kColumns * 3 + 1;

// One row of 80 characters as the final screen prints it: UTF-8, trailing
// blanks removed, "\n" at the end. Returns its length. Safe in a signal
// handler (constant tables only).
size_t RowText(const uint8_t* chars, char* out) {
  int last = CellScreen::kColumns;
  while (last > 0 && ShowsBlank(chars[last - 1])) --last;
  size_t length = 0;
  for (int c = 0; c < last; ++c) {
    std::string_view glyph = Cp437GlyphUtf8(chars[c]);
    std::memcpy(out + length, glyph.data(), glyph.size());
    length += glyph.size();
  }
  out[length++] = '\n';
  return length;
}

// Prints the screen last shown, so that a sysop who stopped the run (or
// cron's mail) sees where it stood.
void WriteShownScreen() {
  const int slot = g_shown_slot.load();
  if (slot < 0 || g_shown_fd < 0) return;
  const ShownScreen& shown = g_shown[slot];
  char text[kRowTextMax];
  for (int r = 0; r < shown.rows; ++r) {
    size_t length = RowText(shown.chars + r * CellScreen::kColumns, text);
    WriteAllRaw(g_shown_fd, text, length);
  }
}

extern "C" void RestoreAndResignal(int signal_number) {
  int saved_errno = errno;
  if (g_curses_active) {
    WriteAllRaw(g_leave_fd, g_leave_sequence, static_cast<size_t>(g_leave_length));
  }
  for (int i = g_kept_count - 1; i >= 0; --i) {
    ::tcsetattr(g_kept[i].fd, TCSANOW, &g_kept[i].modes);
  }
  WriteShownScreen();
  // Ended by the signal itself, so that a shell or cron sees what happened.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  ::raise(signal_number);
  errno = saved_errno;
}

extern "C" void NoteResize(int) { g_resized = 1; }

// Installed before curses starts, so that ncurses keeps its hands off these
// signals. A signal the caller ignores (nohup) stays ignored.
void InstallRestoreHandlers() {
  if (g_restore_handlers_installed) return;
  g_restore_handlers_installed = true;
  for (int signal_number : kRestoreSignals) {
    struct sigaction old_action {};
    ::sigaction(signal_number, nullptr, &old_action);
    bool is_default =
        !(old_action.sa_flags & SA_SIGINFO) && old_action.sa_handler == SIG_DFL;
    if (!is_default) continue;
    struct sigaction action {};
    action.sa_handler = RestoreAndResignal;
    sigemptyset(&action.sa_mask);
    for (int other : kRestoreSignals) sigaddset(&action.sa_mask, other);
    ::sigaction(signal_number, &action, nullptr);
  }
}

void InstallResizeHandler() {
  if (g_resize_handler_installed) return;
  g_resize_handler_installed = true;
  struct sigaction action {};
  action.sa_handler = NoteResize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &action, nullptr);
}

// Appends a terminfo string without its padding delays ("$<5>"),
// which only tputs understands.
void AppendCapability(const char* name, std::string* out) {
  char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return;
  for (const char* p = value; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out->push_back(*p);
  }
}

// What a signal handler writes in place of endwin: normal attributes, the
// cursor shown, the normal screen back.
void CaptureLeaveSequence(int fd) {
  std::string sequence;
  AppendCapability("sgr0", &sequence);
  AppendCapability("cnorm", &sequence);
  AppendCapability("rmcup", &sequence);
  size_t length = std::min(sequence.size(), sizeof(g_leave_sequence));
  std::memcpy(g_leave_sequence, sequence.data(), length);
  g_leave_length = static_cast<sig_atomic_t>(length);
  g_leave_fd = fd;
}

// ncursesw encodes the glyphs by the locale. A sysop who set no locale at
// all still gets the frame and the board's letters: plain C is taken as
// UTF-8, which is what terminals speak today.
void UseUnicodeLocale() {
  const char* name = ::setlocale(LC_CTYPE, "");
  if (std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0) return;
  if (name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) {
    ::setlocale(LC_CTYPE, "C.UTF-8");
  }
}

// Whether the terminal type in TERM can be drawn on: one that cannot place
// the cursor (dumb, a printing terminal, none named at all) garbles a
// full-screen display, so it gets the plain transcript instead.
bool CursorAddressable(int fd) {
  const char* type = ::getenv("TERM");
  if (type == nullptr || *type == '\0' || std::strcmp(type, "dumb") == 0) return false;
  int status = 0;
  if (setupterm(type, fd, &status) != OK) return false;
  const char* cup = tigetstr(const_cast<char*>("cup"));
  const bool addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  return addressable;
}

}  // namespace

int PcToAnsiColour(int pc_colour) {
  int pc = pc_colour & 0x0F;
  return (pc & 0x0A) | ((pc & 0x01) << 2) | ((pc >> 2) & 0x01);
}

void KeepTerminalModes(int fd) {
  if (!::isatty(fd)) return;
  struct stat st;
  if (::fstat(fd, &st) != 0) return;
  for (int i = 0; i < g_kept_count; ++i) {
    if (g_kept[i].device == st.st_rdev) return;
  }
  if (g_kept_count == kMaxKept) return;
  KeptModes& kept = g_kept[g_kept_count];
  if (::tcgetattr(fd, &kept.modes) != 0) return;
  kept.fd = fd;
  kept.device = st.st_rdev;
  InstallRestoreHandlers();
  g_kept_count = g_kept_count + 1;
}

void RestoreTerminalModes() {
  for (int i = g_kept_count - 1; i >= 0; --i) {
    while (::tcsetattr(g_kept[i].fd, TCSADRAIN, &g_kept[i].modes) != 0 && errno == EINTR) {
    }
  }
  g_kept_count = 0;
}

RealTerminal::RealTerminal(int output_fd, bool display) : output_fd_(output_fd) {
  // Also in batch mode: a killed run still leaves its transcript.
  g_shown_fd = output_fd_;
  InstallRestoreHandlers();
  if (display && ::isatty(output_fd_) && CursorAddressable(output_fd_)) StartCurses();
}

RealTerminal::~RealTerminal() {
  ForgetShown();
  if (curses_active_) EndCurses();
}

void RealTerminal::StartCurses() {
  KeepTerminalModes(output_fd_);
  InstallRestoreHandlers();
  InstallResizeHandler();
  UseUnicodeLocale();
  int out_fd = ::dup(output_fd_);
  if (out_fd >= 0) curses_out_ = ::fdopen(out_fd, "w");
  if (curses_out_ == nullptr && out_fd >= 0) ::close(out_fd);
  // Keys are read by the keyboard, never by curses.
  curses_in_ = ::fopen("/dev/null", "r");
  if (curses_out_ != nullptr && curses_in_ != nullptr) {
    curses_ = newterm(nullptr, curses_out_, curses_in_);
  }
  if (curses_ == nullptr) {
    // An unknown terminal type: carry on as in batch mode.
    if (curses_out_ != nullptr) ::fclose(curses_out_);
    if (curses_in_ != nullptr) ::fclose(curses_in_);
    curses_out_ = curses_in_ = nullptr;
    RestoreTerminalModes();
    return;
  }
  set_term(curses_);
  noecho();
  // Pending keys must not cut a redraw short: the keyboard reads them later.
  typeahead(-1);
  leaveok(stdscr, FALSE);
  colour_ = has_colors();
  if (colour_) {
    start_color();
    bright_colours_ = COLORS >= 16;
  }
  CaptureLeaveSequence(output_fd_);
  g_curses_active = 1;
  curses_active_ = true;
  interactive_ = true;
}

void RealTerminal::EndCurses() {
  endwin();
  g_curses_active = 0;
  delscreen(curses_);
  ::fclose(curses_out_);
  ::fclose(curses_in_);
  curses_ = nullptr;
  curses_out_ = curses_in_ = nullptr;
  curses_active_ = false;
  // ncurses put back the modes it found; the keyboard may have changed
  // them before that, so the first recorded modes win.
  RestoreTerminalModes();
}

bool RealTerminal::Interactive() { return interactive_; }

int RealTerminal::Rows() {
  if (!curses_active_) return CellScreen::kMinRows;
  TakeResize();
  return std::max(LINES, 0);
}

bool RealTerminal::ColourCapable() { return interactive_ && colour_; }

void RealTerminal::TakeResize() {
  if (!g_resized) return;
  g_resized = 0;
  winsize size{};
  if (::ioctl(output_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resize_term(size.ws_row, size.ws_col);
  }
  redraw_all_ = true;
}

void RealTerminal::KeepShown(const CellScreen& screen) {
  if (left_ || (&screen == kept_screen_ && screen.generation() == kept_generation_)) return;
  const int slot = g_shown_slot.load() == 0 ? 1 : 0;
  const int rows = interactive_ ? RowsInUse(screen) : CellScreen::kMinRows;
  std::vector<uint8_t>& chars = kept_chars_[slot];
  chars.resize(static_cast<size_t>(rows) * CellScreen::kColumns);
  // Done at every change of the screen: a forwarding run changes it for
  // every copy.
  for (int r = 1; r <= rows; ++r) {
    const Cell* cells = screen.RowCells(r);
    uint8_t* out = chars.data() + static_cast<size_t>(r - 1) * CellScreen::kColumns;
    for (int c = 0; c < CellScreen::kColumns; ++c) out[c] = cells[c].ch;
  }
  g_shown[slot] = ShownScreen{chars.data(), rows};
  g_shown_slot.store(slot);
  kept_screen_ = &screen;
  kept_generation_ = screen.generation();
}

void RealTerminal::ForgetShown() {
  if (kept_screen_ == nullptr) return;
  g_shown_slot.store(-1);
  kept_screen_ = nullptr;
}

void RealTerminal::Show(const CellScreen& screen) {
  KeepShown(screen);
  if (!curses_active_) return;
  TakeResize();
  if (!redraw_all_ && &screen == shown_screen_ && screen.generation() == shown_generation_) {
    return;
  }
  Draw(screen);
  shown_screen_ = &screen;
  shown_generation_ = screen.generation();
  redraw_all_ = false;
}

short RealTerminal::PairFor(int fg, int bg) {
  short& pair = pairs_[fg][bg];
  if (pair == 0 && next_pair_ < COLOR_PAIRS) {
    if (init_pair(next_pair_, static_cast<short>(fg), static_cast<short>(bg)) == OK) {
      pair = next_pair_++;
    }
  }
  return pair;  // 0, the terminal's own colours, when no pair is left
}

void RealTerminal::Draw(const CellScreen& screen) {
  // A terminal smaller than the grid shows the part that fits.
  int rows = std::min(screen.rows(), LINES);
  int cols = std::min(CellScreen::kColumns, COLS);
  if (redraw_all_) {
    erase();
    clearok(curscr, TRUE);
  }
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) {
      const Cell& cell = screen.At(r, c);
      int fg = cell.fg & 0x0F;
      int bg = cell.bg & 0x0F;
      attr_t attrs = cell.fg >= 16 ? A_BLINK : A_NORMAL;
      short pair = 0;
      if (colour_) {
        int ansi_fg = PcToAnsiColour(fg);
        int ansi_bg = PcToAnsiColour(bg);
        if (!bright_colours_) {
          // Eight colours: the bright foregrounds are the bold forms.
          if (ansi_fg >= 8) attrs |= A_BOLD;
          ansi_fg &= 7;
          ansi_bg &= 7;
        }
        pair = PairFor(ansi_fg, ansi_bg);
      } else {
        if (fg >= 8) attrs |= A_BOLD;
        if ((bg & 7) == 7) attrs |= A_REVERSE;
      }
      wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), L'\0'};
      cchar_t out;
      setcchar(&out, glyph, attrs, pair, nullptr);
      // The bottom right cell answers ERR (the cursor cannot move past it),
      // yet the character is placed.
      mvadd_wch(r - 1, c - 1, &out);
    }
  }
  int cursor_row = std::clamp(screen.cursor_row(), 1, std::max(rows, 1));
  int cursor_col = std::clamp(screen.cursor_col(), 1, std::max(cols, 1));
  move(cursor_row - 1, cursor_col - 1);
  refresh();
}

void RealTerminal::Bell() {
  if (curses_active_) beep();
}

void RealTerminal::WriteRows(const CellScreen& screen, int rows) {
  std::string text;
  uint8_t chars[CellScreen::kColumns];
  char row_text[kRowTextMax];
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= CellScreen::kColumns; ++c) chars[c - 1] = screen.At(r, c).ch;
    text.append(row_text, RowText(chars, row_text));
  }
  // A closed standard output leaves nowhere to tell of it.
  WriteAllRaw(output_fd_, text.data(), text.size());
}

void RealTerminal::Leave(const CellScreen& final_screen, LeaveWith what) {
  if (left_) return;
  left_ = true;
  // From here on the run's end prints the screen, not a signal.
  ForgetShown();
  const bool rows = what == LeaveWith::ScreenAndLines;
  if (curses_active_) {
    EndCurses();
    if (rows) WriteRows(final_screen, RowsInUse(final_screen));
  } else if (rows) {
    WriteRows(final_screen, CellScreen::kMinRows);
  }
  if (what == LeaveWith::Nothing) return;
  WriteAllRaw(output_fd_, after_screen_.data(), after_screen_.size());
}

void RealTerminal::AfterScreen(std::string_view line) {
  after_screen_.append(line);
  after_screen_.push_back('\n');
}

}  // namespace passon
