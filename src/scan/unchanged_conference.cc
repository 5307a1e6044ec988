#include "scan/unchanged_conference.h"

#include "services/settled_times.h"

namespace passon {

void KeepSettledTimes(const FileStatus& status, int64_t walk_began, WalkPosition* entry) {
  // A write during the walk, or in the same tick of the file's times as
  // the last change before it, would leave times that look the same next
  // run over bytes the walk never saw.
  const bool settled = status.changed_ns > 0 && status.modified_ns >= 0 &&
                       SettledBefore(status, walk_began);
  entry->modified_ns = settled ? status.modified_ns : 0;
  entry->changed_ns = settled ? status.changed_ns : 0;
}

bool UnchangedSinceWalked(const WalkPosition& entry, const FileStatus& status,
                          int32_t stored_value, int64_t now) {
  // Times of 0 were not settled when the entry was made.
  return entry.changed_ns != 0 && status.kind == FileKind::Regular &&
         status.device == entry.device && status.inode == entry.inode &&
         status.size == entry.size && status.modified_ns == entry.modified_ns &&
         status.changed_ns == entry.changed_ns && entry.position == entry.size &&
         entry.highest == stored_value && SettledBefore(status, now);
}

}  // namespace passon
