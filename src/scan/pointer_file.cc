#include "scan/pointer_file.h"

#include "services/number_text.h"

namespace passon {
namespace {

// Reads one number the way the board-era reader did: blanks before it are
// skipped, it ends at a blank, a comma or the line end, and blanks and one
// comma after it are consumed. Only plain decimal digits with an optional
// sign count; anything else makes the line unusable.
std::optional<int64_t> ReadNumber(std::string_view line, size_t& pos) {
  while (pos < line.size() && line[pos] == ' ') ++pos;
  size_t start = pos;
  bool negative = false;
  if (pos < line.size() && (line[pos] == '-' || line[pos] == '+')) {
    negative = line[pos] == '-';
    ++pos;
  }
  int64_t value = 0;
  size_t digits = 0;
  while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') {
    if (value < 1'000'000) value = value * 10 + (line[pos] - '0');
    ++pos;
    ++digits;
  }
  if (digits == 0 || pos == start) return std::nullopt;
  if (pos < line.size() && line[pos] != ' ' && line[pos] != ',') return std::nullopt;
  while (pos < line.size() && line[pos] == ' ') ++pos;
  if (pos < line.size() && line[pos] == ',') ++pos;
  return negative ? -value : value;
}

}  // namespace

bool PreviousMarks::AddLine(std::string_view line) {
  if (line.find_first_not_of(' ') == std::string_view::npos) return true;
  size_t pos = 0;
  auto conference = ReadNumber(line, pos);
  auto number = conference ? ReadNumber(line, pos) : std::nullopt;
  if (!conference || !number || pos != line.size()) return false;
  if (*conference < 0 || *conference > kMaxConferenceNumber) return false;
  if (*number < 0 || *number > kMaxMessageNumber) return false;
  marks_.emplace(static_cast<int32_t>(*conference), static_cast<int32_t>(*number));
  return true;
}

bool PreviousMarks::Parse(std::string_view text) {
  marks_.clear();
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string_view::npos) end = text.size();
    if (!AddLine(text.substr(begin, end - begin))) return false;
    // CR LF ends one line, not two.
    begin = end + (text.substr(end).starts_with("\r\n") ? 2 : 1);
  }
  return true;
}

int32_t PreviousMarks::StoredValue(int32_t conference) const {
  auto it = marks_.find(conference);
  return it == marks_.end() ? 0 : it->second;
}

std::string PreviousMarks::LinesFrom(int32_t first) const {
  std::string out;
  for (auto it = marks_.lower_bound(first); it != marks_.end(); ++it) {
    out += PointerLine(it->first, it->second);
    out += "\r\n";
  }
  return out;
}

std::string PointerLine(int32_t conference, int32_t message_number) {
  return PrintedNumber(conference) + PrintedNumber(message_number);
}

}  // namespace passon
