#ifndef PASSON_BOARD_BOARD_SETUP_H_
#define PASSON_BOARD_BOARD_SETUP_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace passon {

struct RunContext;

// Where the board lives and how large it is; filled once from MAKEWILD.DAT.
struct BoardSetup {
  std::string home_directory;   // ends with one separator
  int16_t board_version = 0;    // 3 or 4
  int32_t max_conference = 0;   // 1..32760 (version 4)
  int32_t max_file_area = 0;
};

// Finds the board's home directory (WCHOME, else the current directory, else
// the PATH list), reads the head of MAKEWILD.DAT into ctx.record_buffer and
// fills ctx.board (home directory ending in one separator, version 3 or 4,
// both maxima). A version 3 board is accepted; the main run refuses it. On
// success ctx.error_context is empty. Does not return on failure: a missing
// or unusable MAKEWILD.DAT enters the error trap with ctx.error_context set
// (ctx.ecode keeps 258 after a fruitless PATH search); a failing open, read
// or close enters the ECode screen with ctx.error_context "Error reading " +
// home directory + "MAKEWILD.DAT".
void LoadBoardSetup(RunContext& ctx);

// The directory name for a candidate of the home or configuration search,
// ending in exactly one separator. A DOS name (drive letter, or a '\' in a
// name that does not start with '/') is upper-cased and ends in '\'; a host
// name keeps its case and ends in '/'. A name that is neither drive-
// qualified nor rooted is taken below current_directory (DirectoryService's
// text: the working directory without its leading '/').
std::string CandidateDirectory(std::string_view candidate,
                               std::string_view current_directory);

// directory with one separator at its end: none added when it already ends
// in '\' or '/', else '\' for a DOS name and '/' for a host name. The case
// is kept.
std::string WithTrailingSeparator(std::string_view directory);

}  // namespace passon

#endif  // PASSON_BOARD_BOARD_SETUP_H_
