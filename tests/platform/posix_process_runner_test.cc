#include "platform/posix_process_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "support/fakes.h"

namespace passon {
namespace {

using testing::TempDir;

// Records its argv (NUL-separated) and its standard input next to itself,
// writes a line to each output stream and fails, to show the status does
// not matter.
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

std::string MakeProgram(const TempDir& dir, const std::string& name, const char* text,
                        mode_t mode) {
  dir.Write(name, text);
  std::string path = dir.Path(name);
  ::chmod(path.c_str(), mode);
  return path;
}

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

// Puts a descriptor of this process somewhere else for the life of the
// object (the test's own standard input or output).
class Redirect {
 public:
  Redirect(int fd, int to) : fd_(fd), saved_(::dup(fd)) {
    std::fflush(nullptr);
    ::dup2(to, fd);
  }
  ~Redirect() {
    std::fflush(nullptr);
    ::dup2(saved_, fd_);
    ::close(saved_);
  }

 private:
  int fd_;
  int saved_;
};

TEST(PosixProcessRunnerTest, ArgumentsArriveUnchangedAndNoShellSeesThem) {
  TempDir dir;
  std::string program = MakeProgram(dir, "UTIIMPRT", kRecorder, 0755);
  const std::vector<std::string> arguments = {
      "12",           "PASSON.MSG", "a;b",   "it's", "\"quoted\"", "$(touch pwned)",
      "`touch pwned`", "two  blanks", " lead", "trail ", "*",       "$HOME",
      "",             "> pwned",    "|x"};
  PosixProcessRunner runner;
  int null_out = ::open("/dev/null", O_WRONLY);
  int rc;
  {
    Redirect quiet_out(STDOUT_FILENO, null_out);
    Redirect quiet_err(STDERR_FILENO, null_out);
    rc = runner.Run(program, arguments);
  }
  ::close(null_out);
  EXPECT_EQ(rc, 0);  // ran, although it exited with 3
  std::vector<std::string> expected = {program};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(SplitOnNul(dir.Read("argv.out")), expected);
  EXPECT_FALSE(dir.Exists("pwned"));
  // Run returns only after the program has ended.
  EXPECT_EQ(dir.Read("finished.out"), "finished\n");
}

TEST(PosixProcessRunnerTest, ChildReadsNothingAndWritesWhereTheModeSays) {
  struct Case {
    ChildOutput output;
    const char* shown;
  };
  const Case cases[] = {
      {ChildOutput::Inherit, "out\nerr\n"},
      {ChildOutput::Discard, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output == ChildOutput::Inherit ? "inherit" : "discard");
    TempDir dir;
    std::string program = MakeProgram(dir, "UTIIMPRT", kRecorder, 0755);
    int keys[2];
    ASSERT_EQ(::pipe(keys), 0);
    ASSERT_EQ(::write(keys[1], "keys", 4), 4);
    ::close(keys[1]);
    dir.Write("screen.out", "");
    int screen = ::open(dir.Path("screen.out").c_str(), O_WRONLY | O_APPEND);
    int rc;
    {
      Redirect input(STDIN_FILENO, keys[0]);
      Redirect out(STDOUT_FILENO, screen);
      Redirect err(STDERR_FILENO, screen);
      rc = PosixProcessRunner(c.output).Run(program, {"0", "PASSON.MSG"});
    }
    ::close(screen);
    ::close(keys[0]);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(dir.Read("stdin.out"), "");  // not the keys waiting for the run
    EXPECT_EQ(dir.Read("screen.out"), c.shown);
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
    EXPECT_EQ(runner.Run(dir.Path(c.program), {"0", "PASSON.MSG"}), c.err);
  }
}

}  // namespace
}  // namespace passon
