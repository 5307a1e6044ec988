/*
 * Words the refusal of an option from getopt's globals, so it must run before getopt_long is
 * called again.
 */
#include "services/option_text.h"

#include <getopt.h>

#include <string_view>

namespace passon {

std::string UnknownOptionText(char* const* argv) {
  const std::string_view given = argv[optind - 1];
  if (given.starts_with("--") || optopt == 0) return "unknown option " + std::string(given);
  return std::string("unknown option -") + static_cast<char>(optopt);
}

}  // namespace passon
