#ifndef PASSON_TESTS_SUPPORT_FILE_SNAPSHOT_H_
#define PASSON_TESTS_SUPPORT_FILE_SNAPSHOT_H_

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace passon::test {

// Every regular file below root, by its path relative to root, with its
// bytes and mode: what a run that changes nothing must leave as it found.
inline std::map<std::string, std::string> SnapshotFiles(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_symlink()) {
      files[fs::relative(entry.path(), root).string()] = "-> " + fs::read_symlink(entry).string();
      continue;
    }
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const auto mode = static_cast<unsigned>(fs::status(entry.path()).permissions());
    files[fs::relative(entry.path(), root).string()] =
        std::to_string(mode) + ":" + bytes.str();
  }
  return files;
}

// Names each file made, changed or removed between two snapshots (their
// bytes would bury the report).
inline void ExpectSameFiles(const std::map<std::string, std::string>& before,
                            const std::map<std::string, std::string>& after) {
  for (const auto& [name, bytes] : after) {
    const auto it = before.find(name);
    if (it == before.end()) {
      ADD_FAILURE() << name << " was made";
    } else if (it->second != bytes) {
      ADD_FAILURE() << name << " was changed";
    }
  }
  for (const auto& [name, bytes] : before) {
    if (!after.contains(name)) ADD_FAILURE() << name << " was removed";
  }
}

}  // namespace passon::test

#endif  // PASSON_TESTS_SUPPORT_FILE_SNAPSHOT_H_
