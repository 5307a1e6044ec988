#include "scan/conference_scan.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "board/board_setup.h"
#include "board/conference_records.h"
#include "board/record_fields.h"
#include "config/configuration.h"
#include "core/run_context.h"
#include "scan/forward_export.h"
#include "scan/message_header.h"
#include "scan/pointer_file.h"
#include "scan/position_cache.h"
#include "scan/run_holder.h"
#include "scan/run_log.h"
#include "scan/scan_report.h"
#include "scan/unchanged_conference.h"
#include "scan/waiting_conferences.h"
#include "screen/status_screen.h"
#include "services/dos_name.h"
#include "services/file_services.h"
#include "services/host_names.h"
#include "services/host_settings.h"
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
  // The conferences the first run could not walk (PASSON.UIN), and this
  // run's list: those of them still without a mark, and in the first run
  // every selected conference with a name that it did not walk.
  WaitingConferences previous_waiting;
  bool waiting_read = false;  // PASSON.UIN was there
  WaitingConferences waiting;
  int64_t last_key_look = 0;
  bool looked_at_keyboard = false;
  int messages_since_clock_look = 0;
  // When a conference passed unchanged last had its number shown: a board
  // of 32,760 such conferences would spend more on the screen than on its
  // files, so they are shown as often as the keyboard is looked at.
  std::optional<int64_t> unchanged_shown_ms;
  // In a run that only looks: the report entry of the conference walked.
  ConferenceReport* report = nullptr;
  // Where earlier walks ended (PASSON.POS), usable only with marks and the
  // data directory known; each conference's entry is read before its walk
  // sets it anew, so the one cache serves as the earlier positions and
  // this run's, as for the marks.
  bool resume = false;
  bool positions_read = false;  // PASSON.POS was there and whole
  std::optional<DataDirectoryIdentity> data_directory;
  PositionCache positions;
  // The header read before the one in the record buffer during a walk, and
  // the header of a message being forwarded.
  std::vector<uint8_t> previous_header;
  std::vector<uint8_t> forwarded_header;
  // The names of the conference being handled.
  std::string message_file;
  std::string lock_file;
};

// How a walk ended, beyond WalkEnd: the position after the last message
// the file is known to hold whole, and whether that message's header is in
// ScanState::previous_header (at header_position).
struct WalkTrail {
  uint64_t complete_end = 0;
  bool has_header = false;
  uint64_t header_position = 0;
  // The digest of that header when it is the one the walk started after,
  // as the cache held it.
  std::optional<std::array<uint8_t, kSha256Size>> header_digest;
};

// Where a walk starts: at the first message, or past the messages an
// earlier run walked.
struct WalkStart {
  uint64_t position = 0;
  int32_t highest = 0;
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

// Whether the conference's old mail is still to be taken as seen: in the
// first run every conference's, later only that of a conference the first
// run could not walk and no run has walked since (it has no mark).
bool WaitsToBeInitialized(const ScanState& scan, int32_t c) {
  return scan.initializing || (scan.previous_waiting.Has(c) && !scan.previous.Has(c));
}

// The list of conferences waiting to be initialized: a file that is not
// exactly as written ends the run, since a guess could forward a
// conference's whole history or take its new mail for old.
void ReadWaitingConferences(RunContext& ctx, ScanState& scan) {
  const std::string name = ctx.config.data_path + kWaitingFileName;
  ctx.error_context = "Error reading " + name;
  if (!Exists(ctx, name)) return;
  scan.waiting_read = true;
  std::string host;
  if (const DosError dos_error = ctx.names.ResolveExisting(name, &host);
      dos_error != DosError::None) {
    RaiseRunTimeError(RunTimeErrorFromDosError(dos_error));
  }
  FileSystem& files = ctx.platform.file_system;
  int handle = -1;
  if (const int err = files.Open(host, OpenMode::Read, &handle); err != 0) {
    RaiseRunTimeError(RunTimeErrorFromErrno(err));
  }
  uint64_t size = 0;
  std::string text;
  int err = files.Size(handle, &size);
  size_t got = 0;
  if (err == 0 && size <= kMostWaitingBytes) {
    text.resize(size);
    err = files.ReadAt(handle, 0, text.data(), text.size(), &got);
  }
  files.Close(handle);
  if (err != 0) RaiseRunTimeError(RunTimeErrorFromErrno(err));
  if (size > kMostWaitingBytes || got != size || !scan.previous_waiting.Parse(text)) {
    ctx.error_context = std::string("Error reading ") + kWaitingFileName;
    RaiseRunTimeError(kRunTimeInputPastEnd);
  }
}

// A small file of the data path whole, or nothing when it is not there,
// larger than most bytes or cannot be read: for files that are only ever a
// shortcut, whose loss costs time and nothing else.
std::optional<std::string> ReadStateFile(RunContext& ctx, const std::string& name, uint64_t most) {
  std::string host;
  if (ctx.names.ResolveExisting(name, &host) != DosError::None) return std::nullopt;
  FileSystem& files = ctx.platform.file_system;
  int handle = -1;
  if (files.Open(host, OpenMode::Read, &handle) != 0) return std::nullopt;
  std::optional<std::string> text;
  uint64_t size = 0;
  if (files.Size(handle, &size) == 0 && size <= most) {
    std::string bytes(size, '\0');
    size_t got = 0;
    if (files.ReadAt(handle, 0, bytes.data(), bytes.size(), &got) == 0 && got == size) {
      text = std::move(bytes);
    }
  }
  files.Close(handle);
  return text;
}

// The cache of walk positions, when it can be used at all: not for a run
// without marks (nothing of it can match), nor for a check, which reads
// every header to report on every recipient.
void ReadPositions(RunContext& ctx, ScanState& scan) {
  if (ctx.mode == RunMode::Check) return;
  std::string dir;
  FileStatus status;
  if (ctx.names.ResolveExisting(WithoutTrailingSeparator(ctx.config.data_path), &dir) ==
          DosError::None &&
      ctx.platform.file_system.Status(dir, &status) == 0 && status.kind == FileKind::Directory) {
    scan.data_directory = DataDirectoryIdentity{.device = status.device, .inode = status.inode};
  }
  if (!scan.data_directory || scan.initializing) return;
  scan.resume = true;
  const std::optional<std::string> text = ReadStateFile(
      ctx, ctx.config.data_path + kPositionCacheFileName, kMostPositionCacheBytes);
  scan.positions_read = text && scan.positions.Parse(*text, *scan.data_directory);
}

// The new positions are renamed over this name after the import: a
// directory there would fail that rename when the copies are already
// posted, and leave the marks behind at every run. It fails the run now.
void RefuseDirectoryInPlaceOf(RunContext& ctx, const std::string& name) {
  std::string host;
  FileKind kind = FileKind::None;
  if (ctx.names.ResolveExisting(name, &host) != DosError::None ||
      ctx.platform.file_system.LinkStat(host, &kind) != 0 || kind != FileKind::Directory) {
    return;
  }
  ctx.error_context = "Error writing " + name;
  RaiseRunTimeError(RunTimeErrorFromErrno(EISDIR));
}

void StartScan(RunContext& ctx, ScanState& scan) {
  OpenConferenceFile(ctx);

  const std::string marks = ctx.config.data_path + kMarksFileName;
  const std::string new_marks = ctx.config.data_path + kNewMarksFileName;
  // A PASSON.TMP at the start is what a run that did not finish left.
  if (!LooksOnly(ctx)) {
    ctx.error_context = "Error writing " + new_marks;
    ctx.text_files.DeleteIfPresent(new_marks);
    const std::string new_positions = ctx.config.data_path + kNewPositionCacheFileName;
    ctx.error_context = "Error writing " + new_positions;
    ctx.text_files.DeleteIfPresent(new_positions);
    const std::string new_waiting = ctx.config.data_path + kNewWaitingFileName;
    ctx.error_context = "Error writing " + new_waiting;
    ctx.text_files.DeleteIfPresent(new_waiting);
    RefuseDirectoryInPlaceOf(ctx, ctx.config.data_path + kPositionCacheFileName);
    RefuseDirectoryInPlaceOf(ctx, ctx.config.data_path + kWaitingFileName);
  }
  ctx.error_context = "Error reading " + marks;
  if (Exists(ctx, marks)) {
    ReadPreviousMarks(ctx, scan, marks);
  } else {
    scan.initializing = true;
  }
  scan.marks = scan.previous;
  ReadWaitingConferences(ctx, scan);
  ctx.report.initializing = scan.initializing;
  ReadPositions(ctx, scan);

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

// Reads header after header from the start to the end of the file, the
// first header that is cut short, or ESC. Without a start from an earlier
// run every header is read, because the marks are message numbers, not file
// positions.
WalkEnd WalkMessages(RunContext& ctx, ScanState& scan, ConferenceValues& conference,
                     const std::string& message_file, const WalkStart& start,
                     WalkTrail& trail) {
  uint64_t position = start.position;
  conference.highest_number = start.highest;
  // The highest number before the last header, for a last text found cut.
  int32_t highest_before = start.highest;
  // The header in the record buffer, once one was read whole, and the one
  // before it in scan.previous_header: the last message known whole is one
  // of the two. A start past earlier messages has the header before it
  // there already.
  bool has_current = false;
  bool read_whole = false;  // a header of this walk
  uint64_t current_position = 0;
  bool has_previous = start.position > 0;
  uint64_t previous_position = has_previous ? trail.header_position : 0;
  auto ended_at = [&](uint64_t end) {
    trail = WalkTrail{end, has_previous, previous_position,
                      read_whole ? std::nullopt : trail.header_digest};
  };
  ctx.record_buffer.resize(kHeaderSize);
  for (;;) {
    if (position == 0) {
      // Rewinds the file, since a transfer at position 0 does not move.
      int64_t size = 0;
      ctx.file_services.GetFileSize(ctx.message_file_handle, size, ctx.ecode);
      if (ctx.ecode != 0) EnterECodeScreen();
    }
    if (has_current) {
      std::swap(ctx.record_buffer, scan.previous_header);
      has_previous = true;
      previous_position = current_position;
      has_current = false;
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
      ended_at(position);
      if (count > 0) return WalkEnd::CutShort;
      int64_t size = 0;
      ctx.file_services.GetFileSize(ctx.message_file_handle, size, ctx.ecode);
      if (ctx.ecode != 0) EnterECodeScreen();
      if (static_cast<uint64_t>(size) == position) return WalkEnd::AtFileEnd;
      if (static_cast<uint64_t>(size) < position) {
        // The last text is not all there yet: its message has not been
        // seen, and the header of the message before it is not kept.
        conference.highest_number = highest_before;
        trail = WalkTrail{previous_position, false, 0, std::nullopt};
      }
      return WalkEnd::CutShort;
    }
    has_current = true;
    read_whole = true;
    current_position = position;

    highest_before = conference.highest_number;
    InspectMessage(ctx, conference);
    if (!ctx.report.names_unseen.empty()) NoteRecipient(ctx);
    const uint64_t text_position = position + kHeaderSize;
    const uint64_t next = text_position + static_cast<uint64_t>(ctx.message.text_length);
    if (ctx.message.number > conference.stored_value && ctx.message.forward) {
      if (!ReadMessageText(ctx, text_position, ctx.message.text_length, ctx.message_text)) {
        // The board is still writing it: the next run sends it whole.
        conference.highest_number = highest_before;
        ended_at(position);
        return WalkEnd::CutShort;
      }
      // The export writer uses the record buffer for the text; the header
      // is kept, as the last one known whole.
      scan.forwarded_header = ctx.record_buffer;
      ForwardMessage(ctx, scan, conference.current_conference, message_file);
      std::swap(ctx.record_buffer, scan.forwarded_header);
    }
    position = next;
    PollKeyboard(ctx, scan);
    if (scan.stop_requested) {
      std::swap(ctx.record_buffer, scan.previous_header);
      trail = WalkTrail{next, true, current_position, std::nullopt};
      return WalkEnd::Stopped;
    }
  }
}

// Past the messages an earlier run walked, when the cache knows this file:
// the same host file, at least as long, its last header there byte for
// byte, and the highest number then the stored value now (so none of them
// is new). Anything else starts at the first message. The header found is
// left in scan.previous_header.
WalkStart StartOfWalk(RunContext& ctx, ScanState& scan, int32_t c, int32_t stored_value,
                      WalkTrail& trail) {
  // A conference waiting to be initialized has no mark an entry could
  // agree with; its walk counts every message from the first.
  const WalkPosition* known =
      scan.resume && !WaitsToBeInitialized(scan, c) ? scan.positions.Find(c) : nullptr;
  if (known == nullptr || known->highest != stored_value) return {};
  FileStatus status;
  ctx.file_services.GetFileStatus(ctx.message_file_handle, status, ctx.ecode);
  if (ctx.ecode != 0) EnterECodeScreen();
  if (status.device != known->device || status.inode != known->inode ||
      status.size < known->position) {
    return {};
  }
  std::vector<uint8_t>& header = scan.previous_header;
  header.resize(kHeaderSize);
  uint16_t count = kHeaderSize;
  ctx.file_services.TransferBlock(ctx.message_file_handle, kReadFunction, known->header_position,
                                  header, count, ctx.ecode);
  if (ctx.ecode > 0) EnterECodeScreen();
  if (count < kHeaderSize) return {};
  const std::string_view bytes(reinterpret_cast<const char*>(header.data()), header.size());
  const uint64_t text_length = ReadWordField(header, kTextLengthOffset);
  if (HeaderDigest(bytes) != known->header_digest ||
      known->header_position + kHeaderSize + text_length != known->position) {
    return {};
  }
  trail.header_position = known->header_position;
  trail.header_digest = known->header_digest;
  return WalkStart{known->position, known->highest};
}

// Notes where this walk ended for the next run, when it ended after a
// message the file holds whole and the mark written is the highest number
// up to there, with the file's times when they lay before the walk began
// (began); otherwise the next run walks the file from its start.
void RecordPosition(RunContext& ctx, ScanState& scan, int32_t c, const WalkTrail& trail,
                    int32_t highest, int64_t began) {
  if (!scan.data_directory) return;
  if (!trail.has_header || trail.complete_end == 0 || scan.marks.StoredValue(c) != highest) {
    scan.positions.Erase(c);
    return;
  }
  FileStatus status;
  ctx.file_services.GetFileStatus(ctx.message_file_handle, status, ctx.ecode);
  if (ctx.ecode != 0) EnterECodeScreen();
  if (trail.complete_end > status.size) {
    scan.positions.Erase(c);
    return;
  }
  const std::string_view header(reinterpret_cast<const char*>(scan.previous_header.data()),
                                scan.previous_header.size());
  WalkPosition entry{
      .device = status.device,
      .inode = status.inode,
      .size = status.size,
      .position = trail.complete_end,
      .highest = highest,
      .header_position = trail.header_position,
      .header_digest = trail.header_digest ? *trail.header_digest : HeaderDigest(header),
  };
  KeepSettledTimes(status, began, &entry);
  scan.positions.Set(c, entry);
}

// Whether a walk stopped by ESC had read the file to its end all the same.
bool WalkedToFileEnd(RunContext& ctx, const WalkTrail& trail) {
  FileStatus status;
  ctx.file_services.GetFileStatus(ctx.message_file_handle, status, ctx.ecode);
  if (ctx.ecode != 0) EnterECodeScreen();
  return trail.complete_end >= status.size;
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
  conference.initializing = WaitsToBeInitialized(scan, c);
  WalkTrail trail;
  // Before the first read: a file changed after it is never taken for
  // the file walked.
  const int64_t began = ctx.platform.clock.UnixSeconds();
  const WalkStart start = StartOfWalk(ctx, scan, c, stored_value, trail);
  const WalkEnd end = WalkMessages(ctx, scan, conference, message_file, start, trail);

  if (conference.initializing && end == WalkEnd::Stopped &&
      !WalkedToFileEnd(ctx, trail)) {
    // ESC before an initializing walk reached the file's end: what it did
    // not read is old mail too, so the conference waits on, unmarked, for
    // a walk that reads it all.
    if (scan.initializing) scan.waiting.Add(c);
    scan.positions.Erase(c);
  } else {
    // Only a walk that saw the whole file may lower a mark (the board has
    // renumbered or restored the conference); any other keeps what is
    // known to be seen, so unseen mail never counts as old, nor old mail as
    // new.
    scan.marks.Set(c, end == WalkEnd::AtFileEnd
                          ? conference.highest_number
                          : std::max(stored_value, conference.highest_number));
    RecordPosition(ctx, scan, c, trail, conference.highest_number, began);
  }
  CloseHandle(ctx.file_services, ctx.message_file_handle, ctx.ecode);
  if (scan.report != nullptr) {
    scan.report->highest = conference.highest_number;
    scan.report->end = end;
    scan.report->new_mark = scan.marks.StoredValue(c);
  }
}

// Puts a state file of this run on disk under its temporary name, before
// the importer runs: a disk too full for it fails the run before anything
// is posted.
void WriteStateFile(RunContext& ctx, const std::string& name, const std::string& text) {
  ctx.error_context = "Error writing " + name;
  TextFiles::Id file = ctx.text_files.CreateNew(name);
  ctx.text_files.Write(file, text);
  ctx.text_files.Flush(file);
  ctx.text_files.Close(file);
}

// What the commit does with the list of conferences waiting to be
// initialized.
enum class WaitingChange { None, Replace, Remove };
enum class Initializing { No, Yes };

// The new list made current (or, with none waiting, the old one removed),
// and put on disk before the next step.
void CommitWaiting(RunContext& ctx, WaitingChange change) {
  if (change == WaitingChange::None) return;
  const std::string& data = ctx.config.data_path;
  const std::string waiting = data + kWaitingFileName;
  ctx.error_context = "Error writing " + waiting;
  if (change == WaitingChange::Replace) {
    ctx.text_files.Rename(data + kNewWaitingFileName, waiting);
  } else {
    ctx.text_files.DeleteIfPresent(waiting);
  }
  ctx.text_files.SyncDirectoryOf(waiting);
}

// Makes this run's state the one for the next run, once the importer has
// taken the copies: each file renamed over the old one in one step, the
// positions first, and put on disk with the directory. A run killed at any
// moment leaves the old marks or the new ones, never a mixture; positions
// newer than the marks are only entries that no longer match them.
// A conference waits to be initialized only while the marks have no line
// for it, so the list goes where a kill between the two files costs
// nothing: in the first run before the marks (without PASSON.MPF the next
// run starts over), in any other run after them (a conference the old list
// names but the new marks hold is initialized).
void CommitState(RunContext& ctx, bool positions, WaitingChange waiting,
                 Initializing initializing) {
  const std::string& data = ctx.config.data_path;
  if (positions) {
    ctx.error_context = "Error writing " + data + kPositionCacheFileName;
    ctx.text_files.Rename(data + kNewPositionCacheFileName, data + kPositionCacheFileName);
  }
  if (initializing == Initializing::Yes) CommitWaiting(ctx, waiting);
  const std::string marks = data + kMarksFileName;
  ctx.error_context = "Error writing " + marks;
  ctx.text_files.Rename(data + kNewMarksFileName, marks);
  ctx.text_files.SyncDirectoryOf(marks);
  if (initializing == Initializing::No) CommitWaiting(ctx, waiting);
}

// Whether PASSON.MPF already holds these marks byte for byte.
bool MarksUnchanged(RunContext& ctx, const std::string& marks) {
  const std::optional<std::string> old =
      ReadStateFile(ctx, ctx.config.data_path + kMarksFileName, marks.size());
  return old && *old == marks;
}

}  // namespace

void AssignMessageFileName(std::string& name, const std::string& message_path, int n) {
  name.assign(message_path).append("MSG").append(std::to_string(n)).append(".DAT");
}

void AssignLockFileName(std::string& name, const std::string& home_directory, int n) {
  name.assign(home_directory).append("MSGLOCK\\").append(std::to_string(n)).append(".LCK");
}

std::string MessageFileName(const std::string& message_path, int n) {
  std::string name;
  AssignMessageFileName(name, message_path, n);
  return name;
}

std::string LockFileName(const std::string& home_directory, int n) {
  std::string name;
  AssignLockFileName(name, home_directory, n);
  return name;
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

namespace {

// The run holding the data path, when it has held it for longer than any
// run of the board's should take, is reported as stuck: a cron job that
// only ever exits 75 would hide a hung importer for ever.
void RefuseStuckHolder(RunContext& ctx) {
  const std::optional<std::string> text =
      ReadStateFile(ctx, ctx.config.data_path + kHolderFileName, kMostHolderBytes);
  const std::optional<RunHolder> holder = text ? ParseHolder(*text) : std::nullopt;
  if (!holder) return;
  Clock& clock = ctx.platform.clock;
  if (clock.UnixSeconds() - holder->started <= ctx.stale_seconds) return;
  ctx.error_context = kHeldSince + ctx.config.data_path + " since " +
                      LocalTimeText(clock, holder->started) + " (process " +
                      std::to_string(holder->process_id) + kMayBeStuck;
  EnterErrorTrap();
}

// Says who holds the lock now, in place of the last holder's file. The
// old file is removed and a new one made (never written through a link
// planted there); a refused run that looks in between finds none, and
// takes the holder for busy.
void WriteHolder(RunContext& ctx) {
  const std::string name = ctx.config.data_path + kHolderFileName;
  ctx.error_context = "Error writing " + name;
  ctx.text_files.DeleteIfPresent(name);
  Clock& clock = ctx.platform.clock;
  const LocalDateTime now = clock.Now();
  const RunHolder holder{ctx.platform.environment.ProcessId(), clock.UnixSeconds()};
  TextFiles::Id file = ctx.text_files.CreateNew(name);
  ctx.text_files.Write(file, HolderText(holder, now, clock.UtcOffsetAt(now)));
  ctx.text_files.Close(file);
  ctx.error_context.clear();
}

}  // namespace

void LockDataPath(RunContext& ctx) {
  const std::string dir = DataDirectory(ctx);
  const int err = ctx.platform.file_system.LockDirectory(dir);
  if (err == EWOULDBLOCK || err == EAGAIN) {
    RefuseStuckHolder(ctx);
    ctx.error_context = kAlreadyRunning + ctx.config.data_path;
    ctx.exit_status = kExitTemporaryFailure;
    ctx.temporary_failure = TemporaryFailure::DataPathHeld;
    EnterErrorTrap();
  }
  if (err != 0) {
    ctx.error_context = kErrorLocking + ctx.config.data_path;
    RaiseRunTimeError(RunTimeErrorFromErrno(err));
  }
  WriteHolder(ctx);
}

namespace {

// This run's list of conferences waiting to be initialized. The first run
// adds, besides those it found locked or without a message file, every
// selected conference from `next` on, which it did not come to; a later
// run only drops those that have a mark now.
void NoteWaitingConferences(RunContext& ctx, ScanState& scan, int32_t next) {
  if (scan.initializing) {
    for (int32_t c = next; c <= ctx.board.max_conference; ++c) {
      if (ctx.config.check_list[static_cast<size_t>(c)] == 0) scan.waiting.Add(c);
    }
    return;
  }
  for (int32_t c : scan.previous_waiting.conferences()) {
    if (!scan.marks.Has(c)) scan.waiting.Add(c);
  }
}

// A conference whose message file stands exactly as its entry says is
// passed as its walk would end, with one test of the file and without
// opening it (UnchangedSinceWalked).
bool PassUnchanged(RunContext& ctx, ScanState& scan, int32_t c, int32_t stored_value,
                   bool waits) {
  if (!scan.resume || waits || ctx.mode == RunMode::Check) return false;
  const WalkPosition* known = scan.positions.Find(c);
  FileStatus status;
  if (known == nullptr || !ctx.names.StatusInKeptListing(scan.message_file, &status) ||
      !UnchangedSinceWalked(*known, status, stored_value, ctx.platform.clock.UnixSeconds())) {
    return false;
  }
  ctx.error_context = "Error reading " + scan.message_file;
  const int64_t ms = ctx.platform.clock.MonotonicMillis();
  if (!scan.unchanged_shown_ms || ms - *scan.unchanged_shown_ms >= kKeyboardPollMillis) {
    ShowConferenceNumber(ctx, c);
    scan.unchanged_shown_ms = ms;
  }
  scan.marks.Set(c, stored_value);
  if (scan.report != nullptr) {
    scan.report->state = ConferenceState::Walked;
    scan.report->highest = stored_value;
    scan.report->end = WalkEnd::AtFileEnd;
    scan.report->new_mark = stored_value;
  }
  return true;
}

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
  // Made in buffers kept for the run: a board has up to 32,761 conferences.
  std::string& message_file = scan.message_file;
  AssignMessageFileName(message_file, record.message_path, c);
  if (ctx.mode == RunMode::Check) {
    scan.report->message_file = message_file;
    scan.report->lookup = ctx.names.ResolveExisting(message_file, &scan.report->host_name);
    if (scan.report->lookup != DosError::None) scan.report->host_name.clear();
  }
  // MSGLOCK is listed again whenever it has changed: the board takes and
  // gives up locks while the scan runs. The message directories are
  // listed once a run, for the many conferences without a file.
  AssignLockFileName(scan.lock_file, ctx.board.home_directory, c);
  const bool waits = WaitsToBeInitialized(scan, c);
  // Only a run with marks has conferences that wait: in the first run
  // every conference is initialized.
  if (scan.report != nullptr) scan.report->waiting = waits && !scan.initializing;
  if (Exists(ctx, scan.lock_file, Listing::EntriesWhileUnchanged)) {
    // A conference still to be initialized gets no mark while it waits:
    // a mark would end its waiting, and its old mail would count as new.
    if (!waits) scan.marks.Set(c, stored_value);
    if (scan.initializing) scan.waiting.Add(c);
    LogLockedConference(ctx, c, record.name);
    if (scan.report != nullptr) scan.report->state = ConferenceState::Locked;
  } else if (PassUnchanged(ctx, scan, c, stored_value, waits)) {
    // Kept as it was: the lock test comes first, as for a walk.
  } else if (Exists(ctx, message_file, Listing::KeptForRun)) {
    if (scan.report != nullptr) scan.report->state = ConferenceState::Walked;
    ProcessConference(ctx, scan, c, message_file, stored_value);
  } else {
    if (scan.initializing) scan.waiting.Add(c);
    if (scan.report != nullptr) scan.report->state = ConferenceState::NoMessageFile;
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

  // The first conference the scan did not come to (ESC, a record cut short).
  int32_t next = 0;
  for (int32_t c = 0; c <= ctx.board.max_conference && !scan.stop_requested; ++c) {
    next = c;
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
    next = c + 1;
  }
  scan.report = nullptr;
  NoteWaitingConferences(ctx, scan, next);
  ctx.report.stopped = scan.stop_requested || ctx.report.incomplete_record >= 0;

  SetColour(ctx, kLightCyan, kBlack);
  PutText(ctx, kProgressRow, kLabelColumn,
          scan.initializing ? kInitializingLabel : kProcessingLabel);
  ShowConferenceNumber(ctx, scan.current_conference);

  if (LooksOnly(ctx)) {
    ctx.report.marks_after = scan.marks.LinesFrom(0);
    ctx.report.waiting_after = scan.waiting.conferences();
    return;
  }

  // The order that loses nothing: the copies on disk, then the positions
  // and the marks on disk, then the import, and only after it the new state
  // made current. A run that ends anywhere before the last step leaves
  // PASSON.MPF as it was.
  const bool copies = FinishExport(ctx);
  const std::string marks = scan.marks.LinesFrom(0);
  const bool positions = scan.data_directory.has_value();
  const bool positions_changed =
      positions && !(scan.positions_read && !scan.positions.changed());
  const WaitingChange waiting = !(scan.waiting_read && scan.waiting == scan.previous_waiting)
                                    ? (scan.waiting.empty() ? (scan.waiting_read
                                                                   ? WaitingChange::Remove
                                                                   : WaitingChange::None)
                                                            : WaitingChange::Replace)
                                    : WaitingChange::None;
  // A run that found nothing new leaves the state files as they are.
  if (!copies && !positions_changed && waiting == WaitingChange::None &&
      MarksUnchanged(ctx, marks)) {
    return;
  }
  if (positions) {
    WriteStateFile(ctx, ctx.config.data_path + kNewPositionCacheFileName,
                   scan.positions.Text(*scan.data_directory));
  }
  if (waiting == WaitingChange::Replace) {
    WriteStateFile(ctx, ctx.config.data_path + kNewWaitingFileName, scan.waiting.Text());
  }
  WriteStateFile(ctx, ctx.config.data_path + kNewMarksFileName, marks);
  const int log_failure = copies ? RunImport(ctx) : 0;
  CommitState(ctx, positions, waiting,
              scan.initializing ? Initializing::Yes : Initializing::No);
  if (log_failure != 0) {
    ctx.error_context = kErrorWritingLog + ctx.config.log_file_name;
    RaiseRunTimeError(log_failure);
  }
}

}  // namespace passon
