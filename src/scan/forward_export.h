#ifndef PASSON_SCAN_FORWARD_EXPORT_H_
#define PASSON_SCAN_FORWARD_EXPORT_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace passon {

struct RunContext;

// The export file is written under this name in the data path and renamed
// to PASSON.MSG once it is whole, so an importer still reading an older
// PASSON.MSG never sees it change under it.
inline constexpr char kNewExportFileName[] = "PASSON.NEW";
// On the first copy of the run: deletes a PASSON.NEW left by a run that did
// not finish and creates it anew (never through a symlink), marking it open
// in ctx.export_file; does nothing when it is open
// already. A failure raises the TextFiles error.
void OpenExportFile(RunContext& ctx);

// Writes lines 1 to 13 of a copy of ctx.message (services/export_format.h):
// recipient, sender, subject (each kept on its line by SafeLineText), the
// fixed lines, the message's date and time, and the forwarding line with
// today's date and time.
void WriteExportHeader(RunContext& ctx);

// Reads text_length bytes of message text from position in the message file
// on ctx.message_file_handle into text, in pieces of ctx.text_block_size.
// Returns false when the file does not hold the whole text yet (the board
// is still writing it); a positive ECode ends the run on the ECode screen.
bool ReadMessageText(RunContext& ctx, uint64_t position, int32_t text_length,
                     std::vector<uint8_t>& text);

// Whether a message text begins with this program's forwarding line: a copy
// it made itself, posted back by the importer.
bool IsForwardedCopy(std::span<const uint8_t> text);

// Writes the text, one line per piece of at most ctx.text_block_size bytes
// (one empty line for an empty text), 0x1A and 0xFF made blanks, and counts
// ctx.totals.forwarded.
void CopyMessageText(RunContext& ctx, std::span<const uint8_t> text);

// Writes the line that ends one copy.
void WriteExportEnd(RunContext& ctx);

// At the end of the scan: returns false when no copy was written (nothing
// is created or changed). Otherwise ends the file with 0x1A, puts it on disk
// and closes it, and renames it to DataPath + "PASSON.MSG" (the spelling an
// existing file has); a symlink in that place raises 70. Returns true.
bool FinishExport(RunContext& ctx);

// The host path of the export file, DataPath + "PASSON.MSG": the spelling
// of an existing file. A name that cannot be resolved raises its run-time
// error.
std::string ExportHostPath(RunContext& ctx);

}  // namespace passon

#endif  // PASSON_SCAN_FORWARD_EXPORT_H_
