/*
 * Forms the printable version line, re-encoding only the stored code page text.
 */
#include "services/program_version.h"

#include "platform/cp437.h"

namespace passon {

std::string VersionLine() { return "PASSON version " + Cp437ToUtf8(kVersionText) + "\n"; }

}  // namespace passon
