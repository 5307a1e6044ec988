/*
 * Turns the waiting list into the bytes of its file and back. Parse gathers the numbers in a local
 * set and moves it into the member only after the last line passes, so a failure at any point
 * leaves the list empty.
 */
#include "scan/waiting_conferences.h"

#include <cstddef>
#include <utility>

#include "scan/pointer_file.h"

namespace passon {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// A conference number as Text writes it: decimal digits, no sign, no
// leading zero, within the board's range.
bool ReadConference(std::string_view line, int32_t* conference) {
  // Five digits at most keep the value within 99999, so the sum cannot overflow before the range
  // check. "0" passes, "07" does not.
  if (line.empty() || line.size() > 5 || (line.size() > 1 && line[0] == '0')) return false;
  int32_t value = 0;
  for (char ch : line) {
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + (ch - '0');
  }
  if (value > kMaxConferenceNumber) return false;
  *conference = value;
  return true;
}

}  // namespace

bool WaitingConferences::Parse(std::string_view text) {
  conferences_.clear();
  std::set<int32_t> read;
  bool head = true;
  int32_t last = -1;
  while (!text.empty()) {
    const size_t end = text.find(kLineEnd);
    if (end == std::string_view::npos) return false;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + kLineEnd.size());
    if (head) {
      if (line != kWaitingHead) return false;
      head = false;
      continue;
    }
    int32_t conference = 0;
    // Starting from -1 lets conference 0 come first; 5 after 5 or 3 after 5 fails.
    if (!ReadConference(line, &conference) || conference <= last) return false;
    read.insert(read.end(), conference);
    last = conference;
  }
  // An empty text never enters the loop and is refused here.
  if (head) return false;
  conferences_ = std::move(read);
  return true;
}

std::string WaitingConferences::Text() const {
  std::string out = kWaitingHead;
  out += kLineEnd;
  for (int32_t conference : conferences_) {
    out += std::to_string(conference);
    out += kLineEnd;
  }
  return out;
}

}  // namespace passon
