#include "platform/real_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/real_keyboard.h"
#include "platform/real_platform.h"
#include "support/fakes.h"
#include "support/terminal_types.h"

namespace passon {
namespace {

using test::TempDir;

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A screen with a frame top, board text holding control bytes, and rows
// that end in blanks and NULs, as the status screen and the board leave it.
void FillSample(CellScreen& screen) {
  screen.SetColour(11, 1);
  screen.MoveTo(1, 1);
  screen.Write("\xC9" + std::string(77, '\xCD') + "\xBB");
  screen.MoveTo(2, 1);
  screen.Write("\xBA");
  screen.SetColour(30, 1);  // blinking yellow
  screen.Write(" Gr\xE1\x9E an Hans \x01\x07\x1B\x0D\x0A ");
  screen.SetColour(11, 1);
  screen.MoveTo(2, 79);
  screen.Write("\xBA");
  screen.MoveTo(3, 10);
  screen.Write(std::string("tail\0\0  ", 8));
}

// The sample as plain text: rows 1..rows, trailing blanks removed.
std::string SampleText(int rows) {
  std::string text = "╔" + Repeat("═", 77) + "╗\n";
  text += "║ Grß₧ an Hans ☺•←♪◙" + std::string(58, ' ') + "║\n";
  text += "         tail\n";
  for (int r = 4; r <= rows; ++r) text += "\n";
  return text;
}

// An empty file in dir, open for appending, standing in for a pipe.
int OpenTranscript(const TempDir& dir) {
  dir.Write("transcript", "");
  return ::open(dir.Path("transcript").c_str(), O_WRONLY | O_APPEND);
}

TEST(RealTerminalTest, BatchDrawsNothingAndLeavesTwentyFivePlainLines) {
  TempDir dir;
  const int out = OpenTranscript(dir);
  ASSERT_GE(out, 0);
  CellScreen screen(30);
  FillSample(screen);
  screen.MoveTo(26, 1);
  screen.Write("below the 25 rows");
  {
    RealTerminal terminal(out);
    EXPECT_FALSE(terminal.Interactive());
    EXPECT_EQ(terminal.Rows(), 25);
    EXPECT_FALSE(terminal.ColourCapable());
    terminal.Show(screen);
    terminal.Bell();
    EXPECT_EQ(dir.Read("transcript"), "");
    terminal.Leave(screen, LeaveWith::ScreenAndLines);
  }
  ::close(out);
  std::string transcript = dir.Read("transcript");
  EXPECT_EQ(transcript, SampleText(25));
  EXPECT_EQ(transcript.find('\x1b'), std::string::npos);
  EXPECT_EQ(transcript.find('\x07'), std::string::npos);
}

TEST(RealTerminalTest, LinesKeptForAfterTheScreenFollowTheFinalScreen) {
  TempDir dir;
  const int out = OpenTranscript(dir);
  ASSERT_GE(out, 0);
  CellScreen screen(25);
  FillSample(screen);
  {
    RealTerminal terminal(out);
    terminal.AfterScreen("UTIIMPRT: one");
    terminal.Show(screen);
    terminal.AfterScreen("UTIIMPRT: two");
    EXPECT_EQ(dir.Read("transcript"), "");
    terminal.Leave(screen, LeaveWith::ScreenAndLines);
  }
  ::close(out);
  EXPECT_EQ(dir.Read("transcript"), SampleText(25) + "UTIIMPRT: one\nUTIIMPRT: two\n");
}

TEST(RealTerminalTest, PcColoursMapOntoAnsiColours) {
  // black blue green cyan red magenta brown grey, then the bright forms
  const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int pc = 0; pc < 16; ++pc) {
    SCOPED_TRACE(pc);
    EXPECT_EQ(PcToAnsiColour(pc), ansi[pc]);
  }
}

// --- Interactive mode, on a pseudo-terminal -------------------------------

struct PtySetup {
  const char* term;    // TERM for the child; nullptr: unset
  const char* locale;  // LC_ALL for the child; nullptr: none set
  unsigned short rows;
  unsigned short cols;
};

struct PtyResult {
  std::string output;  // everything the child wrote to its terminal
  std::string report;  // what it wrote on the report pipe
  termios before{};
  termios after{};
  int status = 0;
  bool finished = false;
};

// Runs body in a child whose standard input, output and error are a fresh
// pseudo-terminal, reading the terminal as it goes. on_report is called when
// the report grows (master_out gives it the terminal's master side); the
// whole run is cut off after 20 s.
PtyResult RunOnPty(const PtySetup& setup, const std::function<int(int report_fd)>& body,
                   const std::function<void(pid_t, const std::string&)>& on_report = {},
                   int* master_out = nullptr) {
  PtyResult result;
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_row = setup.rows;
  size.ws_col = setup.cols;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return result;
  ::tcgetattr(slave, &result.before);
  if (master_out) *master_out = master;
  int report[2];
  if (::pipe(report) != 0) return result;
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(master);
    ::close(report[0]);
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    if (slave > 2) ::close(slave);
    if (setup.term) ::setenv("TERM", setup.term, 1);
    else ::unsetenv("TERM");
    // A signal the test runner ignores (a background job) would not reach
    // the handlers under test.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction old_action {};
      ::sigaction(signal_number, nullptr, &old_action);
      if (old_action.sa_handler == SIG_IGN) ::signal(signal_number, SIG_DFL);
    }
    ::unsetenv("LANG");
    ::unsetenv("LC_CTYPE");
    if (setup.locale) ::setenv("LC_ALL", setup.locale, 1);
    else ::unsetenv("LC_ALL");
    ::_exit(body(report[1]));
  }
  ::close(report[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool report_open = true;
  bool exited = false;
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd fds[2] = {{master, POLLIN, 0}, {report_open ? report[0] : -1, POLLIN, 0}};
    int ready = ::poll(fds, 2, 50);
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      ssize_t n = ::read(master, buffer, sizeof(buffer));
      if (n > 0) result.output.append(buffer, static_cast<size_t>(n));
    }
    if (ready > 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
      ssize_t n = ::read(report[0], buffer, sizeof(buffer));
      if (n > 0) {
        result.report.append(buffer, static_cast<size_t>(n));
        if (on_report) on_report(pid, result.report);
      } else {
        report_open = false;
      }
    }
    if (!exited && ::waitpid(pid, &result.status, WNOHANG) == pid) exited = true;
    // Done once the child has ended and its last output has been read.
    if (exited && ready == 0) {
      result.finished = true;
      break;
    }
  }
  if (!exited) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &result.status, 0);
  }
  ::tcgetattr(slave, &result.after);
  ::close(report[0]);
  ::close(master);
  ::close(slave);
  return result;
}

void Report(int fd, const std::string& text) {
  ssize_t n = ::write(fd, text.data(), text.size());
  (void)n;
}

std::string WithoutCarriageReturns(std::string s) {
  std::erase(s, '\r');
  return s;
}

void ExpectModesRestored(const PtyResult& r) {
  EXPECT_EQ(r.after.c_lflag, r.before.c_lflag);
  EXPECT_EQ(r.after.c_iflag, r.before.c_iflag);
  EXPECT_EQ(r.after.c_oflag, r.before.c_oflag);
  EXPECT_EQ(r.after.c_cc[VMIN], r.before.c_cc[VMIN]);
}

std::string Describe(const PtySetup& s) {
  return std::string(s.term ? s.term : "(TERM unset)") + " " + (s.locale ? s.locale : "(no locale)") + " " +
         std::to_string(s.rows) + "x" + std::to_string(s.cols);
}

TEST(RealTerminalTest, InteractiveDrawsWithCursesAndLeavesTheFinalRowsReadable) {
  struct Case {
    PtySetup setup;
    const char* report;
    // Light cyan on blue, then blinking yellow on blue, as this terminal
    // type writes them.
    std::vector<const char*> colours;
    // The screen's last row that shows anything (its frame's bottom): the
    // final screen is printed down to it, and no further.
    int last_row;
  };
  const Case cases[] = {
      {{"xterm-256color", "C.UTF-8", 30, 100},
       "interactive=1 rows=30 colour=1\n",
       {"\x1b[96m\x1b[44m", "5m\x1b[93m\x1b[44m"},
       30},
      // Eight colours: the bright forms are bold. No locale set: UTF-8 anyway.
      {{"xterm", nullptr, 25, 80},
       "interactive=1 rows=25 colour=1\n",
       {"1m\x1b[36m\x1b[44m", ";1;5m\x1b[33m\x1b[44m"},
       25},
      // Fewer rows than the grid keeps: a 24-row frame prints as 24 lines,
      // or the terminal would scroll its top away for a blank row.
      {{"xterm", "C.UTF-8", 24, 80}, "interactive=1 rows=24 colour=1\n", {}, 24},
      // No colours; smaller than the grid: shows what fits, and prints the
      // rows below the terminal's last that hold text.
      {{"vt100", "C.UTF-8", 10, 40}, "interactive=1 rows=10 colour=0\n", {";1;5m"}, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.setup));
    PtyResult r = RunOnPty(c.setup, [&c](int report) {
      RealTerminal terminal(STDOUT_FILENO);
      RealKeyboard keyboard(STDIN_FILENO);
      Report(report, "interactive=" + std::to_string(terminal.Interactive()) +
                         " rows=" + std::to_string(terminal.Rows()) +
                         " colour=" + std::to_string(terminal.ColourCapable()) + "\n");
      CellScreen screen(terminal.Rows());
      FillSample(screen);
      screen.MoveTo(c.last_row, 1);
      screen.Write("bottom");
      terminal.Show(screen);
      terminal.Show(screen);
      terminal.Leave(screen, LeaveWith::ScreenAndLines);
      return 0;
    });
    ASSERT_TRUE(r.finished);
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
    EXPECT_EQ(r.report, c.report);
    std::string output = WithoutCarriageReturns(r.output);
    std::string final_text = SampleText(c.last_row - 1) + "bottom\n";
    ASSERT_GE(output.size(), final_text.size());
    // The final screen comes last, after curses has gone.
    EXPECT_EQ(output.substr(output.size() - final_text.size()), final_text);
    std::string drawn = output.substr(0, output.size() - final_text.size());
    EXPECT_NE(drawn.find("╔"), std::string::npos);
    EXPECT_NE(drawn.find("Grß₧"), std::string::npos);
    // Board bytes never reach the terminal as control codes.
    EXPECT_EQ(output.find('\x01'), std::string::npos);
    EXPECT_EQ(output.find('\x07'), std::string::npos);
    for (const char* sequence : c.colours) {
      EXPECT_NE(drawn.find(sequence), std::string::npos) << ::testing::PrintToString(sequence);
    }
    ExpectModesRestored(r);
  }
}

TEST(RealTerminalTest, ResizedTerminalReportsItsRowsAndIsRedrawn) {
  int master_fd = -1;
  bool resized = false;
  PtyResult r = RunOnPty(
      {"xterm", "C.UTF-8", 25, 80},
      [](int report) {
        RealTerminal terminal(STDOUT_FILENO);
        RealKeyboard keyboard(STDIN_FILENO);
        CellScreen screen;
        FillSample(screen);
        terminal.Show(screen);
        Report(report, "shown\n");
        for (int i = 0; i < 100 && terminal.Rows() == 25; ++i) keyboard.WaitForKey(100);
        Report(report, "rows=" + std::to_string(terminal.Rows()) + "\n");
        // Same grid, same generation: only the resize makes this draw.
        terminal.Show(screen);
        terminal.Leave(screen, LeaveWith::ScreenAndLines);
        return 0;
      },
      [&](pid_t, const std::string& report) {
        if (!resized && report.find("shown\n") != std::string::npos) {
          resized = true;
          winsize size{};
          size.ws_row = 40;
          size.ws_col = 100;
          ::ioctl(master_fd, TIOCSWINSZ, &size);
        }
      },
      &master_fd);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.report, "shown\nrows=40\n");
  std::string output = WithoutCarriageReturns(r.output);
  std::string final_text = SampleText(3);
  ASSERT_TRUE(output.ends_with(final_text)) << ::testing::PrintToString(output);
  std::string drawn = output.substr(0, output.size() - final_text.size());
  size_t first = drawn.find("Grß₧");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(drawn.find("Grß₧", first + 1), std::string::npos);  // drawn again
  ExpectModesRestored(r);
}

TEST(RealTerminalTest, PlatformDestroyedWithoutLeaveRestoresTheTerminal) {
  PtyResult r = RunOnPty({"xterm", "C.UTF-8", 25, 80}, [](int) {
    CellScreen screen;
    FillSample(screen);
    RealPlatform real;
    real.platform().terminal.Show(screen);
    return real.platform().terminal.Interactive() ? 0 : 5;
  });
  ASSERT_TRUE(r.finished);
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
  EXPECT_NE(r.output.find("\x1b[?1049h"), std::string::npos);  // into the screen
  EXPECT_NE(r.output.find("\x1b[?1049l"), std::string::npos);  // and back out
  ExpectModesRestored(r);
}

// The sample with a fourth row written after it was first shown.
void AddFourthRow(CellScreen& screen) {
  screen.MoveTo(4, 4);
  screen.Write("where it stood \x01");
}
std::string SampleWithFourthRow(int rows) {
  std::string text = SampleText(3) + "   where it stood ☺\n";
  for (int r = 5; r <= rows; ++r) text += "\n";
  return text;
}

TEST(RealTerminalTest, FatalSignalsRestoreTheTerminalPrintTheLastScreenAndEndTheProcess) {
  const int signals[] = {SIGTERM, SIGINT, SIGHUP};
  for (int signal_number : signals) {
    SCOPED_TRACE(signal_number);
    bool sent = false;
    PtyResult r = RunOnPty(
        {"xterm", "C.UTF-8", 27, 80},
        [](int report) {
          RealTerminal terminal(STDOUT_FILENO);
          RealKeyboard keyboard(STDIN_FILENO);
          CellScreen screen(terminal.Rows());
          FillSample(screen);
          terminal.Show(screen);
          AddFourthRow(screen);
          terminal.Show(screen);
          Report(report, "shown\n");
          for (int i = 0; i < 200; ++i) keyboard.WaitForKey(100);
          return 9;  // the signal never came
        },
        [&](pid_t pid, const std::string& report) {
          if (!sent && report.find("shown\n") != std::string::npos) {
            sent = true;
            ::kill(pid, signal_number);
          }
        });
    ASSERT_TRUE(r.finished);
    ASSERT_TRUE(sent);
    EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == signal_number) << r.status;
    size_t entered = r.output.find("\x1b[?1049h");
    ASSERT_NE(entered, std::string::npos);
    size_t left = r.output.find("\x1b[?1049l", entered);
    ASSERT_NE(left, std::string::npos);
    // The screen as it was last shown, down to its last row in use, into
    // the normal screen after leaving the full-screen display.
    std::string after = WithoutCarriageReturns(r.output.substr(left));
    const std::string stood = SampleWithFourthRow(4);
    EXPECT_TRUE(after.ends_with(stood)) << ::testing::PrintToString(after);
    EXPECT_EQ(after.find("╔"), after.size() - stood.size()) << "printed once";
    ExpectModesRestored(r);
  }
}

TEST(RealTerminalTest, FatalSignalsInBatchModePrintTheTwentyFiveRowsLastShown) {
  enum class Before { Shown, ShownAndLeft, NothingShown, SignalIgnored };
  struct Case {
    const char* name;
    int signal_number;
    Before before;
    bool dies;
    std::string transcript;
  };
  const Case cases[] = {
      {"SIGTERM", SIGTERM, Before::Shown, true, SampleWithFourthRow(25)},
      {"SIGINT", SIGINT, Before::Shown, true, SampleWithFourthRow(25)},
      {"SIGHUP", SIGHUP, Before::Shown, true, SampleWithFourthRow(25)},
      // The run's end printed it already.
      {"after Leave", SIGTERM, Before::ShownAndLeft, true, SampleWithFourthRow(25)},
      {"before anything was shown", SIGTERM, Before::NothingShown, true, ""},
      // nohup: the run goes on and prints nothing on the way.
      {"SIGHUP ignored", SIGHUP, Before::SignalIgnored, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("transcript", "");
    const std::string transcript = dir.Path("transcript");
    const std::string sent_mark = dir.Path("sent");
    bool sent = false;
    PtyResult r = RunOnPty(
        {"xterm", "C.UTF-8", 25, 80},
        [&](int report) {
          if (c.before == Before::SignalIgnored) ::signal(c.signal_number, SIG_IGN);
          const int out = ::open(transcript.c_str(), O_WRONLY | O_APPEND);
          RealTerminal terminal(out);
          CellScreen screen(30);  // more rows than a batch transcript has
          screen.MoveTo(26, 1);
          screen.Write("below the 25 rows");
          FillSample(screen);
          if (c.before != Before::NothingShown) terminal.Show(screen);
          AddFourthRow(screen);
          if (c.before != Before::NothingShown) terminal.Show(screen);
          if (c.before == Before::ShownAndLeft) terminal.Leave(screen, LeaveWith::ScreenAndLines);
          Report(report, "shown\n");
          for (int i = 0; i < 400 && ::access(sent_mark.c_str(), F_OK) != 0; ++i) {
            ::poll(nullptr, 0, 50);
          }
          return 7;
        },
        [&](pid_t pid, const std::string& report) {
          if (!sent && report.find("shown\n") != std::string::npos) {
            sent = true;
            ::kill(pid, c.signal_number);
            dir.Write("sent", "");
          }
        });
    ASSERT_TRUE(r.finished);
    ASSERT_TRUE(sent);
    if (c.dies) {
      EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == c.signal_number) << r.status;
    } else {
      EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 7) << r.status;
    }
    EXPECT_EQ(dir.Read("transcript"), c.transcript);
  }
}

TEST(RealTerminalTest, TerminalsThatCannotPlaceTheCursorGetThePlainTranscript) {
  // Two terminal types of the test's own: a glass teletype, and the same
  // with cursor addressing.
  TempDir types;
  const std::string terminfo = GlassTerminalTypes(types);
  ASSERT_FALSE(::testing::Test::HasFailure());

  struct Case {
    const char* term;
    bool interactive;
  };
  const Case cases[] = {
      {"dumb", false},  {"", false},         {nullptr, false},
      {"glass", false}, {"no-such-terminal-type", false},
      {"glasscup", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term ? c.term : "(TERM unset)");
    PtyResult r = RunOnPty({c.term, "C.UTF-8", 30, 80}, [&](int report) {
      ::setenv("TERMINFO", terminfo.c_str(), 1);
      RealTerminal terminal(STDOUT_FILENO);
      RealKeyboard keyboard(STDIN_FILENO);
      Report(report, "interactive=" + std::to_string(terminal.Interactive()) +
                         " rows=" + std::to_string(terminal.Rows()) + "\n");
      CellScreen screen(terminal.Rows());
      FillSample(screen);
      terminal.Show(screen);
      terminal.Bell();
      terminal.Leave(screen, LeaveWith::ScreenAndLines);
      return 0;
    });
    ASSERT_TRUE(r.finished);
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
    if (c.interactive) {
      EXPECT_EQ(r.report, "interactive=1 rows=30\n");
      EXPECT_NE(r.output.find("\x1b[?1049h"), std::string::npos);
    } else {
      EXPECT_EQ(r.report, "interactive=0 rows=25\n");
      // Nothing but the 25 rows: no escape sequence, no bell.
      EXPECT_EQ(WithoutCarriageReturns(r.output), SampleText(25));
    }
    ExpectModesRestored(r);
  }
}

}  // namespace
}  // namespace passon
