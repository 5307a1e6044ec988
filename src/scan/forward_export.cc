#include "scan/forward_export.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "failure/run_failure.h"
#include "platform/host_names.h"
#include "run/number_text.h"
#include "run/run_context.h"
#include "run/status_screen.h"
#include "scan/safe_text.h"

namespace passon {
namespace {

constexpr int kInsertingRow = 13;
constexpr int kInsertingColumn = 24;
constexpr int kErrorFileNotFound = 53;
constexpr int kErrorPermissionDenied = 70;
constexpr int32_t kUsualTextBlockSize = 1024;

std::string ExportFileName(const RunContext& ctx) {
  return ctx.config.data_path + ctx.export_file_name;
}

void WriteLine(RunContext& ctx, std::string_view line) {
  ctx.text_files.WriteLine(ctx.export_file, line);
}

// MM-DD-YY at HH:MM:SS, the moment this copy was made.
std::string ForwardingStamp(const LocalDateTime& now) {
  char text[24];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d%s%02d:%02d:%02d", now.month, now.day,
                now.year % 100, kExportForwardedAt, now.hour, now.minute, now.second);
  return text;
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

// The host path of UTIIMPRT: the first element of PATH, in order, that holds
// a regular file of that name. As on any host, an empty element stands for
// the working directory and a relative one is taken from it. An unset PATH
// finds nothing, so nothing runs from a place the sysop did not name.
std::optional<std::string> FindImportProgram(RunContext& ctx) {
  const std::optional<std::string> path = ctx.platform.environment.Get("PATH");
  if (!path) return std::nullopt;
  std::string cwd;
  const bool have_cwd = ctx.platform.files.CurrentDirectory(&cwd) == 0;
  size_t start = 0;
  for (;;) {
    const size_t colon = path->find(':', start);
    const std::string element =
        path->substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    std::string dir;
    if (!element.empty() && element.front() == '/') {
      dir = element;
    } else if (have_cwd) {
      dir = element.empty() ? cwd : cwd + "/" + element;
    }
    if (!dir.empty()) {
      const std::string candidate = dir + (dir.back() == '/' ? "" : "/") + kImportProgram;
      FileKind kind = FileKind::None;
      if (ctx.platform.files.Stat(candidate, &kind) == 0 && kind == FileKind::Regular) {
        return candidate;
      }
    }
    if (colon == std::string::npos) return std::nullopt;
    start = colon + 1;
  }
}

[[noreturn]] void ImportCannotStart(RunContext& ctx, int error_number) {
  ctx.error_context = kErrorRunningImport;
  RaiseRunTimeError(error_number);
}

// Runs the importer directly, without a shell, so that nothing in the data
// path or the configuration can change what runs; the file name is handed
// over as one argument, whatever it holds.
void RunImport(RunContext& ctx) {
  const std::optional<std::string> program = FindImportProgram(ctx);
  if (!program) ImportCannotStart(ctx, kErrorFileNotFound);
  const int err = ctx.platform.processes
                      .Run(*program, {ConferenceArgument(ctx), ExportFileName(ctx)}, {},
                           [](std::string_view) {})
                      .start_error;
  if (err == EACCES) ImportCannotStart(ctx, kErrorPermissionDenied);
  if (err != 0) ImportCannotStart(ctx, RunTimeErrorFromErrno(err));
  // The importer's exit status says nothing the run could act on.
}

}  // namespace

void OpenExportFile(RunContext& ctx) {
  if (ctx.export_open) return;
  ctx.export_file = ctx.text_files.Create(ExportFileName(ctx));
  ctx.export_open = true;
}

void WriteExportHeader(RunContext& ctx) {
  const CurrentMessage& message = ctx.message;
  WriteLine(ctx, SafeLineText(message.recipient));
  WriteLine(ctx, SafeLineText(message.sender));
  WriteLine(ctx, SafeLineText(message.subject));
  WriteLine(ctx, kExportLineOne);
  WriteLine(ctx, kExportLineZero);
  WriteLine(ctx, message.date_text);
  WriteLine(ctx, message.time_text);
  WriteLine(ctx, kExportPrivate);
  WriteLine(ctx, kExportNo);
  WriteLine(ctx, kExportNo);
  WriteLine(ctx, kExportText);
  WriteLine(ctx, kExportForwardedLead + ForwardingStamp(ctx.platform.clock.Now()) +
                     kExportForwardedEnd);
  WriteLine(ctx, kExportRule);
}

void CopyMessageText(RunContext& ctx, uint32_t position, int32_t text_length, uint16_t& asked,
                     uint16_t& delivered) {
  // The block size is set at start-up; without it the text still goes out
  // in the board's usual pieces rather than never ending.
  const int32_t block = ctx.text_block_size > 0 ? ctx.text_block_size : kUsualTextBlockSize;
  int32_t remaining = text_length;
  bool more = true;
  while (more) {
    int32_t n = remaining;
    more = remaining > block;
    if (more) n = block;
    remaining -= n;

    // A text that ends early in the file still gets its full length: the
    // bytes the file does not deliver stay blanks.
    ctx.record_buffer.assign(static_cast<size_t>(n), ' ');
    asked = static_cast<uint16_t>(n);
    delivered = asked;
    ctx.files.TransferBlock(ctx.message_file_handle, 0, position, ctx.record_buffer, delivered,
                            ctx.ecode);
    if (ctx.ecode > 0) EnterECodeScreen();
    MakeMessageTextSafe(ctx.record_buffer);
    WriteLine(ctx, std::string_view(reinterpret_cast<const char*>(ctx.record_buffer.data()),
                                    ctx.record_buffer.size()));
    position += static_cast<uint32_t>(block);
  }
  ++ctx.totals.forwarded;
}

void WriteExportEnd(RunContext& ctx) { WriteLine(ctx, kExportCopyEnd); }

std::string ImportCommandLine(const RunContext& ctx) {
  return std::string(kImportProgram) + " " + NumberText(ctx.config.output_conference) + " " +
         ExportFileName(ctx);
}

void FinishExport(RunContext& ctx) {
  if (!ctx.export_open) return;
  ctx.text_files.Write(ctx.export_file, kExportFileEnd);
  // The importer reads the file as soon as it starts: it must be whole on
  // disk first.
  ctx.text_files.Flush(ctx.export_file);
  ctx.text_files.Close(ctx.export_file);
  ctx.export_file = TextFiles::kNone;
  ctx.export_open = false;

  const std::string inserting = InsertingText(ctx);
  SetColour(ctx, kBrightWhite, kBlack);
  PutText(ctx, kInsertingRow, kInsertingColumn, inserting);
  RunImport(ctx);
  SetColour(ctx, kLightCyan, kBlack);
  PutText(ctx, kInsertingRow, kInsertingColumn, inserting);
}

}  // namespace passon
