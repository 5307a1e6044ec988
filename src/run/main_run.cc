#include "run/main_run.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "board/board_setup.h"
#include "config/configuration.h"
#include "core/run_context.h"
#include "failure/batch_report.h"
#include "failure/error_reporting.h"
#include "platform/cell_screen.h"
#include "platform/platform.h"
#include "platform/standard_streams.h"
#include "platform/terminal.h"
#include "run/memory_setup.h"
#include "run/run_report.h"
#include "scan/conference_scan.h"
#include "scan/data_path_lock.h"
#include "scan/import_run.h"
#include "scan/outage_note.h"
#include "scan/run_holder.h"
#include "scan/run_log.h"
#include "screen/status_screen.h"
#include "services/console_services.h"
#include "services/error_numbers.h"
#include "services/host_names.h"
#include "services/exit_status.h"
#include "services/export_format.h"
#include "services/file_services.h"
#include "services/number_text.h"
#include "services/program_version.h"
#include "services/run_failure.h"
#include "services/text_files.h"

namespace passon {
namespace {

constexpr int16_t kUserCapacity = 1000;
constexpr char kErrorFileName[] = "PASSON.ERR";
constexpr char kExportFileName[] = "PASSON.MSG";
constexpr int kTotalsColumn = 24;
constexpr int kReserveBlocks = 16;
constexpr size_t kReserveBlockSize = 16 * 1024;

void ShowTotal(RunContext& ctx, int row, const char* label, int32_t value) {
  SetColour(ctx, kBrightWhite, kBlack);
  PutText(ctx, row, kTotalsColumn, std::string(label) + NumberText(value));
  ctx.screen.LineEnd();
}

void StatusAt(RunContext& ctx, int row, const char* text) {
  ctx.screen.MoveTo(row, 1);
  StatusLine(ctx, text);
}

// Standard error in batch mode; in a terminal, below the final screen.
void ReportLine(RunContext& ctx, const std::string& line) {
  if (ctx.platform.terminal.Interactive()) {
    ctx.platform.terminal.AfterScreen(line);
  } else {
    ctx.error_report.push_back(line);
  }
}

void SayWhenForwardingWorksAgain(RunContext& ctx) {
  const std::optional<Outage> ended = EndOutage(ctx);
  if (!ended) return;
  const std::string since =
      ended->since > 0 ? LocalTimeText(ctx.platform.clock, ended->since) : "";
  ReportLine(ctx, WorksAgainLine(since));
}

// The log as configured, and where it is on the host when that reads
// otherwise (a DOS name): cron's mail is read on the host.
std::string LogNameForReport(RunContext& ctx) {
  std::string name = ctx.config.log_file_name;
  std::string host;
  if (ctx.names.ResolveExisting(name, &host) == DosError::None && !host.empty() && host != name) {
    name += " (" + host + ")";
  }
  return name;
}

// After the error handler: the run log's closing line, and in batch mode
// the short report for standard error, which a quiet run gives for a
// failure for now only when it begins and then once a day. Neither may
// hide the failure being reported: a failure of either is dropped or
// reported in its place.
void EndFailedRun(RunContext& ctx, int error_number) {
  const std::string context = ctx.error_context;
  const std::string detail = FailureDetail(ctx, error_number);
  const bool log_written = ctx.run_log_unended;
  try {
    LogRunFailed(ctx, context, detail);
  } catch (const RunFailure&) {
    // The log has failed now (full, say): the screen and the record report
    // the first failure, which is the one that counts.
  } catch (const std::bad_alloc&) {
  }
  ctx.error_context = context;
  // Another run holds the data path and does the work: its notice is the
  // screen alone, and nothing at all under -q.
  if (ctx.temporary_failure == TemporaryFailure::DataPathHeld) return;

  std::vector<std::string> further;
  if (ctx.mode == RunMode::Normal && ctx.temporary_failure == TemporaryFailure::Importer) {
    try {
      const OutageReporting reporting =
          ctx.quiet ? OutageReporting::Daily : OutageReporting::EveryRun;
      if (!NoteOutage(ctx, reporting)) {
        ctx.error_context = context;
        return;
      }
    } catch (const RunFailure& failure) {
      // Without the note a quiet run cannot tell when the outage began:
      // it reports every time, and says why.
      const std::string importer_detail = std::exchange(ctx.error_detail, "");
      further.push_back(ctx.error_context + ": " + FailureDetail(ctx, failure.error_number()));
      ctx.error_detail = importer_detail;
    } catch (const std::bad_alloc&) {
    }
    ctx.error_context = context;
  }
  const std::string log_name = log_written ? LogNameForReport(ctx) : "";
  if (ctx.platform.terminal.Interactive()) {
    // Below the final screen, whose rows cut a long detail (the places a
    // search tried) and do not name the check.
    const ImporterLines importer_lines =
        log_written ? ImporterLines::Include : ImporterLines::AlreadyShown;
    for (const std::string& line :
         FailureReport(ctx, context, detail, further, log_name, importer_lines)) {
      ctx.platform.terminal.AfterScreen(line);
    }
    return;
  }
  std::vector<std::string> report = FailureReport(ctx, context, detail, further, log_name);
  ctx.error_report.insert(ctx.error_report.end(), report.begin(), report.end());
}

// The phases in their fixed order; returns normally at the end of the run
// or after the refusal of a version 3 board.
void MainRun(RunContext& ctx) {
  ctx.config.output_conference = -1;
  ctx.config.last_user_index = -1;
  DrawFrame(ctx, BannerText(ctx.version_text));

  SetColour(ctx, kBrightWhite, kBlack);
  StatusAt(ctx, 7, kReadingMakewild);
  LoadBoardSetup(ctx);
  SetColour(ctx, kLightGrey, kBlack);
  StatusAt(ctx, 7, kReadingMakewild);

  if (ctx.board.board_version < 4) {
    Alarm(ctx);
    StatusAt(ctx, 12, kUnsupportedVersion);
    TimedWait(ctx, 3);
    // A board this program cannot read must not look like a good run.
    ctx.exit_status = kExitFailure;
    return;
  }

  SetColour(ctx, kBrightWhite, kBlack);
  StatusAt(ctx, 9, kReadingConfiguration);
  LoadConfiguration(ctx);
  int16_t dos_version = 0;
  GetDosVersion(dos_version);
  if (dos_version > 299) ctx.share_mode = 0x40;
  SetColour(ctx, kLightCyan, kBlack);
  StatusAt(ctx, 9, kReadingConfiguration);
  ctx.error_context.clear();
  // A setting that is wrong fails the run before it writes anything.
  ReadTimeLimits(ctx);

  SetColour(ctx, kLightCyan, kBlack);
  StatusAt(ctx, 23, kEscapeHint);
  // A run refused because another one is busy must not even add to the log.
  // A run that only looks takes no lock: it never keeps a run of cron out.
  if (ctx.mode == RunMode::Normal) {
    LockDataPath(ctx);
  } else {
    DataDirectory(ctx);
  }
  LogRunStart(ctx);

  ScanConferences(ctx);
  // The marks are current: a failure for now that earlier runs reported is
  // over. (Removing the note fails the run, which has posted its copies.)
  if (ctx.mode == RunMode::Normal) SayWhenForwardingWorksAgain(ctx);

  ShowTotal(ctx, 15, kTotalInspected, ctx.totals.inspected);
  ShowTotal(ctx, 17, kTotalForwarded, ctx.totals.forwarded);
  LogRunTotals(ctx);
  TimedWait(ctx, 2);

  CloseHandle(ctx.file_services, ctx.message_file_handle, ctx.ecode);
  CloseHandle(ctx.file_services, ctx.conference_file_handle, ctx.ecode);
  ctx.text_files.CloseAll();
}

// In batch mode what is printed is what cron mails: a quiet run prints no
// screen (a failure of it is its report on standard error); a dry run
// prints its list alone. A terminal always gets the screen back.
LeaveWith WhatToLeave(const RunContext& ctx) {
  if (ctx.platform.terminal.Interactive()) return LeaveWith::ScreenAndLines;
  const bool done = ctx.exit_status == 0;
  if (ctx.mode == RunMode::DryRun && done) return LeaveWith::LinesOnly;
  // Under -q a failure is the short report on standard error alone.
  if (ctx.quiet) return LeaveWith::Nothing;
  return LeaveWith::ScreenAndLines;
}

}  // namespace

void StartUp(RunContext& ctx) {
  ctx.version_text = kVersionText;
  ctx.error_file_name = kErrorFileName;
  ctx.user_capacity = kUserCapacity;
  ctx.text_block_size = kExportTextPieceSize;
  ctx.export_file_name = kExportFileName;
}

std::array<std::string, 3> BannerText(const std::string& version_text) {
  return {" PASSON, version " + version_text + " for Wildcat 4.x BBS data files ",
          " Passes local users' mail on to their outside e-mail addresses ",
          " Runs unattended beside the live board; ESC stops it "};
}

int RunPasson(RunContext& ctx) {
  StartUp(ctx);
  // Memory held back for the error handler: given back when the run runs
  // out, so that the failure can still be shown and recorded. Small blocks,
  // so that they return to the heap the handler allocates from.
  std::vector<std::unique_ptr<char[]>> reserve;
  try {
    for (int i = 0; i < kReserveBlocks; ++i) {
      reserve.push_back(std::make_unique_for_overwrite<char[]>(kReserveBlockSize));
    }
    MemorySetup(ctx);
    MainRun(ctx);
    if (ctx.mode == RunMode::DryRun && ctx.exit_status == 0) {
      for (const std::string& line : DryRunList(ctx)) ctx.platform.terminal.AfterScreen(line);
    }
  } catch (const RunFailure& failure) {
    // The one place where a failure of the run is caught; the handler sets
    // the exit status.
    HandleRunFailure(ctx, failure);
    EndFailedRun(ctx, failure.error_number());
  } catch (const std::bad_alloc&) {
    // Running out of memory anywhere is run-time error 7 of the trap.
    reserve.clear();
    HandleRunFailure(ctx, RunFailure(FailureEntry::ErrorTrap, kRunTimeOutOfMemory));
    EndFailedRun(ctx, kRunTimeOutOfMemory);
  }
  Shutdown(ctx);
  return ctx.exit_status;
}

void Shutdown(RunContext& ctx) {
  ctx.text_files.CloseAllQuietly();
  ctx.file_services.CloseAll();
  ctx.message_file_handle = 0;
  ctx.conference_file_handle = 0;
  ReleaseStringTable(ctx);

  // The screen as the run left it is what the sysop (or cron) gets to read.
  CellScreen final_screen = ctx.screen;

  int16_t mode = 0, columns = 0, rows = 0, ega = 0;
  uint16_t flags = 0;
  DetectVideo(ctx.platform.terminal, mode, columns, rows, ega, flags);
  if (rows < 2) rows = 24;
  ctx.screen.ResetWindow();
  ctx.screen.MoveTo(rows, 79);
  ctx.screen.SetColour(7, 0);
  ctx.screen.LineEnd();
  ctx.platform.terminal.Leave(final_screen, WhatToLeave(ctx));
  for (const std::string& line : ctx.error_report) ctx.platform.streams.Error(line);
}

}  // namespace passon
