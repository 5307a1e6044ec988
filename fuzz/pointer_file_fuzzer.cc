// Any bytes as the previous run's PASSON.MPF. Whatever Marks
// accepts must hold exactly the numbers its lines show (the first line of a
// conference counting) and must come back unchanged when written out again
// with PointerLine and read once more.

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "scan/pointer_file.h"

namespace {

using passon::fuzzing::Expect;

// The two numbers of an accepted line, read loosely: digits with their sign,
// anything else separating them.
bool LooseNumbers(std::string_view line, int64_t& first, int64_t& second) {
  int64_t values[2] = {0, 0};
  int found = 0;
  size_t i = 0;
  while (i < line.size() && found < 2) {
    const char c = line[i];
    if ((c >= '0' && c <= '9') || c == '-' || c == '+') {
      const bool negative = c == '-';
      if (c == '-' || c == '+') ++i;
      int64_t v = 0;
      while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
        if (v < 100'000'000) v = v * 10 + (line[i] - '0');
        ++i;
      }
      values[found++] = negative ? -v : v;
    } else {
      ++i;
    }
  }
  first = values[0];
  second = values[1];
  return found == 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  passon::Marks marks;
  if (!marks.Parse(text)) return 0;

  // Lines end at CR, LF or both; a blank line between CR and LF changes
  // nothing. A byte-order mark at the start is no text.
  std::string lines(text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text);
  for (char& c : lines) c = c == '\r' ? '\n' : c;
  std::map<int64_t, int64_t> expected;
  size_t begin = 0;
  while (begin <= lines.size()) {
    size_t end = lines.find('\n', begin);
    if (end == std::string::npos) end = lines.size();
    std::string_view line = std::string_view(lines).substr(begin, end - begin);
    begin = end + 1;
    if (line.find_first_not_of(' ') == std::string_view::npos) continue;
    int64_t conference = 0, number = 0;
    Expect(LooseNumbers(line, conference, number), "an accepted line without two numbers");
    Expect(conference >= 0 && conference <= passon::kMaxConferenceNumber,
           "an accepted conference number out of range");
    Expect(number >= 0 && number <= passon::kMaxMessageNumber,
           "an accepted message number out of range");
    expected.emplace(conference, number);
  }
  Expect(marks.size() == expected.size(), "marks lost or invented");
  std::string written;
  for (const auto& [conference, number] : expected) {
    Expect(marks.StoredValue(static_cast<int32_t>(conference)) == number,
           "a stored value that the file does not show");
    written += passon::PointerLine(static_cast<int32_t>(conference),
                                   static_cast<int32_t>(number)) + "\r\n";
  }
  Expect(marks.LinesFrom(0) == written, "the marks are not written out as PointerLines");

  passon::Marks again;
  Expect(again.Parse(written), "written marks are refused when read back");
  Expect(again.LinesFrom(0) == written, "marks change on the way back");
  return 0;
}
