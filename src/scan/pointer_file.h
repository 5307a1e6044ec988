#ifndef PASSON_SCAN_POINTER_FILE_H_
#define PASSON_SCAN_POINTER_FILE_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace passon {

// The high-water marks of the previous run (PASSON.MPF): one line per
// conference, " C  N " and CR LF. Read once at the start of the scan.
class PreviousMarks {
 public:
  // Parses the whole file. Blank lines are skipped. Returns false when a
  // line does not hold two numbers in range (conference 0..32760, message
  // number 0..65535); the marks are then unusable.
  bool Parse(std::string_view text);

  // The stored value of a conference: its number in the file, 0 when the
  // file has no line for it. The first line of a conference counts.
  int32_t StoredValue(int32_t conference) const;

  // The lines of conferences from `first` upward, in ascending order, as
  // they are written to the new file.
  std::string LinesFrom(int32_t first) const;

  size_t size() const { return marks_.size(); }

 private:
  std::map<int32_t, int32_t> marks_;
};

// One line of the pointer file, without its CR LF: PrintedNumber of the
// conference, then of the message number.
std::string PointerLine(int32_t conference, int32_t message_number);

inline constexpr int32_t kMaxConferenceNumber = 32760;
inline constexpr int32_t kMaxMessageNumber = 65535;

}  // namespace passon

#endif  // PASSON_SCAN_POINTER_FILE_H_
