#ifndef PASSON_SCAN_OUTAGE_NOTE_H_
#define PASSON_SCAN_OUTAGE_NOTE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace passon {

struct RunContext;

// PASSON.TFL in the data path: since when forwarding has failed only for
// now (the importer said "later" or ran out of time) and when a quiet run
// last reported it, so that cron mails an outage when it begins and then
// once a day, not once a run. Written only by a run that holds the data
// path, whole under PASSON.TFT and renamed into place.
inline constexpr char kOutageFileName[] = "PASSON.TFL";
inline constexpr char kNewOutageFileName[] = "PASSON.TFT";
inline constexpr int64_t kOutageReportSeconds = 24 * 60 * 60;
// No line the program writes is near this long.
inline constexpr uint64_t kMostOutageBytes = 256;

struct Outage {
  int64_t since = 0;     // Unix seconds of the first failing run
  int64_t reported = 0;  // Unix seconds of the last report
  bool operator==(const Outage&) const = default;
};

// The file's one line with its CR LF: "since S reported R".
std::string OutageText(const Outage& outage);
// The outage a file's bytes name; nullopt when they are not one such line.
std::optional<Outage> ParseOutage(std::string_view text);

// How a run that failed for now reports it.
enum class OutageReporting {
  EveryRun,  // it prints its report in any case (not quiet)
  Daily,     // quiet: only when the outage begins and once every 24 hours
};

// For a normal run that failed only for now: whether it reports the
// failure, with PASSON.TFL brought up to date: an outage begins now when
// the file is missing or not as written, and is noted as reported when
// this run reports it. A file that cannot be written raises the TextFiles
// error with "Error writing " + its name.
bool NoteOutage(RunContext& ctx, OutageReporting reporting);

// For a normal run that did its job: the outage it ends, the file removed
// (and the removal on disk), or nullopt when none was noted; a file not as
// written gives an outage with `since` 0 (not known). A file that cannot be
// removed raises as above.
std::optional<Outage> EndOutage(RunContext& ctx);

}  // namespace passon

#endif  // PASSON_SCAN_OUTAGE_NOTE_H_
