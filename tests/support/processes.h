#ifndef PASSON_TESTS_SUPPORT_PROCESSES_H_
#define PASSON_TESTS_SUPPORT_PROCESSES_H_

// Looking at processes a test started, by their number, through /proc.

#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace passon::test {

// Whether the process is gone or only waits to be reaped (by whoever took
// it over): it runs no more either way.
inline bool ProcessEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t name_end = text.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= text.size()) return true;
  return text[name_end + 2] == 'Z' || text[name_end + 2] == 'X';
}

// Waits (boundedly) for the process to end; a signal sent is delivered at
// once, but whoever reaps the process does so in its own time.
inline bool EndsWithin10Seconds(pid_t pid) {
  for (int i = 0; i < 1000 && !ProcessEnded(pid); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ProcessEnded(pid);
}

}  // namespace passon::test

#endif  // PASSON_TESTS_SUPPORT_PROCESSES_H_
