#include "scan/conference_scan.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "board/board_setup.h"
#include "board/conference_records.h"
#include "board/record_fields.h"
#include "config/configuration.h"
#include "core/run_context.h"
#include "scan/forward_export.h"
#include "scan/message_header.h"
#include "scan/pointer_file.h"
#include "scan/run_log.h"
#include "scan/scan_report.h"
#include "screen/status_screen.h"
#include "services/dos_name.h"
#include "services/file_services.h"
#include "services/host_names.h"
#include "services/number_text.h"
#include "services/run_failure.h"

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
// The DOS open access "read only"; the sharing bits of ShareMode go with it.
constexpr int16_t kReadAccess = 0;

struct ScanState {
  bool initializing = false;
  bool stop_requested = false;
  int32_t current_conference = 0;
  PreviousMarks previous;
  // This run's marks: the previous ones, with those of every conference the
  // run processed or found locked set anew. A conference the run writes no
  // mark for (not selected, no name, no message file, not come to) keeps
  // the one it had, so its old mail never counts as new again.
  PreviousMarks marks;
  int64_t last_key_look = 0;
  bool looked_at_keyboard = false;
  int messages_since_clock_look = 0;
  // In a run that only looks: the report entry of the conference walked.
  ConferenceReport* report = nullptr;
};

// A dry run or a check: the scan reads as a run would and writes nothing.
bool LooksOnly(const RunContext& ctx) { return ctx.mode != RunMode::Normal; }

std::string WithoutTrailingSeparator(const std::string& dir) {
  if (dir.size() > 1 && EndsWithSeparator(dir)) {
    return dir.substr(0, dir.size() - 1);
  }
  if (dir == "\\") return "/";
  return dir;
}

// A directory that cannot be read ends the run naming it: taken for empty,
// a locked conference would be walked, or a conference passed over and its
// mail sent again next run.
bool Exists(RunContext& ctx, const std::string& name, Listing listing = Listing::Fresh) {
  int16_t count = 0;
  ctx.file_services.CountMatchingFiles(name, count, listing, ctx.ecode);
  if (ctx.ecode > 0) {
    ctx.error_context = "Error reading " + DirectoryPart(name);
    EnterECodeScreen();
  }
  return count > 0;
}

void ShowConferenceNumber(RunContext& ctx, int32_t conference) {
  PutText(ctx, kProgressRow, kNumberColumn, SixCharacterNumber(conference));
}

// Reads the previous marks line by line: a damaged file, however large,
// costs no more memory than one line and the marks themselves.
void ReadPreviousMarks(RunContext& ctx, ScanState& scan, const std::string& marks) {
  TextFiles::Id previous = ctx.text_files.OpenInput(marks);
  std::string line;
  for (;;) {
    const TextFiles::LineRead read = ctx.text_files.ReadLine(previous, line, kMostPointerLineBytes);
    if (read == TextFiles::LineRead::End) break;
    // Guessing at a damaged file could send old mail again or skip new
    // mail; the sysop mends or deletes it instead.
    if (read == TextFiles::LineRead::TooLong || !scan.previous.AddLine(line)) {
      ctx.error_context = kErrorReadingMarks;
      RaiseRunTimeError(kRunTimeInputPastEnd);
    }
  }
  ctx.text_files.Close(previous);
}

void StartScan(RunContext& ctx, ScanState& scan) {
  OpenConferenceFile(ctx);

  const std::string marks = ctx.config.data_path + kMarksFileName;
  const std::string new_marks = ctx.config.data_path + kNewMarksFileName;
  // A PASSON.TMP at the start is what a run that did not finish left.
  if (!LooksOnly(ctx)) {
    ctx.error_context = "Error writing " + new_marks;
    ctx.text_files.DeleteIfPresent(new_marks);
  }
  ctx.error_context = "Error reading " + marks;
  if (Exists(ctx, marks)) {
    ReadPreviousMarks(ctx, scan, marks);
  } else {
    scan.initializing = true;
  }
  scan.marks = scan.previous;
  ctx.report.initializing = scan.initializing;

  SetColour(ctx, kBrightWhite, kBlack);
  PutText(ctx, kProgressRow, kLabelColumn,
          scan.initializing ? kInitializingLabel : kProcessingLabel);
}

void RequestStop(RunContext& ctx, ScanState& scan) {
  SetColour(ctx, kBrightWhite, kBlack);
  ctx.screen.MoveTo(kEscapeRow, 1);
  StatusLine(ctx, kEscapeReceived);
  scan.stop_requested = true;
}

void PollKeyboard(RunContext& ctx, ScanState& scan) {
  // A check is a report to read to its end; nothing stops it half-way.
  if (ctx.mode == RunMode::Check) return;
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

// In place of the copy, a run that only looks notes what would go out.
void PlanCopy(RunContext& ctx, ScanState& scan, int32_t conference, bool passed_over) {
  const CurrentMessage& message = ctx.message;
  ctx.report.copies.push_back(PlannedCopy{
      .conference = conference,
      .number = message.number,
      .date_text = message.date_text,
      .time_text = message.time_text,
      .sender = message.sender,
      .recipient = message.local_recipient.empty() ? message.recipient : message.local_recipient,
      .address = message.recipient,
      .subject = message.subject,
      .text_length = message.text_length,
      .passed_over = passed_over,
  });
  if (passed_over) {
    ++scan.report->passed_over;
  } else {
    ++scan.report->to_forward;
    ++ctx.totals.forwarded;
  }
}

// Hands on one message whose text the file holds whole: to the run log and
// the export file, or, for a copy this program made itself, nowhere.
void ForwardMessage(RunContext& ctx, ScanState& scan, int32_t conference,
                    const std::string& message_file) {
  if (LooksOnly(ctx)) {
    PlanCopy(ctx, scan, conference, IsForwardedCopy(ctx.message_text));
    return;
  }
  if (IsForwardedCopy(ctx.message_text)) {
    // The importer posts each copy with this program's forwarding line at
    // the head of its text; sent again, it would go round for ever.
    LogPassedOverCopy(ctx, ctx.message.number, conference);
    return;
  }
  LogForwardedMessage(ctx, ctx.message.number, conference);
  ctx.error_context = "Error writing " + ctx.config.data_path + ctx.export_file_name;
  OpenExportFile(ctx);
  WriteExportHeader(ctx);
  CopyMessageText(ctx, ctx.message_text);
  WriteExportEnd(ctx);
  ctx.error_context = "Error reading " + message_file;
}

// For a check: the header's recipient, if it is a configured user's name,
// is one the board does address.
void NoteRecipient(RunContext& ctx) {
  const std::span<const uint8_t> header(ctx.record_buffer);
  if (ReadLongField(header, kIdentifierOffset) != kRecordIdentifier) return;
  if (ReadWordField(header, kNumberOffset) == 0) return;
  ctx.report.names_unseen.erase(ReadTextField(header, kRecipientOffset, kHeaderTextCapacity));
}

// Reads header after header from position 0 to the end of the file, the
// first header that is cut short, or ESC; every header is read in every
// run, because the marks are message numbers, not file positions.
WalkEnd WalkMessages(RunContext& ctx, ScanState& scan, ConferenceValues& conference,
                     const std::string& message_file) {
  uint64_t position = 0;
  // The highest number before the last header, for a last text found cut.
  int32_t highest_before = 0;
  ctx.record_buffer.resize(kHeaderSize);
  for (;;) {
    if (position == 0) {
      // Rewinds the file, since a transfer at position 0 does not move.
      int64_t size = 0;
      ctx.file_services.GetFileSize(ctx.message_file_handle, size, ctx.ecode);
      if (ctx.ecode != 0) EnterECodeScreen();
    }
    // The buffer reads as blanks where the file delivers nothing; filling
    // only that part after the read leaves the same bytes as filling first.
    ctx.record_buffer.resize(kHeaderSize);
    uint16_t count = kHeaderSize;
    ctx.file_services.TransferBlock(ctx.message_file_handle, kReadFunction, position,
                                    ctx.record_buffer, count, ctx.ecode);
    if (ctx.ecode > 0) EnterECodeScreen();
    if (count < kHeaderSize) {
      std::fill(ctx.record_buffer.begin() + count, ctx.record_buffer.end(), ' ');
      if (count > 0) return WalkEnd::CutShort;
      int64_t size = 0;
      ctx.file_services.GetFileSize(ctx.message_file_handle, size, ctx.ecode);
      if (ctx.ecode != 0) EnterECodeScreen();
      if (static_cast<uint64_t>(size) == position) return WalkEnd::AtFileEnd;
      // The last text is not all there yet: its message has not been seen.
      if (static_cast<uint64_t>(size) < position) conference.highest_number = highest_before;
      return WalkEnd::CutShort;
    }

    highest_before = conference.highest_number;
    InspectMessage(ctx, conference);
    if (!ctx.report.names_unseen.empty()) NoteRecipient(ctx);
    const uint64_t text_position = position + kHeaderSize;
    const uint64_t next = text_position + static_cast<uint64_t>(ctx.message.text_length);
    if (ctx.message.number > conference.stored_value && ctx.message.forward) {
      if (!ReadMessageText(ctx, text_position, ctx.message.text_length, ctx.message_text)) {
        // The board is still writing it: the next run sends it whole.
        conference.highest_number = highest_before;
        return WalkEnd::CutShort;
      }
      ForwardMessage(ctx, scan, conference.current_conference, message_file);
    }
    position = next;
    PollKeyboard(ctx, scan);
    if (scan.stop_requested) return WalkEnd::Stopped;
  }
}

void ProcessConference(RunContext& ctx, ScanState& scan, int32_t c,
                       const std::string& message_file, int32_t stored_value) {
  ctx.error_context = "Error reading " + message_file;
  ShowConferenceNumber(ctx, c);
  // Read access is all the scan needs: the file is never written, so a board
  // on a read-only mount or owned by another user can be scanned.
  ctx.file_services.OpenOrCloseFile(kOpenMessageFileFunction, message_file,
                                    static_cast<int16_t>(ctx.share_mode + kReadAccess), 0,
                                    ctx.message_file_handle, ctx.ecode);
  if (ctx.ecode > 0) EnterECodeScreen();

  ConferenceValues conference;
  conference.current_conference = c;
  conference.stored_value = stored_value;
  conference.initializing = scan.initializing;
  conference.highest_number = 0;
  const WalkEnd end = WalkMessages(ctx, scan, conference, message_file);

  CloseHandle(ctx.file_services, ctx.message_file_handle, ctx.ecode);
  // Only a walk that saw the whole file may lower a mark (the board has
  // renumbered or restored the conference); any other keeps what is known
  // to be seen, so unseen mail never counts as old, nor old mail as new.
  scan.marks.Set(c, end == WalkEnd::AtFileEnd
                        ? conference.highest_number
                        : std::max(stored_value, conference.highest_number));
  if (scan.report != nullptr) {
    scan.report->highest = conference.highest_number;
    scan.report->end = end;
    scan.report->new_mark = scan.marks.StoredValue(c);
  }
}

// Puts this run's marks on disk as PASSON.TMP, before the importer runs: a
// disk too full for them fails the run before anything is posted.
void WriteNewMarks(RunContext& ctx, ScanState& scan) {
  const std::string name = ctx.config.data_path + kNewMarksFileName;
  ctx.error_context = "Error writing " + name;
  TextFiles::Id file = ctx.text_files.CreateNew(name);
  ctx.text_files.Write(file, scan.marks.LinesFrom(0));
  ctx.text_files.Flush(file);
  ctx.text_files.Close(file);
}

// Makes this run's marks the state for the next run, once the importer has
// taken the copies: renamed over PASSON.MPF in one step and put on disk with
// the directory, so a run killed at any moment leaves either the old marks
// or the new ones, never a mixture.
void CommitMarks(RunContext& ctx) {
  const std::string marks = ctx.config.data_path + kMarksFileName;
  ctx.error_context = "Error writing " + marks;
  ctx.text_files.Rename(ctx.config.data_path + kNewMarksFileName, marks);
  ctx.text_files.SyncDirectoryOf(marks);
}

}  // namespace

std::string MessageFileName(const std::string& message_path, int n) {
  return message_path + "MSG" + std::to_string(n) + ".DAT";
}

std::string LockFileName(const std::string& home_directory, int n) {
  return home_directory + "MSGLOCK\\" + std::to_string(n) + ".LCK";
}

std::string DataDirectory(RunContext& ctx) {
  std::string dir;
  DosError dos_error =
      ctx.names.ResolveExisting(WithoutTrailingSeparator(ctx.config.data_path), &dir);
  FileKind kind = FileKind::None;
  if (dos_error == DosError::None &&
      (ctx.platform.file_system.Stat(dir, &kind) != 0 || kind != FileKind::Directory)) {
    dos_error = DosError::PathNotFound;
  }
  if (dos_error == DosError::FileNotFound || dos_error == DosError::PathNotFound) {
    // The sysop is to make or name the directory, not mend a marks file.
    ctx.error_context = kDataPathNotFound + ctx.config.data_path;
    dos_error = DosError::PathNotFound;
  }
  if (dos_error != DosError::None) RaiseRunTimeError(RunTimeErrorFromDosError(dos_error));
  return dir;
}

void LockDataPath(RunContext& ctx) {
  const std::string dir = DataDirectory(ctx);
  const int err = ctx.platform.file_system.LockDirectory(dir);
  if (err == EWOULDBLOCK || err == EAGAIN) {
    ctx.error_context = kAlreadyRunning + ctx.config.data_path;
    ctx.exit_status = kExitTemporaryFailure;
    EnterErrorTrap();
  }
  if (err != 0) {
    ctx.error_context = kErrorLocking + ctx.config.data_path;
    RaiseRunTimeError(RunTimeErrorFromErrno(err));
  }
}

namespace {

// One selected conference, as the run meets it. Returns false when its
// record is cut short: the scan ends there.
bool ScanConference(RunContext& ctx, ScanState& scan, int32_t c) {
  scan.current_conference = c;
  const int32_t stored_value = scan.previous.StoredValue(c);
  ConferenceRecord record = ReadConferenceRecord(ctx, c);
  if (!record.complete) return false;
  if (scan.report != nullptr) {
    scan.report->name = record.name;
    scan.report->had_mark = scan.previous.Has(c);
    scan.report->stored_mark = stored_value;
    scan.report->new_mark = stored_value;
    scan.report->state = ConferenceState::NoName;
  }
  if (record.name.empty()) return true;
  const std::string message_file = MessageFileName(record.message_path, c);
  if (ctx.mode == RunMode::Check) {
    scan.report->message_file = message_file;
    scan.report->lookup = ctx.names.ResolveExisting(message_file, &scan.report->host_name);
    if (scan.report->lookup != DosError::None) scan.report->host_name.clear();
  }
  // MSGLOCK is listed again whenever it has changed: the board takes and
  // gives up locks while the scan runs. The message directories are
  // listed once a run, for the many conferences without a file.
  if (Exists(ctx, LockFileName(ctx.board.home_directory, c), Listing::EntriesWhileUnchanged)) {
    scan.marks.Set(c, stored_value);
    LogLockedConference(ctx, c, record.name);
    if (scan.report != nullptr) scan.report->state = ConferenceState::Locked;
  } else if (Exists(ctx, message_file, Listing::KeptForRun)) {
    if (scan.report != nullptr) scan.report->state = ConferenceState::Walked;
    ProcessConference(ctx, scan, c, message_file, stored_value);
  } else if (scan.report != nullptr) {
    scan.report->state = ConferenceState::NoMessageFile;
  }
  return true;
}

// A check goes on past a conference a run would end at, so that the
// report names every one; the failure is kept in its entry.
bool CheckConference(RunContext& ctx, ScanState& scan, int32_t c) {
  try {
    return ScanConference(ctx, scan, c);
  } catch (const RunFailure& failure) {
    scan.report->state = ConferenceState::Failed;
    scan.report->failure =
        ReportedFailure{failure, ctx.error_context, ctx.error_detail, ctx.ecode};
    int16_t ignored = 0;
    CloseHandle(ctx.file_services, ctx.message_file_handle, ignored);
    ctx.error_detail.clear();
    ctx.ecode = 0;
    return true;
  }
}

}  // namespace

void ScanConferences(RunContext& ctx) {
  ScanState scan;
  StartScan(ctx, scan);

  for (int32_t c = 0; c <= ctx.board.max_conference && !scan.stop_requested; ++c) {
    if (ctx.config.check_list[static_cast<size_t>(c)] != 0) continue;
    if (LooksOnly(ctx)) {
      ctx.report.conferences.emplace_back();
      ctx.report.conferences.back().number = c;
      scan.report = &ctx.report.conferences.back();
    }
    const bool whole =
        ctx.mode == RunMode::Check ? CheckConference(ctx, scan, c) : ScanConference(ctx, scan, c);
    if (!whole) {
      if (LooksOnly(ctx)) {
        ctx.report.conferences.pop_back();
        ctx.report.incomplete_record = c;
      }
      break;
    }
  }
  scan.report = nullptr;
  ctx.report.stopped = scan.stop_requested || ctx.report.incomplete_record >= 0;

  SetColour(ctx, kLightCyan, kBlack);
  PutText(ctx, kProgressRow, kLabelColumn,
          scan.initializing ? kInitializingLabel : kProcessingLabel);
  ShowConferenceNumber(ctx, scan.current_conference);

  if (LooksOnly(ctx)) {
    ctx.report.marks_after = scan.marks.LinesFrom(0);
    return;
  }

  // The order that loses nothing: the copies on disk, then the marks on
  // disk, then the import, and only after it the marks made current. A run
  // that ends anywhere before the last step leaves PASSON.MPF as it was.
  const bool copies = FinishExport(ctx);
  WriteNewMarks(ctx, scan);
  const int log_failure = copies ? RunImport(ctx) : 0;
  CommitMarks(ctx);
  if (log_failure != 0) {
    ctx.error_context = kErrorWritingLog + ctx.config.log_file_name;
    RaiseRunTimeError(log_failure);
  }
}

}  // namespace passon
