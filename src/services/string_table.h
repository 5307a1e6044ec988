#ifndef PASSON_SERVICES_STRING_TABLE_H_
#define PASSON_SERVICES_STRING_TABLE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace passon {

// ManageTable function codes.
inline constexpr int16_t kTableAllocateConventional = 1;
inline constexpr int16_t kTableAllocateExpanded = 2;
inline constexpr int16_t kTableFree = 3;
inline constexpr int16_t kTableFreeAllConventional = 5;
inline constexpr int16_t kTableFreeAllExpanded = 6;
inline constexpr int16_t kTableEmpty = 7;

// ECodes of the string table (0 success).
inline constexpr int16_t kTableECodeBadFunction = -1;   // also no EMS manager
inline constexpr int16_t kTableECodeNoMemory = 1;
inline constexpr int16_t kTableECodeNoSlot = 3;         // not set up
inline constexpr int16_t kTableECodeNoCapacity = 6;
inline constexpr int16_t kTableECodeCountTooLarge = 7;
inline constexpr int16_t kTableECodeBadElement = 8;     // above the count
inline constexpr int16_t kTableECodeNoRoom = 10;

// The program's table: slot 1, one element per user, 79 bytes a user.
inline constexpr int16_t kUserTableSlot = 1;
inline constexpr int32_t kTableBytesPerUser = 79;

// Store of variable-length texts addressed by element number, in up to 20
// slots. The host has no expanded memory: storage is ordinary heap memory
// laid out exactly as the DOS program's conventional memory (5-byte index
// entries, 65,536-byte chunks with 10-byte headers, 3 bytes a stored element,
// compaction when a put finds no room), so the same user lists fit or fail
// with the same ECodes.
class StringTable {
 public:
  static constexpr int kSlots = 20;

  StringTable();

  // 1 allocate conventional, 2 expanded (none on the host: ECode 1, slot
  // reset), 3 free slot, 5 free all conventional, 6 free all expanded (none
  // held: nothing to do), 7 empty slot. On a successful allocation capacity
  // receives the free bytes of all chunks; when the memory cannot be had it
  // receives the largest block in paragraphs. A slot outside 0..19 for
  // 1, 2, 3 or 7, or any other function: ECode -1. Allocating a slot that
  // already holds enough storage reuses all of it (contents lost); one that
  // holds less gives ECode 1 and must be freed first.
  void ManageTable(int16_t function, int16_t slot, int32_t& capacity,
                   int16_t count, int16_t& ecode);
  // Replaces the element's text; an empty text makes the element empty.
  // ECode 3 slot not set up, 8 element above the count (negative numbers
  // count as above it), 10 no chunk has room even after compaction (the
  // element is then empty).
  void PutElement(int16_t slot, int16_t element, std::string_view text,
                  int16_t& ecode);
  // Copies min(stored, buffer length) bytes, blank-fills the rest of buffer;
  // a buffer of length 0 only reports the stored length. ECodes as PutElement.
  void GetElement(int16_t& length, int16_t slot, int16_t element,
                  std::string& buffer, int16_t& ecode);
  // Function 0 answers ECode -1: there is no expanded-memory manager.
  // Codes 10 and 11 answer 0x84; every other code -1. The other arguments
  // are never written.
  void QueryExpandedMemory(int16_t function, int16_t& frame, int16_t& total,
                           int16_t& free, int16_t& handle, int16_t& ecode);

 private:
  // One table's storage as the DOS memory block it models: the index and its
  // working space from byte 0, then the chain of chunks. Segments are counted
  // in paragraphs from the start of the block.
  struct Slot {
    std::vector<uint8_t> memory;  // empty: the slot holds no storage
    uint32_t count_plus_one = 0;  // 0: not set up
    uint16_t first_chunk = 0;     // segment of the first chunk; 0: no chunk
  };

  // The slot if it lies in 0..19 and is set up, else nullptr.
  Slot* SetUpSlot(int16_t slot);
  // The set-up slot holding element, or nullptr with ECode 3 or 8.
  Slot* SlotForElement(int16_t slot, int16_t element, int16_t& ecode);
  void Allocate(Slot& slot, int32_t& capacity, int16_t count, int16_t& ecode);
  // Zeroes the index and builds the chunk chain over the whole block.
  static void SetUpStorage(Slot& slot);
  static int32_t FreeBytes(const Slot& slot);
  // Segment of the first chunk with more than need free bytes; 0 if none.
  static uint16_t FindRoom(const Slot& slot, size_t need);
  // Squeezes released blocks out of chunks with holes until one has room;
  // its segment, or 0.
  static uint16_t Compact(Slot& slot, size_t need);
  static void Release(Slot& slot, uint32_t entry);

  std::array<Slot, kSlots> slots_;
};

}  // namespace passon

#endif  // PASSON_SERVICES_STRING_TABLE_H_
