/*
 * The tests pin down what a scope leaves in the shared error_context when control goes out of it
 * normally, by an early return or by a thrown failure. In the first test, a table's body runs
 * inside an outer scope, and the context is read once that scope is gone; the second test does the
 * same for a scope whose text changes halfway.
 */
#include "core/error_context_scope.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "services/run_failure.h"
#include "support/fakes.h"

namespace passon {
namespace {

using test::TestPlatform;

// Each case runs a step under a scope named "step" (and inside it, where
// the case says, a second scope named "inner"), starting from the context
// "before", and says what the context is once the step is left.
TEST(ErrorContextScopeTest, PutsThePreviousContextBackUnlessAFailureLeavesThroughIt) {
  struct Case {
    const char* label;
    std::function<void(RunContext&)> body;
    bool fails;
    const char* after;
  };
  const Case cases[] = {
      {"an ordinary way out", [](RunContext&) {}, false, "before"},
      {"a return from the middle",
       [](RunContext& ctx) {
         ErrorContextScope inner(ctx, "inner");
         // The inner scope has just set "inner", so this return is taken and unwinds both scopes:
         // "inner" gives way to "step", then to "before".
         if (!ctx.error_context.empty()) return;
         ctx.error_context = "never";
       },
       false, "before"},
      {"a failure in the step", [](RunContext&) { RaiseRunTimeError(53); }, true, "step"},
      {"a failure in an inner step",
       [](RunContext& ctx) {
         ErrorContextScope inner(ctx, "inner");
         RaiseRunTimeError(61);
       },
       true, "inner"},
      {"a failure set at the moment it is raised",
       [](RunContext& ctx) {
         ctx.error_context = "Error reading PASSON.MPF";
         RaiseRunTimeError(62);
       },
       true, "Error reading PASSON.MPF"},
      {"a failure caught within the step",
       [](RunContext& ctx) {
         try {
           ErrorContextScope inner(ctx, "inner");
           RaiseRunTimeError(57);
         } catch (const RunFailure&) {
         }
         // The failure left through the inner scope, so "step" was not put back. The outer scope
         // still ends normally and restores "before", the value it saved on entry.
         EXPECT_EQ(ctx.error_context, "inner");
       },
       false, "before"},
      {"an inner step over before the failure",
       [](RunContext& ctx) {
         { ErrorContextScope inner(ctx, "inner"); }
         RaiseRunTimeError(5);
       },
       true, "step"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestPlatform tp;
    RunContext& ctx = tp.context();
    ctx.error_context = "before";
    bool failed = false;
    try {
      // Declared inside the try block so that it is destroyed during unwinding, before the handler
      // runs and the context is compared.
      ErrorContextScope step(ctx, "step");
      EXPECT_EQ(ctx.error_context, "step");
      c.body(ctx);
    } catch (const RunFailure&) {
      failed = true;
    }
    EXPECT_EQ(failed, c.fails);
    EXPECT_EQ(ctx.error_context, c.after);
  }
}

TEST(ErrorContextScopeTest, SetNamesTheRestOfTheStepAndTheContextBeforeComesBack) {
  TestPlatform tp;
  RunContext& ctx = tp.context();
  ctx.error_context = "before";
  {
    ErrorContextScope step(ctx, "Error writing PASSON.TMP");
    // Set changes the current text but not the saved one, so a normal end brings back "before",
    // not the PASSON.TMP text.
    step.Set("Error writing PASSON.PTM");
    EXPECT_EQ(ctx.error_context, "Error writing PASSON.PTM");
  }
  EXPECT_EQ(ctx.error_context, "before");
  try {
    ErrorContextScope step(ctx, "Error writing PASSON.TMP");
    step.Set("Error writing PASSON.PTM");
    RaiseRunTimeError(61);
  } catch (const RunFailure&) {
  }
  EXPECT_EQ(ctx.error_context, "Error writing PASSON.PTM");
}

}  // namespace
}  // namespace passon
