/*
 * Keeps a one-line note of a running outage, so that a quiet run can tell whether its failure is
 * due to be reported again. NoteOutage reads the note, decides, and rewrites it only when the
 * answer is yes; EndOutage removes it and hands back what it said. Both read it through
 * ParseOutage, which expects the form OutageText writes. What passes from one run to the next is
 * the file alone.
 */
#include "scan/outage_note.h"

#include "config/configuration.h"
#include "core/error_context_scope.h"
#include "core/run_context.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "scan/state_file.h"
#include "services/error_numbers.h"
#include "services/host_names.h"
#include "services/number_text.h"
#include "services/text_files.h"

namespace passon {
namespace {

constexpr std::string_view kSince = "since ";
constexpr std::string_view kReported = " reported ";

std::string FileName(const RunContext& ctx) { return ctx.config.data_path + kOutageFileName; }

void WriteOutage(RunContext& ctx, const Outage& outage) {
  const std::string name = FileName(ctx);
  const std::string temporary = ctx.config.data_path + kNewOutageFileName;
  ErrorContextScope step(ctx, "Error writing " + name);
  // A leftover of a run killed while it wrote the file.
  ctx.text_files.DeleteIfPresent(temporary);
  WriteStateFile(ctx, temporary, OutageText(outage));
  step.Set("Error writing " + name);
  // Comes after the whole line is written, so a run killed before this leaves the old note as it
  // was.
  ctx.text_files.Rename(temporary, name);
  ctx.text_files.SyncDirectoryOf(name);
}

}  // namespace

std::string OutageText(const Outage& outage) {
  return std::string(kSince) + std::to_string(outage.since) + std::string(kReported) +
         std::to_string(outage.reported) + "\r\n";
}

std::optional<Outage> ParseOutage(std::string_view text) {
  if (!text.ends_with("\r\n") || !text.starts_with(kSince)) return std::nullopt;
  text.remove_suffix(2);
  text.remove_prefix(kSince.size());
  const size_t reported = text.find(kReported);
  if (reported == std::string_view::npos) return std::nullopt;
  const std::optional<int64_t> since = PlainDecimal(text.substr(0, reported));
  const std::optional<int64_t> last = PlainDecimal(text.substr(reported + kReported.size()));
  if (!since || !last || *last < *since) return std::nullopt;
  return Outage{*since, *last};
}

bool NoteOutage(RunContext& ctx, OutageReporting reporting) {
  const int64_t now = ctx.platform.clock.UnixSeconds();
  const std::optional<std::string> text = ReadStateFile(ctx, FileName(ctx), kMostOutageBytes);
  std::optional<Outage> outage = text ? ParseOutage(*text) : std::nullopt;
  // A clock set back past the last report would silence the outage until
  // it caught up again: such a report counts as due.
  const bool due = !outage || reporting == OutageReporting::EveryRun ||
                   now - outage->reported >= kOutageReportSeconds || now < outage->reported;
  // Nothing is written here, so `reported` stays at the last report and the day counts from there:
  // after a report at 1000, a quiet run is not due at 87399 and is due at 87400.
  if (!due) return false;
  if (!outage) outage = Outage{now, now};
  outage->reported = now;
  // After a clock set back, `reported` would lie before `since`, a line ParseOutage refuses; the
  // next run would take the outage for a new one.
  if (outage->since > now) outage->since = now;
  WriteOutage(ctx, *outage);
  return true;
}

std::optional<Outage> EndOutage(RunContext& ctx) {
  const std::string name = FileName(ctx);
  const std::optional<std::string> text = ReadStateFile(ctx, name, kMostOutageBytes);
  std::string host;
  // No text can still mean that a file is there; it is then removed below like a readable one.
  if (!text && ctx.names.ResolveExisting(name, &host) != DosError::None) return std::nullopt;
  ErrorContextScope step(ctx, "Error writing " + name);
  ctx.text_files.DeleteIfPresent(name);
  ctx.text_files.SyncDirectoryOf(name);
  // A file not as written still said that an outage had begun.
  const std::optional<Outage> outage = text ? ParseOutage(*text) : std::nullopt;
  return outage ? outage : Outage{};
}

}  // namespace passon
