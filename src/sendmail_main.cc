/*
 * Entry point of the sendmail program: the parsed command line picks one action, and its result
 * becomes the exit status. Help, version and usage errors are answered inside the switch, before
 * any platform object exists. Checking and delivering go on to build the real platform objects and
 * hand them to the mail code.
 */
#include <cstdio>
#include <string>

#include "mail/hold_folder_holding.h"
#include "mail/sendmail_check.h"
#include "mail/sendmail_command_line.h"
#include "mail/sendmail_run.h"
#include "platform/posix_file_system.h"
#include "platform/posix_process_runner.h"
#include "platform/real_clock.h"
#include "platform/real_environment.h"
#include "platform/real_standard_streams.h"
#include "services/exit_status.h"
#include "services/program_version.h"

int main(int argc, char** argv) {
  const passon::SendmailCommandLine line = passon::ParseSendmailCommandLine(argc, argv);
  switch (line.action) {
    case passon::SendmailCommandLine::Action::Help:
      std::fputs(passon::SendmailUsageText().c_str(), stdout);
      return passon::kExitOk;
    case passon::SendmailCommandLine::Action::Version:
      std::fputs(("passon-sendmail, from " + passon::VersionLine()).c_str(), stdout);
      return passon::kExitOk;
    case passon::SendmailCommandLine::Action::UsageError:
      // The error and the usage text go to stderr, which keeps stdout free of them.
      std::fputs(line.error.c_str(), stderr);
      std::fputs(passon::SendmailUsageText().c_str(), stderr);
      return passon::kExitUsage;
    case passon::SendmailCommandLine::Action::Deliver:
    case passon::SendmailCommandLine::Action::Check:
      break;
  }
  passon::PosixFileSystem files;
  passon::RealEnvironment environment;
  passon::RealStandardStreams streams;
  // A check returns before the clock and the process runner are built; only a delivery gets them.
  if (line.action == passon::SendmailCommandLine::Action::Check) {
    return passon::RunSendmailCheck(files, environment, streams, line.export_file);
  }
  passon::RealClock clock;
  passon::PosixProcessRunner processes;
  passon::SendmailHost host{clock, files, environment, processes, streams};
  // Declared last, the run is destroyed before the platform objects its host was built from.
  passon::SendmailRun run(host, passon::FolderHolding(files));
  return passon::RunSendmail(run, line.export_file);
}
