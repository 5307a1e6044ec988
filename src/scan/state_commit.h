#ifndef PASSON_SCAN_STATE_COMMIT_H_
#define PASSON_SCAN_STATE_COMMIT_H_

#include <optional>

#include "scan/pointer_file.h"
#include "scan/position_cache.h"
#include "scan/waiting_conferences.h"

namespace passon {

struct RunContext;

inline constexpr char kMarksFileName[] = "PASSON.MPF";
inline constexpr char kNewMarksFileName[] = "PASSON.TMP";
inline constexpr char kErrorReadingMarks[] = "Error reading PASSON.MPF";

// The state one run hands to the next, in the data path: the marks
// (PASSON.MPF), where walks ended (PASSON.POS) and the conferences still
// waiting to be initialized (PASSON.UIN).
struct RunState {
  Marks marks;
  PositionCache positions;
  WaitingConferences waiting;
};

// The state as the last run left it, and what the start of this run found.
struct StoredState : RunState {
  bool initializing = false;    // no PASSON.MPF: the board's first run
  bool waiting_read = false;    // PASSON.UIN was there
  bool positions_read = false;  // PASSON.POS was there, whole, of this data directory
  // The data directory as the host knows it; the positions are read and
  // written only when it is known (never in a check).
  std::optional<DataDirectoryIdentity> data_directory;

  // Whether a walk may start where an earlier run's ended.
  bool CanResume() const { return data_directory.has_value() && !initializing; }
};

// At the start of the scan. A run that writes first deletes what a run
// that did not finish left under the temporary names (PASSON.TMP,
// PASSON.PTM, PASSON.UTM), and refuses a directory in place of PASSON.POS
// or PASSON.UIN (its rename would fail only after the copies are posted).
// Then reads the marks and the waiting list, which end the run when they
// are not exactly as written ("Error reading PASSON.MPF", "Error reading
// PASSON.UIN", run-time error 62), and the positions, which are dropped
// when they are not.
StoredState OpenState(RunContext& ctx);

// Makes `next` the state of the data path after a run that writes, in the
// order that loses nothing:
//   1. the export file made whole and renamed to PASSON.MSG (FinishExport);
//   2. with no copy and nothing changed, nothing more is written;
//   3. the new positions, waiting list and marks written under their
//      temporary names and put on disk;
//   4. the importer run on the copies;
//   5. each temporary file renamed over its old one and the directory put
//      on disk: the positions, then the list and the marks, the list first
//      in the first run and last in any other.
// A failure at any step ends the run by RunFailure; up to step 5 every
// state file is as it was, so the next run forwards again what was not
// imported.
void CommitState(RunContext& ctx, const StoredState& previous, const RunState& next);

}  // namespace passon

#endif  // PASSON_SCAN_STATE_COMMIT_H_
