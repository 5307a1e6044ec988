#include "scan/import_run.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "config/configuration.h"
#include "core/run_context.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "platform/process_runner.h"
#include "platform/terminal.h"
#include "scan/conference_scan.h"
#include "scan/forward_export.h"
#include "scan/safe_text.h"
#include "screen/status_screen.h"
#include "services/dos_name.h"
#include "services/error_numbers.h"
#include "services/export_format.h"
#include "services/file_services.h"
#include "services/host_settings.h"
#include "services/number_text.h"
#include "services/run_failure.h"
#include "services/text_files.h"

namespace passon {
namespace {

constexpr int kInsertingRow = 13;
constexpr int kInsertingColumn = 24;
// The importer's lines shown below the final screen, at most; a terminal
// is no place for pages of them.
constexpr int kMostLinesBelowScreen = 100;

std::string InsertingText(const RunContext& ctx) {
  return kInsertingLead + NumberText(ctx.totals.forwarded) + kInsertingMessagesTo +
         NumberText(ctx.config.output_conference);
}

std::string ConferenceArgument(const RunContext& ctx) {
  std::string digits = NumberText(ctx.config.output_conference);
  if (!digits.empty() && digits.front() == ' ') digits.erase(0, 1);
  return digits;
}

// The export file's name for the importer, which runs in the same working
// directory: relative to it when the data path is relative.
std::string ExportHostName(RunContext& ctx) {
  std::string path = ExportHostPath(ctx);
  const std::string& data_path = ctx.config.data_path;
  std::string cwd;
  if (!IsDosProgramName(data_path) && !data_path.empty() && data_path[0] != '/' &&
      ctx.platform.file_system.CurrentDirectory(&cwd) == 0) {
    cwd = JoinHostPath(cwd, "");
    if (path.starts_with(cwd)) path.erase(0, cwd.size());
  }
  return path;
}

std::string WhatHappened(const RunContext& ctx, const ProcessOutcome& outcome) {
  if (outcome.timed_out) {
    return kNoAnswerWithinLead + std::to_string(ctx.import_timeout_seconds) + kNoAnswerWithinEnd;
  }
  if (outcome.exited) return kExitStatusLead + std::to_string(outcome.exit_status);
  return kKilledBySignalLead + std::to_string(outcome.signal);
}

// A setting of whole seconds from the environment; a value that is not one
// ends the run naming it, rather than be taken for some other time.
int64_t SecondsSetting(RunContext& ctx, const char* name, int64_t default_seconds) {
  const std::optional<std::string> text = ctx.platform.environment.Get(name);
  if (!text) return default_seconds;
  const std::optional<int64_t> seconds = PositiveWholeNumber(*text);
  if (!seconds) {
    EnterErrorTrap(ctx.error_context, std::string(name) + "=" + *text + kNotPositiveSeconds);
  }
  return *seconds;
}

}  // namespace

void ReadTimeLimits(RunContext& ctx) {
  ctx.import_timeout_seconds =
      SecondsSetting(ctx, kImportTimeoutVariable, kDefaultImportTimeoutSeconds);
  ctx.stale_seconds =
      SecondsSetting(ctx, kStaleSecondsVariable, ctx.import_timeout_seconds + kStaleMarginSeconds);
}

int RunImport(RunContext& ctx) {
  const std::string inserting = InsertingText(ctx);
  SetColour(ctx, kBrightWhite, kBlack);
  PutText(ctx, kInsertingRow, kInsertingColumn, inserting);

  ctx.error_context = kErrorRunningImport;
  const std::optional<std::string> program =
      FindProgramOnPath(ctx.platform.file_system, ctx.platform.environment, kImportProgram);
  if (!program) RaiseRunTimeError(kRunTimeFileNotFound);
  const std::string host_name = ExportHostName(ctx);
  const std::string name_given =
      IsDosProgramName(ctx.config.data_path) ? ctx.config.data_path + ctx.export_file_name
                                             : host_name;

  // What the importer says is kept in the log, never drawn over the screen;
  // in a terminal without a log it is shown below the final screen. (In
  // batch mode the platform copies it to standard error as well.) A log
  // that cannot be written to now must not stop the run while the importer
  // is posting: the failure is reported once the marks are safe.
  int log_failure = 0;
  int lines_kept = 0;
  // In batch mode the last of them reach standard error with the report of
  // a failed run instead: a quiet run that did its job prints nothing.
  const bool below_screen =
      ctx.run_log == TextFiles::kNone && ctx.platform.terminal.Interactive();
  ctx.importer_last_lines.clear();
  auto on_line = [&](std::string_view line) {
    const std::string text = kImporterLinePrefix + LogLineText(line);
    ctx.importer_last_lines.push_back(text);
    if (ctx.importer_last_lines.size() > kMostImporterLinesReported) {
      ctx.importer_last_lines.pop_front();
    }
    if (below_screen) {
      if (lines_kept < kMostLinesBelowScreen) ctx.platform.terminal.AfterScreen(text);
      if (lines_kept++ == kMostLinesBelowScreen) {
        ctx.platform.terminal.AfterScreen(kImporterLinesCut);
      }
    }
    if (ctx.run_log == TextFiles::kNone || log_failure != 0) return;
    try {
      ctx.text_files.WriteLine(ctx.run_log, text);
    } catch (const RunFailure& failure) {
      log_failure = failure.error_number() != 0 ? failure.error_number() : kRunTimeDeviceIO;
    }
  };
  // Runs the importer directly, without a shell, so that nothing in the data
  // path or the configuration can change what runs; the file name is handed
  // over as one argument, whatever it holds. A killed run leaves it to
  // finish its posting: it keeps the data path's lock until it ends, so no
  // later run offers the same copies while it still posts them.
  ProcessOptions options;
  options.time_limit_seconds = ctx.import_timeout_seconds;
  options.lifetime = ChildLifetime::OutlivesCaller;
  const ProcessOutcome outcome = ctx.platform.processes.Run(
      *program, {ConferenceArgument(ctx), name_given}, {{kExportFileVariable, host_name}},
      options, on_line);
  // A program that ran out of time was started, whatever its wait says.
  if (!outcome.timed_out) {
    if (outcome.start_error == EACCES) RaiseRunTimeError(kRunTimePermissionDenied);
    if (outcome.start_error != 0) RaiseRunTimeError(RunTimeErrorFromErrno(outcome.start_error));
  }
  // An importer that failed, was killed or ran out of time may have posted
  // nothing: the marks stay, and the next run offers the same copies again.
  // One that ran out of time or said "later" (75) fails only for now.
  if (outcome.timed_out || !outcome.exited || outcome.exit_status != 0) {
    ctx.error_detail = WhatHappened(ctx, outcome);
    if (outcome.timed_out ||
        (outcome.exited && outcome.exit_status == kImporterTemporaryFailure)) {
      ctx.exit_status = kExitTemporaryFailure;
      ctx.temporary_failure = TemporaryFailure::Importer;
    }
    EnterErrorTrap();
  }

  SetColour(ctx, kLightCyan, kBlack);
  PutText(ctx, kInsertingRow, kInsertingColumn, inserting);
  ctx.error_context.clear();
  return log_failure;
}

}  // namespace passon
