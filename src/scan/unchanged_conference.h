#ifndef PASSON_SCAN_UNCHANGED_CONFERENCE_H_
#define PASSON_SCAN_UNCHANGED_CONFERENCE_H_

#include <cstdint>

#include "platform/file_system.h"
#include "scan/position_cache.h"

namespace passon {

// The times an entry of a walk keeps: the file's (status taken after the
// walk), when its last change lay clearly before walk_began (the host
// clock in whole seconds, read before the walk's first read of the file);
// otherwise 0, and the entry never passes for unchanged.
void KeepSettledTimes(const FileStatus& status, int64_t walk_began, WalkPosition* entry);

// Whether a walk of the message file would only confirm its entry: the
// host shows the same file (device, inode), of the same size and with the
// same times that the entry kept, not changed within the last few seconds
// of now (host clock, whole seconds); the walk ended at the file's end;
// and its highest number is the stored mark. Such a conference keeps its
// mark and its entry without the file being opened. The caller decides
// only whether the conference may be passed so at all (a check reads every
// header; a conference waiting to be initialized has no mark to agree).
bool UnchangedSinceWalked(const WalkPosition& entry, const FileStatus& status,
                          int32_t stored_value, int64_t now);

}  // namespace passon

#endif  // PASSON_SCAN_UNCHANGED_CONFERENCE_H_
