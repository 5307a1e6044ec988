#ifndef PASSON_SERVICES_SETTLED_TIMES_H_
#define PASSON_SERVICES_SETTLED_TIMES_H_

#include <cstdint>

#include "platform/file_system.h"

namespace passon {

// How long after its last change a file's or directory's times are taken
// to tell every later change: a change in the same tick of the host's
// timestamps (two seconds on FAT, coarse on NFS) would leave them as they
// are.
inline constexpr int64_t kSettleSeconds = 3;

// Whether what was read of a file or directory from the moment read_at
// (whole seconds of the host clock, taken before the read) on is what the
// status says it holds: its last change (of the contents or of the
// attributes) lay at least kSettleSeconds before. A time in the future is
// as recent as can be.
bool SettledBefore(const FileStatus& status, int64_t read_at);

}  // namespace passon

#endif  // PASSON_SERVICES_SETTLED_TIMES_H_
