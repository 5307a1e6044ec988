#include "services/settled_times.h"

#include <algorithm>

namespace passon {

bool SettledBefore(const FileStatus& status, int64_t read_at) {
  constexpr int64_t kNanosPerSecond = 1'000'000'000;
  const int64_t last_change = std::max(status.modified_ns, status.changed_ns);
  // Whole seconds, rounded up: a change at 10.4 s counts as 11 s.
  const int64_t last_change_seconds =
      last_change / kNanosPerSecond + (last_change % kNanosPerSecond > 0 ? 1 : 0);
  return read_at >= last_change_seconds + kSettleSeconds;
}

}  // namespace passon
