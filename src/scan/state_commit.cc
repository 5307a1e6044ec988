#include "scan/state_commit.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/configuration.h"
#include "core/error_context_scope.h"
#include "core/run_context.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "scan/data_path_lock.h"
#include "scan/forward_export.h"
#include "scan/import_run.h"
#include "scan/listed_file.h"
#include "scan/run_log.h"
#include "scan/state_file.h"
#include "services/error_numbers.h"
#include "services/host_names.h"
#include "services/run_failure.h"
#include "services/text_files.h"

namespace passon {
namespace {

// What the commit does with the list of conferences waiting to be
// initialized.
enum class WaitingChange { None, Replace, Remove };

// Which state files this run changes.
struct StateChange {
  bool positions = false;          // PASSON.POS is written (the data directory is known)
  bool positions_differ = false;   // and holds other entries than were read
  WaitingChange waiting = WaitingChange::None;
};

// A temporary file at the start is what a run that did not finish left.
void ClearUnfinishedCommit(RunContext& ctx) {
  const std::string& data = ctx.config.data_path;
  ErrorContextScope step(ctx, "Error writing " + data + kNewMarksFileName);
  ctx.text_files.DeleteIfPresent(data + kNewMarksFileName);
  step.Set("Error writing " + data + kNewPositionCacheFileName);
  ctx.text_files.DeleteIfPresent(data + kNewPositionCacheFileName);
  step.Set("Error writing " + data + kNewWaitingFileName);
  ctx.text_files.DeleteIfPresent(data + kNewWaitingFileName);
}

// The new state is renamed over this name after the import: a directory
// there would fail that rename when the copies are already posted, and
// leave the marks behind at every run. It fails the run now.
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

// Reads the previous marks line by line: a damaged file, however large,
// costs no more memory than one line and the marks themselves.
void ReadMarks(RunContext& ctx, StoredState& stored) {
  const std::string name = ctx.config.data_path + kMarksFileName;
  ErrorContextScope step(ctx, "Error reading " + name);
  if (!ListedOrEndRun(ctx, name)) {
    stored.initializing = true;
    return;
  }
  TextFiles::Id file = ctx.text_files.OpenInput(name);
  std::string line;
  for (;;) {
    const TextFiles::LineRead read = ctx.text_files.ReadLine(file, line, kMostPointerLineBytes);
    if (read == TextFiles::LineRead::End) break;
    // Guessing at a damaged file could send old mail again or skip new
    // mail; the sysop mends or deletes it instead.
    if (read == TextFiles::LineRead::TooLong || !stored.marks.AddLine(line)) {
      ctx.error_context = kErrorReadingMarks;
      RaiseRunTimeError(kRunTimeInputPastEnd);
    }
  }
  ctx.text_files.Close(file);
}

// The list of conferences waiting to be initialized: a file that is not
// exactly as written ends the run, since a guess could forward a
// conference's whole history or take its new mail for old.
void ReadWaiting(RunContext& ctx, StoredState& stored) {
  const std::string name = ctx.config.data_path + kWaitingFileName;
  ErrorContextScope step(ctx, "Error reading " + name);
  if (!ListedOrEndRun(ctx, name)) return;
  stored.waiting_read = true;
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
  if (size > kMostWaitingBytes || got != size || !stored.waiting.Parse(text)) {
    ctx.error_context = std::string("Error reading ") + kWaitingFileName;
    RaiseRunTimeError(kRunTimeInputPastEnd);
  }
}

// The cache of walk positions, when it can be used at all: not for a run
// without marks (nothing of it can match), nor for a check, which reads
// every header to report on every recipient.
void ReadPositions(RunContext& ctx, StoredState& stored) {
  if (ctx.mode == RunMode::Check) return;
  std::string dir;
  FileStatus status;
  if (ctx.names.ResolveExisting(DataDirectoryName(ctx.config.data_path), &dir) ==
          DosError::None &&
      ctx.platform.file_system.Status(dir, &status) == 0 && status.kind == FileKind::Directory) {
    stored.data_directory = DataDirectoryIdentity{.device = status.device, .inode = status.inode};
  }
  if (!stored.CanResume()) return;
  stored.positions_read = ReadStateFileInPieces(
      ctx, ctx.config.data_path + kPositionCacheFileName, kMostPositionCacheBytes,
      kPositionCachePieceBytes, [&stored](const StatePieceReader& read) {
        return stored.positions.Parse(read, *stored.data_directory);
      });
}

// Whether PASSON.MPF already holds these marks byte for byte.
bool MarksUnchanged(RunContext& ctx, const std::string& marks) {
  const std::optional<std::string> old =
      ReadStateFile(ctx, ctx.config.data_path + kMarksFileName, marks.size());
  return old && *old == marks;
}

StateChange ChangeOf(const StoredState& previous, const RunState& next) {
  StateChange change;
  change.positions = previous.data_directory.has_value();
  change.positions_differ =
      change.positions && !(previous.positions_read && !next.positions.changed());
  if (!(previous.waiting_read && next.waiting == previous.waiting)) {
    if (!next.waiting.empty()) {
      change.waiting = WaitingChange::Replace;
    } else if (previous.waiting_read) {
      change.waiting = WaitingChange::Remove;
    }
  }
  return change;
}

// Step 3: the new state on disk under the temporary names, before the
// importer runs: a disk too full for it fails the run before anything is
// posted.
void WriteNewState(RunContext& ctx, const StoredState& previous, const RunState& next,
                   const StateChange& change, const std::string& marks) {
  const std::string& data = ctx.config.data_path;
  if (change.positions) {
    WriteStateFileInPieces(ctx, data + kNewPositionCacheFileName,
                           [&](const StatePieceWriter& write) {
                             next.positions.Write(*previous.data_directory, write);
                           });
  }
  if (change.waiting == WaitingChange::Replace) {
    WriteStateFile(ctx, data + kNewWaitingFileName, next.waiting.Text());
  }
  WriteStateFile(ctx, data + kNewMarksFileName, marks);
}

// The new list made current (or, with none waiting, the old one removed),
// and put on disk before the next step.
void MakeWaitingCurrent(RunContext& ctx, WaitingChange change) {
  if (change == WaitingChange::None) return;
  const std::string& data = ctx.config.data_path;
  const std::string waiting = data + kWaitingFileName;
  ErrorContextScope step(ctx, "Error writing " + waiting);
  if (change == WaitingChange::Replace) {
    ctx.text_files.Rename(data + kNewWaitingFileName, waiting);
  } else {
    ctx.text_files.DeleteIfPresent(waiting);
  }
  ctx.text_files.SyncDirectoryOf(waiting);
}

// Step 5, once the importer has taken the copies: each file renamed over
// the old one in one step, the positions first, and put on disk with the
// directory. A run killed at any moment leaves the old marks or the new
// ones, never a mixture; positions newer than the marks are only entries
// that no longer match them.
// A conference waits to be initialized only while the marks have no line
// for it, so the list goes where a kill between the two files costs
// nothing: in the first run before the marks (without PASSON.MPF the next
// run starts over), in any other run after them (a conference the old list
// names but the new marks hold is initialized).
void MakeStateCurrent(RunContext& ctx, const StoredState& previous, const StateChange& change) {
  const std::string& data = ctx.config.data_path;
  if (change.positions) {
    ErrorContextScope step(ctx, "Error writing " + data + kPositionCacheFileName);
    ctx.text_files.Rename(data + kNewPositionCacheFileName, data + kPositionCacheFileName);
  }
  if (previous.initializing) MakeWaitingCurrent(ctx, change.waiting);
  {
    const std::string marks = data + kMarksFileName;
    ErrorContextScope step(ctx, "Error writing " + marks);
    ctx.text_files.Rename(data + kNewMarksFileName, marks);
    ctx.text_files.SyncDirectoryOf(marks);
  }
  if (!previous.initializing) MakeWaitingCurrent(ctx, change.waiting);
}

}  // namespace

StoredState OpenState(RunContext& ctx) {
  if (ctx.mode == RunMode::Normal) {
    ClearUnfinishedCommit(ctx);
    RefuseDirectoryInPlaceOf(ctx, ctx.config.data_path + kPositionCacheFileName);
    RefuseDirectoryInPlaceOf(ctx, ctx.config.data_path + kWaitingFileName);
  }
  StoredState stored;
  ReadMarks(ctx, stored);
  ReadWaiting(ctx, stored);
  ReadPositions(ctx, stored);
  return stored;
}

void CommitState(RunContext& ctx, const StoredState& previous, const RunState& next) {
  const bool copies = FinishExport(ctx);
  const std::string marks = next.marks.LinesFrom(0);
  const StateChange change = ChangeOf(previous, next);
  // A run that found nothing new leaves the state files as they are.
  if (!copies && !change.positions_differ && change.waiting == WaitingChange::None &&
      MarksUnchanged(ctx, marks)) {
    return;
  }
  WriteNewState(ctx, previous, next, change, marks);
  const int log_failure = copies ? RunImport(ctx) : 0;
  MakeStateCurrent(ctx, previous, change);
  if (log_failure != 0) {
    // The importer has posted the copies: the marks count first.
    ctx.error_context = LogErrorContext(ctx.config.log_file_name);
    RaiseRunTimeError(log_failure);
  }
}

}  // namespace passon
