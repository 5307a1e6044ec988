#include "scan/run_holder.h"

#include <cstdio>

#include "services/calendar.h"
#include "services/number_text.h"

namespace passon {
namespace {

std::string DateTimeText(const LocalDateTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

}  // namespace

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
  const std::optional<int64_t> pid = PlainDecimal(text.substr(0, since));
  const std::optional<int64_t> started = PlainDecimal(text.substr(last + 1));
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
