#ifndef PASSON_SCAN_CONFERENCE_SCAN_H_
#define PASSON_SCAN_CONFERENCE_SCAN_H_

#include <cstdint>
#include <string>

namespace passon {

struct RunContext;

// What the scan counted; shown and logged at the end of the run.
struct RunTotals {
  int32_t inspected = 0;  // messages that passed the tests up to the flag test
  int32_t forwarded = 0;  // copies written to the export file
};

// Screen texts of the scan.
inline constexpr char kInitializingLabel[] = "Initializing conference #       ";
inline constexpr char kProcessingLabel[] = "  Processing conference #       ";
inline constexpr char kEscapeReceived[] =
    " [ESC] received, stopping after current message  ";
inline constexpr char kAlreadyRunning[] = "PASSON is already running for ";
inline constexpr char kErrorLocking[] = "Error locking ";
inline constexpr char kDataPathNotFound[] = "Data directory not found: ";
inline constexpr char kErrorReadingMarks[] = "Error reading PASSON.MPF";
inline constexpr char kHeldSince[] = "PASSON has held ";
inline constexpr char kMayBeStuck[] = "); it may be stuck";

inline constexpr char kMarksFileName[] = "PASSON.MPF";
inline constexpr char kNewMarksFileName[] = "PASSON.TMP";

// One run at a time per data path: takes the lock on the data directory
// (inherited by the importer), before anything in it or the run log is
// touched, and then writes PASSON.RUN naming this process and its start.
// Another run holding it enters the error trap with
// "PASSON is already running for " + DataPath and exit status
// kExitTemporaryFailure, or, when PASSON.RUN says it has held the data path
// for more than ctx.stale_seconds (ReadTimeLimits), with
// "PASSON has held " + DataPath + " since ..." and exit status 1; a missing
// data directory
// raises 76 with "Data directory not found: " + DataPath; any other failure
// to lock raises its run-time error with "Error locking " + DataPath.
void LockDataPath(RunContext& ctx);

// The data path's directory as a host path, as LockDataPath finds it (and
// failing as it does when it is missing).
std::string DataDirectory(RunContext& ctx);

// Walks the selected conferences in ascending number, has every header
// inspected and every new message for a configured user forwarded, writes
// this run's marks to PASSON.TMP and puts them on disk, runs the import,
// and only then renames them over PASSON.MPF. Returns after the last
// conference, after an ESC stop or at the first incomplete conference
// record; failures end the run by RunFailure, leaving PASSON.MPF as it was.
void ScanConferences(RunContext& ctx);

// The message file and lock file names of conference n; the Assign forms
// build them into a string kept by the caller.
std::string MessageFileName(const std::string& message_path, int n);
std::string LockFileName(const std::string& home_directory, int n);
void AssignMessageFileName(std::string& name, const std::string& message_path, int n);
void AssignLockFileName(std::string& name, const std::string& home_directory, int n);

}  // namespace passon

#endif  // PASSON_SCAN_CONFERENCE_SCAN_H_
