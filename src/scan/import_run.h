#ifndef PASSON_SCAN_IMPORT_RUN_H_
#define PASSON_SCAN_IMPORT_RUN_H_

#include <cstddef>

#include "services/exit_status.h"

namespace passon {

struct RunContext;

// The board's import program, looked for along PATH, and its screen line.
inline constexpr char kImportProgram[] = "UTIIMPRT";
inline constexpr char kErrorRunningImport[] = "Error running UTIIMPRT";
inline constexpr char kInsertingLead[] = "Inserting";
inline constexpr char kInsertingMessagesTo[] = " messages to Conf #";

// The importer's output lines in the run log start so.
inline constexpr char kImporterLinePrefix[] = "UTIIMPRT: ";
inline constexpr char kImporterLinesCut[] = "UTIIMPRT: ... (more lines not shown)";
// The importer's last output lines kept for the report of a failed run.
inline constexpr size_t kMostImporterLinesReported = 20;
inline constexpr char kExitStatusLead[] = "exit status ";
inline constexpr char kKilledBySignalLead[] = "killed by signal ";
// The detail of an importer that ran out of time: lead, seconds, end.
inline constexpr char kNoAnswerWithinLead[] = "no answer within ";
inline constexpr char kNoAnswerWithinEnd[] = " s";
// The context of an import time limit that is no number of seconds: the
// variable, "=", its value, then this.
inline constexpr char kNotPositiveSeconds[] = " is not a positive whole number of seconds";
// The importer's own status for "failed for now, try again later": the
// status passon-sendmail gives for it.
inline constexpr int kImporterTemporaryFailure = kExitTemporaryFailure;

// Sets ctx.import_timeout_seconds from PASSON_IMPORT_TIMEOUT and
// ctx.stale_seconds from PASSON_STALE_SECONDS, each to its default when the
// variable is not set (the stale time's is the import limit and
// kStaleMarginSeconds). A value that is not a positive whole number (an
// empty one too) enters the error trap with the context
// NAME + "=" + value + kNotPositiveSeconds.
void ReadTimeLimits(RunContext& ctx);

// Shows the Inserting line and runs UTIIMPRT (found along PATH, no shell)
// with the conference number and the export file's name, PASSON_EXPORT_FILE
// in its environment, waiting for it at most ctx.import_timeout_seconds; a
// killed run leaves it running. Its output lines go to the run log (and, in
// batch mode without -q, the platform copies them to standard error); in a
// terminal without a run log, the first 100 are shown below the final
// screen; the last kMostImporterLinesReported are kept in
// ctx.importer_last_lines, prefixed as in the log. A
// program that cannot be started raises run-time error 53 (not found), 70
// (not allowed) or the one of its errno; one that exits with a status other
// than 0, is killed or runs out of time enters the error trap; all with
// ErrorContext "Error running UTIIMPRT" (and what happened in
// ctx.error_detail). An importer that exited 75 or ran out of time sets
// ctx.exit_status to kExitTemporaryFailure first. Returns 0, or the run-time
// error of a run-log write that failed while the importer ran: the importer
// has posted the copies, so the caller makes the marks current before it
// reports that.
int RunImport(RunContext& ctx);

}  // namespace passon

#endif  // PASSON_SCAN_IMPORT_RUN_H_
