#ifndef PASSON_RUN_COMMAND_LINE_H_
#define PASSON_RUN_COMMAND_LINE_H_

#include <string>

#include "core/run_context.h"

namespace passon {

// What the command line asks for.
struct CommandLine {
  enum class Action {
    Run,         // a run in `mode`
    Help,        // print UsageText() on standard output, exit 0
    Version,     // print VersionLine() on standard output, exit 0
    UsageError,  // print `error` and UsageText() on standard error, exit 2
  };
  Action action = Action::Run;
  RunMode mode = RunMode::Normal;
  bool quiet = false;
  std::string config_file;  // -c/--config FILE; empty: search for PASSON.CFG
  std::string error;        // one line, ended by "\n"
};

// Reads the options by the C library's parser (long options as --name):
// -h/--help, -V/-v/--version, -q/--quiet, -n/--dry-run, --check, -c/--config
// FILE (the last one given counts; an empty FILE is a usage error). Any other
// option, an argument, or --check together with --dry-run is a usage error;
// short of an unknown option, help and version win over what else is given.
CommandLine ParseCommandLine(int argc, char* const* argv);

std::string UsageText();

}  // namespace passon

#endif  // PASSON_RUN_COMMAND_LINE_H_
