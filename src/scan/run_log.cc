#include "scan/run_log.h"

#include <string>
#include <utility>

#include "config/configuration.h"
#include "core/run_context.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "scan/conference_scan.h"
#include "scan/message_header.h"
#include "scan/safe_text.h"
#include "services/dos_text.h"
#include "services/number_text.h"
#include "services/text_files.h"

namespace passon {
namespace {

// MM-DD-YY at HH:MM, the log's own form of the clock.
std::string StartStamp(const LocalDateTime& now) {
  return TwoDigitFields({now.month, now.day, now.year}, '-') + " at " +
         TwoDigitFields({now.hour, now.minute}, ':');
}

void WriteLogLine(RunContext& ctx, const std::string& line) {
  ctx.text_files.WriteLine(ctx.run_log, line);
}

// Names the log in the error context and returns the context it replaced.
// A failure while the log is written then says which file, not the step of
// the scan that happened to be in progress.
// A run that only looks (a dry run, a check) leaves the log as it was.
bool Logging(const RunContext& ctx) {
  return ctx.config.log_enabled && ctx.mode == RunMode::Normal;
}

std::string NameTheLog(RunContext& ctx) {
  return std::exchange(ctx.error_context, LogErrorContext(ctx.config.log_file_name));
}

}  // namespace

std::string LogErrorContext(const std::string& log_file_name) {
  // "Error writing " and nothing after it would leave the sysop guessing.
  if (log_file_name.empty()) return kErrorWritingBlankLog;
  return kErrorWritingLog + log_file_name;
}

void LogRunStart(RunContext& ctx) {
  if (!Logging(ctx)) return;
  std::string context = NameTheLog(ctx);
  ctx.run_log = ctx.text_files.Append(ctx.config.log_file_name);
  ctx.run_log_unended = true;
  WriteLogLine(ctx, kLogRule);
  WriteLogLine(ctx, kLogVersionLead + ctx.version_text + kLogStarted +
                        StartStamp(ctx.platform.clock.Now()));
  ctx.error_context = std::move(context);
}

void LogLockedConference(RunContext& ctx, int32_t conference, const std::string& name) {
  if (!Logging(ctx)) return;
  std::string padded = LogLineText(name);
  // Conference names hold at most 25 characters; a longer one is kept whole.
  if (padded.size() < kLogConferenceNameWidth) padded.resize(kLogConferenceNameWidth, ' ');
  std::string context = NameTheLog(ctx);
  WriteLogLine(ctx, kLogConference + SixCharacterNumber(conference) + " " + padded +
                        kLogSkippedLocked);
  ctx.error_context = std::move(context);
}

void LogForwardedMessage(RunContext& ctx, int32_t number, int32_t conference) {
  if (!Logging(ctx)) return;
  const CurrentMessage& message = ctx.message;
  std::string context = NameTheLog(ctx);
  WriteLogLine(ctx, "");
  WriteLogLine(ctx, kLogForwarded + NumberText(number) + kLogFromConference +
                        NumberText(conference) + kLogToConference +
                        NumberText(ctx.config.output_conference) + ".");
  WriteLogLine(ctx, kLogFrom + LogLineText(message.sender));
  WriteLogLine(ctx, kLogTo + LogLineText(message.local_recipient));
  WriteLogLine(ctx, kLogFwd + LogLineText(message.recipient));
  WriteLogLine(ctx, kLogSubject + LogLineText(message.subject));
  WriteLogLine(ctx, kLogDate + message.date_text + kLogAt + message.time_text);
  ctx.error_context = std::move(context);
}

void LogPassedOverCopy(RunContext& ctx, int32_t number, int32_t conference) {
  if (!Logging(ctx)) return;
  std::string context = NameTheLog(ctx);
  WriteLogLine(ctx, kLogPassedOver + NumberText(number) + kLogFromConference +
                        NumberText(conference) + kLogPassedOverCopy);
  ctx.error_context = std::move(context);
}

void LogRunTotals(RunContext& ctx) {
  if (!Logging(ctx)) return;
  std::string context = NameTheLog(ctx);
  if (ctx.totals.forwarded > 0) WriteLogLine(ctx, "");
  WriteLogLine(ctx, kLogTotalInspected + NumberText(ctx.totals.inspected));
  WriteLogLine(ctx, kLogTotalForwarded + NumberText(ctx.totals.forwarded));
  WriteLogLine(ctx, kLogEnded + StartStamp(ctx.platform.clock.Now()) + ": " +
                        std::to_string(ctx.totals.inspected) + kLogInspected +
                        std::to_string(ctx.totals.forwarded) + kLogForwardedEnd);
  ctx.run_log_unended = false;
  ctx.text_files.Close(ctx.run_log);
  ctx.run_log = TextFiles::kNone;
  ctx.error_context = std::move(context);
}

void LogRunFailed(RunContext& ctx, const std::string& context, const std::string& detail) {
  if (!Logging(ctx) || !ctx.run_log_unended) return;
  ctx.run_log_unended = false;
  if (context == LogErrorContext(ctx.config.log_file_name)) return;
  std::string what = context;
  if (!what.empty() && !detail.empty()) what += ": ";
  what += detail;
  std::string previous = NameTheLog(ctx);
  // The error handler closes every text file before it shows the failure.
  if (!ctx.text_files.IsOpen(ctx.run_log)) {
    ctx.run_log = ctx.text_files.Append(ctx.config.log_file_name);
  }
  WriteLogLine(ctx, kLogFailed + StartStamp(ctx.platform.clock.Now()) + ": " + LogLineText(what));
  ctx.text_files.Close(ctx.run_log);
  ctx.run_log = TextFiles::kNone;
  ctx.error_context = std::move(previous);
}

}  // namespace passon
