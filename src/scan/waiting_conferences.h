#ifndef PASSON_SCAN_WAITING_CONFERENCES_H_
#define PASSON_SCAN_WAITING_CONFERENCES_H_

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace passon {

inline constexpr char kWaitingFileName[] = "PASSON.UIN";
inline constexpr char kNewWaitingFileName[] = "PASSON.UTM";
inline constexpr char kWaitingHead[] = "PASSON-WAITING 1";
// A list of every conference a board can have needs under 250 KB.
inline constexpr uint64_t kMostWaitingBytes = 512 * 1024;

// PASSON.UIN: the conferences the first run could not walk (locked, no
// message file, not come to), which the first later run that walks one
// initializes as that run would have: its old mail counts as seen. A
// conference waits only while PASSON.MPF has no line for it, so the mark a
// walk gives it ends its waiting, whichever of the two files is renamed
// first. The file is a head line and one line per conference number in
// ascending order, each ended by CR LF; no waiting conference is no file.
class WaitingConferences {
 public:
  // Takes the file's bytes. Anything but exactly the form written (a
  // number out of range, out of order or twice, a blank, a lone LF, a cut
  // last line) leaves the list empty and returns false.
  bool Parse(std::string_view text);
  // The file's bytes; meant only for a list that is not empty.
  std::string Text() const;

  bool Has(int32_t conference) const { return conferences_.count(conference) != 0; }
  void Add(int32_t conference) { conferences_.insert(conference); }
  void Erase(int32_t conference) { conferences_.erase(conference); }
  bool empty() const { return conferences_.empty(); }
  const std::set<int32_t>& conferences() const { return conferences_; }
  bool operator==(const WaitingConferences&) const = default;

 private:
  std::set<int32_t> conferences_;
};

}  // namespace passon

#endif  // PASSON_SCAN_WAITING_CONFERENCES_H_
