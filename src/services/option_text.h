#ifndef PASSON_SERVICES_OPTION_TEXT_H_
#define PASSON_SERVICES_OPTION_TEXT_H_

#include <string>

namespace passon {

// What getopt_long has just refused, as the usage error names it: a long
// option as given ("unknown option --to", also one with a value it does
// not take), a short one by its letter, which may stand in a cluster such
// as -qx ("unknown option -x"). Reads the C library's optind and optopt.
std::string UnknownOptionText(char* const* argv);

}  // namespace passon

#endif  // PASSON_SERVICES_OPTION_TEXT_H_
