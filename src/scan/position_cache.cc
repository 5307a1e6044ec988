#include "scan/position_cache.h"

#include <algorithm>
#include <charconv>
#include <optional>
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
constexpr int kEntryFields = 10;
constexpr char kHexDigits[] = "0123456789abcdef";

std::string Hex(const std::array<uint8_t, kSha256Size>& digest) {
  std::string out;
  out.reserve(2 * digest.size());
  for (uint8_t byte : digest) {
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0xF];
  }
  return out;
}

std::optional<std::array<uint8_t, kSha256Size>> FromHex(std::string_view text) {
  if (text.size() != 2 * kSha256Size) return std::nullopt;
  std::array<uint8_t, kSha256Size> digest{};
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    int value = 0;
    if (c >= '0' && c <= '9') {
      value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      value = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    digest[i / 2] = static_cast<uint8_t>(digest[i / 2] << 4 | value);
  }
  return digest;
}

// Plain decimal digits only, as Text writes them.
std::optional<uint64_t> Number(std::string_view text) {
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) {
    return std::nullopt;
  }
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t begin = 0;
  while (begin <= line.size()) {
    size_t end = line.find(' ', begin);
    if (end == std::string_view::npos) end = line.size();
    fields.push_back(line.substr(begin, end - begin));
    begin = end + 1;
  }
  return fields;
}

std::string HeadLine(const DataDirectoryIdentity& data_directory) {
  return std::string(kHeadWord) + " " + std::string(kFormatVersion) + " " +
         std::to_string(data_directory.device) + " " + std::to_string(data_directory.inode);
}

std::optional<std::pair<int32_t, WalkPosition>> ParseEntry(std::string_view line) {
  const std::vector<std::string_view> fields = Fields(line);
  if (fields.size() != kEntryFields) return std::nullopt;
  std::optional<uint64_t> numbers[kEntryFields - 1];
  for (int i = 0; i < kEntryFields - 1; ++i) {
    numbers[i] = Number(fields[static_cast<size_t>(i)]);
    if (!numbers[i]) return std::nullopt;
  }
  const auto digest = FromHex(fields.back());
  if (!digest) return std::nullopt;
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

}  // namespace

std::array<uint8_t, kSha256Size> HeaderDigest(std::string_view header) { return Sha256(header); }

bool PositionCache::Parse(std::string_view text, const DataDirectoryIdentity& data_directory) {
  slots_.clear();
  present_ = 0;
  changed_ = false;
  // The last line vouches for every byte before it.
  if (!text.ends_with(kLineEnd)) return false;
  const size_t end_line = text.rfind(kLineEnd, text.size() - kLineEnd.size() - 1);
  const size_t body_size = end_line == std::string_view::npos ? 0 : end_line + kLineEnd.size();
  const std::string_view body = text.substr(0, body_size);
  const std::vector<std::string_view> end_fields =
      Fields(text.substr(body_size, text.size() - body_size - kLineEnd.size()));
  if (body.empty() || end_fields.size() != 2 || end_fields[0] != kEndWord ||
      FromHex(end_fields[1]) != Sha256(body)) {
    return false;
  }

  std::vector<Slot> slots;
  size_t begin = 0;
  bool head = true;
  int32_t last_conference = -1;
  while (begin < body.size()) {
    const size_t end = body.find(kLineEnd, begin);
    const std::string_view line = body.substr(begin, end - begin);
    begin = end + kLineEnd.size();
    if (head) {
      if (line != HeadLine(data_directory)) return false;
      head = false;
      continue;
    }
    auto entry = ParseEntry(line);
    // Written in ascending order, each conference once.
    if (!entry || entry->first <= last_conference) return false;
    last_conference = entry->first;
    slots.push_back(Slot{entry->first, true, entry->second});
  }
  slots_ = std::move(slots);
  present_ = slots_.size();
  return true;
}

std::string PositionCache::Text(const DataDirectoryIdentity& data_directory) const {
  // Room for every line at its longest, so that the text of a wide board
  // is not copied as it grows.
  constexpr size_t kMostLineBytes = 6 + 8 * 21 + 2 * kSha256Size + kLineEnd.size();
  std::string out = HeadLine(data_directory);
  out.reserve(out.size() + (present_ + 1) * kMostLineBytes);
  out += kLineEnd;
  for (const Slot& slot : slots_) {
    if (!slot.present) continue;
    const WalkPosition& e = slot.position;
    // Times before 1970 are not kept: they are written as 0, "not known".
    out += std::to_string(slot.conference) + " " + std::to_string(e.device) + " " +
           std::to_string(e.inode) + " " + std::to_string(e.size) + " " +
           std::to_string(std::max<int64_t>(e.modified_ns, 0)) + " " +
           std::to_string(std::max<int64_t>(e.changed_ns, 0)) + " " +
           std::to_string(e.position) + " " + std::to_string(e.highest) + " " +
           std::to_string(e.header_position) + " " + Hex(e.header_digest);
    out += kLineEnd;
  }
  out += std::string(kEndWord) + " " + Hex(Sha256(out));
  out += kLineEnd;
  return out;
}

std::vector<PositionCache::Slot>::iterator PositionCache::SlotOf(int32_t conference) {
  if (!slots_.empty() && slots_.back().conference < conference) return slots_.end();
  return std::lower_bound(slots_.begin(), slots_.end(), conference,
                          [](const Slot& slot, int32_t c) { return slot.conference < c; });
}

const WalkPosition* PositionCache::Find(int32_t conference) const {
  auto it = std::lower_bound(slots_.begin(), slots_.end(), conference,
                             [](const Slot& slot, int32_t c) { return slot.conference < c; });
  return it == slots_.end() || it->conference != conference || !it->present ? nullptr
                                                                            : &it->position;
}

void PositionCache::Set(int32_t conference, const WalkPosition& position) {
  auto it = SlotOf(conference);
  if (it == slots_.end() || it->conference != conference) {
    slots_.insert(it, Slot{conference, true, position});
    ++present_;
    changed_ = true;
    return;
  }
  if (it->present && it->position == position) return;
  if (!it->present) ++present_;
  it->present = true;
  it->position = position;
  changed_ = true;
}

void PositionCache::Erase(int32_t conference) {
  auto it = SlotOf(conference);
  if (it == slots_.end() || it->conference != conference || !it->present) return;
  it->present = false;
  --present_;
  changed_ = true;
}

void PositionCache::Clear() {
  if (present_ > 0) changed_ = true;
  slots_.clear();
  present_ = 0;
}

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
  return a == slots_.size() && b == other.slots_.size();
}

}  // namespace passon
