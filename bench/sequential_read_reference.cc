// sequential_read_reference: reads every message file named in the list
// from start to end in 64 KiB blocks and nothing else: what the machine
// needs to bring every byte of the board into the program once. Prints the
// number of bytes read, so the work cannot be skipped.
//
//   sequential_read_reference MESSAGE_FILE_LIST

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr size_t kBlockSize = 64 * 1024;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sequential_read_reference MESSAGE_FILE_LIST\n");
    return 2;
  }
  std::ifstream list(argv[1]);
  std::string path;
  uint64_t bytes = 0;
  uint64_t checksum = 0;
  static unsigned char block[kBlockSize];
  while (std::getline(list, path)) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
      std::perror(path.c_str());
      return 1;
    }
    for (;;) {
      ssize_t got = ::read(fd, block, kBlockSize);
      if (got < 0) {
        std::perror(path.c_str());
        return 1;
      }
      if (got == 0) break;
      bytes += static_cast<uint64_t>(got);
      checksum += block[0];
    }
    ::close(fd);
  }
  std::printf("bytes %llu check %llu\n", static_cast<unsigned long long>(bytes),
              static_cast<unsigned long long>(checksum));
  return 0;
}
