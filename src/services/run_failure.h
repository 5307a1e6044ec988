#ifndef PASSON_SERVICES_RUN_FAILURE_H_
#define PASSON_SERVICES_RUN_FAILURE_H_

#include <exception>
#include <string>
#include <utility>

#include "services/error_numbers.h"

namespace passon {

// Which step of the error handler a failure enters.
enum class FailureEntry {
  ErrorTrap,    // a run-time error (number > 0) or a fatal condition (0)
  ErrorReport,  // after a failed StringTable store or fetch (ECode set)
  ECodeScreen,  // after a failed file service or table allocation (ECode set)
};

// The one exception of the run: thrown where an operation fails. It ends
// the run in one place, RunPasson, which hands it to the error handler.
// Only these catch it otherwise, each to keep it as a report, never to drop
// it: the error handler itself (a failure while it runs enters it again),
// the check's steps and its walk over the conferences (a check reports
// where a run would stop and goes on), and the importer's log lines (a log
// that fails while the importer posts is reported once the marks are
// safe). ErrorContext and the ECode live in the run context, set before the
// throw.
class RunFailure : public std::exception {
 public:
  RunFailure(FailureEntry entry, int error_number)
      : entry_(entry), error_number_(error_number) {}
  FailureEntry entry() const { return entry_; }
  int error_number() const { return error_number_; }
  const char* what() const noexcept override { return "run failure"; }

 private:
  FailureEntry entry_;
  int error_number_;
};

// A run-time error with its number (kRunTime..., services/error_numbers.h).
[[noreturn]] inline void RaiseRunTimeError(int number) {
  throw RunFailure(FailureEntry::ErrorTrap, number);
}
// A fatal condition of the program's own: ErrorContext must be set first.
[[noreturn]] inline void EnterErrorTrap() {
  throw RunFailure(FailureEntry::ErrorTrap, 0);
}
// The same, with the message the error screen and the record show.
[[noreturn]] inline void EnterErrorTrap(std::string& error_context, std::string message) {
  error_context = std::move(message);
  EnterErrorTrap();
}
[[noreturn]] inline void EnterErrorReport() {
  throw RunFailure(FailureEntry::ErrorReport, 0);
}
[[noreturn]] inline void EnterECodeScreen() {
  throw RunFailure(FailureEntry::ECodeScreen, 0);
}

}  // namespace passon

#endif  // PASSON_SERVICES_RUN_FAILURE_H_
