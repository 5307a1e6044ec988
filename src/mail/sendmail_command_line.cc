#include "mail/sendmail_command_line.h"

#include <getopt.h>

#include <string_view>

#include "services/option_text.h"

namespace passon {
namespace {

constexpr char kProgramName[] = "passon-sendmail";
constexpr int kMostConference = 65535;

constexpr char kUsage[] =
    "Usage: passon-sendmail CONF FILE\n"
    "       passon-sendmail -h | -V\n"
    "\n"
    "Delivers the copies of a PASSON export file (PASSON.MSG) as Internet mail\n"
    "through the host's sendmail interface, each exactly once. Put it on\n"
    "PASSON's PATH under the name UTIIMPRT; PASSON then runs it with the output\n"
    "conference CONF and the export file FILE.\n"
    "\n"
    "Options:\n"
    "  -h, --help         print this help\n"
    "  -V, -v, --version  print the version\n"
    "\n"
    "Environment:\n"
    "  PASSON_MAIL_FROM    the board's own address (required), e.g. bbs@example.org:\n"
    "                      the envelope sender and the address in From:\n"
    "  PASSON_SENDMAIL     the sendmail-compatible program, a path or a name on\n"
    "                      PATH (default /usr/sbin/sendmail)\n"
    "  PASSON_EXPORT_FILE  the export file's host path, used when FILE is a DOS\n"
    "                      name (PASSON sets it)\n"
    "\n"
    "Writes: PASSON.JNL beside the export file, the Message-ID of every copy the\n"
    "        mail system accepted, so that a copy is never handed over twice.\n"
    "\n"
    "Exit status: 0 every copy was accepted (or had been before); 2 a usage\n"
    "error; 65 the export file is not in PASSON's form (nothing was sent); 66 it\n"
    "cannot be read; 74 the journal cannot be written; 75 the mail system\n"
    "refused or failed for a copy, or another passon-sendmail is delivering the\n"
    "same file (try again later); 78 a setting is missing or wrong.\n";

constexpr option kOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

SendmailCommandLine UsageError(std::string_view text) {
  SendmailCommandLine line;
  line.action = SendmailCommandLine::Action::UsageError;
  line.error = std::string(kProgramName) + ": " + std::string(text) + "\n";
  return line;
}

bool ParseConference(std::string_view text, int* conference) {
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + (ch - '0');
  }
  if (value > kMostConference) return false;
  *conference = value;
  return true;
}

}  // namespace

SendmailCommandLine ParseSendmailCommandLine(int argc, char* const* argv) {
  SendmailCommandLine line;
  bool help = false;
  bool version = false;
  std::string unknown;
  // 0 starts the C library's parser afresh; '+' stops it at the first
  // argument, so a file name is never taken for an option.
  optind = 0;
  opterr = 0;
  int option_index = 0;
  for (int c; (c = getopt_long(argc, argv, "+:hVv", kOptions, &option_index)) != -1;) {
    switch (c) {
      case 'h':
        help = true;
        break;
      case 'V':
      case 'v':
        version = true;
        break;
      default:
        if (unknown.empty()) unknown = UnknownOptionText(argv);
        break;
    }
  }
  if (!unknown.empty()) return UsageError(unknown);
  if (help) {
    line.action = SendmailCommandLine::Action::Help;
    return line;
  }
  if (version) {
    line.action = SendmailCommandLine::Action::Version;
    return line;
  }
  const int given = argc - optind;
  if (given < 2) return UsageError("the output conference and the export file are needed");
  if (given > 2) return UsageError(std::string("unexpected argument ") + argv[optind + 2]);
  if (!ParseConference(argv[optind], &line.conference)) {
    return UsageError(std::string("not a conference number: ") + argv[optind]);
  }
  line.export_file = argv[optind + 1];
  if (line.export_file.empty()) return UsageError("the export file's name is empty");
  return line;
}

std::string SendmailUsageText() { return kUsage; }

}  // namespace passon
