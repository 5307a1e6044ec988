#include "scan/run_holder.h"

#include <cstdio>

namespace passon {
namespace {

constexpr int64_t kSecondsPerDay = 86400;

std::string DateTimeText(const LocalDateTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

// Plain decimal digits, at most 18 of them; nullopt for anything else.
std::optional<int64_t> Digits(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + (ch - '0');
  }
  return value;
}

}  // namespace

LocalDateTime DateTimeOf(int64_t seconds) {
  int64_t days = seconds / kSecondsPerDay;
  int64_t rest = seconds % kSecondsPerDay;
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  // Days to the civil date (the proleptic Gregorian calendar, in eras of
  // 400 years starting on 1 March).
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return LocalDateTime{static_cast<int>(year),        static_cast<int>(month),
                       static_cast<int>(day),         static_cast<int>(rest / 3600),
                       static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60)};
}

std::string HolderText(const RunHolder& holder, const LocalDateTime& local, int utc_offset) {
  const int minutes = (utc_offset < 0 ? -utc_offset : utc_offset) / 60;
  char zone[8];
  std::snprintf(zone, sizeof zone, "%c%02d%02d", utc_offset < 0 ? '-' : '+', minutes / 60 % 100,
                minutes % 60);
  return "pid " + std::to_string(holder.process_id) + " since " + DateTimeText(local) + " " +
         zone + " " + std::to_string(holder.started) + "\r\n";
}

std::optional<RunHolder> ParseHolder(std::string_view text) {
  if (!text.ends_with("\r\n")) return std::nullopt;
  text.remove_suffix(2);
  constexpr std::string_view kPid = "pid ";
  constexpr std::string_view kSince = " since ";
  if (!text.starts_with(kPid)) return std::nullopt;
  text.remove_prefix(kPid.size());
  const size_t since = text.find(kSince);
  const size_t last = text.rfind(' ');
  if (since == std::string_view::npos || last == std::string_view::npos || last < since) {
    return std::nullopt;
  }
  const std::optional<int64_t> pid = Digits(text.substr(0, since));
  const std::optional<int64_t> started = Digits(text.substr(last + 1));
  if (!pid || !started) return std::nullopt;
  return RunHolder{*pid, *started};
}

std::string LocalTimeText(Clock& clock, int64_t unix_seconds) {
  // The zone's offset is asked at a local time: first at the moment read as
  // UTC, then at the local time that offset gives, which settles it except
  // within an hour of a change of the clocks.
  int offset = clock.UtcOffsetAt(DateTimeOf(unix_seconds));
  offset = clock.UtcOffsetAt(DateTimeOf(unix_seconds + offset));
  return DateTimeText(DateTimeOf(unix_seconds + offset));
}

}  // namespace passon
