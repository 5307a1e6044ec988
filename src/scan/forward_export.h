#ifndef PASSON_SCAN_FORWARD_EXPORT_H_
#define PASSON_SCAN_FORWARD_EXPORT_H_

#include <cstdint>
#include <string>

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

// Creates DataPath + the export file name (emptying an old one) on the first
// copy of the run and marks it open in ctx.export_file / ctx.export_open;
// does nothing when it is open already. A failure raises the TextFiles error.
void OpenExportFile(RunContext& ctx);

// Writes lines 1 to 13 of a copy of ctx.message: recipient, sender, subject
// (each kept on its line by SafeLineText), the fixed lines, the message's
// date and time, and the forwarding stamp with today's date and time.
void WriteExportHeader(RunContext& ctx);

// Copies text_length bytes of message text from position in the message
// file on ctx.message_file_handle, one line per piece of at most
// ctx.text_block_size bytes, 0x1A and 0xFF made blanks. Bytes the file does
// not deliver are written as blanks. asked and delivered receive the sizes of
// the last read; a positive ECode ends the run on the ECode screen. Counts
// ctx.totals.forwarded.
void CopyMessageText(RunContext& ctx, uint32_t position, int32_t text_length, uint16_t& asked,
                     uint16_t& delivered);

// Writes the line that ends one copy.
void WriteExportEnd(RunContext& ctx);

// The board's import command line as the screen and the log may show it:
// "UTIIMPRT " + NumberText(OutputConference) + " " + DataPath + "PASSON.MSG".
std::string ImportCommandLine(const RunContext& ctx);

// At the end of the scan, only when a copy was written: ends the file with
// 0x1A, puts it on disk and closes it, then shows the Inserting line and runs
// UTIIMPRT (found along PATH, no shell) with the conference number and the
// file's name, waiting for it. A program that cannot be started raises run-
// time error 53 (not found), 70 (not allowed) or the one of its errno, with
// ErrorContext "Error running UTIIMPRT".
void FinishExport(RunContext& ctx);

}  // namespace passon

#endif  // PASSON_SCAN_FORWARD_EXPORT_H_
