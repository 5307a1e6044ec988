#include <cstdio>
#include <string>

#include "config/configuration.h"
#include "core/run_context.h"
#include "platform/real_platform.h"
#include "run/command_line.h"
#include "run/main_run.h"
#include "run/setup_check.h"
#include "services/exit_status.h"
#include "services/program_version.h"

int main(int argc, char** argv) {
  const passon::CommandLine line = passon::ParseCommandLine(argc, argv);
  switch (line.action) {
    case passon::CommandLine::Action::Help:
      std::fputs(passon::UsageText().c_str(), stdout);
      return passon::kExitOk;
    case passon::CommandLine::Action::Version:
      std::fputs(passon::VersionLine().c_str(), stdout);
      return passon::kExitOk;
    case passon::CommandLine::Action::UsageError:
      std::fputs(line.error.c_str(), stderr);
      std::fputs(passon::UsageText().c_str(), stderr);
      return passon::kExitUsage;
    case passon::CommandLine::Action::Run:
      break;
  }
  const bool check = line.mode == passon::RunMode::Check;
  // The check is a plain report: the terminal is never taken over for it.
  // What a program it starts says (passon-sendmail's own check) is in the
  // report already.
  passon::RealPlatform real({.display = !check, .echo_importer_output = !line.quiet && !check});
  passon::RunContext ctx(real.platform());
  ctx.mode = line.mode;
  ctx.quiet = line.quiet;
  ctx.config.named_file = line.config_file;
  return check ? passon::RunSetupCheck(ctx) : passon::RunPasson(ctx);
}
