#ifndef PASSON_CONFIG_CONFIGURATION_FINDINGS_H_
#define PASSON_CONFIG_CONFIGURATION_FINDINGS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace passon {

// The words in which PASSON.CFG's mistakes are told, shared by the check of
// the file and by a run's error screens, so both say the same. Values stand
// as the file's bytes (code page 437) in double quotes, a long one cut
// after 60 bytes with "..." added. No text ends in a full stop.

std::string QuotedValue(std::string_view text);

// `CHECKCONF= item "99" is outside 0 to 30, the board's conferences`, the
// item without its blanks.
std::string CheckItemOutsideText(std::string_view item, int32_t max_conference);

// `EMAILCONF= value "99999" is outside -32768 to 32767`; value as it follows
// the key.
std::string OutputOutsideRangeText(std::string_view value);

// `EMAILCONF= value "-1" is below 0, which a run takes for no e-mail
// conference`.
std::string OutputBelowZeroText(std::string_view value);

// A line meant for a key that a run does not take (a blank before the key
// or its "=", DATAPATH= or LOGFILE= not in capitals, a DATAPATH= line too
// short or naming no directory): the key (as kUserKey and the others spell
// it) and the sentence that says why, quoting the line. Nothing for a line
// a key takes or that looks like no key.
struct IgnoredKeyLine {
  std::string_view key;
  std::string text;
};
std::optional<IgnoredKeyLine> FindIgnoredKeyLine(std::string_view line);

// `no DATAPATH= line`.
std::string NoKeyLineText(std::string_view key);

}  // namespace passon

#endif  // PASSON_CONFIG_CONFIGURATION_FINDINGS_H_
