#include "scan/run_log.h"

#include <cstdio>

#include "platform/clock.h"
#include "run/number_text.h"
#include "run/run_context.h"
#include "scan/safe_text.h"

namespace passon {
namespace {

// MM-DD-YY at HH:MM, the log's own form of the clock.
std::string StartStamp(const LocalDateTime& now) {
  char text[24];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d at %02d:%02d", now.month, now.day,
                now.year % 100, now.hour, now.minute);
  return text;
}

void WriteLine(RunContext& ctx, const std::string& line) {
  ctx.text_files.WriteLine(ctx.run_log, line);
}

}  // namespace

void LogRunStart(RunContext& ctx) {
  if (!ctx.config.log_enabled) return;
  ctx.run_log = ctx.text_files.Append(ctx.config.log_file_name);
  WriteLine(ctx, kLogRule);
  WriteLine(ctx, kLogVersionLead + ctx.version_text + kLogStarted +
                     StartStamp(ctx.platform.clock.Now()));
}

void LogLockedConference(RunContext& ctx, int32_t conference, const std::string& name) {
  if (!ctx.config.log_enabled) return;
  std::string padded = SafeLineText(name);
  // Conference names hold at most 25 characters; a longer one is kept whole.
  if (padded.size() < kLogConferenceNameWidth) padded.resize(kLogConferenceNameWidth, ' ');
  WriteLine(ctx, kLogConference + SixCharacterNumber(conference) + " " + padded +
                     kLogSkippedLocked);
}

void LogForwardedMessage(RunContext& ctx, int32_t number, int32_t conference) {
  if (!ctx.config.log_enabled) return;
  const CurrentMessage& message = ctx.message;
  WriteLine(ctx, "");
  WriteLine(ctx, kLogForwarded + NumberText(number) + kLogFromConference +
                     NumberText(conference) + kLogToConference +
                     NumberText(ctx.config.output_conference) + ".");
  WriteLine(ctx, kLogFrom + SafeLineText(message.sender));
  WriteLine(ctx, kLogTo + SafeLineText(message.local_recipient));
  WriteLine(ctx, kLogFwd + SafeLineText(message.recipient));
  WriteLine(ctx, kLogSubject + SafeLineText(message.subject));
  WriteLine(ctx, kLogDate + message.date_text + kLogAt + message.time_text);
}

void LogPassedOverCopy(RunContext& ctx, int32_t number, int32_t conference) {
  if (!ctx.config.log_enabled) return;
  WriteLine(ctx, kLogPassedOver + NumberText(number) + kLogFromConference +
                     NumberText(conference) + kLogPassedOverCopy);
}

void LogRunTotals(RunContext& ctx) {
  if (!ctx.config.log_enabled) return;
  if (ctx.totals.forwarded > 0) WriteLine(ctx, "");
  WriteLine(ctx, kLogTotalInspected + NumberText(ctx.totals.inspected));
  WriteLine(ctx, kLogTotalForwarded + NumberText(ctx.totals.forwarded));
  ctx.text_files.Close(ctx.run_log);
  ctx.run_log = TextFiles::kNone;
}

}  // namespace passon
