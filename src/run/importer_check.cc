/*
 * Decides whether a program is the sendmail importer by the file its links end at, and turns one
 * run of that importer's own check into a pass or a single reason. The two functions share no
 * state.
 */
#include "run/importer_check.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/process_runner.h"
#include "services/export_format.h"

namespace passon {

std::string SendmailImporter(FileSystem& files, const std::string& program) {
  std::string resolved;
  if (files.ResolveLinks(program, &resolved) != 0) return "";
  const size_t slash = resolved.rfind('/');
  // Only the last path component counts: a link "uti" to "/opt/passon-sendmail" is accepted, while
  // a link named passon-sendmail to another file gives "".
  const std::string_view name =
      std::string_view(resolved).substr(slash == std::string::npos ? 0 : slash + 1);
  return name == kSendmailProgramName ? resolved : "";
}

SendmailCheck RunSendmailCheck(ProcessRunner& processes, const std::string& program,
                               const std::string& export_host_path) {
  SendmailCheck check;
  std::string result;
  ProcessOptions options;
  options.time_limit_seconds = kSendmailCheckSeconds;
  options.lifetime = ChildLifetime::DiesWithCaller;
  const ProcessOutcome outcome = processes.Run(
      program, {kSendmailCheckOption, export_host_path}, {{kExportFileVariable, export_host_path}},
      options, [&](std::string_view line) {
        check.lines.emplace_back(line);
        // A later Result line overwrites an earlier one; each also stays in check.lines.
        if (line.starts_with(kResultLead)) result = line.substr(std::strlen(kResultLead));
      });
  // The exit status counts only for a child that started, kept within the time and exited by
  // itself; Result text has no say.
  check.passed = outcome.start_error == 0 && !outcome.timed_out && outcome.exited &&
                 outcome.exit_status == 0;
  if (check.passed) return check;
  if (outcome.start_error != 0) {
    check.reason = program + " " + kSendmailCheckOption + " could not be started: " +
                   std::strerror(outcome.start_error);
  } else if (outcome.timed_out) {
    check.reason = program + " " + kSendmailCheckOption + " gave no answer within " +
                   std::to_string(kSendmailCheckSeconds) + " s";
  } else if (!result.empty()) {
    // Tested after the time-out, so a Result line printed before it cannot hide it; an empty one
    // falls through to the exit status.
    check.reason = result;
  } else if (outcome.exited) {
    check.reason = program + " " + kSendmailCheckOption + " ended with exit status " +
                   std::to_string(outcome.exit_status);
  } else {
    check.reason = program + " " + kSendmailCheckOption + " was killed by signal " +
                   std::to_string(outcome.signal);
  }
  return check;
}

}  // namespace passon
