#include "scan/data_path_lock.h"

#include <cerrno>
#include <optional>

#include "config/configuration.h"
#include "core/error_context_scope.h"
#include "core/run_context.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "scan/run_holder.h"
#include "scan/state_file.h"
#include "services/dos_name.h"
#include "services/error_numbers.h"
#include "services/exit_status.h"
#include "services/host_names.h"
#include "services/run_failure.h"
#include "services/text_files.h"

namespace passon {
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
  ErrorContextScope step(ctx, "Error writing " + name);
  ctx.text_files.DeleteIfPresent(name);
  Clock& clock = ctx.platform.clock;
  const LocalDateTime now = clock.Now();
  const RunHolder holder{ctx.platform.environment.ProcessId(), clock.UnixSeconds()};
  TextFiles::Id file = ctx.text_files.CreateNew(name);
  ctx.text_files.Write(file, HolderText(holder, now, clock.UtcOffsetAt(now)));
  ctx.text_files.Close(file);
}

}  // namespace

std::string DataDirectoryName(const std::string& data_path) {
  if (data_path.size() > 1 && EndsWithSeparator(data_path)) {
    return data_path.substr(0, data_path.size() - 1);
  }
  if (data_path == "\\") return "/";
  return data_path;
}

std::string DataDirectory(RunContext& ctx) {
  std::string dir;
  DosError dos_error = ctx.names.ResolveExisting(DataDirectoryName(ctx.config.data_path), &dir);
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

}  // namespace passon
