#include "platform/real_standard_streams.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/redirect.h"

namespace passon {
namespace {

using test::Redirect;

std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[256];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
  return bytes;
}

TEST(RealStandardStreamsTest, LinesOfBothStreamsArriveInTheirOrder) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  {
    Redirect out(STDOUT_FILENO, ends[1]);
    Redirect err(STDERR_FILENO, ends[1]);
    RealStandardStreams streams;
    streams.Out("copy 1 of 2: accepted");
    streams.Error("passon-sendmail: copy 2 of 2: refused");
    streams.Out("");
  }
  ::close(ends[1]);
  EXPECT_EQ(ReadAll(ends[0]), "copy 1 of 2: accepted\npasson-sendmail: copy 2 of 2: refused\n\n");
  ::close(ends[0]);
}

// A reader that has gone (passon killed while its importer still runs)
// must not end the program half way through handing mail over.
TEST(RealStandardStreamsTest, APipeNobodyReadsIsNoEndOfTheProgram) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  struct sigaction before {};
  ::sigaction(SIGPIPE, nullptr, &before);
  ASSERT_EQ(before.sa_handler, SIG_DFL);
  {
    Redirect out(STDOUT_FILENO, ends[1]);
    RealStandardStreams streams;
    streams.Out("nobody reads this");
    streams.Out("nor this");
  }
  ::close(ends[1]);
  // Still here; SIGPIPE as it was and none left pending.
  struct sigaction after {};
  ::sigaction(SIGPIPE, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

}  // namespace
}  // namespace passon
