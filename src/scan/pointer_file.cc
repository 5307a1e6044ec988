#include "scan/pointer_file.h"

#include <algorithm>
#include <optional>

#include "services/dos_text.h"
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

bool Marks::AddLine(std::string_view line) {
  if (line.find_first_not_of(' ') == std::string_view::npos) return true;
  size_t pos = 0;
  auto conference = ReadNumber(line, pos);
  auto number = conference ? ReadNumber(line, pos) : std::nullopt;
  if (!conference || !number || pos != line.size()) return false;
  if (*conference < 0 || *conference > kMaxConferenceNumber) return false;
  if (*number < 0 || *number > kMaxMessageNumber) return false;
  if (!Has(static_cast<int32_t>(*conference))) {
    Set(static_cast<int32_t>(*conference), static_cast<int32_t>(*number));
  }
  return true;
}

bool Marks::Parse(std::string_view text) {
  marks_.clear();
  count_ = 0;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t end = FindFirstOf(text, begin, "\r\n");
    if (end == std::string_view::npos) end = text.size();
    if (!AddLine(text.substr(begin, end - begin))) return false;
    // CR LF ends one line, not two.
    begin = end + (text.substr(end).starts_with("\r\n") ? 2 : 1);
  }
  return true;
}

void Marks::Set(int32_t conference, int32_t message_number) {
  const auto at = static_cast<size_t>(conference);
  if (at >= marks_.size()) marks_.resize(at + 1, kNoMark);
  if (marks_[at] == kNoMark) ++count_;
  marks_[at] = message_number;
}

int32_t Marks::StoredValue(int32_t conference) const {
  return Has(conference) ? marks_[static_cast<size_t>(conference)] : 0;
}

std::string Marks::LinesFrom(int32_t first) const {
  std::string out;
  for (size_t c = static_cast<size_t>(std::max(first, 0)); c < marks_.size(); ++c) {
    if (marks_[c] == kNoMark) continue;
    AppendPrintedNumber(out, static_cast<int64_t>(c));
    AppendPrintedNumber(out, marks_[c]);
    out += "\r\n";
  }
  return out;
}

std::string PointerLine(int32_t conference, int32_t message_number) {
  return PrintedNumber(conference) + PrintedNumber(message_number);
}

}  // namespace passon
