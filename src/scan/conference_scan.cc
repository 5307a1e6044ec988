#include "scan/conference_scan.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "board/board_setup.h"
#include "board/conference_records.h"
#include "config/configuration.h"
#include "core/error_context_scope.h"
#include "core/run_context.h"
#include "platform/cell_screen.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/keyboard.h"
#include "platform/platform.h"
#include "scan/forward_export.h"
#include "scan/listed_file.h"
#include "scan/message_header.h"
#include "scan/message_walk.h"
#include "scan/pointer_file.h"
#include "scan/position_cache.h"
#include "scan/run_log.h"
#include "scan/scan_report.h"
#include "scan/state_commit.h"
#include "scan/unchanged_conference.h"
#include "scan/waiting_conferences.h"
#include "screen/status_screen.h"
#include "services/error_numbers.h"
#include "services/file_services.h"
#include "services/host_names.h"
#include "services/listing_cache.h"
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
  bool stop_requested = false;
  int32_t current_conference = 0;
  // The state files as the last run left them, and this run's state: the
  // marks and positions start as the previous ones (the positions moved,
  // not copied: each conference's entry is read before its walk sets it
  // anew, so one cache of a wide board's megabytes serves as both), with
  // those of every
  // conference the run processed or found locked set anew. A conference
  // the run writes no mark for (not selected, no name, no message file,
  // not come to) keeps the one it had, so its old mail never counts as new
  // again. The waiting list starts empty: those of the previous list still
  // without a mark, and in the first run every selected conference with a
  // name that it did not walk.
  StoredState previous;
  RunState next;
  int64_t last_key_look = 0;
  bool looked_at_keyboard = false;
  int messages_since_clock_look = 0;
  // When a conference passed unchanged last had its number shown: a board
  // of 32,760 such conferences would spend more on the screen than on its
  // files, so they are shown as often as the keyboard is looked at.
  std::optional<int64_t> unchanged_shown_ms;
  // In a run that only looks: the report entry of the conference walked.
  ConferenceReport* report = nullptr;
  WalkBuffers buffers;
  // The names of the conference being handled.
  std::string message_file;
  std::string lock_file;
};

// A dry run or a check: the scan reads as a run would and writes nothing.
bool LooksOnly(const RunContext& ctx) { return ctx.mode != RunMode::Normal; }

void ShowConferenceNumber(RunContext& ctx, int32_t conference) {
  PutText(ctx, kProgressRow, kNumberColumn, SixCharacterNumber(conference));
}

// Whether the conference's old mail is still to be taken as seen: in the
// first run every conference's, later only that of a conference the first
// run could not walk and no run has walked since (it has no mark).
bool WaitsToBeInitialized(const ScanState& scan, int32_t c) {
  return scan.previous.initializing ||
         (scan.previous.waiting.Has(c) && !scan.previous.marks.Has(c));
}

void StartScan(RunContext& ctx, ScanState& scan) {
  OpenConferenceFile(ctx);
  scan.previous = OpenState(ctx);
  scan.next.marks = scan.previous.marks;
  scan.next.positions = std::move(scan.previous.positions);
  ctx.report.initializing = scan.previous.initializing;

  SetColour(ctx, kBrightWhite, kBlack);
  PutText(ctx, kProgressRow, kLabelColumn,
          scan.previous.initializing ? kInitializingLabel : kProcessingLabel);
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
void ForwardMessage(RunContext& ctx, ScanState& scan, int32_t conference) {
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
  ErrorContextScope step(ctx, "Error writing " + ctx.config.data_path + ctx.export_file_name);
  OpenExportFile(ctx);
  WriteExportHeader(ctx);
  CopyMessageText(ctx, ctx.message_text);
  WriteExportEnd(ctx);
}

// The scan's side of one conference's walk.
class ScanListener : public WalkListener {
 public:
  ScanListener(RunContext& ctx, ScanState& scan, int32_t conference)
      : ctx_(ctx), scan_(scan), conference_(conference) {}
  void Forward() override { ForwardMessage(ctx_, scan_, conference_); }
  bool StopRequested() override {
    PollKeyboard(ctx_, scan_);
    return scan_.stop_requested;
  }

 private:
  RunContext& ctx_;
  ScanState& scan_;
  int32_t conference_;
};

void ProcessConference(RunContext& ctx, ScanState& scan, int32_t c,
                       const std::string& message_file, int32_t stored_value) {
  ErrorContextScope step(ctx, "Error reading " + message_file);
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
  // A conference waiting to be initialized has no mark an entry could
  // agree with; its walk counts every message from the first.
  const WalkPosition* known = scan.previous.CanResume() && !conference.initializing
                                  ? scan.next.positions.Find(c)
                                  : nullptr;
  // Before the first read: a file changed after it is never taken for
  // the file walked.
  const int64_t began = ctx.platform.clock.UnixSeconds();
  ScanListener listener(ctx, scan, c);
  MessageWalk walk(ctx, conference, scan.buffers, listener,
                   FindWalkStart(ctx, known, stored_value, scan.buffers));
  const WalkEnd end = walk.Walk();

  if (conference.initializing && end == WalkEnd::Stopped && !walk.ReachedFileEnd()) {
    // ESC before an initializing walk reached the file's end: what it did
    // not read is old mail too, so the conference waits on, unmarked, for
    // a walk that reads it all.
    if (scan.previous.initializing) scan.next.waiting.Add(c);
    scan.next.positions.Erase(c);
  } else {
    // Only a walk that saw the whole file may lower a mark (the board has
    // renumbered or restored the conference); any other keeps what is
    // known to be seen, so unseen mail never counts as old, nor old mail as
    // new.
    scan.next.marks.Set(c, end == WalkEnd::AtFileEnd ? walk.highest()
                                                     : std::max(stored_value, walk.highest()));
    // Set or erased in one step: an entry set to what it held is no
    // change, and a run that changed nothing writes no state file.
    if (scan.previous.data_directory) {
      if (const auto start = walk.NextStart(scan.next.marks.StoredValue(c), began)) {
        scan.next.positions.Set(c, *start);
      } else {
        scan.next.positions.Erase(c);
      }
    }
  }
  CloseHandle(ctx.file_services, ctx.message_file_handle, ctx.ecode);
  if (scan.report != nullptr) {
    scan.report->highest = walk.highest();
    scan.report->end = end;
    scan.report->new_mark = scan.next.marks.StoredValue(c);
  }
}

// This run's list of conferences waiting to be initialized. The first run
// adds, besides those it found locked or without a message file, every
// selected conference from `first_not_come_to` on; a later run only drops
// those that have a mark now.
void NoteWaitingConferences(RunContext& ctx, ScanState& scan, int32_t first_not_come_to) {
  if (scan.previous.initializing) {
    for (int32_t c = first_not_come_to; c <= ctx.board.max_conference; ++c) {
      if (ctx.config.check_list[static_cast<size_t>(c)] == Selection::Selected) {
        scan.next.waiting.Add(c);
      }
    }
    return;
  }
  for (int32_t c : scan.previous.waiting.conferences()) {
    if (!scan.next.marks.Has(c)) scan.next.waiting.Add(c);
  }
}

// Whether the conference's message file stands exactly as its entry says,
// by one test of the file (UnchangedSinceWalked): its walk would only
// confirm the entry and the mark.
bool UnchangedSinceLastWalk(RunContext& ctx, ScanState& scan, int32_t c, int32_t stored_value,
                            bool waits) {
  if (!scan.previous.CanResume() || waits || ctx.mode == RunMode::Check) return false;
  const WalkPosition* known = scan.next.positions.Find(c);
  FileStatus status;
  return known != nullptr && ctx.names.StatusInKeptListing(scan.message_file, &status) &&
         UnchangedSinceWalked(*known, status, stored_value, ctx.platform.clock.UnixSeconds());
}

// An unchanged conference passed as its walk would end, without its file
// being opened.
void PassUnchanged(RunContext& ctx, ScanState& scan, int32_t c, int32_t stored_value) {
  const int64_t ms = ctx.platform.clock.MonotonicMillis();
  if (!scan.unchanged_shown_ms || ms - *scan.unchanged_shown_ms >= kKeyboardPollMillis) {
    ShowConferenceNumber(ctx, c);
    scan.unchanged_shown_ms = ms;
  }
  scan.next.marks.Set(c, stored_value);
  if (scan.report != nullptr) {
    scan.report->state = ConferenceState::Walked;
    scan.report->highest = stored_value;
    scan.report->end = WalkEnd::AtFileEnd;
    scan.report->new_mark = stored_value;
  }
}

// One selected conference, as the run meets it. Returns false when its
// record is cut short: the scan ends there.
bool ScanConference(RunContext& ctx, ScanState& scan, int32_t c) {
  scan.current_conference = c;
  const int32_t stored_value = scan.previous.marks.StoredValue(c);
  ConferenceRecord record = ReadConferenceRecord(ctx, c);
  if (!record.complete) return false;
  if (scan.report != nullptr) {
    scan.report->name = record.name;
    scan.report->had_mark = scan.previous.marks.Has(c);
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
  const bool initializing = scan.previous.initializing;
  // Only a run with marks has conferences that wait: in the first run
  // every conference is initialized.
  if (scan.report != nullptr) scan.report->waiting = waits && !initializing;
  // A conference whose file has not changed since its walk keeps its mark
  // and its entry whether it is locked or not: its lock is asked of a
  // listing of MSGLOCK confirmed within the last few milliseconds, as if the
  // scan had come to it that much earlier. Any other is asked of MSGLOCK as
  // it is now, before its file is opened.
  const bool unchanged = UnchangedSinceLastWalk(ctx, scan, c, stored_value, waits);
  if (ListedOrEndRun(ctx, scan.lock_file,
                     unchanged ? Listing::EntriesWhileRecentlyUnchanged
                               : Listing::EntriesWhileUnchanged)) {
    // A conference still to be initialized gets no mark while it waits:
    // a mark would end its waiting, and its old mail would count as new.
    if (!waits) scan.next.marks.Set(c, stored_value);
    if (initializing) scan.next.waiting.Add(c);
    LogLockedConference(ctx, c, record.name);
    if (scan.report != nullptr) scan.report->state = ConferenceState::Locked;
  } else if (unchanged) {
    PassUnchanged(ctx, scan, c, stored_value);
  } else if (ListedOrEndRun(ctx, message_file, Listing::KeptForRun)) {
    if (scan.report != nullptr) scan.report->state = ConferenceState::Walked;
    ProcessConference(ctx, scan, c, message_file, stored_value);
  } else {
    if (initializing) scan.next.waiting.Add(c);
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

void ScanConferences(RunContext& ctx) {
  ScanState scan;
  StartScan(ctx, scan);

  // The first conference the scan did not come to (ESC, a record cut short).
  int32_t next = 0;
  for (int32_t c = 0; c <= ctx.board.max_conference && !scan.stop_requested; ++c) {
    next = c;
    if (ctx.config.check_list[static_cast<size_t>(c)] != Selection::Selected) continue;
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
          scan.previous.initializing ? kInitializingLabel : kProcessingLabel);
  ShowConferenceNumber(ctx, scan.current_conference);

  if (LooksOnly(ctx)) {
    ctx.report.marks_after = scan.next.marks.LinesFrom(0);
    ctx.report.waiting_after = scan.next.waiting.conferences();
    return;
  }
  CommitState(ctx, scan.previous, scan.next);
}

}  // namespace passon
