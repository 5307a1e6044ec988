#ifndef PASSON_SERVICES_STRING_TABLE_H_
#define PASSON_SERVICES_STRING_TABLE_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace passon {

struct RunContext;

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

  // 1 allocate conventional, 2 expanded (none on the host: ECode 1),
  // 3 free slot, 5 free all conventional, 6 free all expanded, 7 empty slot.
  void ManageTable(int16_t function, int16_t slot, int32_t& capacity,
                   int16_t count, int16_t& ecode);
  void PutElement(int16_t slot, int16_t element, std::string_view text,
                  int16_t& ecode);
  // Copies min(stored, buffer length) bytes, blank-fills the rest of buffer;
  // a buffer of length 0 only reports the stored length.
  void GetElement(int16_t& length, int16_t slot, int16_t element,
                  std::string& buffer, int16_t& ecode);
  // Function 0 answers ECode -1: there is no expanded-memory manager.
  void QueryExpandedMemory(int16_t function, int16_t& frame, int16_t& total,
                           int16_t& free, int16_t& handle, int16_t& ecode);

 private:
  struct Slot;  // defined in the source
  std::vector<Slot*> slots_;
};

// Start-up memory step: allocates slot 1 for the user capacity. Returns true
// on success; on failure it has shown its message or entered the ECode
// screen (by RunFailure).
bool MemorySetup(RunContext& ctx);

}  // namespace passon

#endif  // PASSON_SERVICES_STRING_TABLE_H_
