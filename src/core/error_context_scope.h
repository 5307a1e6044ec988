#ifndef PASSON_CORE_ERROR_CONTEXT_SCOPE_H_
#define PASSON_CORE_ERROR_CONTEXT_SCOPE_H_

#include <exception>
#include <string>
#include <utility>

#include "core/run_context.h"

namespace passon {

// Names the step in progress in ctx.error_context for as long as the scope
// lives, and puts the text it replaced back on every ordinary way out, so
// that no later failure is reported under a step that is over. A failure
// leaving through the scope (a RunFailure on its way to the error trap)
// keeps the step's text: the error screen names the step that failed.
class ErrorContextScope {
 public:
  ErrorContextScope(RunContext& ctx, std::string context)
      : ctx_(ctx),
        previous_(std::exchange(ctx.error_context, std::move(context))),
        failures_before_(std::uncaught_exceptions()) {}
  ~ErrorContextScope() {
    // More exceptions in flight than at the start: the step is failing.
    if (std::uncaught_exceptions() > failures_before_) return;
    ctx_.error_context = std::move(previous_);
  }
  ErrorContextScope(const ErrorContextScope&) = delete;
  ErrorContextScope& operator=(const ErrorContextScope&) = delete;

  // Names the next part of the same step; the text put back stays the one
  // from before the scope.
  void Set(std::string context) { ctx_.error_context = std::move(context); }

 private:
  RunContext& ctx_;
  std::string previous_;
  int failures_before_;
};

}  // namespace passon

#endif  // PASSON_CORE_ERROR_CONTEXT_SCOPE_H_
