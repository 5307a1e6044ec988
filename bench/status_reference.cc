// status_reference: asks the status of every message file named in the
// list, once each, and nothing else: the least a run with nothing new can
// do on a board whose files have not changed. Prints the number of files
// and their total size, so the work cannot be skipped.
//
//   status_reference MESSAGE_FILE_LIST

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: status_reference MESSAGE_FILE_LIST\n");
    return 2;
  }
  std::ifstream list(argv[1]);
  std::string path;
  uint64_t files = 0;
  uint64_t bytes = 0;
  while (std::getline(list, path)) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
      std::perror(path.c_str());
      return 1;
    }
    ++files;
    bytes += static_cast<uint64_t>(status.st_size);
  }
  std::printf("files %llu bytes %llu\n", static_cast<unsigned long long>(files),
              static_cast<unsigned long long>(bytes));
  return 0;
}
