#ifndef PASSON_SCAN_RUN_HOLDER_H_
#define PASSON_SCAN_RUN_HOLDER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace passon {

// PASSON.RUN: which run holds the data path's lock and since when, written
// by that run as it takes the lock, so that a run refused later can tell a
// slow holder from one that is stuck. Only informational: a file missing or
// not in this form tells nothing.
inline constexpr char kHolderFileName[] = "PASSON.RUN";
// No line the program writes is near this long.
inline constexpr uint64_t kMostHolderBytes = 256;

struct RunHolder {
  int64_t process_id = 0;
  int64_t started = 0;  // Unix seconds
  bool operator==(const RunHolder&) const = default;
};

// The file's one line with its CR LF: "pid N since YYYY-MM-DD HH:MM:SS
// +HHMM U", the start in the holder's local time and zone for the sysop,
// then in Unix seconds for the program.
std::string HolderText(const RunHolder& holder, const LocalDateTime& local, int utc_offset);
// The holder a file's bytes name; nullopt when they are not one such line.
std::optional<RunHolder> ParseHolder(std::string_view text);

// A moment as the host's local time ("YYYY-MM-DD HH:MM:SS").
std::string LocalTimeText(Clock& clock, int64_t unix_seconds);

}  // namespace passon

#endif  // PASSON_SCAN_RUN_HOLDER_H_
