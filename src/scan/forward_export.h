#ifndef PASSON_SCAN_FORWARD_EXPORT_H_
#define PASSON_SCAN_FORWARD_EXPORT_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace passon {

struct RunContext;

// Fixed lines of one copy in the export file (the board's text import form),
// each followed by CR LF.
inline constexpr char kExportLineOne[] = "1";
inline constexpr char kExportLineZero[] = "0";
inline constexpr char kExportPrivate[] = "PRIVATE";
inline constexpr char kExportNo[] = "N";
inline constexpr char kExportText[] = "TEXT:";
inline constexpr char kExportForwardedLead[] = "[Message forwarded by PASSON on ";
inline constexpr char kExportForwardedAt[] = " at ";
inline constexpr char kExportForwardedEnd[] = "]";
inline constexpr char kExportRule[] = "-----------------------------------------------------";
// The line that ends one copy, and the byte that ends the file.
inline constexpr char kExportCopyEnd[] = "\xFF";
inline constexpr char kExportFileEnd[] = "\x1A";

// The board's import program, looked for along PATH, and its screen line.
inline constexpr char kImportProgram[] = "UTIIMPRT";
inline constexpr char kErrorRunningImport[] = "Error running UTIIMPRT";
inline constexpr char kInsertingLead[] = "Inserting";
inline constexpr char kInsertingMessagesTo[] = " messages to Conf #";

// The export file is written under this name in the data path and renamed
// to PASSON.MSG once it is whole, so an importer still reading an older
// PASSON.MSG never sees it change under it.
inline constexpr char kNewExportFileName[] = "PASSON.NEW";
// The importer's environment names the export file's host path here.
inline constexpr char kExportFileVariable[] = "PASSON_EXPORT_FILE";
// The importer's output lines in the run log start so.
inline constexpr char kImporterLinePrefix[] = "UTIIMPRT: ";
inline constexpr char kImporterLinesCut[] = "UTIIMPRT: ... (more lines not shown)";
inline constexpr char kExitStatusLead[] = "exit status ";
inline constexpr char kKilledBySignalLead[] = "killed by signal ";
// The detail of an importer that ran out of time: lead, seconds, end.
inline constexpr char kNoAnswerWithinLead[] = "no answer within ";
inline constexpr char kNoAnswerWithinEnd[] = " s";
// The context of an import time limit that is no number of seconds: the
// variable, "=", its value, then this.
inline constexpr char kNotPositiveSeconds[] = " is not a positive whole number of seconds";
// The importer's own status for "failed for now, try again later".
inline constexpr int kImporterTemporaryFailure = 75;

// On the first copy of the run: deletes a PASSON.NEW left by a run that did
// not finish and creates it anew (never through a symlink), marking it open
// in ctx.export_file; does nothing when it is open
// already. A failure raises the TextFiles error.
void OpenExportFile(RunContext& ctx);

// Writes lines 1 to 13 of a copy of ctx.message: recipient, sender, subject
// (each kept on its line by SafeLineText), the fixed lines, the message's
// date and time, and the forwarding stamp with today's date and time.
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
// batch mode, the platform copies them to standard error); in a terminal
// without a run log, the first 100 are shown below the final screen. A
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

#endif  // PASSON_SCAN_FORWARD_EXPORT_H_
