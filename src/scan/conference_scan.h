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

// Walks the selected conferences in ascending number, has every header
// inspected and every new message for a configured user forwarded, and
// hands this run's marks, positions and waiting list to CommitState
// (scan/state_commit.h), which runs the import. Returns after the last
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
