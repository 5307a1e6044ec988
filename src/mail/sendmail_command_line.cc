/*
 * Turns the argument vector of passon-sendmail into one SendmailCommandLine and supplies the usage
 * text. The options are gathered first and then weighed in a fixed order: an unknown option, help,
 * version, check, and last a delivery with its two arguments. A mistake comes back as the
 * UsageError action with its text, so the caller has to look at the action before it uses another
 * field. Nothing is printed here and no file is looked at.
 */
#include "mail/sendmail_command_line.h"

#include <string_view>
#include <vector>

#include "services/option_parsing.h"

namespace passon {
namespace {

constexpr char kProgramName[] = "passon-sendmail";
constexpr int kMostConference = 65535;

// The defaults and exit statuses quoted here are plain text, tied to no constant: a change to one
// in the settings or the run has to be made here too.
constexpr char kUsage[] =
    "Usage: passon-sendmail CONF FILE\n"
    "       passon-sendmail --check [FILE]\n"
    "       passon-sendmail -h | -V\n"
    "\n"
    "Delivers the copies of a PASSON export file (PASSON.MSG) as Internet mail\n"
    "through the host's sendmail interface, each exactly once. Put it on\n"
    "PASSON's PATH under the name UTIIMPRT; PASSON then runs it with the output\n"
    "conference CONF and the export file FILE.\n"
    "\n"
    "Options:\n"
    "      --check        test the settings below and the access to PASSON.JNL and\n"
    "                     PASSON.HLD beside FILE (default $PASSON_EXPORT_FILE, else\n"
    "                     PASSON.MSG here), one line each; sends and writes nothing;\n"
    "                     exit 0 when a delivery would work, 1 when not\n"
    "  -h, --help         print this help\n"
    "  -V, -v, --version  print the version\n"
    "\n"
    "Environment:\n"
    "  PASSON_MAIL_FROM    the board's own address (required), e.g. bbs@example.org:\n"
    "                      the envelope sender and the address in From:\n"
    "  PASSON_SENDMAIL     the sendmail-compatible program, a path or a name on\n"
    "                      PATH (default /usr/sbin/sendmail), with arguments split\n"
    "                      at blanks and no shell: \"msmtp -a board\"\n"
    "  PASSON_SENDMAIL_TIMEOUT\n"
    "                      seconds one sendmail call may take (default 300)\n"
    "  PASSON_QUEUE_DAYS   days a copy may fail for now before it is held\n"
    "                      (default 5)\n"
    "  PASSON_RETURN_TO    where the notice of held copies goes (default\n"
    "                      PASSON_MAIL_FROM)\n"
    "  PASSON_EXPORT_FILE  the export file's host path, used when FILE is a DOS\n"
    "                      name (PASSON sets it)\n"
    "\n"
    "Writes: PASSON.JNL beside the export file, the Message-ID of every copy the\n"
    "        mail system accepted, that is held or that keeps failing, so that a\n"
    "        copy is never handed over twice; PASSON.HLD beside it, a Maildir of\n"
    "        the copies held for the sysop (refused, or failing for too long).\n"
    "\n"
    "Exit status: 0 every copy was accepted (or had been before); 2 a usage\n"
    "error; 65 the export file is not in PASSON's form (nothing was sent); 66 it\n"
    "cannot be read; 74 the journal cannot be written; 75 the mail system\n"
    "refused or failed for a copy, or another passon-sendmail is delivering the\n"
    "same file (try again later); 78 a setting is missing or wrong.\n";

// --check has no letter; its code is beyond every character.
constexpr int kCheckOption = 256;
// The long forms share the codes of their letters, so the parser's loop sees one code for both
// spellings.
constexpr LongOption kLongOptions[] = {{"help", 'h'}, {"version", 'V'}, {"check", kCheckOption}};

// Starts from a fresh result, so nothing parsed before the mistake reaches the caller.
SendmailCommandLine UsageError(std::string_view text) {
  SendmailCommandLine line;
  line.action = SendmailCommandLine::Action::UsageError;
  line.error = UsageErrorLine(kProgramName, text);
  return line;
}

// Takes digits only, no sign or blank, and leaves *conference alone when it returns false.
bool ParseConference(std::string_view text, int* conference) {
  // Five digits keep value at 99999 or less, so the sum below cannot overflow. The length counts
  // leading zeros: "00007" is 7, but "000007" is refused.
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + (ch - '0');
  }
  // Stops what the length test lets through, 65536 to 99999.
  if (value > kMostConference) return false;
  *conference = value;
  return true;
}

}  // namespace

SendmailCommandLine ParseSendmailCommandLine(int argc, char* const* argv) {
  SendmailCommandLine line;
  bool help = false;
  bool version = false;
  bool check = false;
  const ParsedOptions parsed = ParseOptions(argc, argv, "hVv", kLongOptions);
  // Flags are only set here and acted on below, so the order typed does not matter: "-V -h" prints
  // the help, as "-h -V" does.
  for (int option : parsed.given) {
    if (option == 'h') help = true;
    if (option == 'V' || option == 'v') version = true;
    if (option == kCheckOption) check = true;
  }
  // Comes before help and version: a mistyped option is an error even beside -h.
  if (!parsed.unknown.empty()) return UsageError(parsed.unknown);
  if (help) {
    line.action = SendmailCommandLine::Action::Help;
    return line;
  }
  if (version) {
    line.action = SendmailCommandLine::Action::Version;
    return line;
  }
  const int first = parsed.first_argument;
  const int given = argc - first;
  if (check) {
    // One argument is allowed, so the first one too many is at first + 1; a delivery allows two
    // and names first + 2.
    if (given > 1) return UsageError(std::string("unexpected argument ") + argv[first + 1]);
    line.action = SendmailCommandLine::Action::Check;
    if (given == 1) {
      line.export_file = argv[first];
      // An empty export_file means the default file to the check, so a name given as "" must be
      // refused here or it would silently test another file.
      if (line.export_file.empty()) return UsageError("the export file's name is empty");
    }
    return line;
  }
  // Both counts are settled before argv[first] and argv[first + 1] are read as conference and
  // file.
  if (given < 2) return UsageError("the output conference and the export file are needed");
  if (given > 2) return UsageError(std::string("unexpected argument ") + argv[first + 2]);
  if (!ParseConference(argv[first], &line.conference)) {
    return UsageError(std::string("not a conference number: ") + argv[first]);
  }
  line.export_file = argv[first + 1];
  if (line.export_file.empty()) return UsageError("the export file's name is empty");
  return line;
}

std::string SendmailUsageText() { return kUsage; }

}  // namespace passon
