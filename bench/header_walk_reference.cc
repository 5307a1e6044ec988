// header_walk_reference: the least a walk of the message files can do. For
// each file named in the list it reads every 348-byte header with one
// positioned read and steps over the text by the length at offset 290, as
// far as the last complete header, and nothing else. Prints the number of
// headers and bytes read, so the work cannot be skipped.
//
//   header_walk_reference MESSAGE_FILE_LIST

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr size_t kHeaderSize = 348;
constexpr size_t kTextLengthOffset = 290;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: header_walk_reference MESSAGE_FILE_LIST\n");
    return 2;
  }
  std::ifstream list(argv[1]);
  std::string path;
  uint64_t headers = 0;
  uint64_t bytes = 0;
  unsigned char header[kHeaderSize];
  while (std::getline(list, path)) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
      std::perror(path.c_str());
      return 1;
    }
    uint64_t position = 0;
    for (;;) {
      ssize_t got = ::pread(fd, header, kHeaderSize, static_cast<off_t>(position));
      if (got < 0) {
        std::perror(path.c_str());
        return 1;
      }
      if (static_cast<size_t>(got) < kHeaderSize) break;
      ++headers;
      bytes += kHeaderSize;
      position += kHeaderSize + (header[kTextLengthOffset] | (header[kTextLengthOffset + 1] << 8));
    }
    ::close(fd);
  }
  std::printf("headers %llu bytes %llu\n", static_cast<unsigned long long>(headers),
              static_cast<unsigned long long>(bytes));
  return 0;
}
