#ifndef PASSON_RUN_RUN_REPORT_H_
#define PASSON_RUN_RUN_REPORT_H_

#include <string>
#include <string_view>
#include <vector>

namespace passon {

struct RunContext;

// The list a dry run prints once the run has ended: each copy it would
// forward (or pass over), then the marks it would write. Plain UTF-8 lines
// without their line ends; board texts have their control bytes blanked.
std::vector<std::string> DryRunList(const RunContext& ctx);

// A text of the board (code page 437) as a plain line to print: control
// bytes blanked, UTF-8.
std::string PrintableText(std::string_view board_text);

}  // namespace passon

#endif  // PASSON_RUN_RUN_REPORT_H_
