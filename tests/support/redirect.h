#ifndef PASSON_TESTS_SUPPORT_REDIRECT_H_
#define PASSON_TESTS_SUPPORT_REDIRECT_H_

#include <unistd.h>

#include <cstdio>

namespace passon::test {

// Puts a descriptor of this process somewhere else for the life of the
// object (the test's own standard input, output or error).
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
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  int fd_;
  int saved_;
};

}  // namespace passon::test

#endif  // PASSON_TESTS_SUPPORT_REDIRECT_H_
