#ifndef PASSON_RUN_SETUP_CHECK_H_
#define PASSON_RUN_SETUP_CHECK_H_

#include <string>
#include <vector>

namespace passon {

struct RunContext;

// The report of `passon --check`: reads everything a run reads, the way a
// run finds it, and writes nothing (no marks, export, log, error file, and
// no lock kept). The lines are plain UTF-8, without line ends. Sets
// ctx.exit_status to 0 when a run now would do its job, 1 when it would
// fail; the report then says at which step and with which message.
std::vector<std::string> SetupCheckReport(RunContext& ctx);

// Prints the report (through the terminal, which is never taken over for
// it) and returns the exit status.
int RunSetupCheck(RunContext& ctx);

}  // namespace passon

#endif  // PASSON_RUN_SETUP_CHECK_H_
