#ifndef PASSON_SERVICES_PROGRAM_VERSION_H_
#define PASSON_SERVICES_PROGRAM_VERSION_H_

#include <string>

namespace passon {

// "0.50", then 0xE1 (a Greek beta in code page 437), then "eta": the
// version as the frame's head shows it.
inline const std::string kVersionText = std::string("0.50") + '\xE1' + "eta";

// "PASSON version 0.50ßeta\n" in UTF-8, as -V prints it (passon-sendmail
// puts its own name before it).
std::string VersionLine();

}  // namespace passon

#endif  // PASSON_SERVICES_PROGRAM_VERSION_H_
