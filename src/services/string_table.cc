/*
 * Keeps tables of numbered texts, each table in one byte block addressed by 16-byte paragraphs: an
 * index at offset 0, working space, then linked chunks that hold the texts. ManageTable must have
 * allocated a slot with an accepted element count before PutElement and GetElement can use it.
 * PutElement releases the old text, looks for a chunk with room, compacts released blocks only
 * when none has it, and appends the new text. An index entry and its block in use refer to each
 * other, so code that moves a block must update the entry.
 */
#include "services/string_table.h"

#include <algorithm>
#include <cstring>
#include <iosfwd>

namespace passon {

namespace {

constexpr size_t kParagraphBytes = 16;
constexpr uint32_t kChunkParagraphs = 4096;  // 65,536 bytes
constexpr uint16_t kFullChunkEnd = 65535;    // a full chunk's last byte stays unused
constexpr size_t kChunkHeaderSize = 10;
// An entry is the chunk number in one byte, then the text's offset in that chunk and its length as
// words; offset 0 marks an empty element.
constexpr size_t kIndexEntrySize = 5;
constexpr size_t kIndexWorkingSpace = 256;
// The flag byte, then a word: the offset of the index entry while the block is in use, the text's
// length once it is released.
constexpr size_t kBlockHeaderSize = 3;
constexpr uint32_t kMaxCountPlusOne = 13050;  // index and working space in 64 KB
constexpr int32_t kSmallCapacity = 65536;
// DOS takes a block size in paragraphs as a 16-bit word, so this is the most
// any allocation can ask for and what a refused one reports.
constexpr int32_t kLargestBlockParagraphs = 65535;

// DataChunk header offsets.
constexpr size_t kEndOffset = 0;
constexpr size_t kFreeBytes = 2;
constexpr size_t kNextChunk = 4;
constexpr size_t kPreviousChunk = 6;
constexpr size_t kHolesFlag = 8;

// ElementBlock flag byte.
constexpr uint8_t kBlockInUse = 0;
constexpr uint8_t kBlockReleased = 1;

constexpr int16_t kECodeUndefinedEmsFunction = 0x84;
constexpr int16_t kEmsMapPages = 10;
constexpr int16_t kEmsReallocatePages = 11;

uint16_t Word(const std::vector<uint8_t>& memory, size_t at) {
  return static_cast<uint16_t>(memory[at] | (memory[at + 1] << 8));
}

void SetWord(std::vector<uint8_t>& memory, size_t at, uint16_t value) {
  memory[at] = static_cast<uint8_t>(value & 0xFF);
  memory[at + 1] = static_cast<uint8_t>(value >> 8);
}

size_t Base(uint16_t segment) { return size_t{segment} * kParagraphBytes; }

// Free space is one run at the chunk's end, so a new full chunk gives its header size: 65535 -
// 65525 = 10.
uint16_t FirstFree(const std::vector<uint8_t>& memory, size_t base) {
  return static_cast<uint16_t>(Word(memory, base + kEndOffset) -
                               Word(memory, base + kFreeBytes));
}

}  // namespace

StringTable::StringTable() = default;

void StringTable::ManageTable(int16_t function, int16_t slot,
                              int32_t& capacity, int16_t count,
                              int16_t& ecode) {
  const bool slot_in_range = slot >= 0 && slot < kSlots;
  switch (function) {
    case kTableAllocateConventional:
    case kTableAllocateExpanded:
    case kTableFree:
    case kTableEmpty:
      if (!slot_in_range) {
        ecode = kTableECodeBadFunction;
        return;
      }
      break;
    case kTableFreeAllConventional:
    case kTableFreeAllExpanded:
      break;
    default:
      ecode = kTableECodeBadFunction;
      return;
  }

  switch (function) {
    case kTableAllocateConventional:
      Allocate(slots_[slot], capacity, count, ecode);
      return;
    case kTableAllocateExpanded:
      // Zero is refused before the slot is touched; any other capacity drops what the slot held
      // and then fails.
      if (capacity == 0) {
        ecode = kTableECodeNoCapacity;
        return;
      }
      // No expanded-memory manager answers the check on this host.
      slots_[slot] = Slot{};
      ecode = kTableECodeNoMemory;
      return;
    case kTableFree:
      slots_[slot] = Slot{};
      ecode = 0;
      return;
    case kTableFreeAllConventional:
      for (Slot& each : slots_) {
        if (!each.memory.empty()) each = Slot{};
      }
      ecode = 0;
      return;
    case kTableFreeAllExpanded:
      // No slot ever holds an expanded-memory handle here.
      ecode = 0;
      return;
    case kTableEmpty:
      if (slots_[slot].count_plus_one == 0) {
        ecode = kTableECodeNoSlot;
        return;
      }
      SetUpStorage(slots_[slot]);
      ecode = 0;
      return;
  }
}

// capacity goes in as the bytes wanted and, on success, comes out as the free bytes in the chunks.
// A slot that already holds a large enough block keeps it whole, but loses its texts.
void StringTable::Allocate(Slot& slot, int32_t& capacity, int16_t count,
                           int16_t& ecode) {
  if (capacity == 0) {
    ecode = kTableECodeNoCapacity;
    return;
  }
  const bool addressable =
      capacity > 0 &&
      capacity <= kLargestBlockParagraphs * static_cast<int32_t>(kParagraphBytes);
  const size_t held = slot.memory.size() / kParagraphBytes;
  // Rounded up: 762 bytes take 48 paragraphs. SIZE_MAX makes an unaddressable request larger than
  // any block the slot already holds.
  const size_t paragraphs =
      addressable ? (static_cast<size_t>(capacity) + kParagraphBytes - 1) /
                        kParagraphBytes
                  : SIZE_MAX;
  if (held == 0) {
    if (!addressable) {
      capacity = kLargestBlockParagraphs;
      ecode = kTableECodeNoMemory;
      return;
    }
    slot.memory.assign(paragraphs * kParagraphBytes, 0);
  } else if (held < paragraphs) {
    ecode = kTableECodeNoMemory;
    return;
  }

  // The element count is a 16-bit word: a negative one is a huge count.
  const uint32_t count_plus_one = uint32_t{static_cast<uint16_t>(count)} + 1;
  // For a count of 100, index and working space take 101 * 5 + 256 = 761 bytes, so a capacity of
  // 761 is refused and 762 passes. From 65,536 bytes up the first limit suffices: 13050 * 5 + 256
  // = 65506.
  if (count_plus_one > kMaxCountPlusOne ||
      (capacity < kSmallCapacity &&
       count_plus_one * kIndexEntrySize + kIndexWorkingSpace >=
           static_cast<uint32_t>(capacity))) {
    // The block stays with the slot, unusable until it is freed.
    slot.count_plus_one = 0;
    ecode = kTableECodeCountTooLarge;
    return;
  }
  slot.count_plus_one = count_plus_one;
  SetUpStorage(slot);
  capacity = FreeBytes(slot);
  ecode = 0;
}

void StringTable::SetUpStorage(Slot& slot) {
  std::vector<uint8_t>& memory = slot.memory;
  const size_t index_bytes =
      slot.count_plus_one * kIndexEntrySize + kIndexWorkingSpace;
  // 761 index bytes give 760 + 2 = 762 to clear, and the first chunk starts at paragraph 48. Old
  // text bytes in the chunks are not wiped.
  const size_t zeroed = (index_bytes & ~size_t{1}) + 2;
  std::fill(memory.begin(), memory.begin() + zeroed, 0);

  const uint32_t paragraphs =
      static_cast<uint32_t>(memory.size() / kParagraphBytes);
  const uint32_t first =
      static_cast<uint32_t>((zeroed + kParagraphBytes - 1) / kParagraphBytes);
  // A capacity that only just holds the index leaves no room for a chunk:
  // the table is then set up without one, and every text fails to fit.
  slot.first_chunk = first < paragraphs ? static_cast<uint16_t>(first) : 0;

  // Chunks start exactly kChunkParagraphs apart, because an entry's chunk number is multiplied by
  // that to find the segment. Only the last chunk can be shorter. The index covers paragraph 0, so
  // segment 0 can mean "no chunk".
  for (uint32_t segment = first; segment < paragraphs;
       segment += kChunkParagraphs) {
    const uint32_t size = std::min(kChunkParagraphs, paragraphs - segment);
    const uint16_t end =
        size == kChunkParagraphs
            ? kFullChunkEnd
            : static_cast<uint16_t>(size * kParagraphBytes);
    const uint32_t next = segment + size < paragraphs ? segment + size : 0;
    const uint32_t previous = segment == first ? 0 : segment - kChunkParagraphs;
    const size_t base = Base(static_cast<uint16_t>(segment));
    SetWord(memory, base + kEndOffset, end);
    SetWord(memory, base + kFreeBytes,
            static_cast<uint16_t>(end - kChunkHeaderSize));
    SetWord(memory, base + kNextChunk, static_cast<uint16_t>(next));
    SetWord(memory, base + kPreviousChunk, static_cast<uint16_t>(previous));
    memory[base + kHolesFlag] = 0;
  }
}

// Counts only the run at each chunk's end: the space of released blocks does not show until
// Compact regains it.
int32_t StringTable::FreeBytes(const Slot& slot) {
  int32_t total = 0;
  for (uint16_t segment = slot.first_chunk; segment != 0;
       segment = Word(slot.memory, Base(segment) + kNextChunk)) {
    total += Word(slot.memory, Base(segment) + kFreeBytes);
  }
  return total;
}

// The room must exceed need, so a chunk with exactly need bytes left is passed over. Since free
// bytes are a word, a text that fits also has a length that fits a word.
uint16_t StringTable::FindRoom(const Slot& slot, size_t need) {
  for (uint16_t segment = slot.first_chunk; segment != 0;
       segment = Word(slot.memory, Base(segment) + kNextChunk)) {
    if (Word(slot.memory, Base(segment) + kFreeBytes) > need) return segment;
  }
  return 0;
}

// Closes the holes chunk by chunk and stops at the first chunk that then has room; later chunks
// keep their holes.
uint16_t StringTable::Compact(Slot& slot, size_t need) {
  std::vector<uint8_t>& memory = slot.memory;
  for (uint16_t segment = slot.first_chunk; segment != 0;
       segment = Word(memory, Base(segment) + kNextChunk)) {
    const size_t base = Base(segment);
    // Only a chunk that has had a block released can gain anything.
    if (memory[base + kHolesFlag] == 0) continue;
    const size_t first_free = FirstFree(memory, base);
    size_t write = kChunkHeaderSize;
    size_t read = kChunkHeaderSize;
    // Say a released 5-byte text has its block at 10 and a 4-byte text in use has its block at 18.
    // read jumps 3 + 5 to 18, the second block moves down to 10, its entry's offset goes from 21
    // to 13, and write ends at 17.
    while (read < first_free) {
      const uint16_t word = Word(memory, base + read + 1);
      if (memory[base + read] == kBlockReleased) {
        read += kBlockHeaderSize + word;
        continue;
      }
      // In use: the word leads to the IndexEntry, which holds the length.
      const size_t size = kBlockHeaderSize + Word(memory, word + 3);
      std::memmove(&memory[base + write], &memory[base + read], size);
      SetWord(memory, word + 1,
              static_cast<uint16_t>(write + kBlockHeaderSize));
      write += size;
      read += size;
    }
    const uint16_t free_bytes =
        static_cast<uint16_t>(Word(memory, base + kEndOffset) - write);
    SetWord(memory, base + kFreeBytes, free_bytes);
    if (free_bytes > need) return segment;
  }
  return 0;
}

// The element must hold a text. The chunk's free bytes stay as they are until Compact runs.
void StringTable::Release(Slot& slot, uint32_t entry) {
  std::vector<uint8_t>& memory = slot.memory;
  const uint16_t segment = static_cast<uint16_t>(
      slot.first_chunk + memory[entry] * kChunkParagraphs);
  const size_t base = Base(segment);
  const size_t block = base + Word(memory, entry + 1) - kBlockHeaderSize;
  memory[block] = kBlockReleased;
  // The length moves into the block before the entry is cleared, as Compact needs it to step over
  // the block.
  SetWord(memory, block + 1, Word(memory, entry + 3));
  memory[base + kHolesFlag] = 1;
  std::fill(memory.begin() + entry, memory.begin() + entry + kIndexEntrySize,
            0);
}

StringTable::Slot* StringTable::SetUpSlot(int16_t slot) {
  if (slot < 0 || slot >= kSlots) return nullptr;
  Slot& found = slots_[slot];
  return found.count_plus_one == 0 ? nullptr : &found;
}

// Elements run from 0 to count inclusive, hence the stored count plus one. Null means ecode is
// set.
StringTable::Slot* StringTable::SlotForElement(int16_t slot, int16_t element,
                                               int16_t& ecode) {
  Slot* table = SetUpSlot(slot);
  if (table == nullptr) {
    ecode = kTableECodeNoSlot;
    return nullptr;
  }
  // Element numbers are words: a negative one lies above any count.
  if (static_cast<uint16_t>(element) >= table->count_plus_one) {
    ecode = kTableECodeBadElement;
    return nullptr;
  }
  return table;
}

void StringTable::PutElement(int16_t slot, int16_t element,
                             std::string_view text, int16_t& ecode) {
  Slot* table = SlotForElement(slot, element, ecode);
  if (table == nullptr) return;
  const uint16_t number = static_cast<uint16_t>(element);
  std::vector<uint8_t>& memory = table->memory;
  const uint32_t entry = uint32_t{number} * kIndexEntrySize;
  // The old text goes first, so that Compact can reuse its space for the new one; if there is
  // still no room, the element stays empty.
  if (Word(memory, entry + 1) != 0) Release(*table, entry);
  if (text.empty()) {
    ecode = 0;
    return;
  }

  const size_t need = text.size() + kBlockHeaderSize;
  uint16_t segment = FindRoom(*table, need);
  if (segment == 0) segment = Compact(*table, need);
  if (segment == 0) {
    ecode = kTableECodeNoRoom;
    return;
  }
  const size_t base = Base(segment);
  const uint16_t first_free = FirstFree(memory, base);
  // In a new chunk a 5-byte text puts its flag at 10, its entry's offset at 11 and its bytes from
  // 13; the next block then starts at 18.
  const size_t at = base + first_free;
  memory[at] = kBlockInUse;
  SetWord(memory, at + 1, static_cast<uint16_t>(entry));
  std::memcpy(&memory[at + kBlockHeaderSize], text.data(), text.size());
  SetWord(memory, base + kFreeBytes,
          static_cast<uint16_t>(Word(memory, base + kFreeBytes) - need));
  memory[entry] =
      static_cast<uint8_t>((segment - table->first_chunk) / kChunkParagraphs);
  SetWord(memory, entry + 1,
          static_cast<uint16_t>(first_free + kBlockHeaderSize));
  SetWord(memory, entry + 3, static_cast<uint16_t>(text.size()));
  ecode = 0;
}

void StringTable::GetElement(int16_t& length, int16_t slot, int16_t element,
                             std::string& buffer, int16_t& ecode) {
  Slot* table = SlotForElement(slot, element, ecode);
  if (table == nullptr) return;
  const uint16_t number = static_cast<uint16_t>(element);
  const std::vector<uint8_t>& memory = table->memory;
  const uint32_t entry = uint32_t{number} * kIndexEntrySize;
  const uint16_t stored = Word(memory, entry + 3);
  ecode = 0;
  // An empty buffer asks for the length alone. Lengths above 32767 come back negative: 40000 as
  // -25536.
  if (buffer.empty()) {
    length = static_cast<int16_t>(stored);
    return;
  }
  // buffer keeps the size the caller gave it: a longer text is cut, a shorter one padded with
  // spaces, and length counts the copied bytes.
  const size_t copied = std::min<size_t>(stored, buffer.size());
  if (copied > 0) {
    const size_t at =
        Base(static_cast<uint16_t>(table->first_chunk +
                                   memory[entry] * kChunkParagraphs)) +
        Word(memory, entry + 1);
    std::memcpy(buffer.data(), &memory[at], copied);
  }
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(copied), buffer.end(),
            ' ');
  length = static_cast<int16_t>(copied);
}

// Only ecode is written; the other reference arguments keep the caller's values.
void StringTable::QueryExpandedMemory(int16_t function, int16_t& /*frame*/,
                                      int16_t& /*total*/, int16_t& /*free*/,
                                      int16_t& /*handle*/, int16_t& ecode) {
  // Mapping and reallocating pages are refused by the service itself; every
  // other request would need the manager's device, which the host lacks.
  if (function == kEmsMapPages || function == kEmsReallocatePages) {
    ecode = kECodeUndefinedEmsFunction;
    return;
  }
  ecode = kTableECodeBadFunction;
}

}  // namespace passon
