/*
 * Turns argv into a CommandLine that tells the caller what to do, and holds the help text. The
 * option parser yields a list of option values, which a loop first turns into flags. Checks in a
 * fixed order then pick the action and mode, so the order of the options does not matter, except
 * that the last -c counts. A usage error comes back as a value like any other result, with its
 * text in it.
 */
#include "run/command_line.h"

#include <string_view>
#include <vector>

#include "services/option_parsing.h"

namespace passon {
namespace {

constexpr char kProgramName[] = "passon";

// The options here are written out by hand: a change to kLongOptions, the short option string or
// the switch in ParseCommandLine needs the same change in this text.
constexpr char kUsage[] =
    "Usage: passon [-q] [-n | --check] [-c FILE]\n"
    "       passon -h | -V\n"
    "\n"
    "Passes the new mail of the users named in PASSON.CFG on to their outside\n"
    "e-mail addresses: scans the Wildcat 4.x board's message files, writes a\n"
    "copy of each new message for a configured user into PASSON.MSG in the\n"
    "DATAPATH= directory and runs the board's UTIIMPRT to post the copies.\n"
    "It never writes the board's files and skips locked conferences.\n"
    "\n"
    "Options:\n"
    "  -q, --quiet        from cron or a pipe, print nothing when the run does\n"
    "                     its job (a failure prints a short report on standard\n"
    "                     error, one failing for now once a day)\n"
    "  -n, --dry-run      walk the board as a run would and list each copy it\n"
    "                     would forward and the marks it would write; changes\n"
    "                     nothing (no PASSON.MSG, no UTIIMPRT, no marks, no log)\n"
    "      --check        report on the set-up (board, PASSON.CFG, data path,\n"
    "                     log file, conferences, UTIIMPRT); changes nothing\n"
    "  -c, --config FILE  read FILE (a host or DOS name) as PASSON.CFG; without\n"
    "                     it PASSON.CFG is searched for as under Reads\n"
    "  -h, --help         print this help\n"
    "  -V, -v, --version  print the version\n"
    "\n"
    "Reads:  PASSON.CFG (-c FILE, else current directory, else along PATH);\n"
    "        MAKEWILD.DAT, CONFDESC.DAT, MSGLOCK\\*.LCK in the board's home directory;\n"
    "        the conferences' MSG<n>.DAT files.\n"
    "Writes: in DATAPATH=, PASSON.MSG (written as PASSON.NEW first), PASSON.MPF\n"
    "        (marks between runs) and PASSON.TMP, PASSON.POS (where each walk\n"
    "        ended) and PASSON.PTM, PASSON.UIN (conferences waiting to be\n"
    "        initialized) and PASSON.UTM, PASSON.RUN (the run that holds the\n"
    "        data path), PASSON.TFL (since when UTIIMPRT has failed for now)\n"
    "        and PASSON.TFT; the LOGFILE= run log; PASSON.ERR in the current\n"
    "        directory when a run fails (never after -n or --check).\n"
    "\n"
    "Environment:\n"
    "  WCHOME          the board's home directory (holds MAKEWILD.DAT)\n"
    "  PATH            searched for PASSON.CFG, MAKEWILD.DAT and UTIIMPRT\n"
    "  PASSON_DRIVE_X  host directory for DOS drive X: (e.g. PASSON_DRIVE_C=/srv/bbs/c)\n"
    "\n"
    "In a terminal it shows a full-screen progress display; ESC stops the scan\n"
    "after the current message. From cron or a pipe it prints the final screen\n"
    "as plain text, and a failing run a short report of the cause on standard\n"
    "error; run passon --check to see where a run would fail and why.\n"
    "\n"
    "Exit status: 0 the run did its job (also after ESC); 1 it ended with an\n"
    "error screen or refused the board (--check: a run would fail); 2 a usage\n"
    "error; 75 another run still holds the data path, or UTIIMPRT failed for\n"
    "now (exited 75 or ran out of time): the next run tries again.\n";

// 256 lies above every 8-bit character code, so --check, which has no short form, cannot collide
// with an option letter in the switch.
enum LongOnly { kCheckOption = 256 };

// A long name yields the value of its short letter, so one case serves both: --quiet and -q each
// arrive as 'q'.
constexpr LongOption kLongOptions[] = {
    {"help", 'h'},       {"version", 'V'},      {"quiet", 'q'},
    {"dry-run", 'n'},    {"check", kCheckOption},
    {"config", 'c', OptionValue::Required},
};

// Starts from a fresh CommandLine, so quiet, mode and config_file fall back to their defaults
// whatever was parsed before the error.
CommandLine UsageError(std::string_view text) {
  CommandLine line;
  line.action = CommandLine::Action::UsageError;
  line.error = UsageErrorLine(kProgramName, text);
  return line;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char* const* argv) {
  CommandLine line;
  bool help = false;
  bool version = false;
  bool dry_run = false;
  bool check = false;
  // Kept apart from config_file because an empty name there also means that no -c was given.
  bool config_given = false;
  const ParsedOptions parsed = ParseOptions(argc, argv, "hVvqnc:", kLongOptions);
  for (size_t i = 0; i < parsed.given.size(); ++i) {
    switch (parsed.given[i]) {
      case 'h':
        help = true;
        break;
      case 'V':
      case 'v':
        version = true;
        break;
      case 'q':
        line.quiet = true;
        break;
      case 'n':
        dry_run = true;
        break;
      case kCheckOption:
        check = true;
        break;
      case 'c':
        config_given = true;
        // values runs parallel to given, hence the shared index; a later -c overwrites an earlier
        // one.
        line.config_file = parsed.values[i];
        break;
    }
  }
  // Comes before help and version: -h with an unknown option is still a usage error.
  if (!parsed.unknown.empty()) return UsageError(parsed.unknown);
  // Tested before version, so -V -h gives help. Returning here also skips the checks below: -h -n
  // --check is no error.
  if (help) {
    line.action = CommandLine::Action::Help;
    return line;
  }
  if (version) {
    line.action = CommandLine::Action::Version;
    return line;
  }
  // first_argument indexes argv; a value of argc means that nothing follows the options.
  if (parsed.first_argument < argc) {
    return UsageError(std::string("unexpected argument ") + argv[parsed.first_argument]);
  }
  if (dry_run && check) return UsageError("--dry-run and --check cannot be given together");
  // An empty name would open nothing and search nowhere.
  if (config_given && line.config_file.empty()) return UsageError("--config needs a file name");
  // mode holds a single value, so without the refusal above --check would silently replace
  // --dry-run.
  if (dry_run) line.mode = RunMode::DryRun;
  if (check) line.mode = RunMode::Check;
  return line;
}

std::string UsageText() { return kUsage; }

}  // namespace passon
