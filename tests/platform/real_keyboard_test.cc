/*
 * Feeds bytes to RealKeyboard through a pipe or a pseudo-terminal and checks the keys that come
 * out. ReadKey takes what is there and gives nullopt when nothing is, while WaitForKey sleeps up
 * to a limit in milliseconds and leaves the key for ReadKey. The pipe tests cover how escape
 * sequences are told from a lone ESC, and what ends a wait: input, the time limit or a handled
 * signal. The last test covers the terminal modes, which hold only as long as the keyboard object
 * lives.
 */
#include "platform/real_keyboard.h"

#include <fcntl.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace passon {
namespace {

// A pipe standing in for standard input.
class InputPipe {
 public:
  // EXPECT rather than ASSERT, because ASSERT returns from the function and a constructor does not
  // allow that.
  InputPipe() { EXPECT_EQ(::pipe(fds_), 0); }
  ~InputPipe() {
    CloseWriter();
    ::close(fds_[0]);
  }
  int reader() const { return fds_[0]; }
  void Send(std::string_view bytes) {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  void CloseWriter() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    // The destructor calls this again; the -1 keeps it from closing a number that may by then
    // belong to another descriptor.
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

// Stops at the first nullopt, which means nothing is waiting now, not that the input has ended.
std::vector<int> DrainKeys(RealKeyboard& keyboard) {
  std::vector<int> keys;
  while (std::optional<uint8_t> key = keyboard.ReadKey()) keys.push_back(*key);
  return keys;
}

int64_t MillisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now() - start)
      .count();
}

TEST(RealKeyboardTest, EscapeAloneIsEscAndSequencesAreOtherKeys) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<int> keys;
  };
  const int kEsc = kEscapeKey;
  const int kSeq = RealKeyboard::kSequenceKey;
  // A sequence must be swallowed whole: if ESC [ 1 ; 5 C ended early, its tail would turn up as
  // typed characters. An ESC followed by another ESC counts as a key by itself, and the second may
  // still open a sequence.
  const Case cases[] = {
      {"lone ESC", "\x1b", {kEsc}},
      {"arrow up", "\x1b[A", {kSeq}},
      {"arrow, letter, ESC", "\x1b[Ax\x1b", {kSeq, 'x', kEsc}},
      {"F1 as SS3", "\x1bOP", {kSeq}},
      {"ctrl-right with parameters", "\x1b[1;5C", {kSeq}},
      {"two ESCs", "\x1b\x1b", {kEsc, kEsc}},
      {"ESC then a letter", "\x1bq", {kEsc, 'q'}},
      {"ESC before an arrow", "\x1b\x1b[B", {kEsc, kSeq}},
      {"sequence cut by the end of input", "\x1b[1;", {kSeq}},
      {"plain keys", "ab\r", {'a', 'b', '\r'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputPipe input;
    input.Send(c.input);
    input.CloseWriter();
    RealKeyboard keyboard(input.reader());
    EXPECT_EQ(DrainKeys(keyboard), c.keys);
    EXPECT_EQ(keyboard.ReadKey(), std::nullopt);
  }
}

TEST(RealKeyboardTest, NothingWaitingIsNoKeyAndLaterBytesAreNotPartOfAnEsc) {
  InputPipe input;
  RealKeyboard keyboard(input.reader());
  EXPECT_EQ(keyboard.ReadKey(), std::nullopt);  // open pipe, nothing sent
  input.Send("\x1b");
  // With nothing behind it the ESC is settled as a key at once, so the [A sent next is two plain
  // keys and not an arrow.
  EXPECT_EQ(keyboard.ReadKey(), kEscapeKey);
  input.Send("[A");
  EXPECT_EQ(DrainKeys(keyboard), (std::vector<int>{'[', 'A'}));
}

TEST(RealKeyboardTest, WaitReturnsWhenInputArrives) {
  InputPipe input;
  RealKeyboard keyboard(input.reader());
  std::thread sender([&] {
    // The pause makes it likely that the wait has begun before the byte arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    input.Send("\x1b");
  });
  auto start = std::chrono::steady_clock::now();
  keyboard.WaitForKey(30000);
  int64_t waited = MillisSince(start);
  sender.join();
  // Far below the 30 s asked: the wait ended because the key came.
  EXPECT_LT(waited, 15000);
  EXPECT_EQ(keyboard.ReadKey(), kEscapeKey);
}

TEST(RealKeyboardTest, EndOfInputIsNoKeyAndWaitsStillSleep) {
  InputPipe input;
  input.Send("k");
  input.CloseWriter();
  RealKeyboard keyboard(input.reader());
  keyboard.WaitForKey(100);
  EXPECT_EQ(keyboard.ReadKey(), 'k');
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) {
    keyboard.WaitForKey(100);
    EXPECT_EQ(keyboard.ReadKey(), std::nullopt);
  }
  // A closed pipe is always "ready"; the waits must not return at once.
  EXPECT_GE(MillisSince(start), 250);
}

// Does nothing: having a handler at all is what lets the signal interrupt a sleep.
extern "C" void IgnoreResize(int) {}

TEST(RealKeyboardTest, AHandledSignalEndsTheWaitSoTheCallerCanRedraw) {
  struct Case {
    const char* name;
    bool end_of_input;
  };
  const Case cases[] = {{"nothing typed yet", false}, {"input at its end", true}};
  // A handler as the terminal's resize handler is: SIGWINCH is otherwise
  // ignored and would never wake a sleep.
  struct sigaction action {};
  struct sigaction old_action {};
  action.sa_handler = IgnoreResize;
  sigemptyset(&action.sa_mask);
  // SA_RESTART resumes an interrupted read, but Linux does not restart poll, select or nanosleep,
  // so a wait built on those still ends.
  action.sa_flags = SA_RESTART;
  ASSERT_EQ(::sigaction(SIGWINCH, &action, &old_action), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputPipe input;
    if (c.end_of_input) input.CloseWriter();
    RealKeyboard keyboard(input.reader());
    EXPECT_EQ(keyboard.ReadKey(), std::nullopt);
    // Resizes keep coming until the wait has ended, so that one sent just
    // before the sleep began cannot leave it sleeping.
    std::atomic<bool> done{false};
    // The signal is aimed at this thread, since one sent to the whole process could be taken by
    // the resizer thread instead.
    const pthread_t waiter = ::pthread_self();
    std::thread resizer([&] {
      while (!done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!done) ::pthread_kill(waiter, SIGWINCH);
      }
    });
    auto start = std::chrono::steady_clock::now();
    keyboard.WaitForKey(30000);
    int64_t waited = MillisSince(start);
    done = true;
    resizer.join();
    // Far below the 30 s asked: the signal ended the sleep.
    EXPECT_LT(waited, 15000);
    EXPECT_EQ(keyboard.ReadKey(), std::nullopt);
  }
  ::sigaction(SIGWINCH, &old_action, nullptr);
}

TEST(RealKeyboardTest, TerminalIsRawWhileInUseAndRestoredAfter) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  // Unless the terminal starts out canonical, the checks below would prove nothing.
  ASSERT_TRUE(before.c_lflag & ICANON);
  {
    RealKeyboard keyboard(slave);
    termios during{};
    ASSERT_EQ(::tcgetattr(slave, &during), 0);
    EXPECT_FALSE(during.c_lflag & ICANON);
    EXPECT_FALSE(during.c_lflag & ECHO);
    EXPECT_TRUE(during.c_lflag & ISIG);  // Ctrl-C still interrupts
    // No line end follows: a canonical terminal would hold the byte back.
    ASSERT_EQ(::write(master, "\x1b", 1), 1);
    keyboard.WaitForKey(5000);
    EXPECT_EQ(keyboard.ReadKey(), kEscapeKey);
    // Not echoed back to the screen.
    char echoed[8];
    int flags = ::fcntl(master, F_GETFL);
    ::fcntl(master, F_SETFL, flags | O_NONBLOCK);
    EXPECT_LT(::read(master, echoed, sizeof(echoed)), 1);
  }
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  ::close(master);
  ::close(slave);
}

}  // namespace
}  // namespace passon
