/*
 * Runs real shell scripts through the process runner and checks what comes back: how the program
 * started and ended, and which output lines reached the callback. A typical test writes a script
 * into its own temporary directory, runs it, and compares the outcome and lines; scripts also
 * leave files there, which the test reads once the run has returned. Signal dispositions and
 * standard streams belong to the whole process, so tests change them through scoped objects that
 * put them back. The last test feeds the line splitter directly, without a process.
 */
#include "platform/posix_process_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fakes.h"
#include "support/processes.h"
#include "support/redirect.h"

namespace passon {
namespace {

using test::Redirect;
using test::EndsWithin10Seconds;
using test::ProcessEnded;
using test::TempDir;
using Lines = std::vector<std::string>;

// Records its argv (NUL-separated) and its standard input next to itself,
// writes a line to each output stream and fails.
constexpr char kRecorder[] =
    "#!/bin/sh\n"
    "dir=$(dirname \"$0\")\n"
    "for a in \"$0\" \"$@\"; do printf '%s\\000' \"$a\"; done > \"$dir/argv.out\"\n"
    "cat > \"$dir/stdin.out\"\n"
    "echo out\n"
    "echo err >&2\n"
    "sleep 0.2\n"
    "echo finished > \"$dir/finished.out\"\n"
    "exit 3\n";

// The chmod sets the mode exactly, whatever the umask left on the written file. Passing 0644 makes
// a program that exists but may not be executed.
std::string MakeProgram(const TempDir& dir, const std::string& name, const std::string& text,
                        mode_t mode = 0755) {
  dir.Write(name, text);
  std::string path = dir.Path(name);
  ::chmod(path.c_str(), mode);
  return path;
}

// The interpreter line lets the kernel start the body under /bin/sh; text without one is refused
// with ENOEXEC.
std::string Script(const std::string& body) { return "#!/bin/sh\n" + body; }

// A NUL ends a part rather than separating two, so an empty argument survives as an empty string:
// the bytes a, NUL, NUL, b, NUL give "a", "" and "b". Bytes after the last NUL are dropped.
std::vector<std::string> SplitOnNul(const std::string& bytes) {
  std::vector<std::string> parts;
  std::string part;
  for (char ch : bytes) {
    if (ch == '\0') {
      parts.push_back(part);
      part.clear();
    } else {
      part.push_back(ch);
    }
  }
  return parts;
}

// A signal's disposition for the life of the object.
class SignalScope {
 public:
  // The zeroed flags leave SA_RESTART off, so a handler set here makes blocking calls return with
  // EINTR. Scopes on the same signal must nest, as each puts back the disposition it found.
  SignalScope(int signal_number, void (*handler)(int)) : signal_(signal_number) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_, &action, &saved_);
  }
  ~SignalScope() { ::sigaction(signal_, &saved_, nullptr); }

 private:
  int signal_;
  struct sigaction saved_ {};
};

// With no new action, sigaction merely reports the current one, so the check itself changes
// nothing.
bool HasDisposition(int signal_number, void (*handler)(int)) {
  struct sigaction current {};
  ::sigaction(signal_number, nullptr, &current);
  return current.sa_handler == handler;
}

struct Ran {
  ProcessOutcome outcome;
  Lines lines;
};

// Runs with default options and copies each line into a string, so the collected lines do not
// depend on the views staying valid after the callback.
Ran RunCollecting(PosixProcessRunner& runner, const std::string& program,
                  const std::vector<std::string>& arguments = {},
                  const std::vector<std::pair<std::string, std::string>>& environment = {}) {
  Ran ran;
  ran.outcome = runner.Run(program, arguments, environment, {},
                           [&](std::string_view line) { ran.lines.emplace_back(line); });
  return ran;
}

// The input's file is made in the test's own directory.
ProcessOptions InputIn(const TempDir& dir) {
  ProcessOptions options;
  options.input_directory = dir.path();
  return options;
}

TEST(PosixProcessRunnerTest, ArgumentsArriveUnchangedAndNoShellSeesThem) {
  TempDir dir;
  std::string program = MakeProgram(dir, "UTIIMPRT", kRecorder);
  const std::vector<std::string> arguments = {
      "12",           "PASSON.MSG", "a;b",   "it's", "\"quoted\"", "$(touch pwned)",
      "`touch pwned`", "two  blanks", " lead", "trail ", "*",       "$HOME",
      "",             "> pwned",    "|x"};
  PosixProcessRunner runner;
  Ran ran = RunCollecting(runner, program, arguments);
  EXPECT_EQ(ran.outcome.start_error, 0);
  // The program's path arrives as argv[0]. Comparing the whole list also catches an argument that
  // was split at blanks, expanded, or dropped because it was empty.
  std::vector<std::string> expected = {program};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(SplitOnNul(dir.Read("argv.out")), expected);
  EXPECT_FALSE(dir.Exists("pwned"));
  // Run returns only after the program has ended.
  EXPECT_EQ(dir.Read("finished.out"), "finished\n");
}

TEST(PosixProcessRunnerTest, OutputGoesToTheCallerAndToStandardErrorOnlyInBatchMode) {
  struct Case {
    OutputEcho echo;
    const char* on_standard_error;
  };
  const Case cases[] = {
      {OutputEcho::StandardError, "out\nerr\n"},
      {OutputEcho::None, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.echo == OutputEcho::StandardError ? "batch" : "interactive");
    TempDir dir;
    std::string program = MakeProgram(dir, "UTIIMPRT", kRecorder);
    int keys[2];
    ASSERT_EQ(::pipe(keys), 0);
    // These bytes stand for keys typed ahead. If the program inherited the run's standard input,
    // its cat would copy them into stdin.out; with the write end closed, that cat would also end
    // instead of hanging the test.
    ASSERT_EQ(::write(keys[1], "keys", 4), 4);
    ::close(keys[1]);
    dir.Write("stdout.out", "");
    dir.Write("stderr.out", "");
    int screen = ::open(dir.Path("stdout.out").c_str(), O_WRONLY | O_APPEND);
    int errors = ::open(dir.Path("stderr.out").c_str(), O_WRONLY | O_APPEND);
    PosixProcessRunner runner(c.echo);
    ProcessOutcome outcome;
    Lines lines;
    Lines echoed_before;  // what standard error held as each line arrived
    {
      // The redirections last for this block alone, so the checks below report to the real streams
      // and not into the files being examined.
      Redirect input(STDIN_FILENO, keys[0]);
      Redirect out(STDOUT_FILENO, screen);
      Redirect err(STDERR_FILENO, errors);
      outcome = runner.Run(program, {"0", "PASSON.MSG"}, {}, {}, [&](std::string_view line) {
        lines.emplace_back(line);
        echoed_before.push_back(dir.Read("stderr.out"));
      });
    }
    ::close(screen);
    ::close(errors);
    ::close(keys[0]);
    EXPECT_EQ(outcome.start_error, 0);
    EXPECT_EQ(dir.Read("stdin.out"), "");  // not the keys waiting for the run
    EXPECT_EQ(lines, (Lines{"out", "err"}));
    EXPECT_EQ(dir.Read("stdout.out"), "");  // never over the screen
    EXPECT_EQ(dir.Read("stderr.out"), c.on_standard_error);
    if (c.echo == OutputEcho::StandardError) {
      // When "out" is handed over the file already holds it, but not yet "err": a line is echoed
      // before its own callback and not ahead of the line before it.
      EXPECT_EQ(echoed_before, (Lines{"out\n", "out\nerr\n"}));
    }
  }
}

TEST(PosixProcessRunnerTest, ProgramThatCannotStartGivesItsErrno) {
  struct Case {
    const char* name;
    const char* file_text;  // nullptr: no file is made
    mode_t mode;
    const char* program;  // relative to the temporary directory
    int err;
  };
  // A file without execute bits and a directory both give EACCES. The ENOEXEC case also shows that
  // the text is not passed to a shell as a fallback, which is what execvp would do. ENOTDIR comes
  // from a path that goes on below an ordinary file.
  const Case cases[] = {
      {"missing", nullptr, 0, "UTIIMPRT", ENOENT},
      {"missing directory", nullptr, 0, "nodir/UTIIMPRT", ENOENT},
      {"not executable", kRecorder, 0644, "UTIIMPRT", EACCES},
      {"a directory", nullptr, 0, "", EACCES},
      {"no known format", "just text, no interpreter line\n", 0755, "UTIIMPRT", ENOEXEC},
      {"a file as directory", "x", 0644, "UTIIMPRT/UTIIMPRT", ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.file_text != nullptr) MakeProgram(dir, "UTIIMPRT", c.file_text, c.mode);
    PosixProcessRunner runner;
    Ran ran = RunCollecting(runner, dir.Path(c.program), {"0", "PASSON.MSG"});
    EXPECT_EQ(ran.outcome.start_error, c.err);
    // A failed start must not look like a run: neither an exit nor a signal is reported, and the
    // callback gets no line.
    EXPECT_FALSE(ran.outcome.exited);
    EXPECT_EQ(ran.outcome.signal, 0);
    EXPECT_TRUE(ran.lines.empty());
  }
}

TEST(PosixProcessRunnerTest, HowTheProgramEndedIsReported) {
  struct Case {
    const char* name;
    const char* body;
    bool exited;
    int exit_status;
    int signal;
  };
  // Status 200 must stay an exit status and not be read as a shell's 128 + n code for a signal.
  // The sleep after each kill keeps the script from reaching a normal end first. The field that
  // does not apply stays 0.
  const Case cases[] = {
      {"success", "exit 0\n", true, 0, 0},
      {"failure status", "exit 3\n", true, 3, 0},
      {"status above 127", "exit 200\n", true, 200, 0},
      {"killed", "kill -9 $$\nsleep 5\n", false, 0, SIGKILL},
      {"terminated", "kill -TERM $$\nsleep 5\n", false, 0, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The line printed first shows that output written before a violent end is still delivered.
    std::string program = MakeProgram(dir, "UTIIMPRT", Script(std::string("echo before\n") + c.body));
    PosixProcessRunner runner;
    Ran ran = RunCollecting(runner, program);
    EXPECT_EQ(ran.outcome.start_error, 0);
    EXPECT_EQ(ran.outcome.exited, c.exited);
    EXPECT_EQ(ran.outcome.exit_status, c.exit_status);
    EXPECT_EQ(ran.outcome.signal, c.signal);
    EXPECT_EQ(ran.lines, Lines{"before"});
  }
}

TEST(PosixProcessRunnerTest, ExitStatusIsKeptWhenTheRunIgnoresSigchld) {
  TempDir dir;
  std::string program = MakeProgram(dir, "UTIIMPRT", Script("echo posting\nexit 3\n"));
  PosixProcessRunner runner;
  Ran ran;
  {
    // While SIGCHLD is ignored the kernel reaps children by itself and waitpid has no status left
    // to give, so the 3 would be lost unless the runner changes the disposition for the time of
    // the run. The check has to sit inside this scope, since leaving it resets the signal anyway.
    SignalScope ignored(SIGCHLD, SIG_IGN);
    ran = RunCollecting(runner, program);
    EXPECT_TRUE(HasDisposition(SIGCHLD, SIG_IGN));  // put back
  }
  EXPECT_EQ(ran.outcome.start_error, 0);
  EXPECT_TRUE(ran.outcome.exited);
  EXPECT_EQ(ran.outcome.exit_status, 3);
  EXPECT_EQ(ran.lines, Lines{"posting"});
}

TEST(PosixProcessRunnerTest, TheImporterDoesNotInheritTheRunsIgnoredFileSizeSignal) {
  TempDir dir;
  // SigIgn is a hexadecimal mask; bit 24 stands for signal 25, SIGXFSZ.
  std::string program = MakeProgram(
      dir, "UTIIMPRT",
      Script("mask=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/self/status)\n"
             "if [ $(( 0x$mask & 0x1000000 )) -ne 0 ]; then echo ignored; else echo default; fi\n"));
  PosixProcessRunner runner;
  // An ignored signal stays ignored across fork and exec, unlike one with a handler. The script
  // therefore prints "default" only if the runner resets the signal in the child.
  SignalScope ignored(SIGXFSZ, SIG_IGN);
  EXPECT_EQ(RunCollecting(runner, program).lines, Lines{"default"});
}

TEST(PosixProcessRunnerTest, StandardOutputAndErrorArriveAsLinesInTheirOrder) {
  TempDir dir;
  // Two full pieces and 452 bytes more, so this one line has to arrive as three.
  const std::string overlong(2 * kMostOutputLineBytes + 452, 'x');
  // The writes alternate between the two streams, so their order is kept only if both lead into
  // the same pipe. The script also covers a CR before LF, which goes, a CR inside a line, which
  // stays, an empty line, and a last line without LF. The doubled backslashes leave the escapes
  // for the shell's printf to read.
  std::string program = MakeProgram(
      dir, "UTIIMPRT",
      Script("echo 1\n"
             "echo 2 >&2\n"
             "echo 3\n"
             "printf 'dos line\\r\\n' >&2\n"
             "printf 'a\\rb\\n'\n"
             "echo\n"
             "printf '%s\\n' '" + overlong + "'\n"
             "printf 'no end' >&2\n"));
  PosixProcessRunner runner;
  Ran ran = RunCollecting(runner, program);
  EXPECT_EQ(ran.outcome.exited, true);
  EXPECT_EQ(ran.lines, (Lines{"1", "2", "3", "dos line", "a\rb", "",
                              overlong.substr(0, kMostOutputLineBytes),
                              overlong.substr(kMostOutputLineBytes, kMostOutputLineBytes),
                              overlong.substr(2 * kMostOutputLineBytes), "no end"}));
}

TEST(PosixProcessRunnerTest, MegabytesOfOutputArriveWholeLineByLine) {
  TempDir dir;
  // Six digits, a blank, 43 digits and the LF make the 51 bytes. The total is far more than a pipe
  // holds, so the program would block for ever if its output were read only after it ended.
  constexpr int kLines = 100000;  // 51 bytes each: about 5 MB
  std::string program = MakeProgram(
      dir, "UTIIMPRT",
      Script("awk 'BEGIN { for (i = 1; i <= " + std::to_string(kLines) +
             "; i++) printf \"%06d %043d\\n\", i, i }'\nexit 0\n"));
  PosixProcessRunner runner;
  Ran ran = RunCollecting(runner, program);
  EXPECT_TRUE(ran.outcome.exited);
  ASSERT_EQ(ran.lines.size(), static_cast<size_t>(kLines));
  for (int i = 1; i <= kLines; ++i) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%06d %043d", i, i);
    // Stops at the first wrong line; one lost line would otherwise report every later one as well.
    if (ran.lines[i - 1] != expected) {
      ADD_FAILURE() << "line " << i << " is " << ran.lines[i - 1];
      break;
    }
  }
}

TEST(PosixProcessRunnerTest, EnvironmentIsAddedToTheRunsOwn) {
  TempDir dir;
  // The last command counts the entries the program passes on under the replaced name: there must
  // be one, not the old and the new value side by side.
  std::string program = MakeProgram(
      dir, "UTIIMPRT",
      Script("echo \"kept=$PASSON_TEST_KEPT\"\n"
             "echo \"replaced=$PASSON_TEST_REPLACED\"\n"
             "echo \"added=$PASSON_EXPORT_FILE\"\n"
             "env | grep -c '^PASSON_TEST_REPLACED='\n"));
  ::setenv("PASSON_TEST_KEPT", "as before", 1);
  ::setenv("PASSON_TEST_REPLACED", "old", 1);
  PosixProcessRunner runner;
  Ran ran = RunCollecting(runner, program, {},
                          {{"PASSON_TEST_REPLACED", "new value"},
                           {"PASSON_EXPORT_FILE", "/srv/bbs/c/PASSON/PASSON.MSG"}});
  EXPECT_EQ(ran.lines, (Lines{"kept=as before", "replaced=new value",
                              "added=/srv/bbs/c/PASSON/PASSON.MSG", "1"}));
  // The run's own environment is left as it was.
  EXPECT_STREQ(::getenv("PASSON_TEST_REPLACED"), "old");
  // Holds only if the tests were started without this variable in their environment.
  EXPECT_EQ(::getenv("PASSON_EXPORT_FILE"), nullptr);
  ::unsetenv("PASSON_TEST_KEPT");
  ::unsetenv("PASSON_TEST_REPLACED");
}

TEST(PosixProcessRunnerTest, LockDescriptorIsInheritedAndThePipeReadEndIsNot) {
  TempDir dir;
  dir.Write("lock", "");
  dir.Write("private", "");
  // Opened without O_CLOEXEC, so it stays open across exec, while the descriptor below is closed
  // there. The script gets both numbers as $1 and $2 and looks them up under /dev/fd.
  const int lock = ::open(dir.Path("lock").c_str(), O_RDONLY);  // as the data path's lock
  const int private_fd = ::open(dir.Path("private").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_GE(private_fd, 0);
  // Lists the shell's descriptors that lead to the pipe its output goes to.
  std::string program = MakeProgram(
      dir, "UTIIMPRT",
      Script("if [ -e /dev/fd/$1 ]; then echo lock held; else echo lock lost; fi\n"
             "if [ -e /dev/fd/$2 ]; then echo private leaked; else echo private closed; fi\n"
             "pipe=$(readlink /proc/$$/fd/1)\n"
             "for f in /proc/$$/fd/*; do\n"
             "  if [ \"$(readlink \"$f\")\" = \"$pipe\" ]; then echo \"pipe on ${f##*/}\"; fi\n"
             "done\n"));
  // Both ends of a pipe read as the same link target, so a leftover read end or a spare copy of
  // the write end would show up as an extra "pipe on" line. $$ stays the main shell's number
  // inside $( ), whose own output goes to another pipe.
  PosixProcessRunner runner;
  Ran ran = RunCollecting(runner, program, {std::to_string(lock), std::to_string(private_fd)});
  ::close(lock);
  ::close(private_fd);
  EXPECT_EQ(ran.lines, (Lines{"lock held", "private closed", "pipe on 1", "pipe on 2"}));
}

TEST(PosixProcessRunnerTest, ProgramThatLeavesADescendantHoldingItsOutputStillEnds) {
  TempDir dir;
  // The descendant writes once more when it wakes; a run that waited for
  // the end of the output would hand that line over too.
  std::string program = MakeProgram(
      dir, "UTIIMPRT",
      Script("( sleep 30 & echo $! > \"$1\"; wait; echo late ) &\n"
             "while [ ! -s \"$1\" ]; do sleep 0.01; done\n"
             "echo posted\n"
             "exit 5\n"));
  PosixProcessRunner runner;
  // The script waits until the sleeper's number is in the file, then prints and exits while the
  // background shell and its sleep still hold the pipe open. The run must therefore end on the
  // program's exit, not on the end of its output.
  Ran ran = RunCollecting(runner, program, {dir.Path("sleeper.pid")});
  const int sleeper = std::atoi(dir.Read("sleeper.pid").c_str());
  // Ends the sleeper early instead of leaving it for 30 seconds. A missing or empty file reads as
  // 0, and kill with 0 would signal the test's own process group.
  if (sleeper > 0) ::kill(sleeper, SIGTERM);
  EXPECT_TRUE(ran.outcome.exited);
  EXPECT_EQ(ran.outcome.exit_status, 5);
  EXPECT_EQ(ran.lines, Lines{"posted"});
}

// An empty handler is needed here rather than SIG_IGN, because an ignored signal does not
// interrupt a blocking call.
extern "C" void CountSignal(int) {}

TEST(PosixProcessRunnerTest, SignalsToTheRunDoNotCutTheOutputOrTheWait) {
  TempDir dir;
  // $PPID is the process that called Run. The pauses give it time to go back to a blocking call
  // between signals, so that interruptions fall at different points of the run; the last signal
  // comes just before the exit.
  std::string program = MakeProgram(dir, "UTIIMPRT",
                                    Script("echo a\n"
                                           "kill -USR1 $PPID\n"
                                           "sleep 0.1\n"
                                           "echo b\n"
                                           "kill -USR1 $PPID\n"
                                           "sleep 0.1\n"
                                           "kill -USR1 $PPID\n"
                                           "exit 4\n"));
  // No SA_RESTART: every blocking call of the run is interrupted.
  SignalScope interrupting(SIGUSR1, CountSignal);
  PosixProcessRunner runner;
  Ran ran = RunCollecting(runner, program);
  EXPECT_TRUE(ran.outcome.exited);
  EXPECT_EQ(ran.outcome.exit_status, 4);
  EXPECT_EQ(ran.lines, (Lines{"a", "b"}));
}

TEST(PosixProcessRunnerTest, StandardErrorNobodyReadsDoesNotStopTheRun) {
  TempDir dir;
  std::string program = MakeProgram(dir, "UTIIMPRT",
                                    Script("echo one\n"
                                           "grep '^SigIgn:' /proc/$$/status\n"
                                           "echo two\n"));
  // With the read end closed, a write to this pipe raises SIGPIPE, which by default would kill the
  // test process. The runner has to survive its failed echo and still hand over the lines.
  int gone[2];
  ASSERT_EQ(::pipe(gone), 0);
  ::close(gone[0]);
  PosixProcessRunner runner(OutputEcho::StandardError);
  Ran ran;
  {
    // Sets the default explicitly, so the check below does not depend on how the tests were
    // started.
    SignalScope usual(SIGPIPE, SIG_DFL);
    Redirect err(STDERR_FILENO, gone[1]);
    ran = RunCollecting(runner, program);
    EXPECT_TRUE(HasDisposition(SIGPIPE, SIG_DFL));  // put back
  }
  ::close(gone[1]);
  EXPECT_TRUE(ran.outcome.exited);
  EXPECT_EQ(ran.outcome.exit_status, 0);
  // The middle line is the script's own SigIgn entry, printed by grep.
  ASSERT_EQ(ran.lines.size(), 3u);
  EXPECT_EQ(ran.lines[0], "one");
  EXPECT_EQ(ran.lines[2], "two");
  // The importer itself gets SIGPIPE as usual, not ignored.
  const unsigned long ignored = std::strtoul(ran.lines[1].substr(7).c_str(), nullptr, 16);
  EXPECT_EQ(ignored & (1ul << (SIGPIPE - 1)), 0u) << ran.lines[1];
}

// The program's input arrives whole from its file while its output is
// read: megabytes each way cannot stop either side, and a program that
// reads none of its input and ends is no harm to the caller.
TEST(PosixProcessRunnerTest, InputReachesTheProgramWholeWhileItsOutputIsRead) {
  TempDir dir;
  std::string input;
  for (int i = 0; i < 200000; ++i) input += "line " + std::to_string(i) + "\n";  // ~2.3 MB
  // The length is given because the bytes begin with a NUL, where a plain C string would end. With
  // no LF after them they form one more output line: 200000 + 1 in the first case.
  input += std::string("\0\xFF no end", 10);
  struct Case {
    const char* name;
    const char* script;
    int status;
    size_t lines;  // output lines expected; 0: none
  };
  // The first case would deadlock if input and output were each piped and served in turn. In the
  // last one the output ends long before the program does, so the run must go on waiting for the
  // exit; otherwise late.out would be found incomplete.
  const Case cases[] = {
      {"copies as it reads", "cat \"$@\"\nexit 0\n", 0, 200001},
      {"records and answers", "cat > \"$(dirname \"$0\")/stdin.out\"\necho got\nexit 0\n", 0, 1},
      {"reads nothing", "echo ignored\nexit 5\n", 5, 1},
      {"closes its output first", "exec 1>&- 2>&-\ncat > \"$(dirname \"$0\")/late.out\"\n", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string program = MakeProgram(dir, "sendmail", Script(c.script));
    PosixProcessRunner runner;
    Ran ran;
    ran.outcome = runner.RunWithInput(program, {}, {}, input, InputIn(dir),
                                      [&](std::string_view line) { ran.lines.emplace_back(line); });
    EXPECT_EQ(ran.outcome.start_error, 0);
    EXPECT_TRUE(ran.outcome.exited);
    EXPECT_EQ(ran.outcome.exit_status, c.status);
    EXPECT_EQ(ran.lines.size(), c.lines);
    // The caller's SIGPIPE is as it was.
    EXPECT_TRUE(HasDisposition(SIGPIPE, SIG_DFL));
  }
  // Two of the scripts saved what they read. Their files are still there after the loop, since the
  // cases share one directory.
  EXPECT_EQ(dir.Read("stdin.out"), input);
  EXPECT_EQ(dir.Read("late.out"), input);
}

TEST(PosixProcessRunnerTest, EmptyInputEndsAtOnceAndRunKeepsDevNull) {
  TempDir dir;
  std::string program = MakeProgram(dir, "sendmail", Script("wc -c\n"));
  PosixProcessRunner runner;
  Ran ran;
  ran.outcome = runner.RunWithInput(program, {}, {}, "", InputIn(dir),
                                    [&](std::string_view line) { ran.lines.emplace_back(line); });
  ASSERT_EQ(ran.lines.size(), 1u);
  // Parsed as a number because some versions of wc pad the count with blanks.
  EXPECT_EQ(std::stoi(ran.lines[0]), 0);
  // Without input of its own the program must meet an immediate end of file, not the run's
  // standard input, on which wc could wait for ever.
  ran = RunCollecting(runner, program);
  ASSERT_EQ(ran.lines.size(), 1u);
  EXPECT_EQ(std::stoi(ran.lines[0]), 0);
}

// The process id a script wrote into the file, once it is there.
pid_t WrittenPid(const TempDir& dir, const std::string& name) {
  // Waits for the LF, not just for the file, so that half a number is never taken for the whole.
  // It gives up after 1000 pauses of 10 ms, about 10 seconds; the result is then 0 if nothing was
  // written, which the callers refuse.
  for (int i = 0; i < 1000 && dir.Read(name).find('\n') == std::string::npos; ++i) {
    ::usleep(10 * 1000);
  }
  return static_cast<pid_t>(std::atoi(dir.Read(name).c_str()));
}

// The grace is the time between TERM and KILL. Tests pass 300 ms to keep the cases that ignore
// TERM short.
ProcessOptions WithLimit(int64_t seconds, int64_t grace_millis = kKillGraceMillis) {
  ProcessOptions options;
  options.time_limit_seconds = seconds;
  options.kill_grace_millis = grace_millis;
  return options;
}

TEST(PosixProcessRunnerTest, AProgramPastItsTimeLimitIsEndedByTermThenKill) {
  struct Case {
    const char* name;
    const char* body;
    int64_t limit;
    bool timed_out;
    bool exited;
    int exit_status;
    int signal;
    Lines lines;
  };
  // 2^40 seconds must not wrap into a limit already past: in nanoseconds it would be about 1.1e21,
  // beyond int64_t. The trap case sleeps in the background because a shell runs a trap only after
  // its foreground command ends, while wait is interrupted at once; it shows that timed_out and a
  // normal exit can go together. An ignored TERM passes on to the sleep too, so only KILL ends
  // that case.
  const Case cases[] = {
      {"ends in time", "echo started\nsleep 0.1\necho done\n", 5, false, true, 0, 0,
       {"started", "done"}},
      {"a limit beyond any run", "echo done\n", int64_t{1} << 40, false, true, 0, 0, {"done"}},
      {"sleeps past the limit", "echo started\nsleep 30\necho late\n", 1, true, false, 0, SIGTERM,
       {"started"}},
      {"ends on TERM by itself",
       "trap 'echo stopping; exit 7' TERM\necho started\nsleep 30 &\nwait\n", 1, true, true, 7,
       0, {"started", "stopping"}},
      {"ignores TERM", "trap '' TERM\necho started\nsleep 30\necho late\n", 1, true, false, 0,
       SIGKILL, {"started"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string program = MakeProgram(dir, "UTIIMPRT", Script(c.body));
    PosixProcessRunner runner;
    Ran ran;
    ran.outcome = runner.Run(program, {}, {}, WithLimit(c.limit, 300),
                             [&](std::string_view line) { ran.lines.emplace_back(line); });
    EXPECT_EQ(ran.outcome.start_error, 0);
    EXPECT_EQ(ran.outcome.timed_out, c.timed_out);
    EXPECT_EQ(ran.outcome.exited, c.exited);
    EXPECT_EQ(ran.outcome.exit_status, c.exit_status);
    EXPECT_EQ(ran.outcome.signal, c.signal);
    EXPECT_EQ(ran.lines, c.lines);
  }
}

// The whole group ends, not only the program: what it started would go on
// posting (or hold the data path's lock) after the run gave up on it.
TEST(PosixProcessRunnerTest, WhatTheProgramStartedEndsWithItWhenTheLimitRunsOut) {
  struct Case {
    const char* name;
    const char* grandchild;  // started in the background; $! is its pid
  };
  // In the second case exec keeps both the process number and the ignored TERM, so $! names a
  // sleep that only KILL can end. The script itself dies on TERM, and the group must still get its
  // KILL afterwards.
  const Case cases[] = {
      {"ends on TERM", "sleep 30 &\n"},
      {"ignores TERM after the program has gone", "(trap '' TERM; exec sleep 30) &\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string program = MakeProgram(
        dir, "UTIIMPRT",
        Script(std::string(c.grandchild) +
               "echo $! > \"$(dirname \"$0\")/grandchild.pid\"\nwait\n"));
    PosixProcessRunner runner;
    Ran ran;
    ran.outcome = runner.Run(program, {}, {}, WithLimit(1, 300),
                             [&](std::string_view line) { ran.lines.emplace_back(line); });
    EXPECT_TRUE(ran.outcome.timed_out);
    // The outcome speaks of the program alone, even where its grandchild needed KILL.
    EXPECT_EQ(ran.outcome.signal, SIGTERM);
    const pid_t grandchild = WrittenPid(dir, "grandchild.pid");
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(EndsWithin10Seconds(grandchild));
    // Cleans up after a failed check, so that no sleeper outlives the test.
    if (!ProcessEnded(grandchild)) ::kill(grandchild, SIGKILL);
  }
}

// A caller (forked from the test) runs `sleep` and is killed with SIGKILL,
// which no handler of its own can see.
TEST(PosixProcessRunnerTest, AProgramDiesWithItsKilledCallerOnlyWhenItsLifetimeSaysSo) {
  for (ChildLifetime lifetime : {ChildLifetime::DiesWithCaller, ChildLifetime::OutlivesCaller}) {
    const bool dies = lifetime == ChildLifetime::DiesWithCaller;
    SCOPED_TRACE(dies ? "dies with its caller" : "outlives its caller");
    TempDir dir;
    // The exec turns the shell into the sleep, so the number written before it is the sleeper's
    // own.
    std::string program = MakeProgram(
        dir, "sendmail", Script("echo $$ > \"$(dirname \"$0\")/program.pid\"\nexec sleep 60\n"));
    const pid_t caller = ::fork();
    ASSERT_GE(caller, 0);
    if (caller == 0) {
      PosixProcessRunner runner;
      ProcessOptions options;
      options.lifetime = lifetime;
      // Run blocks here until the parent kills this process. Should it return early, _exit ends
      // the copy without running the remaining tests or exit handlers a second time.
      runner.Run(program, {}, {}, options, [](std::string_view) {});
      ::_exit(0);
    }
    // The number is awaited before the kill, which proves the program was running when its caller
    // died.
    const pid_t sleeper = WrittenPid(dir, "program.pid");
    ::kill(caller, SIGKILL);
    int status = 0;
    // Once the caller is reaped its death is complete, so the checks below do not race with it.
    ASSERT_EQ(::waitpid(caller, &status, 0), caller);
    ASSERT_GT(sleeper, 0);
    if (dies) {
      EXPECT_TRUE(EndsWithin10Seconds(sleeper));
    } else {
      // The death signal goes out as the caller dies: by now it would have.
      EXPECT_FALSE(ProcessEnded(sleeper));
    }
    // Only a sleeper still there is ended: the number of one that has gone
    // may already be another process's.
    if (!ProcessEnded(sleeper)) ::kill(sleeper, SIGKILL);
  }
}

// The input's file has no name while the program reads it, is private and
// is a plain file: nobody else can read or change a mail on its way.
TEST(PosixProcessRunnerTest, TheInputsFileHasNoNameWhileTheProgramRuns) {
  TempDir dir;
  dir.MakeDir("spool");
  // ls -A shows hidden names as well, and each would come out as an "entry" line; the expected
  // lines have none. The -f test tells a plain file from a pipe, and stat -L follows /dev/stdin to
  // the file itself, whose mode must be 600.
  std::string program = MakeProgram(dir, "sendmail",
                                    Script("ls -A \"$1\" | sed 's/^/entry /'\n"
                                           "if [ -f /dev/stdin ]; then echo plain file; fi\n"
                                           "stat -L -c %a /dev/stdin\n"
                                           "wc -c | tr -d ' '\n"));
  const std::string input(64 * 1024 + 3, 'm');
  ProcessOptions options;
  options.input_directory = dir.Path("spool");
  PosixProcessRunner runner;
  Ran ran;
  ran.outcome = runner.RunWithInput(program, {dir.Path("spool")}, {}, input, options,
                                    [&](std::string_view line) { ran.lines.emplace_back(line); });
  EXPECT_TRUE(ran.outcome.exited);
  // The byte count, 65536 + 3, shows that the whole input could be read from the start of the
  // file.
  EXPECT_EQ(ran.lines, (Lines{"plain file", "600", std::to_string(input.size())}));
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path("spool")));
}

TEST(PosixProcessRunnerTest, AnInputThatCannotBeWrittenRunsNothing) {
  TempDir dir;
  std::string program = MakeProgram(dir, "sendmail", Script("touch \"$(dirname \"$0\")/ran\"\n"));
  ProcessOptions options;
  options.input_directory = dir.Path("no such directory");
  PosixProcessRunner runner;
  Ran ran;
  ran.outcome = runner.RunWithInput(program, {}, {}, "a mail\n", options,
                                    [&](std::string_view line) { ran.lines.emplace_back(line); });
  // A failure to make the input's file is reported in the same field as a failed start, here with
  // the errno of the missing directory. The absent "ran" file proves that the script was not
  // started without its mail.
  EXPECT_EQ(ran.outcome.start_error, ENOENT);
  EXPECT_FALSE(ran.outcome.exited);
  EXPECT_FALSE(dir.Exists("ran"));
}

// OutputLines on its own, fed whole, in two parts split at every place, and
// byte by byte: the lines must not depend on how the pipe delivered them.
TEST(OutputLinesTest, LinesDoNotDependOnWhereTheBytesWereSplit) {
  const size_t k = kMostOutputLineBytes;
  const std::string x(k, 'x');
  struct Case {
    const char* name;
    std::string bytes;
    Lines lines;
  };
  // A full piece followed by LF or CR LF must not give an extra empty line, so the end of a piece
  // has to wait for what follows. In x + "\ry" the CR turns out not to belong to a line end and
  // opens the next piece. A CR at the very end of the output is dropped as if an LF had come.
  const Case cases[] = {
      {"nothing", "", {}},
      {"LF lines", "a\nb\n", {"a", "b"}},
      {"CR LF and a last line without LF", "a\r\nb", {"a", "b"}},
      {"empty lines", "\n\r\n", {"", ""}},
      {"only the CR before LF goes", "a\r\r\n", {"a\r"}},
      {"CR inside a line stays", "a\rb\n", {"a\rb"}},
      {"a CR ending the output goes", "last\r", {"last"}},
      {"exactly one piece", x + "\n", {x}},
      {"exactly one piece and CR LF", x + "\r\n", {x}},
      {"one byte over", x + "y\r\n", {x, "y"}},
      {"two pieces", x + x + "\n", {x, x}},
      {"two pieces, no LF", x + x, {x, x}},
      {"a CR after a full piece, not before LF", x + "\ry\n", {x, "\ry"}},
      {"pieces and the rest", x + x + "abc\nnext\n", {x, x, "abc", "next"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Input of n bytes, n at least 1, gives n + 1 feeds: number 0 is the whole, number f up to n -
    // 1 is split after f bytes, and the last goes byte by byte. The views point into c.bytes,
    // which outlives them.
    std::vector<std::vector<std::string_view>> feeds;
    feeds.push_back({c.bytes});
    for (size_t at = 1; at < c.bytes.size(); ++at) {
      feeds.push_back({std::string_view(c.bytes).substr(0, at),
                       std::string_view(c.bytes).substr(at)});
    }
    std::vector<std::string_view> bytes_one_by_one;
    for (size_t at = 0; at < c.bytes.size(); ++at) {
      bytes_one_by_one.push_back(std::string_view(c.bytes).substr(at, 1));
    }
    feeds.push_back(bytes_one_by_one);
    for (size_t f = 0; f < feeds.size(); ++f) {
      Lines got;
      // A named function declared before the splitter, so it lives at least as long as the object
      // that calls it.
      const std::function<void(std::string_view)> collect = [&](std::string_view line) {
        got.emplace_back(line);
      };
      OutputLines lines(collect);
      for (std::string_view part : feeds[f]) lines.Add(part);
      // Delivers what is left without an LF; before this call "b" of "a\r\nb" would be missing.
      lines.Finish();
      // Reports the first failing feed and the number of lines, not their text, which can be
      // thousands of bytes long.
      if (got != c.lines) {
        ADD_FAILURE() << "feed " << f << " of " << feeds.size() << ": " << got.size()
                      << " lines";
        break;
      }
    }
  }
}

}  // namespace
}  // namespace passon
