#include "services/read_ahead.h"

#include <algorithm>
#include <cstddef>

namespace passon {
namespace {

// Refills start on a page boundary, where the host's page cache holds the
// file, so one refill copies whole pages.
constexpr uint64_t kPageSize = 4096;

}  // namespace

int ReadAhead::Fetch(FileSystem& files, int host, uint64_t at, uint8_t* out, size_t n,
                     size_t* got) {
  length_ = 0;
  if (n > kReadAheadSize) return files.ReadAt(host, at, out, n, got);
  if (bytes_.empty()) bytes_.resize(kReadAheadSize);
  uint64_t start = at & ~(kPageSize - 1);
  // A block that would not fit behind the page boundary starts the buffer.
  if (at - start + n > bytes_.size()) start = at;
  size_t filled = 0;
  if (int err = files.ReadAt(host, start, bytes_.data(), bytes_.size(), &filled)) return err;
  start_ = start;
  length_ = filled;
  const size_t offset = static_cast<size_t>(at - start_);
  *got = offset >= length_ ? 0 : std::min(n, length_ - offset);
  std::copy_n(bytes_.data() + offset, *got, out);
  return 0;
}

}  // namespace passon
