#include "scan/forward_export.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "config/configuration.h"
#include "core/run_context.h"
#include "scan/conference_scan.h"
#include "scan/message_header.h"
#include "scan/safe_text.h"
#include "screen/status_screen.h"
#include "services/dos_name.h"
#include "services/dos_text.h"
#include "services/file_services.h"
#include "services/host_names.h"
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

std::string ExportFileName(const RunContext& ctx) {
  return ctx.config.data_path + ctx.export_file_name;
}

void WriteExportLine(RunContext& ctx, std::string_view line) {
  ctx.text_files.WriteLine(ctx.export_file, line);
}

// MM-DD-YY at HH:MM:SS, the moment this copy was made.
std::string ForwardingStamp(const LocalDateTime& now) {
  return TwoDigitFields({now.month, now.day, now.year}, '-') + kExportForwardedAt +
         TwoDigitFields({now.hour, now.minute, now.second}, ':');
}

std::string InsertingText(const RunContext& ctx) {
  return kInsertingLead + NumberText(ctx.totals.forwarded) + kInsertingMessagesTo +
         NumberText(ctx.config.output_conference);
}

std::string ConferenceArgument(const RunContext& ctx) {
  std::string digits = NumberText(ctx.config.output_conference);
  if (!digits.empty() && digits.front() == ' ') digits.erase(0, 1);
  return digits;
}

// The host path of the export file: the spelling of an existing file.
std::string ExportHostPath(RunContext& ctx) {
  std::string path;
  if (DosError dos_error = ctx.names.ResolveForCreate(ExportFileName(ctx), &path);
      dos_error != DosError::None) {
    RaiseRunTimeError(RunTimeErrorFromDosError(dos_error));
  }
  return path;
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

}  // namespace

namespace {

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

void OpenExportFile(RunContext& ctx) {
  if (ctx.export_file != TextFiles::kNone) return;
  const std::string name = ctx.config.data_path + kNewExportFileName;
  // What a run that did not finish left (or anything planted there) goes;
  // the file is then made new, so nothing is written through a link.
  ctx.text_files.DeleteIfPresent(name);
  ctx.export_file = ctx.text_files.CreateNew(name);
}

void WriteExportHeader(RunContext& ctx) {
  const CurrentMessage& message = ctx.message;
  WriteExportLine(ctx, SafeLineText(message.recipient));
  WriteExportLine(ctx, SafeLineText(message.sender));
  WriteExportLine(ctx, SafeLineText(message.subject));
  WriteExportLine(ctx, kExportLineOne);
  WriteExportLine(ctx, kExportLineZero);
  WriteExportLine(ctx, message.date_text);
  WriteExportLine(ctx, message.time_text);
  WriteExportLine(ctx, kExportPrivate);
  WriteExportLine(ctx, kExportNo);
  WriteExportLine(ctx, kExportNo);
  WriteExportLine(ctx, kExportText);
  WriteExportLine(ctx, kExportForwardedLead + ForwardingStamp(ctx.platform.clock.Now()) +
                           kExportForwardedEnd);
  WriteExportLine(ctx, kExportRule);
}

bool ReadMessageText(RunContext& ctx, uint64_t position, int32_t text_length,
                     std::vector<uint8_t>& text) {
  const auto block = static_cast<size_t>(ctx.text_block_size);
  const size_t length = text_length > 0 ? static_cast<size_t>(text_length) : 0;
  text.resize(length);
  for (size_t done = 0; done < length;) {
    const size_t n = std::min(length - done, block);
    uint16_t delivered = static_cast<uint16_t>(n);
    ctx.file_services.TransferBlock(ctx.message_file_handle, kReadFunction, position + done,
                            std::span<uint8_t>(text).subspan(done, n), delivered, ctx.ecode);
    if (ctx.ecode > 0) EnterECodeScreen();
    if (delivered < n) return false;
    done += n;
  }
  return true;
}

bool IsForwardedCopy(std::span<const uint8_t> text) {
  const std::string_view lead = kExportForwardedLead;
  return text.size() >= lead.size() &&
         std::equal(lead.begin(), lead.end(), text.begin(),
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

void CopyMessageText(RunContext& ctx, std::span<const uint8_t> text) {
  const auto block = static_cast<size_t>(ctx.text_block_size);
  size_t done = 0;
  do {
    const size_t n = std::min(text.size() - done, block);
    ctx.record_buffer.assign(text.begin() + static_cast<std::ptrdiff_t>(done),
                             text.begin() + static_cast<std::ptrdiff_t>(done + n));
    MakeMessageTextSafe(ctx.record_buffer);
    WriteExportLine(ctx, std::string_view(reinterpret_cast<const char*>(ctx.record_buffer.data()),
                                          ctx.record_buffer.size()));
    done += n;
  } while (done < text.size());
  ++ctx.totals.forwarded;
}

void WriteExportEnd(RunContext& ctx) { WriteExportLine(ctx, kExportCopyEnd); }

bool FinishExport(RunContext& ctx) {
  if (ctx.export_file == TextFiles::kNone) return false;
  const std::string name = ExportFileName(ctx);
  ctx.error_context = "Error writing " + name;
  ctx.text_files.Write(ctx.export_file, kExportFileEnd);
  // The importer reads the file as soon as it starts: it must be whole on
  // disk first.
  ctx.text_files.Flush(ctx.export_file);
  ctx.text_files.Close(ctx.export_file);
  ctx.export_file = TextFiles::kNone;

  // A symlink planted in the file's place is refused rather than replaced
  // without a word.
  FileKind kind = FileKind::None;
  if (ctx.platform.file_system.LinkStat(ExportHostPath(ctx), &kind) == 0 &&
      kind == FileKind::Link) {
    RaiseRunTimeError(kRunTimePermissionDenied);
  }
  ctx.text_files.Rename(ctx.config.data_path + kNewExportFileName, name);
  return true;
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
      IsDosProgramName(ctx.config.data_path) ? ExportFileName(ctx) : host_name;

  // What the importer says is kept in the log, never drawn over the screen;
  // in a terminal without a log it is shown below the final screen. (In
  // batch mode the platform copies it to standard error as well.) A log
  // that cannot be written to now must not stop the run while the importer
  // is posting: the failure is reported once the marks are safe.
  int log_failure = 0;
  int lines_kept = 0;
  // A quiet run in batch mode keeps them there too: printed only when the
  // run fails, since a run that did its job prints nothing.
  const bool below_screen = ctx.run_log == TextFiles::kNone &&
                            (ctx.platform.terminal.Interactive() || ctx.quiet);
  auto on_line = [&](std::string_view line) {
    const std::string text = kImporterLinePrefix + LogLineText(line);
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
