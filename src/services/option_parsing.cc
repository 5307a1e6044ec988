#include "services/option_parsing.h"

#include <getopt.h>

namespace passon {
namespace {

// What getopt_long has just refused. Reads the C library's optind and
// optopt, which it leaves pointing at the refused option.
std::string UnknownOptionText(char* const* argv) {
  const std::string_view given = argv[optind - 1];
  if (given.starts_with("--") || optopt == 0) return "unknown option " + std::string(given);
  return std::string("unknown option -") + static_cast<char>(optopt);
}

// What getopt_long found without its value.
std::string MissingValueText(char* const* argv) {
  const std::string_view given = argv[optind - 1];
  if (given.starts_with("--")) {
    return "option " + std::string(given.substr(0, given.find('='))) + " needs a value";
  }
  return std::string("option -") + static_cast<char>(optopt) + " needs a value";
}

}  // namespace

ParsedOptions ParseOptions(int argc, char* const* argv, std::string_view short_options,
                           std::span<const LongOption> long_options) {
  std::vector<option> options;
  options.reserve(long_options.size() + 1);
  for (const LongOption& long_option : long_options) {
    options.push_back({long_option.name,
                       long_option.value == OptionValue::Required ? required_argument
                                                                  : no_argument,
                       nullptr, long_option.code});
  }
  options.push_back({nullptr, 0, nullptr, 0});
  // The leading '+' stops the parser at the first argument instead of
  // reordering, ':' keeps it quiet; the messages are the program's own.
  const std::string letters = "+:" + std::string(short_options);

  ParsedOptions parsed;
  // The parser keeps its place in the C library; 0 starts it afresh.
  optind = 0;
  opterr = 0;
  int option_index = 0;
  while (true) {
    // Left as it was by an option that takes no value.
    optarg = nullptr;
    const int c = getopt_long(argc, argv, letters.c_str(), options.data(), &option_index);
    if (c == -1) break;
    if (c == '?' || c == ':') {
      // The first option not understood is the one reported.
      if (parsed.unknown.empty()) {
        parsed.unknown = c == ':' ? MissingValueText(argv) : UnknownOptionText(argv);
      }
      continue;
    }
    parsed.given.push_back(c);
    parsed.values.emplace_back(optarg != nullptr ? optarg : "");
  }
  parsed.first_argument = optind;
  return parsed;
}

std::string UsageErrorLine(std::string_view program, std::string_view text) {
  return std::string(program) + ": " + std::string(text) + "\n";
}

}  // namespace passon
