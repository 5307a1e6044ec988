/*
 * Holds the walk positions of a board's conferences in a sorted vector and turns them into a
 * checked text file and back. Parse feeds pieces to a Reader, which cuts them into lines, hashes
 * them and collects slots; these reach the cache only once the end line's digest has matched.
 * Write produces the same lines in the same order, hashing each piece before it goes out. In
 * between, Find, Set and Erase work on the slots, where an erased entry stays as a slot that is
 * not present, so whatever goes over the slots must skip those.
 */
#include "scan/position_cache.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "scan/message_header.h"
#include "scan/pointer_file.h"

namespace passon {
namespace {

constexpr std::string_view kHeadWord = "PASSON-POSITIONS";
// Version 1 had no times; a file of it is no cache, and costs one walk.
constexpr std::string_view kFormatVersion = "2";
constexpr std::string_view kEndWord = "END";
constexpr std::string_view kLineEnd = "\r\n";
// The conference, eight more numbers and the digest; ParseEntry and Write must agree on their
// order.
constexpr int kEntryFields = 10;
// The largest uint64_t, 18446744073709551615, has 20 digits.
constexpr size_t kMostNumberDigits = 20;
// The longest line this program writes, without its end: an entry of the
// largest numbers (the head and end lines are shorter).
constexpr size_t kMostLineBytes = 6 + 8 * (kMostNumberDigits + 1) + 2 * kSha256Size;

// The value of each lower-case hexadecimal digit, -1 for any other byte.
constexpr std::array<int8_t, 256> kHexValue = [] {
  std::array<int8_t, 256> value{};
  for (int8_t& v : value) v = -1;
  for (int i = 0; i < 10; ++i) value['0' + i] = static_cast<int8_t>(i);
  for (int i = 0; i < 6; ++i) value['a' + i] = static_cast<int8_t>(10 + i);
  return value;
}();

std::optional<std::array<uint8_t, kSha256Size>> FromHex(std::string_view text) {
  if (text.size() != 2 * kSha256Size) return std::nullopt;
  std::array<uint8_t, kSha256Size> digest{};
  int bad = 0;
  for (size_t i = 0; i < digest.size(); ++i) {
    const int high = kHexValue[static_cast<uint8_t>(text[2 * i])];
    const int low = kHexValue[static_cast<uint8_t>(text[2 * i + 1])];
    // A byte that is no digit gives -1, whose sign bit stays in `bad` through every later OR, so
    // one test after the loop covers all the digits. The digest bytes made from it are dropped
    // there.
    bad |= high | low;
    digest[i] = static_cast<uint8_t>(high << 4 | low);
  }
  if (bad < 0) return std::nullopt;
  return digest;
}

// Plain decimal digits only, as Write writes them.
std::optional<uint64_t> Number(std::string_view text) {
  // Refusing leading zeros leaves each value one spelling: "0" and "7" pass, "07" does not.
  if (text.empty() || text.size() > kMostNumberDigits || (text.size() > 1 && text[0] == '0')) {
    return std::nullopt;
  }
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Twenty digits can still overflow, as 99999999999999999999 does, which from_chars reports as an
  // error; for "12a" it stops early without one, so the end is compared too.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The line's fields between single blanks, up to `most` of them; the
// count, or most + 1 when there are more.
template <size_t kMost>
size_t Fields(std::string_view line, std::array<std::string_view, kMost>& fields) {
  size_t count = 0;
  size_t begin = 0;
  for (;;) {
    // Reached only when a blank followed the last field that fits. Two blanks in a row, or one at
    // the line's end, give an empty field, which Number and FromHex refuse.
    if (count == kMost) return kMost + 1;
    size_t end = line.find(' ', begin);
    if (end == std::string_view::npos) end = line.size();
    fields[count++] = line.substr(begin, end - begin);
    if (end == line.size()) return count;
    begin = end + 1;
  }
}

std::string HeadLine(const DataDirectoryIdentity& data_directory) {
  return std::string(kHeadWord) + " " + std::string(kFormatVersion) + " " +
         std::to_string(data_directory.device) + " " + std::to_string(data_directory.inode);
}

std::optional<std::pair<int32_t, WalkPosition>> ParseEntry(std::string_view line) {
  std::array<std::string_view, kEntryFields> fields;
  if (Fields(line, fields) != kEntryFields) return std::nullopt;
  // In the order of the line: conference, device, inode, size, modified, changed, position,
  // highest, header position.
  std::optional<uint64_t> numbers[kEntryFields - 1];
  for (int i = 0; i < kEntryFields - 1; ++i) {
    numbers[i] = Number(fields[static_cast<size_t>(i)]);
    if (!numbers[i]) return std::nullopt;
  }
  const auto digest = FromHex(fields.back());
  if (!digest) return std::nullopt;
  // Times are read as unsigned but kept signed; a larger value would turn negative in the cast
  // below.
  constexpr uint64_t kMostTime = static_cast<uint64_t>(INT64_MAX);
  if (*numbers[0] > kMaxConferenceNumber || *numbers[4] > kMostTime ||
      *numbers[5] > kMostTime || *numbers[7] > kMaxMessageNumber) {
    return std::nullopt;
  }
  WalkPosition entry{
      .device = *numbers[1],
      .inode = *numbers[2],
      .size = *numbers[3],
      .modified_ns = static_cast<int64_t>(*numbers[4]),
      .changed_ns = static_cast<int64_t>(*numbers[5]),
      .position = *numbers[6],
      .highest = static_cast<int32_t>(*numbers[7]),
      .header_position = *numbers[8],
      .header_digest = *digest,
  };
  // The walk ended after the header's message, inside the file as it was.
  if (entry.position < entry.header_position + kHeaderSize || entry.position > entry.size) {
    return std::nullopt;
  }
  return std::pair{static_cast<int32_t>(*numbers[0]), entry};
}

template <typename Integer>
void AppendNumber(std::string& out, Integer value) {
  char digits[kMostNumberDigits + 1];
  // The buffer holds 20 digits, or a sign and the 19 digits of the lowest int64_t, so the
  // conversion cannot run out of room and `error` needs no test.
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

}  // namespace

std::array<uint8_t, kSha256Size> HeaderDigest(std::string_view header) { return Sha256(header); }

// Lines are taken as the pieces bring them, the digest of each added before
// the next: only a line cut by a piece's end is ever copied, and a line
// longer than any written makes the file no cache.
class PositionCache::Reader {
 public:
  explicit Reader(const DataDirectoryIdentity& data_directory)
      : head_line_(HeadLine(data_directory)) {
    carried_.reserve(kMostLineBytes + kLineEnd.size());
  }

  bool Take(std::string_view piece) {
    size_t begin = 0;
    while (begin < piece.size()) {
      const size_t newline = piece.find('\n', begin);
      if (newline == std::string_view::npos) {
        carried_.append(piece.substr(begin));
        // Gives up while the line is still unfinished, so a file without line ends is not gathered
        // whole in memory.
        return carried_.size() <= kMostLineBytes + kLineEnd.size();
      }
      std::string_view line = piece.substr(begin, newline + 1 - begin);
      if (!carried_.empty()) {
        carried_.append(line);
        // `line` now points into carried_, which must therefore stay untouched until TakeLine
        // returns. Joining first also lets a CR at the end of one piece meet its LF in the next.
        line = carried_;
      }
      begin = newline + 1;
      if (!TakeLine(line)) return false;
      carried_.clear();
    }
    return true;
  }

  // Whether the file ended right after its end line.
  bool Finish() const { return ended_ && carried_.empty(); }

  std::vector<Slot>& slots() { return slots_; }

 private:
  // One line with its end.
  bool TakeLine(std::string_view line) {
    // Take checks the length only of a line it is still carrying, so one that lies whole within a
    // piece is measured here.
    if (ended_ || line.size() > kMostLineBytes + kLineEnd.size() || !line.ends_with(kLineEnd)) {
      return false;
    }
    const std::string_view text = line.substr(0, line.size() - kLineEnd.size());
    if (head_) {
      if (text != head_line_) return false;
      head_ = false;
      // The digest covers the head line too, and each line with its CR LF, just as Write hashes
      // them.
      digest_.Add(line);
      return true;
    }
    // The last line vouches for every byte before it.
    if (text.substr(0, text.find(' ')) == kEndWord) {
      std::array<std::string_view, 2> fields;
      if (Fields(text, fields) != 2) return false;
      // Text that is no digest gives nullopt, which equals no digest. The end line itself is not
      // hashed, and nothing may be added after Finish.
      ended_ = FromHex(fields[1]) == digest_.Finish();
      return ended_;
    }
    auto entry = ParseEntry(text);
    // Written in ascending order, each conference once.
    if (!entry || entry->first <= last_conference_) return false;
    last_conference_ = entry->first;
    slots_.push_back(Slot{entry->first, true, entry->second});
    digest_.Add(line);
    return true;
  }

  const std::string head_line_;
  std::string carried_;  // the start of a line cut by a piece's end
  Sha256Stream digest_;
  bool head_ = true;
  bool ended_ = false;
  // Below every conference number, so that conference 0 passes the ascending test as the first
  // entry.
  int32_t last_conference_ = -1;
  std::vector<Slot> slots_;
};

bool PositionCache::Parse(const PieceReader& read, const DataDirectoryIdentity& data_directory) {
  // Emptied before anything is read, so each failing return below leaves no entries. changed_ is
  // reset as well, even when the file is then refused.
  slots_.clear();
  present_ = 0;
  changed_ = false;
  Reader reader(data_directory);
  for (;;) {
    std::string_view piece;
    if (!read(piece)) return false;
    if (piece.empty()) break;
    if (!reader.Take(piece)) return false;
  }
  if (!reader.Finish()) return false;
  // Only here do entries enter the cache: those the Reader gathered before a bad line or a wrong
  // digest are dropped with it.
  slots_ = std::move(reader.slots());
  present_ = slots_.size();
  return true;
}

bool PositionCache::Parse(std::string_view text, const DataDirectoryIdentity& data_directory) {
  return Parse(
      [&text](std::string_view& piece) {
        // The first call hands over the whole text and empties it; the second then gives the empty
        // piece that means the end.
        piece = text;
        text = {};
        return true;
      },
      data_directory);
}

void PositionCache::Write(const DataDirectoryIdentity& data_directory,
                          const PieceWriter& write) const {
  std::string piece = HeadLine(data_directory);
  // A piece goes out once a line brings it to the limit, so it exceeds the limit by less than one
  // line, and this room spares it from growing.
  piece.reserve(kPositionCachePieceBytes + kMostLineBytes + kLineEnd.size());
  piece += kLineEnd;
  Sha256Stream digest;
  // Every byte above the end line must go out through here, or the digest would not match what
  // Parse hashes.
  auto put = [&] {
    digest.Add(piece);
    write(piece);
    piece.clear();
  };
  for (const Slot& slot : slots_) {
    if (!slot.present) continue;
    const WalkPosition& e = slot.position;
    // Times before 1970 are not kept: they are written as 0, "not known".
    AppendNumber(piece, slot.conference);
    for (uint64_t number : {e.device, e.inode, e.size}) {
      piece += ' ';
      AppendNumber(piece, number);
    }
    for (int64_t time : {e.modified_ns, e.changed_ns}) {
      piece += ' ';
      // A minus sign would do more than lose the time: Number refuses it, and with that entry
      // Parse refuses the whole file.
      AppendNumber(piece, std::max<int64_t>(time, 0));
    }
    piece += ' ';
    AppendNumber(piece, e.position);
    piece += ' ';
    AppendNumber(piece, e.highest);
    piece += ' ';
    AppendNumber(piece, e.header_position);
    piece += ' ';
    piece += LowerHex(e.header_digest);
    piece += kLineEnd;
    if (piece.size() >= kPositionCachePieceBytes) put();
  }
  // The remainder must be hashed before Finish is called below. It is empty when the last entry
  // has just filled a piece.
  if (!piece.empty()) put();
  piece = std::string(kEndWord) + " " + LowerHex(digest.Finish());
  piece += kLineEnd;
  // Written directly, not through put: the digest is finished, and its own line is no part of it.
  write(piece);
}

std::string PositionCache::Text(const DataDirectoryIdentity& data_directory) const {
  std::string text;
  Write(data_directory, [&text](std::string_view piece) { text += piece; });
  return text;
}

std::vector<PositionCache::Slot>::iterator PositionCache::SlotOf(int32_t conference) {
  // A conference beyond the last slot, the usual case when a scan fills the cache in order, needs
  // no search.
  if (!slots_.empty() && slots_.back().conference < conference) return slots_.end();
  return std::lower_bound(slots_.begin(), slots_.end(), conference,
                          [](const Slot& slot, int32_t c) { return slot.conference < c; });
}

const WalkPosition* PositionCache::Find(int32_t conference) const {
  // A scan asks in ascending order: the slot found last, or the one after
  // it, is tried before a search.
  size_t at = found_;
  // found_ is only a hint: index and conference are both checked, so a value left from before a
  // Clear, Parse or insert costs at most a search.
  if (!(at < slots_.size() && slots_[at].conference == conference) &&
      !(++at < slots_.size() && slots_[at].conference == conference)) {
    at = static_cast<size_t>(
        std::lower_bound(slots_.begin(), slots_.end(), conference,
                         [](const Slot& slot, int32_t c) { return slot.conference < c; }) -
        slots_.begin());
    // found_ stays where it was. With slots for 3 and 8 and found_ at 3, asking for 5 searches and
    // gives null, and asking for 8 next still hits the slot after 3.
    if (at == slots_.size() || slots_[at].conference != conference) return nullptr;
  }
  found_ = at;
  // Points into slots_, so it must not be used after a Set that inserts, a Clear or a Parse.
  return slots_[at].present ? &slots_[at].position : nullptr;
}

void PositionCache::Set(int32_t conference, const WalkPosition& position) {
  auto it = SlotOf(conference);
  if (it == slots_.end() || it->conference != conference) {
    // SlotOf gave the first slot with a higher conference, or the end, so inserting before it
    // keeps the order the searches and the file rely on.
    slots_.insert(it, Slot{conference, true, position});
    ++present_;
    changed_ = true;
    return;
  }
  if (it->present && it->position == position) return;
  // An erased slot is taken into use again: the count rises, but no other slot moves.
  if (!it->present) ++present_;
  it->present = true;
  it->position = position;
  changed_ = true;
}

void PositionCache::Erase(int32_t conference) {
  auto it = SlotOf(conference);
  // Returning early for a slot already erased keeps present_ from being lowered twice.
  if (it == slots_.end() || it->conference != conference || !it->present) return;
  it->present = false;
  --present_;
  changed_ = true;
}

void PositionCache::Clear() {
  // With no entry present there is nothing to lose, so changed_ keeps what it says; slots erased
  // earlier have already set it.
  if (present_ > 0) changed_ = true;
  slots_.clear();
  present_ = 0;
}

// Walks both vectors over present slots only, so a cache with 3, an erased 5 and 8 equals one with
// just 3 and 8.
bool PositionCache::operator==(const PositionCache& other) const {
  auto next = [](const std::vector<Slot>& slots, size_t i) {
    while (i < slots.size() && !slots[i].present) ++i;
    return i;
  };
  size_t a = next(slots_, 0);
  size_t b = next(other.slots_, 0);
  while (a < slots_.size() && b < other.slots_.size()) {
    if (slots_[a].conference != other.slots_[b].conference ||
        !(slots_[a].position == other.slots_[b].position)) {
      return false;
    }
    a = next(slots_, a + 1);
    b = next(other.slots_, b + 1);
  }
  // The loop stops when either side runs out; they are equal only if the other has no present
  // entry left.
  return a == slots_.size() && b == other.slots_.size();
}

}  // namespace passon
