#ifndef PASSON_MAIL_SENDMAIL_COMMAND_LINE_H_
#define PASSON_MAIL_SENDMAIL_COMMAND_LINE_H_

#include <string>

namespace passon {

// What passon-sendmail's command line asks for: the importer's two
// arguments, the output conference and the export file; or --check with
// the export file, which may be left out.
struct SendmailCommandLine {
  enum class Action {
    Deliver,     // deliver the copies of export_file
    Check,       // check the settings and files for export_file ("" the default)
    Help,        // print SendmailUsageText() on standard output, exit 0
    Version,     // print the version on standard output, exit 0
    UsageError,  // print `error` and the usage on standard error, exit 2
  };
  Action action = Action::Deliver;
  int conference = 0;
  std::string export_file;
  std::string error;  // one line, ended by "\n"
};

// -h/--help and -V/-v/--version as passon has them; --check with at most
// one argument, a file name; else exactly two arguments: a conference
// number (decimal digits, 0 to 65535) and a file name. "--" ends the
// options, so a file name may begin with '-'.
SendmailCommandLine ParseSendmailCommandLine(int argc, char* const* argv);

std::string SendmailUsageText();

}  // namespace passon

#endif  // PASSON_MAIL_SENDMAIL_COMMAND_LINE_H_
