#ifndef PASSON_RUN_RUN_REPORT_H_
#define PASSON_RUN_RUN_REPORT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace passon {

struct RunContext;
struct ScanReport;

// How a check and a dry run name a conference the first run could not
// walk, and one that has no mark and does not wait (selected later).
inline constexpr char kWaitsToBeInitialized[] =
    "waits to be initialized (the first run could not read it)";
inline constexpr char kNoMarkWholeHistory[] =
    "no mark yet: its whole history for configured users is new: ";

// The list a dry run prints once the run has ended: each copy it would
// forward (or pass over), then the marks it would write. Plain UTF-8 lines
// without their line ends; board texts have their control bytes blanked.
std::vector<std::string> DryRunList(const RunContext& ctx);

// The copies a run would write (those of PASSON's own left out).
int32_t CopiesToForward(const ScanReport& report);

// "1 copy", "2 copies".
std::string CountOf(int64_t count, const char* one, const char* many);

// A text of the board (code page 437) as a plain line to print: control
// bytes blanked, UTF-8.
std::string PrintableText(std::string_view board_text);

}  // namespace passon

#endif  // PASSON_RUN_RUN_REPORT_H_
