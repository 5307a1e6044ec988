#include "services/exit_status.h"

#include <gtest/gtest.h>

#include <sysexits.h>

#include <fstream>
#include <set>
#include <string>

namespace passon {
namespace {

// The statuses a manual page lists: each ".B n" right after a ".TP" of its
// EXIT STATUS section.
std::set<int> ManualPageStatuses(const std::string& page) {
  std::ifstream in(std::string(PASSON_SOURCE_DIR) + "/docs/" + page);
  std::set<int> statuses;
  std::string line;
  bool in_section = false;
  bool after_tp = false;
  while (std::getline(in, line)) {
    if (line.starts_with(".SH")) in_section = line == ".SH EXIT STATUS";
    if (!in_section) continue;
    if (after_tp && line.starts_with(".B ")) statuses.insert(std::stoi(line.substr(3)));
    after_tp = line == ".TP";
  }
  return statuses;
}

// The table gives the sysexits values where it names them, and each
// program's manual page lists exactly the statuses that program uses.
TEST(ExitStatusTest, TheTableIsSysexitsAndEachManualPageListsWhatItsProgramUses) {
  EXPECT_EQ(kExitOk, EX_OK);
  EXPECT_EQ(kExitDataError, EX_DATAERR);
  EXPECT_EQ(kExitNoInput, EX_NOINPUT);
  EXPECT_EQ(kExitIoError, EX_IOERR);
  EXPECT_EQ(kExitTemporaryFailure, EX_TEMPFAIL);
  EXPECT_EQ(kExitConfig, EX_CONFIG);

  EXPECT_EQ(ManualPageStatuses("passon.1"),
            (std::set<int>{kExitOk, kExitFailure, kExitUsage, kExitTemporaryFailure}));
  EXPECT_EQ(ManualPageStatuses("passon-sendmail.1"),
            (std::set<int>{kExitOk, kExitFailure, kExitUsage, kExitDataError, kExitNoInput, kExitIoError,
                           kExitTemporaryFailure, kExitConfig}));
}

}  // namespace
}  // namespace passon
