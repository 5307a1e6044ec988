// End to end on a terminal: the real passon binary with its standard input
// and output a pseudo-terminal (its controlling terminal), or its output a
// pipe, watched while it runs so that a test can resize the terminal or
// send a signal at a chosen moment.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "board_fixture.h"
#include "e2e/e2e_support.h"
#include "support/fakes.h"
#include "support/terminal_types.h"

namespace passon::test {
namespace {

struct TerminalRun {
  std::string cwd;
  std::map<std::string, std::string> env;  // the whole environment
  // Standard input and output a pseudo-terminal of rows x cols; otherwise
  // standard output a pipe and standard input at its end.
  bool on_terminal = false;
  unsigned short rows = 25;
  unsigned short cols = 80;
  // Called on every round while the run lasts, with its pid, the
  // terminal's master side (-1 without one) and its output so far.
  std::function<void(pid_t, int master, const std::string& out)> watch;
};

struct TerminalResult {
  std::string out;  // what reached the terminal or the pipe
  std::string err;  // standard error
  int status = 0;
  bool finished = false;
};

bool ReadInto(int fd, std::string* to) {
  char buffer[4096];
  ssize_t n = ::read(fd, buffer, sizeof(buffer));
  if (n <= 0) return false;
  to->append(buffer, static_cast<size_t>(n));
  return true;
}

TerminalResult RunOnTerminal(const TerminalRun& run) {
  TerminalResult result;
  int master = -1;
  int slave = -1;
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  if (run.on_terminal) {
    winsize size{};
    size.ws_row = run.rows;
    size.ws_col = run.cols;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return result;
  } else if (::pipe(out_pipe) != 0) {
    return result;
  }
  if (::pipe(err_pipe) != 0) return result;

  // Everything the child needs is built before fork.
  std::vector<std::string> argv_s = {PASSON_BINARY};
  std::vector<char*> argv;
  for (std::string& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s;
  for (const auto& [name, value] : run.env) env_s.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    if (run.on_terminal) {
      ::ioctl(slave, TIOCSCTTY, 0);
      ::dup2(slave, 0);
      ::dup2(slave, 1);
    } else {
      const int none = ::open("/dev/null", O_RDONLY);
      ::dup2(none, 0);
      ::dup2(out_pipe[1], 1);
    }
    ::dup2(err_pipe[1], 2);
    for (int fd = 3; fd < 256; ++fd) ::close(fd);
    // As a shell starts a program: no signal ignored or blocked by the test.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGWINCH}) {
      ::signal(signal_number, SIG_DFL);
    }
    sigset_t none_blocked;
    sigemptyset(&none_blocked);
    ::sigprocmask(SIG_SETMASK, &none_blocked, nullptr);
    if (::chdir(run.cwd.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  const int out_fd = run.on_terminal ? master : out_pipe[0];
  if (run.on_terminal) {
    ::close(slave);
  } else {
    ::close(out_pipe[1]);
  }
  ::close(err_pipe[1]);
  if (pid < 0) return result;

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool out_open = true;
  bool err_open = true;
  bool exited = false;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd fds[2] = {{out_open ? out_fd : -1, POLLIN, 0}, {err_open ? err_pipe[0] : -1, POLLIN, 0}};
    int ready = ::poll(fds, 2, 20);
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      out_open = ReadInto(out_fd, &result.out);
    }
    if (ready > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      err_open = ReadInto(err_pipe[0], &result.err);
    }
    if (!exited && run.watch) run.watch(pid, master, result.out);
    if (!exited && ::waitpid(pid, &result.status, WNOHANG) == pid) {
      // What it wrote after the last poll and before it ended is read by
      // the next one; a poll from before the end proves nothing.
      exited = true;
      continue;
    }
    // Done once the run has ended and its last output has been read (a
    // terminal's master side, or a pipe an importer it started still
    // holds, stays open with nothing more to come).
    if (exited && (ready == 0 || (!out_open && !err_open))) {
      result.finished = true;
      break;
    }
  }
  if (!exited) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &result.status, 0);
  }
  ::close(out_fd);
  ::close(err_pipe[0]);
  return result;
}

std::string WithoutCarriageReturns(std::string s) {
  std::erase(s, '\r');
  return s;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string FrameTop() {
  std::string top = "╔";
  for (int i = 0; i < 77; ++i) top += "═";
  return top + "╗";
}

std::string FrameBottom() {
  std::string bottom = "╚";
  for (int i = 0; i < 77; ++i) bottom += "═";
  return bottom + "╝";
}

// A shell word that stands for the text as it is.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// A tmux server of the test's own (its socket in the test's directory, no
// configuration file read), so that what a sysop's terminal shows can be
// read back as text. Ended with the test.
class TmuxServer {
 public:
  explicit TmuxServer(const TempDir& dir) : socket_(dir.Path("tmux.sock")) {}
  ~TmuxServer() { Run({"kill-server"}); }
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  // Starts a detached session of the size that runs the script.
  bool Start(int rows, int cols, const std::string& script) {
    return Run({"new-session", "-d", "-s", "run", "-x", std::to_string(cols), "-y",
                std::to_string(rows), "/bin/sh " + Quoted(script)}) == 0;
  }
  // The rows the terminal shows now, one string each.
  std::vector<std::string> Screen() {
    std::string out;
    if (Run({"capture-pane", "-p", "-t", "run"}, &out) != 0) return {};
    return Lines(out);
  }
  // Looks at the screen until it shows a row holding text, for up to 30 s.
  std::vector<std::string> ScreenWith(const std::string& text) {
    std::vector<std::string> rows;
    for (int i = 0; i < 1500; ++i) {
      rows = Screen();
      for (const std::string& row : rows) {
        if (row.find(text) != std::string::npos) return rows;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the terminal never showed \"" << text << "\"";
    return rows;
  }

 private:
  int Run(const std::vector<std::string>& args, std::string* out = nullptr) {
    // tmux shows the frame's glyphs only in a UTF-8 locale.
    std::vector<std::string> argv_s = {"env", "LC_ALL=C.UTF-8", "tmux", "-S", socket_,
                                       "-f", "/dev/null"};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out_pipe[2];
    if (::pipe(out_pipe) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(out_pipe[1], 1);
      ::close(out_pipe[0]);
      ::close(out_pipe[1]);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out_pipe[1]);
    std::string text;
    while (ReadInto(out_pipe[0], &text)) {
    }
    ::close(out_pipe[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string socket_;
};

// The board of one new message for JOHN DOE in conference 1, with a
// stand-in importer that runs `extra` as its last words.
struct TerminalBoard : ReliabilityBoard {
  explicit TerminalBoard(const std::string& extra = "") {
    OneNewMessage();
    Config("1");
    board.Write();
    WriteImporter(extra);
  }
  TerminalRun Run(bool on_terminal, const char* term) const {
    const PassonRun base = ReliabilityBoard::Run();
    TerminalRun run;
    run.cwd = base.cwd;
    run.env = base.env;
    run.env["LC_ALL"] = "C.UTF-8";
    if (term != nullptr) run.env["TERM"] = term;
    run.on_terminal = on_terminal;
    return run;
  }
};

// An importer's last words that hold the run still until the test lets it
// go: `started` is made when it begins, and it ends once `release` is there
// (or after 20 s).
std::string HoldingImporter(const std::string& started, const std::string& release) {
  return "touch '" + started + "'\n"
         "i=0; while [ ! -e '" + release + "' ] && [ $i -lt 400 ]; do\n"
         "  sleep 0.05; i=$((i+1))\ndone\n";
}

TEST(TerminalEndToEnd, TerminalsThatCannotPlaceTheCursorGetTheBatchTranscript) {
  struct Case {
    const char* term;  // nullptr: TERM unset
    bool batch;
  };
  const Case cases[] = {
      {"dumb", true}, {"", true}, {nullptr, true}, {"glass", true},
      // The same run where the terminal can be drawn on.
      {"xterm", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term ? c.term : "(TERM unset)");
    TerminalBoard b("echo 'posted 1 message'\n");
    TerminalRun run = b.Run(true, c.term);
    run.env["TERMINFO"] = GlassTerminalTypes(b.dir);
    TerminalResult r = RunOnTerminal(run);
    ASSERT_TRUE(r.finished);
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status << r.out;
    EXPECT_EQ(Posted(b.dir.Read("outbox")).size(), 1u);
    const std::string out = WithoutCarriageReturns(r.out);
    if (c.batch) {
      // No curses: the 25 plain rows alone, as cron would get them.
      EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
      EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
      const std::vector<std::string> rows = Lines(out);
      ASSERT_EQ(rows.size(), 25u) << out;
      EXPECT_EQ(rows[0], FrameTop());
      EXPECT_EQ(RowText(rows[14]), "Total messages inspected: 1") << out;
      EXPECT_EQ(RowText(rows[16]), "Total messages forwarded: 1") << out;
      // The importer's words on standard error, as in batch mode.
      EXPECT_NE(r.err.find("posted 1 message"), std::string::npos) << r.err;
    } else {
      EXPECT_NE(out.find("\x1b[?1049h"), std::string::npos);
      EXPECT_EQ(r.err.find("posted 1 message"), std::string::npos) << r.err;
    }
  }
}

TEST(TerminalEndToEnd, ATerminalShowsTheWholeFrameOfItsHeightAndKeepsItsBottomAfterTheRun) {
  struct Case {
    int height;        // the terminal's rows
    int frame_bottom;  // the frame's last row: the terminal's height
    int printed;       // rows printed into the normal screen at the end
  };
  const Case cases[] = {
      {24, 24, 24},
      {30, 30, 30},
      // Shorter than the layout: the frame ends on the terminal's last row,
      // and row 23 (the ESC line) is only in the printed screen.
      {22, 22, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "80x" << c.height);
    TempDir marks;
    const std::string started = marks.Path("started");
    const std::string release = marks.Path("release");
    TerminalBoard b(HoldingImporter(started, release));
    const TerminalRun run = b.Run(true, nullptr);
    // The run under the terminal type tmux gives it, in a clean environment;
    // then a line of the script's own, to show where the printed screen ends.
    std::string script = "cd " + Quoted(run.cwd) + " || exit 1\nenv -i TERM=\"$TERM\"";
    for (const auto& [name, value] : run.env) script += " " + Quoted(name + "=" + value);
    script += " " + Quoted(PASSON_BINARY) + "\nprintf 'exit status %s' $?\nexec sleep 60\n";
    marks.Write("run.sh", script);
    TmuxServer tmux(marks);
    ASSERT_TRUE(tmux.Start(c.height, 80, marks.Path("run.sh")))
        << "cannot start tmux (make deps installs it)";

    // While the importer runs, every row of the frame is on the terminal.
    std::vector<std::string> rows = tmux.ScreenWith("Inserting 1 messages");
    ASSERT_EQ(rows.size(), static_cast<size_t>(c.height));
    EXPECT_EQ(rows[0], FrameTop());
    EXPECT_EQ(rows[c.frame_bottom - 1], FrameBottom()) << ::testing::PrintToString(rows);
    EXPECT_EQ(RowText(rows[12]), "Inserting 1 messages to Conf # 12");
    if (c.height >= 23) {
      EXPECT_EQ(RowText(rows[22]), "Press [ESC] to cancel at end of current message");
    }

    marks.Write("release", "");
    rows = tmux.ScreenWith("exit status");
    ASSERT_EQ(rows.size(), static_cast<size_t>(c.height));
    EXPECT_EQ(rows[c.height - 1], "exit status 0") << ::testing::PrintToString(rows);
    // The printed rows, then the script's line: the terminal scrolled by
    // the rows that did not fit, as the board's own screen scrolls by one
    // at the end. Grid row r is on terminal row r - first + 1.
    const int first = c.printed + 2 - c.height;
    auto shown = [&](int grid_row) { return rows[grid_row - first]; };
    EXPECT_EQ(shown(c.frame_bottom), FrameBottom()) << ::testing::PrintToString(rows);
    EXPECT_EQ(RowText(shown(17)), "Total messages forwarded: 1");
    EXPECT_EQ(RowText(shown(23)).substr(0, 21), "Press [ESC] to cancel");
    EXPECT_TRUE(WaitForDataPathLock(b.data()));
  }
}

TEST(TerminalEndToEnd, AResizeDuringTheFinalWaitRedrawsTheScreenAtOnce) {
  TerminalBoard b;
  TerminalRun run = b.Run(true, "xterm");
  size_t resized_at = std::string::npos;
  // Once the totals are up, the run sits in its two-second wait.
  run.watch = [&](pid_t, int master, const std::string& out) {
    if (resized_at != std::string::npos || out.find("forwarded:") == std::string::npos) return;
    resized_at = out.size();
    winsize size{};
    size.ws_row = 30;
    size.ws_col = 100;
    ::ioctl(master, TIOCSWINSZ, &size);
  };
  TerminalResult r = RunOnTerminal(run);
  ASSERT_TRUE(r.finished);
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
  ASSERT_NE(resized_at, std::string::npos) << r.out;
  const size_t left = r.out.rfind("\x1b[?1049l");
  ASSERT_NE(left, std::string::npos);
  ASSERT_GT(left, resized_at);
  // Drawn again while the display lasted, not only printed at the end.
  const std::string redrawn = r.out.substr(resized_at, left - resized_at);
  EXPECT_NE(redrawn.find("╔"), std::string::npos) << ::testing::PrintToString(redrawn);
  EXPECT_NE(redrawn.find("inspected:"), std::string::npos) << ::testing::PrintToString(redrawn);
  EXPECT_NE(redrawn.find("╝"), std::string::npos) << ::testing::PrintToString(redrawn);
}

TEST(TerminalEndToEnd, ASignalPrintsTheScreenWhereTheRunStoodAndEndsTheRunByIt) {
  struct Case {
    bool on_terminal;
    int signal_number;
  };
  const Case cases[] = {
      {false, SIGTERM}, {false, SIGINT}, {false, SIGHUP},
      {true, SIGTERM},  {true, SIGINT},  {true, SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.on_terminal ? "terminal" : "pipe") << ", signal "
                                      << c.signal_number);
    TempDir marks;
    const std::string started = marks.Path("started");
    const std::string release = marks.Path("release");
    TerminalBoard b(HoldingImporter(started, release));
    const std::string marks_before = b.Marks();
    TerminalRun run = b.Run(c.on_terminal, "xterm");
    bool sent = false;
    run.watch = [&](pid_t pid, int, const std::string&) {
      if (!sent && ::access(started.c_str(), F_OK) == 0) {
        sent = true;
        ::kill(pid, c.signal_number);
      }
    };
    TerminalResult r = RunOnTerminal(run);
    marks.Write("release", "");
    EXPECT_TRUE(WaitForDataPathLock(b.data()));
    ASSERT_TRUE(r.finished);
    ASSERT_TRUE(sent);
    EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == c.signal_number) << r.status;

    std::string screen = WithoutCarriageReturns(r.out);
    if (c.on_terminal) {
      // Printed into the normal screen once the display has gone.
      const size_t left = screen.rfind("\x1b[?1049l");
      ASSERT_NE(left, std::string::npos) << screen;
      const size_t printed = screen.find(FrameTop(), left);
      ASSERT_NE(printed, std::string::npos) << screen;
      screen = screen.substr(printed);
    }
    const std::vector<std::string> rows = Lines(screen);
    ASSERT_EQ(rows.size(), 25u) << screen;
    EXPECT_EQ(rows[0], FrameTop());
    EXPECT_EQ(RowText(rows[12]).rfind("Inserting 1 messages to Conf #", 0), 0u) << screen;
    EXPECT_EQ(screen.find('\x1b'), std::string::npos) << ::testing::PrintToString(screen);
    // Killed before the import was known to succeed: the marks stay.
    EXPECT_EQ(b.Marks(), marks_before);
  }
}

}  // namespace
}  // namespace passon::test
