/*
 * Puts mistakes in the configuration into words and finds lines that resemble a key but are passed
 * over. FindIgnoredKeyLine first lets go the lines a key takes, then names the near misses it can
 * tell by spelling, and leaves the rest to HiddenKey, which looks for stray blanks and tabs.
 * Quoted input goes through QuotedValue, so its length is limited in one place.
 */
#include "config/configuration_findings.h"

#include <cstddef>
#include <string>

#include "config/configuration.h"
#include "services/dos_text.h"

namespace passon {
namespace {

// Counted in bytes without the quotes and dots, so a quoted value takes at most 65.
constexpr size_t kLongestShownValue = 60;
constexpr std::string_view kKeys[] = {kUserKey, kCheckKey, kEmailKey, kDataPathKey,
                                      kLogFileKey};

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

std::string_view WithoutLeadingBlanksOrTabs(std::string_view text) {
  size_t first = 0;
  while (first < text.size() && IsBlankOrTab(text[first])) ++first;
  return text.substr(first);
}

// A line meant for a key that a run does not see: blanks or tabs before
// it, or before its "=".
std::optional<IgnoredKeyLine> HiddenKey(std::string_view line) {
  const std::string_view text = WithoutLeadingBlanksOrTabs(line);
  for (std::string_view key : kKeys) {
    // Drops the closing "=", which each key must therefore have. "CHECKCONF =5" leaves " =5" after
    // the name and matches; "CHECKCONFIG=5" leaves "IG=5" and does not.
    const std::string_view name = key.substr(0, key.size() - 1);
    if (!StartsWithAnyCase(text, name)) continue;
    const std::string_view after = WithoutLeadingBlanksOrTabs(text.substr(name.size()));
    if (!after.starts_with('=')) continue;
    // A shorter text means blanks were cut from the front, and that reason wins when both apply.
    // Otherwise the gap must be before the "=", since the caller has already dealt with keys
    // spelled without one.
    return IgnoredKeyLine{key, QuotedValue(line) +
                                   (text.size() < line.size()
                                        ? " is ignored: a key counts only at the very start of "
                                          "the line"
                                        : " is ignored: a key counts only with its = right "
                                          "after it")};
  }
  return std::nullopt;
}

}  // namespace

std::string QuotedValue(std::string_view text) {
  std::string quoted = "\"";
  if (text.size() > kLongestShownValue) {
    quoted.append(text.substr(0, kLongestShownValue));
    quoted += "...";
  } else {
    quoted.append(text);
  }
  quoted += '"';
  return quoted;
}

std::string CheckItemOutsideText(std::string_view item, int32_t max_conference) {
  return std::string(kCheckKey) + " item " + QuotedValue(TrimBlanks(item)) + " is outside 0 to " +
         std::to_string(max_conference) + ", the board's conferences";
}

std::string OutputOutsideRangeText(std::string_view value) {
  return std::string(kEmailKey) + " value " + QuotedValue(value) +
         " is outside -32768 to 32767";
}

std::string OutputBelowZeroText(std::string_view value) {
  return std::string(kEmailKey) + " value " + QuotedValue(value) +
         " is below 0, which a run takes for no e-mail conference";
}

std::optional<IgnoredKeyLine> FindIgnoredKeyLine(std::string_view line) {
  // Has to come before HiddenKey, which would match these good lines too and report them as
  // ignored.
  if (StartsWithAnyCase(line, kUserKey) || StartsWithAnyCase(line, kCheckKey) ||
      StartsWithAnyCase(line, kEmailKey)) {
    return std::nullopt;
  }
  if (line.starts_with(kDataPathKey)) {
    // A line of exactly this length is still refused; only a longer one goes on to the test for
    // blanks alone.
    if (line.size() <= kDataPathShortestLine) {
      return IgnoredKeyLine{kDataPathKey, QuotedValue(line) + " is ignored: " +
                                              std::string(kDataPathKey) +
                                              " needs at least two characters after it"};
    }
    if (TrimBlanks(line.substr(kDataPathKey.size())).empty()) {
      return IgnoredKeyLine{kDataPathKey, QuotedValue(line) + " is ignored: it names no directory"};
    }
    return std::nullopt;
  }
  // What LOGFILE= in capitals takes is the run log's own matter.
  if (line.starts_with(kLogFileKey)) return std::nullopt;
  // The capital spellings have returned above, so a match here has a small letter in it, as in
  // "DataPath=".
  for (std::string_view key : {kDataPathKey, kLogFileKey}) {
    if (StartsWithAnyCase(line, key)) {
      return IgnoredKeyLine{key, QuotedValue(line) + " is ignored: " + std::string(key) +
                                     " counts only in capitals"};
    }
  }
  return HiddenKey(line);
}

std::string NoKeyLineText(std::string_view key) { return "no " + std::string(key) + " line"; }

}  // namespace passon
