#ifndef PASSON_RUN_MAIN_RUN_H_
#define PASSON_RUN_MAIN_RUN_H_

#include <array>
#include <string>

namespace passon {

struct RunContext;

// Screen texts of the main run.
inline constexpr char kReadingMakewild[] = "Reading MAKEWILD.DAT";
inline constexpr char kUnsupportedVersion[] = "Unsupported WILDCAT! version!";
inline constexpr char kReadingConfiguration[] = "Reading Configuration File";
inline constexpr char kEscapeHint[] = "Press [ESC] to cancel at end of current message";
inline constexpr char kTotalInspected[] = "Total messages inspected:";
inline constexpr char kTotalForwarded[] = "Total messages forwarded:";

// The run-wide values every run starts with.
void StartUp(RunContext& ctx);

// The three lines of the frame's head.
std::array<std::string, 3> BannerText(const std::string& version_text);

// Runs PASSON from start-up to Shutdown, through every phase in their fixed
// order. Returns the exit status: 0 when the run did its job (also after an
// ESC stop), 1 when it ended through an error screen (a failed memory
// set-up among them) or the refusal of a version 3 board.
int RunPasson(RunContext& ctx);

// The single way out: closes what is open, releases the string table,
// resets the screen and hands the final screen to the terminal.
void Shutdown(RunContext& ctx);

}  // namespace passon

#endif  // PASSON_RUN_MAIN_RUN_H_
