#ifndef PASSON_SERVICES_OPTION_PARSING_H_
#define PASSON_SERVICES_OPTION_PARSING_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace passon {

// Whether an option is followed by a value (-c FILE, --config FILE).
enum class OptionValue { None, Required };

// A long option (--name) and the code it is given as.
struct LongOption {
  const char* name;
  int code;
  OptionValue value = OptionValue::None;
};

// The options of one command line, as both programs read them.
struct ParsedOptions {
  std::vector<int> given;  // each option understood, in the order given: its
                           // letter, or its LongOption code
  std::vector<std::string> values;  // the value of each of given, "" for an
                                    // option that takes none
  std::string unknown;     // the first option not understood, as the usage
                           // error names it ("unknown option -x"), or ""
  int first_argument = 0;  // argv's index of the first argument
};

// Reads the options of argv (argv[0] the program) by the C library's parser:
// short_options are letters, one followed by ':' taking a value (as the
// next argument or joined to it), a long option may be shortened while it
// stays unambiguous, and takes its value as the next argument or after '='. Reading stops at "--" or the first argument,
// so an argument is never taken for an option, however it begins. Each call
// starts afresh. An unknown option is named as given for a long one (also
// one given a value it does not take: "unknown option --quiet=yes"), by its
// letter for a short one, which may stand in a cluster ("-qx" gives
// "unknown option -x"). An option whose value is missing is named the same
// way: "option -c needs a value".
ParsedOptions ParseOptions(int argc, char* const* argv, std::string_view short_options,
                           std::span<const LongOption> long_options);

// The one line of a usage error: "PROGRAM: TEXT\n".
std::string UsageErrorLine(std::string_view program, std::string_view text);

}  // namespace passon

#endif  // PASSON_SERVICES_OPTION_PARSING_H_
