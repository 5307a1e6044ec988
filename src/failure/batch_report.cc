/*
 * Composes the lines a batch run reports about a failure or a recovery. It only returns text,
 * leaving the printing to the caller, and reads nothing from the context but the importer's last
 * lines.
 */
#include "failure/batch_report.h"

#include "config/configuration.h"
#include "core/run_context.h"
#include "scan/import_run.h"
#include "scan/safe_text.h"

namespace passon {
namespace {

std::string Joined(const std::string& context, const std::string& detail) {
  // With one text empty, the sum is simply the other one, with no stray ": " beside it.
  if (context.empty() || detail.empty()) return context + detail;
  return context + ": " + detail;
}

}  // namespace

std::vector<std::string> FailureReport(const RunContext& ctx, const std::string& context,
                                       const std::string& detail,
                                       const std::vector<std::string>& further,
                                       const std::string& log_name,
                                       ImporterLines importer_lines) {
  std::vector<std::string> lines;
  // Joined before LogLineText, so one pass covers both context and detail.
  lines.push_back(kReportLead + LogLineText(Joined(context, detail)));
  // The importer's own words say why it failed (a mail server that does
  // not answer); they are kept already free of control bytes.
  if (context == kErrorRunningImport && importer_lines == ImporterLines::Include) {
    for (const std::string& line : ctx.importer_last_lines) lines.push_back(kReportLead + line);
  }
  for (const std::string& line : further) lines.push_back(kReportLead + LogLineText(line));
  if (!log_name.empty()) lines.push_back(kReportRunLog + LogLineText(log_name));
  lines.push_back(kReportCheckHint);
  return lines;
}

std::string WorksAgainLine(const std::string& since_text) {
  if (since_text.empty()) return kReportWorksAgain;
  // The closing bracket belongs to kReportFailingSince, which opens it: "10:15" gives "passon:
  // forwarding works again (failing since 10:15)".
  return kReportWorksAgain + std::string(kReportFailingSince) + since_text + ")";
}

}  // namespace passon
