// The string table under random allocations, puts, gets and emptyings,
// checked against a plain model of the same limits: 5 bytes of index per
// element and 256 of working space, chunks of 65,536 bytes with a 10-byte
// header, 3 bytes a stored text, the first chunk with room taking a text,
// and compaction of the chunks with holes only when none has room. The
// table and the model must answer the same ECodes and the same texts.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "services/string_table.h"

namespace {

using passon::fuzzing::Expect;

using passon::fuzzing::Input;

struct ModelChunk {
  int32_t end = 0;    // end offset
  int32_t used = 10;  // first free offset, released blocks included
  int32_t live = 10;  // header and blocks in use
  bool holes = false;
};

struct ModelElement {
  std::string text;
  size_t chunk = 0;
};

class Model {
 public:
  // ECode of an allocation with this capacity and count; the free bytes.
  int16_t Allocate(int32_t& capacity, int16_t count) {
    chunks_.clear();
    elements_.clear();
    set_up_ = false;
    if (capacity == 0) return passon::kTableECodeNoCapacity;
    const uint32_t paragraphs = (static_cast<uint32_t>(capacity) + 15) / 16;
    const uint32_t count_plus_one = uint32_t{static_cast<uint16_t>(count)} + 1;
    if (count_plus_one > 13050 ||
        (capacity < 65536 && count_plus_one * 5 + 256 >= static_cast<uint32_t>(capacity))) {
      return passon::kTableECodeCountTooLarge;
    }
    const uint32_t zeroed = ((count_plus_one * 5 + 256) & ~1u) + 2;
    for (uint32_t segment = (zeroed + 15) / 16; segment < paragraphs; segment += 4096) {
      const uint32_t size = std::min<uint32_t>(4096, paragraphs - segment);
      chunks_.push_back(ModelChunk{.end = size == 4096 ? 65535 : static_cast<int32_t>(size * 16)});
    }
    count_plus_one_ = count_plus_one;
    set_up_ = true;
    capacity = 0;
    for (const ModelChunk& c : chunks_) capacity += c.end - 10;
    return 0;
  }

  void Empty() {
    for (ModelChunk& c : chunks_) c = ModelChunk{.end = c.end};
    elements_.clear();
  }

  bool set_up() const { return set_up_; }

  int16_t Check(int16_t element) const {
    if (!set_up_) return passon::kTableECodeNoSlot;
    if (static_cast<uint16_t>(element) >= count_plus_one_) return passon::kTableECodeBadElement;
    return 0;
  }

  int16_t Put(int16_t element, const std::string& text) {
    if (int16_t e = Check(element)) return e;
    auto old = elements_.find(element);
    if (old != elements_.end()) {
      ModelChunk& c = chunks_[old->second.chunk];
      c.live -= static_cast<int32_t>(old->second.text.size()) + 3;
      c.holes = true;
      elements_.erase(old);
    }
    if (text.empty()) return 0;
    const int64_t need = static_cast<int64_t>(text.size()) + 3;
    for (size_t i = 0; i < chunks_.size(); ++i) {
      if (chunks_[i].end - chunks_[i].used > need) return Store(i, element, text, need);
    }
    for (size_t i = 0; i < chunks_.size(); ++i) {
      if (!chunks_[i].holes) continue;
      chunks_[i].used = chunks_[i].live;
      if (chunks_[i].end - chunks_[i].used > need) return Store(i, element, text, need);
    }
    return passon::kTableECodeNoRoom;
  }

  const std::string* Get(int16_t element) const {
    auto it = elements_.find(element);
    return it == elements_.end() ? nullptr : &it->second.text;
  }

 private:
  int16_t Store(size_t chunk, int16_t element, const std::string& text, int64_t need) {
    chunks_[chunk].used += static_cast<int32_t>(need);
    chunks_[chunk].live += static_cast<int32_t>(need);
    elements_[element] = ModelElement{text, chunk};
    return 0;
  }

  bool set_up_ = false;
  uint32_t count_plus_one_ = 0;
  std::vector<ModelChunk> chunks_;
  std::map<int16_t, ModelElement> elements_;
};

// A text of the given length from a seed byte: varied enough that a text
// moved to the wrong place or cut at the wrong length shows.
std::string MakeText(size_t length, uint8_t seed) {
  std::string text(length, '\0');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>(seed + i * 7 + (i >> 8));
  return text;
}

size_t TextLength(Input& in) {
  const uint8_t kind = in.Byte();
  switch (kind & 15) {
    case 0: return 0;
    case 1: return 65'515 + in.Byte() % 16;  // around the most one chunk holds
    case 2: return in.Word();
    case 3: return 2'000 + in.Word() % 20'000;
    case 4: return 8'100 + in.Byte();  // around the second chunk's room
    default: return in.Byte() % 96;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  passon::StringTable table;
  Model model;
  const int16_t slot = passon::kUserTableSlot;

  // The table's size: from the program's own (1000 users of 79 bytes) to
  // tiny ones that only just hold their index, and up to several chunks.
  int16_t count = 0;
  int32_t capacity = 0;
  switch (in.Byte() & 3) {
    case 0: count = 1000; capacity = 79'000; break;
    case 1: count = static_cast<int16_t>(in.Byte() % 64); capacity = in.Word() % 2'000; break;
    case 2: count = static_cast<int16_t>(in.Word() % 14'000); capacity = 60'000 + in.Word() * 4; break;
    default: count = static_cast<int16_t>(in.Word()); capacity = in.Word() * 8; break;
  }
  int32_t model_capacity = capacity;
  int16_t ecode = 0;
  table.ManageTable(passon::kTableAllocateConventional, slot, capacity, count, ecode);
  const int16_t model_ecode = model.Allocate(model_capacity, count);
  Expect(ecode == model_ecode, "allocation ECode differs from the model");
  if (ecode != 0) {
    // An unusable slot answers every put and get with ECode 3.
    table.PutElement(slot, 0, "x", ecode);
    Expect(ecode == passon::kTableECodeNoSlot, "a slot that failed to set up accepts a put");
    return 0;
  }
  Expect(capacity == model_capacity, "free bytes after allocation differ from the model");

  const int32_t elements = int32_t{static_cast<uint16_t>(count)} + 1;
  // Enough operations to fill, free and compact the chunks several times.
  for (int ops = 0; ops < 400 && !in.empty(); ++ops) {
    const uint8_t op = in.Byte();
    int16_t element = static_cast<int16_t>(in.Word() % (elements + 2));
    if ((op & 0x30) == 0x30) element = static_cast<int16_t>(-1 - (op & 0x0F));
    switch (op % 5) {
      case 0:
      case 1: {
        const std::string text = MakeText(TextLength(in), in.Byte());
        table.PutElement(slot, element, text, ecode);
        Expect(ecode == model.Put(element, text), "put ECode differs from the model");
        break;
      }
      case 2:
      case 3: {
        const size_t buffer_length = (op & 0x40) ? 0 : TextLength(in);
        std::string buffer(buffer_length, '#');
        int16_t length = -7;
        table.GetElement(length, slot, element, buffer, ecode);
        const int16_t expected_ecode = model.Check(element);
        Expect(ecode == expected_ecode, "get ECode differs from the model");
        if (ecode != 0) break;
        const std::string* stored = model.Get(element);
        const std::string text = stored ? *stored : std::string();
        if (buffer_length == 0) {
          Expect(length == static_cast<int16_t>(text.size()), "stored length differs");
          Expect(buffer.empty(), "an empty buffer was written");
          break;
        }
        const size_t copied = std::min(text.size(), buffer_length);
        Expect(length == static_cast<int16_t>(copied), "copied length differs");
        Expect(buffer.compare(0, copied, text, 0, copied) == 0, "a text came back changed");
        Expect(buffer.find_first_not_of(' ', copied) == std::string::npos,
               "the rest of the buffer is not blank");
        break;
      }
      default:
        table.ManageTable(passon::kTableEmpty, slot, capacity, 0, ecode);
        Expect(ecode == 0, "emptying a set-up slot failed");
        model.Empty();
        break;
    }
  }
  return 0;
}
