/*
 * Reads files through the FileSystem interface in blocks of 64 KiB until a read gives nothing.
 */
#include "platform/file_system.h"

#include <vector>

namespace passon {

int ReadToEnd(FileSystem& files, int handle, std::string* bytes) {
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    size_t got = 0;
    if (int rc = files.Read(handle, buffer.data(), buffer.size(), &got); rc != 0) return rc;
    // Only a read of 0 bytes is the end; a short one just leads to another.
    if (got == 0) return 0;
    bytes->append(buffer.data(), got);
  }
}

int ReadWholeFile(FileSystem& files, const std::string& path, std::string* bytes) {
  bytes->clear();
  int handle = -1;
  if (int rc = files.Open(path, OpenMode::Read, &handle); rc != 0) return rc;
  const int rc = ReadToEnd(files, handle, bytes);
  files.Close(handle);
  return rc;
}

}  // namespace passon
