#ifndef PASSON_SERVICES_READ_AHEAD_H_
#define PASSON_SERVICES_READ_AHEAD_H_

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/file_system.h"

namespace passon {

// The most one read fetches from the file at once: a message file's headers
// and texts in one host read instead of one read per header.
inline constexpr size_t kReadAheadSize = 64 * 1024;

// One bounded read-ahead buffer for one open host file. A read is served
// from memory only when the buffer holds all of it; any other read goes to
// the file at once and refills the buffer from there. So a read past what
// was fetched, also at the tail of a file that had ended there, sees the
// file as it is now (the board may be appending to it), and a read at the
// end is short exactly as an unbuffered read would be.
class ReadAhead {
 public:
  // Reads up to n bytes at position `at` of the host file into out; *got
  // receives the count. Returns 0 or the errno of the host read (the buffer
  // is then empty). A read larger than the buffer goes to the file directly.
  int Read(FileSystem& files, int host, uint64_t at, uint8_t* out, size_t n, size_t* got) {
    // Most reads of a walk lie inside what was fetched.
    if (at >= start_ && n <= length_ && at - start_ <= length_ - n) {
      std::memcpy(out, bytes_.data() + (at - start_), n);
      *got = n;
      return 0;
    }
    return Fetch(files, host, at, out, n, got);
  }
  // Forgets what was fetched, so the next read goes to the file.
  void Drop() { length_ = 0; }

 private:
  // Read for a block that is not inside what was fetched.
  int Fetch(FileSystem& files, int host, uint64_t at, uint8_t* out, size_t n, size_t* got);

  std::vector<uint8_t> bytes_;  // allocated on the first read
  uint64_t start_ = 0;          // file position of bytes_[0]
  size_t length_ = 0;           // bytes fetched
};

}  // namespace passon

#endif  // PASSON_SERVICES_READ_AHEAD_H_
