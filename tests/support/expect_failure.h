#ifndef PASSON_TESTS_SUPPORT_EXPECT_FAILURE_H_
#define PASSON_TESTS_SUPPORT_EXPECT_FAILURE_H_

// How a test expects a step of the run to end with a RunFailure: the step
// runs inside the helper, which catches what it throws. A failed
// expectation is reported at the line of the test that asked for it.

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <ostream>
#include <string>

#include "services/run_failure.h"

namespace passon {

// Failures print as the entry's name, not as raw bytes.
inline void PrintTo(FailureEntry entry, std::ostream* out) {
  switch (entry) {
    case FailureEntry::ErrorTrap: *out << "ErrorTrap"; return;
    case FailureEntry::ErrorReport: *out << "ErrorReport"; return;
    case FailureEntry::ECodeScreen: *out << "ECodeScreen"; return;
  }
  *out << "FailureEntry(" << static_cast<int>(entry) << ")";
}

namespace test {

// The error number of the failure ExpectRunFailure hands back when the
// action raised none; no failure of the run carries it.
inline constexpr int kNoRunFailure = -1;

// The RunFailure the action ended with. When the action returns, or throws
// anything else, the test fails (non-fatally) and the result carries
// kNoRunFailure. file and line default to the caller's.
inline RunFailure ExpectRunFailure(const std::function<void()>& action,
                                   const char* file = __builtin_FILE(),
                                   int line = __builtin_LINE()) {
  try {
    action();
  } catch (const RunFailure& failure) {
    return failure;
  } catch (const std::exception& e) {
    ADD_FAILURE_AT(file, line) << "expected a RunFailure, caught an exception: " << e.what();
    return RunFailure(FailureEntry::ErrorTrap, kNoRunFailure);
  } catch (...) {
    ADD_FAILURE_AT(file, line) << "expected a RunFailure, caught something else";
    return RunFailure(FailureEntry::ErrorTrap, kNoRunFailure);
  }
  ADD_FAILURE_AT(file, line) << "expected a RunFailure, the action returned";
  return RunFailure(FailureEntry::ErrorTrap, kNoRunFailure);
}

// Expects the action to end with a RunFailure that enters entry with
// error_number (0 for all but a run-time error).
inline void ExpectFailure(const std::function<void()>& action, FailureEntry entry,
                          int error_number, const char* file = __builtin_FILE(),
                          int line = __builtin_LINE()) {
  const RunFailure failure = ExpectRunFailure(action, file, line);
  if (failure.error_number() == kNoRunFailure) return;
  if (failure.entry() != entry) {
    ADD_FAILURE_AT(file, line) << "the failure entered "
                               << ::testing::PrintToString(failure.entry()) << ", expected "
                               << ::testing::PrintToString(entry);
  }
  if (failure.error_number() != error_number) {
    ADD_FAILURE_AT(file, line) << "the failure's error number is " << failure.error_number()
                               << ", expected " << error_number;
  }
}

// Expects the action to end without a RunFailure; if it ends with one, the
// test fails naming the run's ErrorContext (read after the action, so it
// must outlive it).
inline void ExpectNoRunFailure(const std::function<void()>& action,
                               const std::string& error_context,
                               const char* file = __builtin_FILE(),
                               int line = __builtin_LINE()) {
  try {
    action();
  } catch (const RunFailure&) {
    ADD_FAILURE_AT(file, line) << "ended with: " << error_context;
  }
}

}  // namespace test
}  // namespace passon

#endif  // PASSON_TESTS_SUPPORT_EXPECT_FAILURE_H_
