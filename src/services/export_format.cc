/*
 * Checks and builds the fixed-width dates and times of the export file and its forwarding line.
 * ReadTwoDigitFields tests the form, IsExportDate and IsExportTime add the ranges, and
 * ReadForwardingLine applies these to the two stamps it cuts out. ForwardingLine is built from the
 * same constants, so changing one changes what is written and what is recognised together.
 */
#include "services/export_format.h"

#include <cstddef>

#include "services/calendar.h"
#include "services/dos_text.h"

namespace passon {
namespace {

constexpr size_t kFieldsSize = 8;

}  // namespace

std::optional<std::array<int, 3>> ReadTwoDigitFields(std::string_view text, char separator) {
  // The size is tested first, which keeps all the indexes below in range.
  if (text.size() != kFieldsSize || text[2] != separator || text[5] != separator) {
    return std::nullopt;
  }
  std::array<int, 3> fields{};
  for (int f = 0; f < 3; ++f) {
    // Field f starts at byte 3 * f: 0, 3 and 6.
    const char high = text[3 * f];
    const char low = text[3 * f + 1];
    if (high < '0' || high > '9' || low < '0' || low > '9') return std::nullopt;
    fields[f] = (high - '0') * 10 + (low - '0');
  }
  return fields;
}

bool IsExportDate(std::string_view text, char separator) {
  const auto fields = ReadTwoDigitFields(text, separator);
  if (!fields) return false;
  // The month's range is tested before DaysInMonth is called, so that only gets 1 to 12. The
  // placeholder 00/00/00 fails as month 0.
  const int month = (*fields)[0];
  const int day = (*fields)[1];
  // The years 2000 to 2099 have the leap years the two digits tell.
  return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(2000 + (*fields)[2], month);
}

bool IsExportTime(std::string_view text) {
  const auto fields = ReadTwoDigitFields(text, kExportTimeSeparator);
  // Two digits cannot be negative, so only the upper bounds need a test.
  return fields && (*fields)[0] <= 23 && (*fields)[1] <= 59 && (*fields)[2] <= 59;
}

std::string ForwardingLine(const LocalDateTime& now) {
  return kExportForwardedLead +
         TwoDigitFields({now.month, now.day, now.year}, kForwardedDateSeparator) +
         kExportForwardedAt +
         TwoDigitFields({now.hour, now.minute, now.second}, kExportTimeSeparator) +
         kExportForwardedEnd;
}

std::optional<ForwardingStamp> ReadForwardingLine(std::string_view line) {
  const std::string_view lead = kExportForwardedLead;
  const std::string_view between = kExportForwardedAt;
  const std::string_view end = kExportForwardedEnd;
  // The exact length, 32 + 8 + 4 + 8 + 1 = 53 bytes, fixes where each piece lies and keeps every
  // substr in range.
  if (line.size() != lead.size() + kFieldsSize + between.size() + kFieldsSize + end.size() ||
      !line.starts_with(lead) || !line.ends_with(end) ||
      line.substr(lead.size() + kFieldsSize, between.size()) != between) {
    return std::nullopt;
  }
  const std::string_view date = line.substr(lead.size(), kFieldsSize);
  const std::string_view time = line.substr(lead.size() + kFieldsSize + between.size(), kFieldsSize);
  if (!IsExportDate(date, kForwardedDateSeparator) || !IsExportTime(time)) return std::nullopt;
  return ForwardingStamp{std::string(date), std::string(time)};
}

}  // namespace passon
