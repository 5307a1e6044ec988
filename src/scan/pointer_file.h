#ifndef PASSON_SCAN_POINTER_FILE_H_
#define PASSON_SCAN_POINTER_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace passon {

// High-water marks, one per conference, as PASSON.MPF holds them: one line
// per conference, " C  N " and CR LF. The previous run's are read once at
// the start of the scan; this run's start as a copy of them, so a
// conference the run writes no mark for keeps its old one.
class Marks {
 public:
  // Takes one line (without its end). Blank lines are skipped. Returns
  // false when the line does not hold two numbers in range (conference
  // 0..32760, message number 0..65535); the marks are then unusable. The
  // first line of a conference counts.
  bool AddLine(std::string_view line);
  // Parses a whole file: lines end at CR LF, LF or a lone CR, and a UTF-8
  // byte-order mark at the start is skipped. False as for AddLine.
  bool Parse(std::string_view text);

  // Sets the mark of a conference (0 and up), replacing any it had.
  void Set(int32_t conference, int32_t message_number);

  // The stored value of a conference: its number in the file, 0 when the
  // file has no line for it. The first line of a conference counts.
  int32_t StoredValue(int32_t conference) const;
  // Whether the file has a line for the conference.
  bool Has(int32_t conference) const {
    return conference >= 0 && static_cast<size_t>(conference) < marks_.size() &&
           marks_[static_cast<size_t>(conference)] != kNoMark;
  }

  // The lines of conferences from `first` upward, in ascending order, as
  // they are written to the new file.
  std::string LinesFrom(int32_t first) const;

  size_t size() const { return count_; }

 private:
  // By conference number: a run asks for every conference of a board of
  // up to 32,761, so each lookup is one index.
  static constexpr int32_t kNoMark = -1;
  std::vector<int32_t> marks_;
  size_t count_ = 0;
};

// One line of the pointer file, without its CR LF: PrintedNumber of the
// conference, then of the message number.
std::string PointerLine(int32_t conference, int32_t message_number);

inline constexpr int32_t kMaxConferenceNumber = 32760;
inline constexpr int32_t kMaxMessageNumber = 65535;
// No line the run writes is anywhere near this long; a longer one is damage.
inline constexpr size_t kMostPointerLineBytes = 256;

}  // namespace passon

#endif  // PASSON_SCAN_POINTER_FILE_H_
