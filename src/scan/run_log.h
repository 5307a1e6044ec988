#ifndef PASSON_SCAN_RUN_LOG_H_
#define PASSON_SCAN_RUN_LOG_H_

#include <cstdint>
#include <string>

namespace passon {

struct RunContext;

// Lines of the run log, each followed by CR LF.
inline constexpr char kLogRule[] = "==================================================";
inline constexpr char kLogVersionLead[] = "PASSON version ";
inline constexpr char kLogStarted[] = " started: ";
inline constexpr char kLogAt[] = " at ";
inline constexpr char kLogConference[] = "Conf: ";
inline constexpr char kLogSkippedLocked[] = " - SKIPPED (LOCKED).";
inline constexpr int kLogConferenceNameWidth = 27;
inline constexpr char kLogForwarded[] = "Forwarded message";
inline constexpr char kLogFromConference[] = " from conference";
inline constexpr char kLogToConference[] = " to conference";
inline constexpr char kLogFrom[] = "From: ";
inline constexpr char kLogTo[] = "  To: ";
inline constexpr char kLogFwd[] = " Fwd: ";
inline constexpr char kLogSubject[] = "Subj: ";
inline constexpr char kLogDate[] = "Date: ";
inline constexpr char kLogPassedOver[] = "Passed over message";
inline constexpr char kLogPassedOverCopy[] = ": a copy PASSON forwarded before.";
inline constexpr char kLogTotalInspected[] = "Total messages inspected:";
inline constexpr char kLogTotalForwarded[] = "Total messages forwarded:";
// The closing line of each run that opened the log: "PASSON ended " +
// MM-DD-YY at HH:MM + ": " + N + " inspected, " + M + " forwarded." after
// the totals of a run that did its job, or "PASSON FAILED " + MM-DD-YY at
// HH:MM + ": " + the error context + ": " + the detail for one that failed.
inline constexpr char kLogEnded[] = "PASSON ended ";
inline constexpr char kLogFailed[] = "PASSON FAILED ";
inline constexpr char kLogInspected[] = " inspected, ";
inline constexpr char kLogForwardedEnd[] = " forwarded.";

// The error context while the log is opened or written: this text, then
// the LOGFILE= name as configured.
inline constexpr char kErrorWritingLog[] = "Error writing ";
// That context for a LOGFILE= line of blanks, which names no file.
inline constexpr char kErrorWritingBlankLog[] = "Error writing the run log: LOGFILE= is blank";

// That context for a LOGFILE= name: kErrorWritingLog + the name as
// configured, or kErrorWritingBlankLog for an empty name.
std::string LogErrorContext(const std::string& log_file_name);

// Every operation here does nothing unless ctx.config.log_enabled, and
// nothing in a run that only looks (ctx.mode not Normal). Texts
// from the board pass through LogLineText, so each stays on its line and
// none holds a control byte. Each operation sets ctx.error_context to
// kErrorWritingLog + the log's name while it opens, writes or closes the
// log, and puts the context it found back when it returns; a failure
// raises the run-time error of TextFiles with the log's context in place.

// Opens ctx.config.log_file_name for appending (created when missing) as
// ctx.run_log and writes the rule and the start line with today's date and
// time.
void LogRunStart(RunContext& ctx);

// The line for a selected conference skipped because the board locked it.
void LogLockedConference(RunContext& ctx, int32_t conference, const std::string& name);

// The block for a message marked for forwarding: an empty line, then the
// numbers, sender, local recipient, recipient, subject, date and time of
// ctx.message; conference is the one being scanned.
void LogForwardedMessage(RunContext& ctx, int32_t number, int32_t conference);

// The line for a message to a configured user that is not forwarded because
// its text is a copy this program forwarded before (posted back by the
// importer): "Passed over message" + NumberText(number) + " from conference"
// + NumberText(conference) + ": a copy PASSON forwarded before."
void LogPassedOverCopy(RunContext& ctx, int32_t number, int32_t conference);

// The run's totals (after an empty line when anything was forwarded) and
// the closing line kLogEnded; then closes the log and sets ctx.run_log to
// TextFiles::kNone.
void LogRunTotals(RunContext& ctx);

// The closing line kLogFailed of a run that failed after LogRunStart had
// opened the log and before its closing line, naming context and detail
// (either may be empty); the log is opened again for it when the error
// handler has closed it. Does nothing when context is the log's own
// (LogErrorContext): the log is what failed. A failure raises as above; the
// caller, which is reporting the first failure, drops it.
void LogRunFailed(RunContext& ctx, const std::string& context, const std::string& detail);

}  // namespace passon

#endif  // PASSON_SCAN_RUN_LOG_H_
