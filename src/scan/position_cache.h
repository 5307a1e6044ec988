#ifndef PASSON_SCAN_POSITION_CACHE_H_
#define PASSON_SCAN_POSITION_CACHE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "services/sha256.h"

namespace passon {

inline constexpr char kPositionCacheFileName[] = "PASSON.POS";
inline constexpr char kNewPositionCacheFileName[] = "PASSON.PTM";
// A cache larger than this is no cache the program wrote (a board of 32,761
// conferences with a message file each needs at most 7.9 MB, and about 5 MB
// in practice): it is not read.
inline constexpr uint64_t kMostPositionCacheBytes = 8 * 1024 * 1024;

// A board with a message file in every conference has a cache of about
// 5 MB: it is read and written in pieces of about this size, never held
// whole.
inline constexpr size_t kPositionCachePieceBytes = 64 * 1024;

// The data directory a cache belongs to, as the host knows it: a cache
// copied from another data path is not this one's.
struct DataDirectoryIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const DataDirectoryIdentity&) const = default;
};

// Where an earlier run's walk of one conference's message file ended, and
// how to know that file again: the same host file (device and inode), at
// least as long, still holding the same last complete header. Its times
// are those the file had when the walk ended, kept only when they lay
// clearly before the walk began (0 otherwise): a file with the same
// identity, size and such times has not been written since it was walked.
struct WalkPosition {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;             // the file's size when the walk ended
  int64_t modified_ns = 0;       // its times then, or 0
  int64_t changed_ns = 0;
  uint64_t position = 0;         // after the last complete message
  int32_t highest = 0;           // highest message number up to position
  uint64_t header_position = 0;  // of the header of that last message
  std::array<uint8_t, kSha256Size> header_digest{};
  bool operator==(const WalkPosition&) const = default;
};

// PASSON.POS: one line per conference whose walk can be resumed, after a
// line naming the data directory and before a line with the SHA-256 of
// everything above it, so that a file cut short or damaged anywhere is no
// cache at all. It is only ever a shortcut past old messages; each entry is
// checked against the message file and the marks before it is used.
class PositionCache {
 public:
  // Sets `piece` to the file's next bytes, empty at its end; false when the
  // file cannot be read.
  using PieceReader = std::function<bool(std::string_view& piece)>;
  // Takes each piece of the file's bytes in turn.
  using PieceWriter = std::function<void(std::string_view piece)>;

  // Takes the file's bytes, in pieces of any size. A file that is not
  // whole, not in this format or of another data directory leaves the cache
  // empty and returns false.
  bool Parse(const PieceReader& read, const DataDirectoryIdentity& data_directory);
  bool Parse(std::string_view text, const DataDirectoryIdentity& data_directory);
  // The file's bytes for this data directory, CR LF ended lines, in pieces
  // of about kPositionCachePieceBytes; Text is all of them in one string.
  void Write(const DataDirectoryIdentity& data_directory, const PieceWriter& write) const;
  std::string Text(const DataDirectoryIdentity& data_directory) const;

  // Null when the conference has no entry.
  const WalkPosition* Find(int32_t conference) const;
  // Setting an entry to what it holds, or erasing one that is not there,
  // is no change. Entries come in ascending order of conference as a scan
  // walks them; one set out of order costs a move of those after it.
  void Set(int32_t conference, const WalkPosition& position);
  void Erase(int32_t conference);
  void Clear();
  size_t size() const { return present_; }
  // Whether Set, Erase or Clear changed an entry since the last Parse (or
  // since the cache was made).
  bool changed() const { return changed_; }
  // The same entries (whatever changed says).
  bool operator==(const PositionCache& other) const;

 private:
  // Sorted by conference; an erased entry keeps its place, so that a scan
  // that erases and sets each conference in turn moves nothing. A board
  // holds up to 32,761 of them.
  struct Slot {
    int32_t conference = 0;
    bool present = false;
    WalkPosition position;
  };
  class Reader;

  std::vector<Slot>::iterator SlotOf(int32_t conference);
  std::vector<Slot> slots_;
  mutable size_t found_ = 0;  // where Find last found its conference
  size_t present_ = 0;
  bool changed_ = false;
};

// The digest kept of a message header.
std::array<uint8_t, kSha256Size> HeaderDigest(std::string_view header);

}  // namespace passon

#endif  // PASSON_SCAN_POSITION_CACHE_H_
