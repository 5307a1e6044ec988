#ifndef PASSON_FAILURE_ERROR_REPORTING_H_
#define PASSON_FAILURE_ERROR_REPORTING_H_

#include <string>

#include "core/run_context.h"
#include "services/run_failure.h"

namespace passon {

// Ends a failed run: shows the failure on rows 20 to 23 of the status
// screen, appends the error record to the error file (ctx.error_file_name),
// closes the open text files and waits for the operator where the screen
// says so, and sets ctx.exit_status to 1 unless the failure set one. Every screen shows
// ctx.error_context on row 20 (its first 76 characters) and, when not
// empty, ctx.error_detail on row 21 in place of the TRACEBACK line; every
// record holds both whole, the detail right after the context. A failure
// raised while this runs (std::bad_alloc as error 7) re-enters the error
// trap with its own number; the error file is attempted once only, and
// when it could not be written row 21 says so ("Error writing " + its
// name), so this always returns. The caller runs Shutdown afterwards,
// which closes whatever is still open.
// A run that only looks (ctx.mode not Normal) writes no error record: it
// changes no file. A run refused because another holds the data path
// (TemporaryFailure::DataPathHeld) is a notice, not an error: the context
// on row 20 alone, without tones, record or wait.
void HandleRunFailure(RunContext& ctx, const RunFailure& failure);

// What the failure's screen says beyond its context, in one line:
// ctx.error_detail, or for a device error its line; then "TRACEBACK: N"
// for a run-time error number N above 0, and the ECode line when the
// ECode was not 0 and the number is not that of a device error; the parts
// joined by "; ". Empty when the context alone says it.
std::string FailureDetail(const RunContext& ctx, int error_number);

}  // namespace passon

#endif  // PASSON_FAILURE_ERROR_REPORTING_H_
