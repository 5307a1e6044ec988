/*
 * Turns the results of a scan into plain UTF-8 lines for a dry run. DryRunList reads the finished
 * scan report and adds, in order, the copies, the marks and the reason the scan ended early, if
 * there is one. The small helpers for counting and for cleaning board text are shared with the
 * set-up check, so both word their findings alike.
 */
#include "run/run_report.h"

#include <string>
#include <utility>

#include "config/configuration.h"
#include "core/run_context.h"
#include "platform/cp437.h"
#include "scan/safe_text.h"
#include "scan/scan_report.h"
#include "scan/state_commit.h"

namespace passon {
namespace {

// Two lines a copy, so that a list of everyday names fits 80 columns.
void AddCopyLines(const PlannedCopy& copy, std::vector<std::string>& lines) {
  std::string head = "  conference " + std::to_string(copy.conference) + ", message " +
                     std::to_string(copy.number) + ", " + copy.date_text + " " + copy.time_text +
                     ", " + CountOf(copy.text_length, "byte", "bytes");
  if (copy.passed_over) head += ": passed over, a copy PASSON forwarded before";
  lines.push_back(std::move(head));
  lines.push_back("    " + PrintableText(copy.sender) + " to " + PrintableText(copy.recipient) +
                  " -> " + PrintableText(copy.address) + ": \"" + PrintableText(copy.subject) +
                  "\"");
}

// The tests run from the special cases to the plain one, and the first that fits decides the
// wording. With a stored mark of 120 and a new mark of 135 the line for conference 5 ends up as
// "conference 5: 135 (was 120)".
std::string MarkLine(const ScanReport& report, const ConferenceReport& conference) {
  const std::string head = "  conference " + std::to_string(conference.number) + ": ";
  const bool waits = conference.waiting;
  // A waiting conference that was not walked gets no mark, so new_mark is not printed for it.
  if (waits && conference.state != ConferenceState::Walked) {
    return head + "no mark, it " + kWaitsToBeInitialized;
  }
  std::string line = head + std::to_string(conference.new_mark);
  if (waits) return line + " (new: it waited to be initialized, none of its old mail forwarded)";
  if (!conference.had_mark && !report.initializing) {
    return line + " (new: " + kNoMarkWholeHistory +
           CountOf(conference.to_forward, "copy", "copies") + ")";
  }
  if (!conference.had_mark) return line + " (new)";
  if (conference.new_mark == conference.stored_mark) return line + " (unchanged)";
  return line + " (was " + std::to_string(conference.stored_mark) + ")";
}

}  // namespace

int32_t CopiesToForward(const ScanReport& report) {
  int32_t count = 0;
  // Passed-over copies stay in the list but do not count.
  for (const PlannedCopy& copy : report.copies) count += copy.passed_over ? 0 : 1;
  return count;
}

std::string CountOf(int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string PrintableText(std::string_view board_text) {
  // Control bytes are blanked while each character is still one byte; the conversion to UTF-8
  // comes after.
  return Cp437ToUtf8(LogLineText(board_text));
}

std::vector<std::string> DryRunList(const RunContext& ctx) {
  const ScanReport& report = ctx.report;
  std::vector<std::string> lines;
  lines.push_back("Dry run: nothing was written, nothing was posted.");
  if (report.initializing) {
    lines.push_back("There is no " + std::string(kMarksFileName) +
                    " yet: this first run only records the marks and forwards nothing.");
  }
  // The colon depends on the list, not on the count: with nothing but passed-over copies the line
  // says 0 copies and still introduces the entries below it.
  lines.push_back("Would forward " + CountOf(CopiesToForward(report), "copy", "copies") +
                  " to conference " + std::to_string(ctx.config.output_conference) +
                  (report.copies.empty() ? "." : ":"));
  for (const PlannedCopy& copy : report.copies) AddCopyLines(copy, lines);

  std::vector<std::string> marks;
  for (const ConferenceReport& conference : report.conferences) {
    if (conference.state == ConferenceState::Walked ||
        conference.state == ConferenceState::Locked) {
      marks.push_back(MarkLine(report, conference));
    }
  }
  lines.push_back("Would write these marks to " + std::string(kMarksFileName) +
                  (marks.empty() ? " (none changed; every other line kept):"
                                 : " (every other line kept):"));
  lines.insert(lines.end(), marks.begin(), marks.end());
  // A negative record number means that no record was cut short. A cut record is named in
  // preference to a stop with ESC.
  if (report.incomplete_record >= 0) {
    lines.push_back("The scan stopped at conference " + std::to_string(report.incomplete_record) +
                    ": its record in CONFDESC.DAT is cut short.");
  } else if (report.stopped) {
    lines.push_back("The scan was stopped with ESC.");
  }
  return lines;
}

}  // namespace passon
