#ifndef PASSON_FAILURE_BATCH_REPORT_H_
#define PASSON_FAILURE_BATCH_REPORT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace passon {

struct RunContext;

// The short report of a failed run on standard error, for cron and
// systemd, whose mail or journal often shows nothing else.
inline constexpr char kReportLead[] = "passon: ";
inline constexpr char kReportRunLog[] = "passon: the run log is ";
inline constexpr char kReportCheckHint[] = "passon: run `passon --check` for a report";
// After a run that did its job following one that failed for now: this,
// then " (failing since " + the local time + ")" when that is known.
inline constexpr char kReportWorksAgain[] = "passon: forwarding works again";
inline constexpr char kReportFailingSince[] = " (failing since ";

// Whether the report repeats the importer's last lines: not where they
// stand below the final screen already (a terminal without a run log).
enum class ImporterLines { Include, AlreadyShown };

// The report's lines, in order: "passon: " + context + ": " + detail (the
// ": " only between two texts that are there); for a failure of the
// importer its last output lines (ctx.importer_last_lines), each after
// "passon: ", unless importer_lines says they are shown already; then the further problems given, each after "passon: "; the
// run log's name when log_name is not empty (it holds this run's lines);
// the pointer to `passon --check`. Control bytes become blanks.
std::vector<std::string> FailureReport(const RunContext& ctx, const std::string& context,
                                       const std::string& detail,
                                       const std::vector<std::string>& further,
                                       const std::string& log_name,
                                       ImporterLines importer_lines = ImporterLines::Include);

// The line that says forwarding works again; since_text empty when the
// outage's start is not known.
std::string WorksAgainLine(const std::string& since_text);

}  // namespace passon

#endif  // PASSON_FAILURE_BATCH_REPORT_H_
