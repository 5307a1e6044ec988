#ifndef PASSON_SCAN_DATA_PATH_LOCK_H_
#define PASSON_SCAN_DATA_PATH_LOCK_H_

#include <string>

namespace passon {

struct RunContext;

// Error contexts of taking the data path.
inline constexpr char kAlreadyRunning[] = "PASSON is already running for ";
inline constexpr char kErrorLocking[] = "Error locking ";
inline constexpr char kDataPathNotFound[] = "Data directory not found: ";
inline constexpr char kHeldSince[] = "PASSON has held ";
inline constexpr char kMayBeStuck[] = "); it may be stuck";

// One run at a time per data path: takes the lock on the data directory
// (inherited by the importer), before anything in it or the run log is
// touched, and then writes PASSON.RUN naming this process and its start.
// Another run holding it enters the error trap with
// "PASSON is already running for " + DataPath and exit status
// kExitTemporaryFailure, or, when PASSON.RUN says it has held the data path
// for more than ctx.stale_seconds (ReadTimeLimits), with
// "PASSON has held " + DataPath + " since ..." and exit status 1; a missing
// data directory raises 76 with "Data directory not found: " + DataPath;
// any other failure to lock raises its run-time error with
// "Error locking " + DataPath.
void LockDataPath(RunContext& ctx);

// The data path's directory as a host path, as LockDataPath finds it (and
// failing as it does when it is missing).
std::string DataDirectory(RunContext& ctx);

// The data path as the name of its directory: without the separator that
// ends it, "\" as the host's root.
std::string DataDirectoryName(const std::string& data_path);

}  // namespace passon

#endif  // PASSON_SCAN_DATA_PATH_LOCK_H_
