#include "scan/conference_scan.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "board/conference_records.h"
#include "failure/run_failure.h"
#include "platform/host_names.h"
#include "run/number_text.h"
#include "run/run_context.h"
#include "run/status_screen.h"
#include "scan/forward_export.h"
#include "scan/message_header.h"
#include "scan/pointer_file.h"
#include "scan/run_log.h"

namespace passon {
namespace {

constexpr int kProgressRow = 11;
constexpr int kLabelColumn = 24;
constexpr int kNumberColumn = 50;
constexpr int kEscapeRow = 23;
// The keyboard is looked at between messages, but not more often than
// this, so a large board does not pay a system call for every header.
constexpr int64_t kKeyboardPollMillis = 10;
// Nor is the clock read after every message: a header takes well under a
// microsecond, so this many messages keep ESC within a few milliseconds.
constexpr int kMessagesPerClockLook = 32;

struct ScanState {
  bool initializing = false;
  bool stop_requested = false;
  int32_t current_conference = 0;
  PreviousMarks previous;
  TextFiles::Id new_marks = TextFiles::kNone;
  int64_t last_key_look = 0;
  bool looked_at_keyboard = false;
  int messages_since_clock_look = 0;
};

std::string WithoutTrailingSeparator(const std::string& dir) {
  if (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/')) {
    return dir.substr(0, dir.size() - 1);
  }
  if (dir == "\\") return "/";
  return dir;
}

// One run at a time per data path: a slow run that overlaps the next
// scheduled one would forward the same mail twice and overwrite the marks.
void LockDataPath(RunContext& ctx) {
  std::string dir;
  int dos_error = ctx.names.ResolveExisting(WithoutTrailingSeparator(ctx.config.data_path), &dir);
  // The data path names a directory: a missing one is a missing path.
  if (dos_error == kDosFileNotFound) dos_error = kDosPathNotFound;
  if (dos_error != 0) RaiseRunTimeError(RunTimeErrorFromDosError(dos_error));
  int err = ctx.platform.files.LockDirectory(dir);
  if (err == EWOULDBLOCK || err == EAGAIN) {
    ctx.error_context = kAlreadyRunning + ctx.config.data_path;
    EnterErrorTrap();
  }
  if (err != 0) RaiseRunTimeError(RunTimeErrorFromErrno(err));
}

// A directory that cannot be read ends the run naming it: taken for empty,
// a locked conference would be walked, or a conference passed over and its
// mail sent again next run.
bool Exists(RunContext& ctx, const std::string& name, Listing listing = Listing::Fresh) {
  int16_t count = 0;
  ctx.files.CountMatchingFiles(name, count, listing, ctx.ecode);
  if (ctx.ecode > 0) {
    ctx.error_context = "Error reading " + DirectoryPart(name);
    EnterECodeScreen();
  }
  return count > 0;
}

void ShowConferenceNumber(RunContext& ctx, int32_t conference) {
  PutText(ctx, kProgressRow, kNumberColumn, SixCharacterNumber(conference));
}

void StartScan(RunContext& ctx, ScanState& scan) {
  OpenConferenceFile(ctx);
  // The pointer files come next: a data path that is missing or is not a
  // directory ends the run on an error that shows no line of its own, so
  // the screen must name the file that could not be reached.
  ctx.error_context = "Error reading " + ctx.config.data_path + kMarksFileName;
  LockDataPath(ctx);

  const std::string marks = ctx.config.data_path + kMarksFileName;
  const std::string new_marks = ctx.config.data_path + kNewMarksFileName;
  // A PASSON.TMP at the start is what a run that did not finish left.
  if (Exists(ctx, new_marks)) ctx.text_files.Delete(new_marks);
  if (Exists(ctx, marks)) {
    TextFiles::Id previous = ctx.text_files.OpenInput(marks);
    std::string text = ctx.text_files.ReadAll(previous);
    ctx.text_files.Close(previous);
    if (!scan.previous.Parse(text)) {
      // Guessing at a damaged file could send old mail again or skip new
      // mail; the sysop mends or deletes it instead.
      ctx.error_context = kErrorReadingMarks;
      RaiseRunTimeError(kErrorInputPastEnd);
    }
  } else {
    scan.initializing = true;
  }
  scan.new_marks = ctx.text_files.Create(new_marks);

  SetColour(ctx, 15, 0);
  PutText(ctx, kProgressRow, kLabelColumn,
          scan.initializing ? kInitializingLabel : kProcessingLabel);
}

void RequestStop(RunContext& ctx, ScanState& scan) {
  SetColour(ctx, 15, 0);
  ctx.screen.MoveTo(kEscapeRow, 1);
  StatusLine(ctx, kEscapeReceived);
  scan.stop_requested = true;
}

void PollKeyboard(RunContext& ctx, ScanState& scan) {
  if (scan.looked_at_keyboard && ++scan.messages_since_clock_look < kMessagesPerClockLook) return;
  scan.messages_since_clock_look = 0;
  int64_t now = ctx.platform.clock.MonotonicMillis();
  if (scan.looked_at_keyboard && now - scan.last_key_look < kKeyboardPollMillis) return;
  scan.looked_at_keyboard = true;
  scan.last_key_look = now;
  if (auto key = ctx.platform.keyboard.ReadKey(); key && *key == kEscapeKey) {
    RequestStop(ctx, scan);
  }
}

// Reads header after header from position 0 to the end of the file or the
// first incomplete header; every header is read in every run, because the
// marks are message numbers, not file positions.
void WalkMessages(RunContext& ctx, ScanState& scan, ConferenceValues& conference) {
  uint32_t position = 0;
  ctx.record_buffer.resize(kHeaderSize);
  for (;;) {
    if (position == 0) {
      // Rewinds the file, since a transfer at position 0 does not move.
      int64_t size = 0;
      ctx.files.GetFileSize(ctx.message_file_handle, size, ctx.ecode);
      if (ctx.ecode != 0) EnterECodeScreen();
    }
    // The buffer reads as blanks where the file delivers nothing; filling
    // only that part after the read leaves the same bytes as filling first.
    ctx.record_buffer.resize(kHeaderSize);
    uint16_t count = kHeaderSize;
    ctx.files.TransferBlock(ctx.message_file_handle, 0, position, ctx.record_buffer, count, ctx.ecode);
    if (ctx.ecode > 0) EnterECodeScreen();
    if (count < kHeaderSize) {
      std::fill(ctx.record_buffer.begin() + count, ctx.record_buffer.end(), ' ');
      return;
    }

    InspectMessage(ctx, conference);
    uint32_t next = position + kHeaderSize + static_cast<uint32_t>(ctx.message.text_length);
    position += kHeaderSize;
    if (ctx.message.number > conference.stored_value && ctx.message.forward) {
      OpenExportFile(ctx);
      WriteExportHeader(ctx);
      uint16_t asked = 0;
      uint16_t delivered = 0;
      CopyMessageText(ctx, position, ctx.message.text_length, asked, delivered);
      WriteExportEnd(ctx);
      if (delivered < asked) return;
    }
    position = next;
    PollKeyboard(ctx, scan);
    if (scan.stop_requested) return;
  }
}

void WriteMark(RunContext& ctx, ScanState& scan, int32_t conference, int32_t value) {
  ctx.text_files.WriteLine(scan.new_marks, PointerLine(conference, value));
}

void ProcessConference(RunContext& ctx, ScanState& scan, int32_t c,
                       const std::string& message_file, int32_t stored_value) {
  ctx.error_context = "Error reading " + message_file;
  ShowConferenceNumber(ctx, c);
  ctx.files.OpenOrCloseFile(2, message_file, static_cast<int16_t>(ctx.share_mode + 2), 0,
                            ctx.message_file_handle, ctx.ecode);
  if (ctx.ecode > 0) EnterECodeScreen();

  ConferenceValues conference;
  conference.current_conference = c;
  conference.stored_value = stored_value;
  conference.initializing = scan.initializing;
  conference.highest_number = 0;
  WalkMessages(ctx, scan, conference);

  ctx.files.OpenOrCloseFile(0, "", 0, 0, ctx.message_file_handle, ctx.ecode);
  if (ctx.ecode > 0) EnterECodeScreen();
  ctx.message_file_handle = 0;
  WriteMark(ctx, scan, c, conference.highest_number);
}

// Makes this run's marks the state for the next run: on disk first, then
// renamed over PASSON.MPF in one step, so a run killed at any moment leaves
// either the old marks or the new ones, never a mixture.
void CommitMarks(RunContext& ctx, ScanState& scan) {
  ctx.text_files.Flush(scan.new_marks);
  ctx.text_files.Close(scan.new_marks);
  scan.new_marks = TextFiles::kNone;
  ctx.text_files.Rename(ctx.config.data_path + kNewMarksFileName,
                        ctx.config.data_path + kMarksFileName);
  std::string dir;
  if (ctx.names.ResolveExisting(WithoutTrailingSeparator(ctx.config.data_path), &dir) == 0) {
    ctx.platform.files.SyncDirectory(dir);
  }
}

}  // namespace

std::string MessageFileName(const std::string& message_path, int n) {
  return message_path + "MSG" + std::to_string(n) + ".DAT";
}

std::string LockFileName(const std::string& home_directory, int n) {
  return home_directory + "MSGLOCK\\" + std::to_string(n) + ".LCK";
}

void ScanConferences(RunContext& ctx) {
  ScanState scan;
  StartScan(ctx, scan);

  // The first conference whose marks this run did not reach; their lines
  // are carried over from the previous file so their mail is not sent again.
  int32_t not_reached = ctx.board.max_conference + 1;
  for (int32_t c = 0; c <= ctx.board.max_conference; ++c) {
    if (ctx.config.check_list[static_cast<size_t>(c)] == 0) {
      scan.current_conference = c;
      int32_t stored_value = scan.previous.StoredValue(c);
      ConferenceRecord record = ReadConferenceRecord(ctx, c);
      if (!record.complete) {
        not_reached = c;
        break;
      }
      if (!record.name.empty()) {
        const std::string message_file = MessageFileName(record.message_path, c);
        // MSGLOCK is listed afresh at every conference: the board takes and
        // gives up locks while the scan runs. The message directories are
        // listed once a run, for the many conferences without a file.
        if (Exists(ctx, LockFileName(ctx.board.home_directory, c), Listing::EntriesFresh)) {
          WriteMark(ctx, scan, c, stored_value);
          LogLockedConference(ctx, c, record.name);
        } else if (Exists(ctx, message_file, Listing::KeptForRun)) {
          ProcessConference(ctx, scan, c, message_file, stored_value);
        }
      }
    }
    if (scan.stop_requested) {
      not_reached = c + 1;
      break;
    }
  }
  if (not_reached <= ctx.board.max_conference) {
    ctx.text_files.Write(scan.new_marks, scan.previous.LinesFrom(not_reached));
  }

  SetColour(ctx, 11, 0);
  PutText(ctx, kProgressRow, kLabelColumn,
          scan.initializing ? kInitializingLabel : kProcessingLabel);
  ShowConferenceNumber(ctx, scan.current_conference);

  FinishExport(ctx);
  CommitMarks(ctx, scan);
}

}  // namespace passon
