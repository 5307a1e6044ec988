#include "run/command_line.h"

#include <string_view>

#include "platform/cp437.h"
#include "run/main_run.h"

namespace passon {
namespace {

constexpr char kUsage[] =
    "Usage: passon [--help | --version]\n"
    "\n"
    "Passes the new mail of the users named in PASSON.CFG on to their outside\n"
    "e-mail addresses: scans the Wildcat 4.x board's message files, writes a\n"
    "copy of each new message for a configured user into PASSON.MSG in the\n"
    "DATAPATH= directory and runs the board's UTIIMPRT to post the copies.\n"
    "It never writes the board's files and skips locked conferences.\n"
    "\n"
    "Reads:  PASSON.CFG (current directory, else along PATH); MAKEWILD.DAT,\n"
    "        CONFDESC.DAT, MSGLOCK\\*.LCK in the board's home directory;\n"
    "        the conferences' MSG<n>.DAT files.\n"
    "Writes: PASSON.MSG, PASSON.MPF (marks between runs) and PASSON.TMP in\n"
    "        DATAPATH=; the LOGFILE= run log; PASSON.ERR in the current\n"
    "        directory when a run fails.\n"
    "\n"
    "Environment:\n"
    "  WCHOME          the board's home directory (holds MAKEWILD.DAT)\n"
    "  PATH            searched for PASSON.CFG, MAKEWILD.DAT and UTIIMPRT\n"
    "  PASSON_DRIVE_X  host directory for DOS drive X: (e.g. PASSON_DRIVE_C=/srv/bbs/c)\n"
    "\n"
    "In a terminal it shows a full-screen progress display; ESC stops the scan\n"
    "after the current message. From cron or a pipe it prints the final screen\n"
    "as plain text.\n"
    "\n"
    "Exit status: 0 when the run did its job (also after ESC), 1 when it ended\n"
    "with an error screen or refused the board.\n";

bool IsOneOf(std::string_view arg, std::initializer_list<std::string_view> flags) {
  for (std::string_view f : flags) {
    if (arg == f) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> CommandLineAnswer(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (IsOneOf(arg, {"--help", "-h", "-help", "-?", "/?", "/h", "/H"})) return std::string(kUsage);
    if (IsOneOf(arg, {"--version", "-V", "-version", "/v", "/V"})) {
      return "PASSON version " + Cp437ToUtf8(kVersionText) + "\n";
    }
  }
  return std::nullopt;
}

}  // namespace passon
