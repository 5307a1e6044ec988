#ifndef PASSON_FUZZ_FUZZ_SUPPORT_H_
#define PASSON_FUZZ_FUZZ_SUPPORT_H_

// What the fuzz targets share: a scratch directory that lives as long as
// the fuzzing process (on /dev/shm when it can be written, so that the
// flushes of the pointer and export files cost nothing), a run context on
// the test fakes for each input, and the way a target reports a finding.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "support/fakes.h"

namespace passon::fuzzing {

using passon::test::FakeClock;
using passon::test::FakeEnvironment;
using passon::test::FakeKeyboard;
using passon::test::FakeProcessRunner;
using passon::test::FakeSpeaker;
using passon::test::FakeTerminal;
using passon::test::FaultyFileSystem;

constexpr char kMemoryDirectory[] = "/dev/shm";

// Where the scratch directory goes: /dev/shm when this process may make a
// directory there, else the system's temporary directory. A /dev/shm that
// exists but cannot be written (a read-only mount in a container) must not
// be chosen, or the directory could not be made.
inline std::string ScratchBase() {
  if (std::filesystem::is_directory(kMemoryDirectory) &&
      ::access(kMemoryDirectory, W_OK | X_OK) == 0) {
    return kMemoryDirectory;
  }
  return passon::test::SystemTemporaryDirectory();
}

// Removed when the process ends normally; a crashed run leaves it for
// inspection. One that cannot be made aborts the target with a message on
// standard error naming it (TempDir's rule).
class ScratchDirectory : public passon::test::TempDir {
 public:
  ScratchDirectory() : TempDir(ScratchBase(), "passon-fuzz-") {}
};

inline const ScratchDirectory& Scratch() {
  static ScratchDirectory dir;
  return dir;
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void RemoveFile(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

// The test fakes in batch mode, with the working directory at cwd. Built
// anew for every input.
struct FuzzPlatform : passon::test::FakePlatform {
  explicit FuzzPlatform(const std::string& cwd) : FakePlatform(cwd) { terminal.interactive = false; }
};

// A wrong result: say what and stop, so that libFuzzer keeps the input.
[[noreturn]] inline void Finding(const std::string& what) {
  std::fprintf(stderr, "FINDING: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

inline void Expect(bool holds, const std::string& what) {
  if (!holds) Finding(what);
}

// The record field rules of the board, written out again here so that the
// targets check the program's readers rather than repeat them.
inline uint32_t Word(std::string_view b, size_t at) {
  auto byte = [&](size_t i) -> uint32_t {
    return i < b.size() ? static_cast<uint8_t>(b[i]) : 0u;
  };
  return byte(at) | (byte(at + 1) << 8);
}
inline int32_t Long(std::string_view b, size_t at) {
  return static_cast<int32_t>(Word(b, at) | (Word(b, at + 2) << 16));
}
inline std::string Text(std::string_view b, size_t at, size_t capacity) {
  if (at >= b.size()) return "";
  const size_t length = static_cast<uint8_t>(b[at]);
  if (length < 1 || length > capacity) return "";
  return std::string(b.substr(at + 1, length));
}

// The input as a stream of operands; past its end every byte reads 0.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace passon::fuzzing

#endif  // PASSON_FUZZ_FUZZ_SUPPORT_H_
