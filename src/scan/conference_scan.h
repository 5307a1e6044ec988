#ifndef PASSON_SCAN_CONFERENCE_SCAN_H_
#define PASSON_SCAN_CONFERENCE_SCAN_H_

#include <string>

namespace passon {

struct RunContext;

// Screen texts of the scan.
inline constexpr char kInitializingLabel[] = "Initializing conference #       ";
inline constexpr char kProcessingLabel[] = "  Processing conference #       ";
inline constexpr char kEscapeReceived[] =
    " [ESC] received, stopping after current message  ";
inline constexpr char kAlreadyRunning[] = "PASSON is already running for ";
inline constexpr char kErrorReadingMarks[] = "Error reading PASSON.MPF";

inline constexpr char kMarksFileName[] = "PASSON.MPF";
inline constexpr char kNewMarksFileName[] = "PASSON.TMP";

// Walks the selected conferences in ascending number, has every header
// inspected and every new message for a configured user forwarded, runs the
// import at the end, and only then replaces PASSON.MPF with this run's
// marks (written to PASSON.TMP). Returns after the last conference, after
// an ESC stop or at the first incomplete conference record; failures end
// the run by RunFailure, leaving PASSON.MPF as it was.
void ScanConferences(RunContext& ctx);

// The message file and lock file names of conference n.
std::string MessageFileName(const std::string& message_path, int n);
std::string LockFileName(const std::string& home_directory, int n);

}  // namespace passon

#endif  // PASSON_SCAN_CONFERENCE_SCAN_H_
