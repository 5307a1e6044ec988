#include "config/configuration.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "board/board_setup.h"
#include "board/search_places.h"
#include "config/configuration_findings.h"
#include "core/run_context.h"
#include "services/dos_name.h"
#include "services/dos_text.h"
#include "services/error_numbers.h"
#include "services/run_failure.h"
#include "services/string_table.h"
#include "services/text_files.h"

namespace passon {

namespace {

constexpr char kConfigurationName[] = "PASSON.CFG";

constexpr char kReadingContext[] = "ERROR reading PASSON.CFG";
constexpr char kNotFoundStart[] = "Configuration file: ";
constexpr char kNotFoundEnd[] = " not found.  See documentation.";
constexpr char kConfigOption[] = "--config ";
constexpr char kNoOutputConferenceMessage[] =
    "CONFIGURATION ERROR: No EMail OUTPUT conference defined.";
constexpr char kNoUsersMessage[] =
    "CONFIGURATION ERROR: No User Names defined.";
constexpr char kNoDataPathMessage[] =
    "CONFIGURATION ERROR: No DATA PATH defined.";
constexpr char kNoCheckConferencesMessage[] =
    "CONFIGURATION ERROR: No CHECK conferences defined.";

constexpr char kEndOfFile = 0x1A;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';


bool IsSkipped(char c) {
  return c == ' ' || c == '\t' || c == kLineFeed || c == kCarriageReturn;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a number that a double cannot hold is too large (not too small):
// its first significant digit stands at 10^(place - 1), times the exponent.
bool IsOverflow(std::string_view mantissa, int64_t exponent) {
  const size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::string_view whole = mantissa.substr(0, point);
  const size_t first = whole.find_first_not_of('0');
  int64_t place = 0;
  if (first != std::string_view::npos) {
    place = static_cast<int64_t>(whole.size() - first);
  } else if (point < mantissa.size()) {
    const std::string_view fraction = mantissa.substr(point + 1);
    const size_t significant = fraction.find_first_not_of('0');
    if (significant == std::string_view::npos) return false;
    place = -static_cast<int64_t>(significant);
  } else {
    return false;
  }
  return place + exponent > 0;
}

// Keeps the check list's selected entries, so that rebuilding it for each
// further CHECKCONF= line costs only what the last one selected.
struct CheckListState {
  bool built_here = false;
  std::vector<int32_t> selected;
};

// One line of the file that a failure names: its number and what is wrong.
struct NamedLine {
  int line = 0;
  std::string text;
};

// What reading the file leaves for its error screens: the line being read,
// the last EMAILCONF= line, and the lines meant for a key that no key took.
struct ReadState {
  CheckListState check_list;
  int line = 0;
  NamedLine output_line;
  std::vector<std::pair<std::string_view, NamedLine>> ignored;
};

std::string LineText(int line, std::string_view text) {
  return "line " + std::to_string(line) + ": " + std::string(text);
}

void AppendUserEntry(RunContext& ctx, std::string_view value) {
  RunConfig& config = ctx.config;
  const int32_t length = static_cast<int32_t>(value.size());
  if (length > config.longest_user_length) config.longest_user_length = length;
  const int16_t n = static_cast<int16_t>(config.last_user_index + 1);
  ctx.string_table.PutElement(ctx.table_slot, n, value, ctx.ecode);
  config.last_user_index = n;
  ctx.element_number = n + 1;
  if (ctx.ecode != 0) EnterErrorReport();
}

void SelectConference(RunContext& ctx, CheckListState& state, int line,
                      std::string_view item) {
  const double number = RoundHalfToEven(ConvertNumber(item));
  if (!(number >= 0 && number <= ctx.board.max_conference)) {
    ctx.error_context = kReadingContext;
    ctx.error_detail = LineText(line, CheckItemOutsideText(item, ctx.board.max_conference));
    RaiseRunTimeError(kRunTimeIndexOutOfRange);
  }
  const size_t entry = static_cast<size_t>(number);
  if (ctx.config.check_list[entry] != Selection::Selected) {
    ctx.config.check_list[entry] = Selection::Selected;
    state.selected.push_back(static_cast<int32_t>(entry));
  }
}

void RebuildCheckList(RunContext& ctx, CheckListState& state, int line,
                      std::string_view value) {
  RunConfig& config = ctx.config;
  const size_t entries = static_cast<size_t>(ctx.board.max_conference) + 1;
  if (state.built_here && config.check_list.size() == entries) {
    for (int32_t entry : state.selected) config.check_list[entry] = Selection::NotSelected;
  } else {
    config.check_list.assign(entries, Selection::NotSelected);
  }
  state.selected.clear();
  state.built_here = true;
  config.has_check_list = true;

  ForEachCheckItem(value,
                   [&](std::string_view item) { SelectConference(ctx, state, line, item); });
}

void SetOutputConference(RunContext& ctx, ReadState& state, std::string_view value) {
  const double number = RoundHalfToEven(ConvertNumber(value));
  if (!(number >= std::numeric_limits<int16_t>::min() &&
        number <= std::numeric_limits<int16_t>::max())) {
    ctx.error_context = kReadingContext;
    ctx.error_detail = LineText(state.line, OutputOutsideRangeText(value));
    RaiseRunTimeError(kRunTimeOverflow);
  }
  ctx.config.output_conference = static_cast<int16_t>(number);
  state.output_line = {state.line, OutputBelowZeroText(value)};
}

void HandleLine(RunContext& ctx, ReadState& state,
                std::string_view line) {
  RunConfig& config = ctx.config;
  ++state.line;
  if (auto ignored = FindIgnoredKeyLine(line)) {
    state.ignored.emplace_back(ignored->key, NamedLine{state.line, std::move(ignored->text)});
  }
  if (StartsWithAnyCase(line, kUserKey)) {
    AppendUserEntry(ctx, TrimBlanks(line.substr(kUserKey.size())));
  } else if (StartsWithAnyCase(line, kCheckKey)) {
    RebuildCheckList(ctx, state.check_list, state.line, line.substr(kCheckKey.size()));
  } else if (StartsWithAnyCase(line, kEmailKey)) {
    SetOutputConference(ctx, state, line.substr(kEmailKey.size()));
  } else if (line.starts_with(kDataPathKey) &&
             line.size() > kDataPathShortestLine) {
    // A value of blanks alone would make the data path the root of the
    // host; such a line counts as no DATAPATH= line at all.
    const std::string_view path = TrimBlanks(line.substr(kDataPathKey.size()));
    if (!path.empty()) config.data_path = WithTrailingSeparator(path);
  } else if (line.starts_with(kLogFileKey) &&
             line.size() > kLogFileShortestLine) {
    // A LOGFILE= of blanks switches logging on with an empty name: the run
    // then fails opening the log, and its screen says the line is blank.
    config.log_file_name = TrimBlanks(line.substr(kLogFileKey.size()));
    config.log_enabled = true;
  }
}

// The leading number's sign and characters (digits and one point), with
// the skipped characters taken out, and where its characters end.
struct LeadingNumber {
  std::string mantissa;
  bool negative = false;
  bool any_digit = false;
  size_t end = 0;
};

LeadingNumber ScanLeadingNumber(std::string_view text) {
  LeadingNumber lead;
  bool seen_point = false;
  bool seen_sign = false;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsSkipped(c)) continue;
    if (!seen_sign && lead.mantissa.empty() && (c == '+' || c == '-')) {
      seen_sign = true;
      lead.negative = c == '-';
    } else if (IsDigit(c)) {
      lead.mantissa += c;
      lead.any_digit = true;
    } else if (c == '.' && !seen_point) {
      lead.mantissa += c;
      seen_point = true;
    } else {
      break;
    }
  }
  lead.end = i;
  return lead;
}

// The file was not found: row 20 names it, the detail says where the
// search looked.
[[noreturn]] void NotFound(RunContext& ctx, const std::string& name,
                           std::vector<std::string> places) {
  ctx.error_detail = PlacesTried(places);
  EnterErrorTrap(ctx.error_context, kNotFoundStart + name + kNotFoundEnd);
}

std::string LocateConfiguration(RunContext& ctx) {
  RunConfig& config = ctx.config;
  // A file named on the command line is taken as named; nothing else is
  // looked for.
  if (!config.named_file.empty()) {
    const std::string& name = config.named_file;
    config.found_by = ConfigFoundBy::Option;
    if (CountExisting(ctx, name) >= 1) return name;
    NotFound(ctx, name, {kConfigOption + name + " (" + WhyNotFound(ctx, name, "such file") + ")"});
  }
  config.found_by = ConfigFoundBy::CurrentDirectory;
  if (CountExisting(ctx, kConfigurationName) >= 1) return kConfigurationName;
  config.found_by = ConfigFoundBy::Path;
  const std::string directory = FindDirectoryOnPath(ctx, kConfigurationName);
  const auto searched = [&] {
    return std::vector<std::string>{CurrentDirectoryPlace(ctx, kConfigurationName),
                                    PathPlaces(ctx, kConfigurationName)};
  };
  if (directory.empty()) NotFound(ctx, kConfigurationName, searched());
  std::string name = directory + kConfigurationName;
  if (CountExisting(ctx, name) < 1) NotFound(ctx, kConfigurationName, searched());
  return name;
}

// The lines meant for key that no key took, each with why; else that the
// file has no line for it.
std::string MissingKeyText(const ReadState& state, std::string_view key) {
  std::string text;
  for (const auto& [ignored_key, named] : state.ignored) {
    if (ignored_key != key) continue;
    if (!text.empty()) text += "; ";
    text += LineText(named.line, named.text);
  }
  return text.empty() ? NoKeyLineText(key) : text;
}

// The validation after reading, in order: an output conference, a user, a
// data path, a check list. The first one missing enters the error trap
// with its message in ctx.error_context and what the file holds instead
// in ctx.error_detail.
void ValidateConfiguration(RunContext& ctx, const ReadState& state) {
  const RunConfig& config = ctx.config;
  if (config.output_conference < 0) {
    ctx.error_detail = state.output_line.line > 0
                           ? LineText(state.output_line.line, state.output_line.text)
                           : MissingKeyText(state, kEmailKey);
    EnterErrorTrap(ctx.error_context, kNoOutputConferenceMessage);
  }
  if (config.last_user_index < 0) {
    ctx.error_detail = MissingKeyText(state, kUserKey);
    EnterErrorTrap(ctx.error_context, kNoUsersMessage);
  }
  if (config.data_path.empty()) {
    ctx.error_detail = MissingKeyText(state, kDataPathKey);
    EnterErrorTrap(ctx.error_context, kNoDataPathMessage);
  }
  // The scan needs an entry for every conference; without a CHECKCONF=
  // line there is none, and nothing would be looked at.
  if (!config.has_check_list) {
    ctx.error_detail = MissingKeyText(state, kCheckKey);
    EnterErrorTrap(ctx.error_context, kNoCheckConferencesMessage);
  }
}

ReadState ReadLines(RunContext& ctx, std::string_view bytes) {
  ReadState state;
  ForEachConfigurationLine(bytes, [&](std::string_view line) { HandleLine(ctx, state, line); });
  return state;
}

}  // namespace

double ConvertNumber(std::string_view text) {
  const LeadingNumber lead = ScanLeadingNumber(text);
  if (!lead.any_digit) return 0.0;
  const std::string& mantissa = lead.mantissa;
  const bool negative = lead.negative;
  const size_t i = lead.end;

  // An exponent counts only with at least one digit after its sign.
  int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    bool exponent_negative = false;
    bool exponent_sign = false;
    bool exponent_digit = false;
    int64_t value = 0;
    for (; j < text.size(); ++j) {
      const char c = text[j];
      if (IsSkipped(c)) continue;
      if (!exponent_sign && !exponent_digit && (c == '+' || c == '-')) {
        exponent_sign = true;
        exponent_negative = c == '-';
      } else if (IsDigit(c)) {
        exponent_digit = true;
        // Far beyond any double's range already; more digits change nothing.
        if (value < 1'000'000'000) value = value * 10 + (c - '0');
      } else {
        break;
      }
    }
    if (exponent_digit) exponent = exponent_negative ? -value : value;
  }

  std::string number = mantissa;
  if (exponent != 0) {
    number += 'e';
    number += std::to_string(exponent);
  }
  double value = 0.0;
  const auto [end, error] =
      std::from_chars(number.data(), number.data() + number.size(), value);
  (void)end;
  if (error == std::errc::result_out_of_range) {
    value = IsOverflow(mantissa, exponent)
                ? std::numeric_limits<double>::infinity()
                : 0.0;
  }
  return negative ? -value : value;
}

bool HasLeadingNumber(std::string_view text) {
  return ScanLeadingNumber(text).any_digit;
}

double RoundHalfToEven(double value) {
  if (!std::isfinite(value)) return value;
  const double below = std::floor(value);
  const double fraction = value - below;
  if (fraction < 0.5) return below;
  if (fraction > 0.5) return below + 1.0;
  return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

void ForEachConfigurationLine(std::string_view bytes,
                              const std::function<void(std::string_view line)>& handle) {
  std::string_view text = bytes;
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  text = text.substr(0, text.find(kEndOfFile));
  constexpr std::string_view kLineEndOrNul("\r\n\0", 3);
  std::string line;
  size_t i = 0;
  while (i < text.size()) {
    const size_t stop = FindFirstOf(text, i, kLineEndOrNul);
    if (stop == std::string_view::npos) {
      line.append(text.substr(i));
      break;
    }
    line.append(text.substr(i, stop - i));
    i = stop + 1;
    if (text[stop] == '\0') continue;
    if (text[stop] == kCarriageReturn) {
      // A DOS line end; NULs between its CR and LF are dropped like any
      // other.
      size_t next = i;
      while (next < text.size() && text[next] == '\0') ++next;
      if (next < text.size() && text[next] == kLineFeed) i = next + 1;
    }
    handle(line);
    line.clear();
  }
  if (!line.empty()) handle(line);
}

void ForEachCheckItem(std::string_view value,
                      const std::function<void(std::string_view item)>& take) {
  std::string_view rest = value;
  while (true) {
    std::string_view item;
    const size_t comma = rest.find(',');
    if (comma == 0 && rest.size() > 1) {
      rest.remove_prefix(1);
      continue;
    }
    if (comma != std::string_view::npos && comma > 0) {
      item = rest.substr(0, comma);
      rest.remove_prefix(comma + 1);
    } else if (comma == std::string_view::npos && !rest.empty()) {
      item = rest;
      rest = {};
    }
    if (item.empty()) return;
    take(item);
  }
}

void ReadConfigurationText(RunContext& ctx, std::string_view bytes) { ReadLines(ctx, bytes); }

void LoadConfiguration(RunContext& ctx) {
  ctx.error_context = kReadingContext;
  const std::string name = LocateConfiguration(ctx);
  ctx.config.file_name = name;
  const TextFiles::Id file = ctx.text_files.OpenInput(name);
  const std::string bytes = ctx.text_files.ReadAll(file);
  ctx.text_files.Close(file);
  ValidateConfiguration(ctx, ReadLines(ctx, bytes));
}

}  // namespace passon
