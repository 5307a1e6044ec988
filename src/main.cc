#include <cstdio>
#include <string>

#include "core/run_context.h"
#include "platform/real_platform.h"
#include "run/command_line.h"
#include "run/main_run.h"

int main(int argc, char** argv) {
  if (auto answer = passon::CommandLineAnswer(argc, argv)) {
    std::fputs(answer->c_str(), stdout);
    return 0;
  }
  passon::RealPlatform real;
  passon::RunContext ctx(real.platform());
  return passon::RunPasson(ctx);
}
