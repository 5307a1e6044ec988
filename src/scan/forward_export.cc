/*
 * Builds the export file the importer reads, one copy for each forwarded message. For each copy
 * the scan calls OpenExportFile, WriteExportHeader, CopyMessageText and WriteExportEnd in that
 * order; ReadMessageText and IsForwardedCopy work earlier, on the board's side. All writers share
 * ctx.export_file, where kNone means that no copy has been started. FinishExport ends the file and
 * moves it from its working name to its final one.
 */
#include "scan/forward_export.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "config/configuration.h"
#include "core/run_context.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "scan/conference_scan.h"
#include "scan/message_header.h"
#include "scan/safe_text.h"
#include "services/error_numbers.h"
#include "services/export_format.h"
#include "services/file_services.h"
#include "services/host_names.h"
#include "services/run_failure.h"
#include "services/text_files.h"

namespace passon {
namespace {

std::string ExportFileName(const RunContext& ctx) {
  return ctx.config.data_path + ctx.export_file_name;
}

void WriteExportLine(RunContext& ctx, std::string_view line) {
  ctx.text_files.WriteLine(ctx.export_file, line);
}

}  // namespace

void OpenExportFile(RunContext& ctx) {
  // Called for every copy, but only the first makes the file; later ones append to it.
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
  // Heads the text of the posted copy, where IsForwardedCopy finds it when a later scan meets that
  // copy.
  WriteExportLine(ctx, ForwardingLine(ctx.platform.clock.Now()));
  WriteExportLine(ctx, kExportRule);
}

bool ReadMessageText(RunContext& ctx, uint64_t position, int32_t text_length,
                     std::vector<uint8_t>& text) {
  const auto block = static_cast<size_t>(ctx.text_block_size);
  // A zero or negative length gives an empty text and returns true without a read.
  const size_t length = text_length > 0 ? static_cast<size_t>(text_length) : 0;
  text.resize(length);
  for (size_t done = 0; done < length;) {
    // With 5000 bytes and a block of 2048 the reads are 2048, 2048 and 904. The block size must be
    // from 1 to 65535: zero would never advance, and more would not fit `delivered`.
    const size_t n = std::min(length - done, block);
    uint16_t delivered = static_cast<uint16_t>(n);
    ctx.file_services.TransferBlock(ctx.message_file_handle, kReadFunction, position + done,
                            std::span<uint8_t>(text).subspan(done, n), delivered, ctx.ecode);
    if (ctx.ecode > 0) EnterECodeScreen();
    // The file ends inside the text. The vector already has its full size, so its tail is not
    // message data and the caller must not use it.
    if (delivered < n) return false;
    done += n;
  }
  return true;
}

bool IsForwardedCopy(std::span<const uint8_t> text) {
  const std::string_view lead = kExportForwardedLead;
  // The size test comes first, so that a text shorter than the lead is never read past its end.
  return text.size() >= lead.size() &&
         std::equal(lead.begin(), lead.end(), text.begin(),
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

void CopyMessageText(RunContext& ctx, std::span<const uint8_t> text) {
  const auto block = static_cast<size_t>(ctx.text_block_size);
  size_t done = 0;
  // The loop runs at least once, so an empty text still writes one line; a longer one gets a line
  // for each block.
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
  // Cleared before the checks below, so a failure there leaves no closed file in ctx.export_file.
  ctx.export_file = TextFiles::kNone;

  // A symlink planted in the file's place is refused rather than replaced
  // without a word.
  FileKind kind = FileKind::None;
  // LinkStat looks at the name itself, not at what a link points to. When it fails, as for a name
  // not there yet, the rename goes ahead.
  if (ctx.platform.file_system.LinkStat(ExportHostPath(ctx), &kind) == 0 &&
      kind == FileKind::Link) {
    RaiseRunTimeError(kRunTimePermissionDenied);
  }
  ctx.text_files.Rename(ctx.config.data_path + kNewExportFileName, name);
  return true;
}

std::string ExportHostPath(RunContext& ctx) {
  std::string path;
  if (DosError dos_error = ctx.names.ResolveForCreate(ExportFileName(ctx), &path);
      dos_error != DosError::None) {
    RaiseRunTimeError(RunTimeErrorFromDosError(dos_error));
  }
  return path;
}

}  // namespace passon
