#ifndef PASSON_BOARD_BOARD_SETUP_H_
#define PASSON_BOARD_BOARD_SETUP_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace passon {

struct RunContext;

// How the board's home directory was found.
enum class HomeFoundBy { WcHome, CurrentDirectory, Path };

// Where the board lives and how large it is; filled once from MAKEWILD.DAT.
struct BoardSetup {
  std::string home_directory;   // ends with one separator
  HomeFoundBy found_by = HomeFoundBy::WcHome;
  std::string version_text;     // the version field as MAKEWILD.DAT holds it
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

// The existence test of the start-up searches (MAKEWILD.DAT, PASSON.CFG):
// the number of entries matching name. Does not return when the host
// refuses to read a directory of the name: taken for empty, it would send
// the search elsewhere, so the ECode screen shows ctx.error_context
// "Error reading " + the directory.
int16_t CountExisting(RunContext& ctx, const std::string& name);

// The directory along PATH holding an ordinary file of that name, found by
// the DOS rule and made a directory name by CandidateDirectory (a relative
// element taken below the current directory); empty when the search found
// nothing, ctx.ecode then keeping its 258 for the error report.
std::string FindDirectoryOnPath(RunContext& ctx, std::string_view name);

}  // namespace passon

#endif  // PASSON_BOARD_BOARD_SETUP_H_
