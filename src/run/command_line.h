#ifndef PASSON_RUN_COMMAND_LINE_H_
#define PASSON_RUN_COMMAND_LINE_H_

#include <optional>
#include <string>

namespace passon {

// The run takes no arguments. The usual help and version flags answer with
// a text to print instead of starting a run (returned here); any other
// argument is ignored and the run starts as usual (nothing returned).
std::optional<std::string> CommandLineAnswer(int argc, const char* const* argv);

}  // namespace passon

#endif  // PASSON_RUN_COMMAND_LINE_H_
