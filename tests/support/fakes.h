#ifndef PASSON_TESTS_SUPPORT_FAKES_H_
#define PASSON_TESTS_SUPPORT_FAKES_H_

// Fakes of the platform layer, shared by all tests: a manual clock, a queue
// of keys, a terminal that records what it was shown, a speaker that records
// tones, an environment map, a process runner that records what ran, and a
// file system over a temporary directory that records calls and can be told
// to fail the next operation of a kind with a chosen errno.

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/run_context.h"
#include "platform/cell_screen.h"
#include "platform/platform.h"
#include "platform/posix_file_system.h"
#include "platform/standard_streams.h"

namespace passon::test {

class FakeClock : public Clock {
 public:
  double seconds = 12 * 3600.0;  // noon
  LocalDateTime now{1994, 3, 15, 21, 5, 9};
  int64_t millis = 0;
  // Each SecondsSinceMidnight call moves time on by this much (0: frozen).
  double step_per_read = 0.0;
  int reads = 0;

  double SecondsSinceMidnight() override {
    ++reads;
    double s = seconds;
    seconds = std::fmod(seconds + step_per_read, 86400.0);
    return s;
  }
  LocalDateTime Now() override { return now; }
  int64_t MonotonicMillis() override { return millis; }
  // 1994-03-15 21:05:09 UTC, the moment of `now` in a zone at UTC.
  int64_t unix_seconds = 763765509;
  int64_t UnixSeconds() override { return unix_seconds; }
  // The local zone's offset from UTC, the same at every date.
  int utc_offset = 0;
  int UtcOffsetAt(const LocalDateTime&) override { return utc_offset; }
  void Advance(double s) {
    seconds = std::fmod(seconds + s, 86400.0);
    millis += static_cast<int64_t>(s * 1000);
  }
  // Moves both clocks on by exactly ms milliseconds.
  void AdvanceMillis(int64_t ms) {
    seconds = std::fmod(seconds + static_cast<double>(ms) / 1000.0, 86400.0);
    millis += ms;
  }
};

class FakeKeyboard : public Keyboard {
 public:
  explicit FakeKeyboard(FakeClock* clock = nullptr) : clock_(clock) {}
  std::deque<uint8_t> keys;
  int reads = 0;
  int waits = 0;
  int64_t waited_millis = 0;

  std::optional<uint8_t> ReadKey() override {
    ++reads;
    if (keys.empty()) return std::nullopt;
    uint8_t k = keys.front();
    keys.pop_front();
    return k;
  }
  // Waiting lets the fake clock run, so timed waits come to an end.
  void WaitForKey(int max_millis) override {
    ++waits;
    waited_millis += max_millis;
    if (clock_ != nullptr && keys.empty()) clock_->Advance(max_millis / 1000.0);
  }

 private:
  FakeClock* clock_;
};

class FakeTerminal : public Terminal {
 public:
  bool interactive = true;
  int rows = 25;
  bool colour = true;
  int shows = 0;
  int bells = 0;
  bool left = false;
  std::optional<CellScreen> final_screen;

  bool Interactive() override { return interactive; }
  int Rows() override { return rows; }
  bool ColourCapable() override { return colour; }
  // Called on every Show, after it is counted (a test's journal, say).
  std::function<void()> on_show;
  void Show(const CellScreen&) override {
    ++shows;
    if (on_show) on_show();
  }
  void Bell() override { ++bells; }
  std::optional<LeaveWith> left_with;
  void Leave(const CellScreen& screen, LeaveWith what) override {
    left = true;
    final_screen = screen;
    left_with = what;
  }
  std::vector<std::string> after_screen;
  void AfterScreen(std::string_view line) override { after_screen.emplace_back(line); }
};

class FakeSpeaker : public Speaker {
 public:
  std::vector<std::pair<int, int>> tones;  // frequency, ticks
  void Tone(int frequency_hz, int ticks) override {
    tones.emplace_back(frequency_hz, ticks);
  }
};

class FakeEnvironment : public Environment {
 public:
  std::map<std::string, std::string> vars;
  std::optional<std::string> Get(const std::string& name) const override {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }
  int64_t process_id = 4242;
  int64_t ProcessId() const override { return process_id; }
};

// Standard output and error as lists of lines.
class FakeStandardStreams : public StandardStreams {
 public:
  std::vector<std::string> out;
  std::vector<std::string> err;
  void Out(std::string_view line) override { out.emplace_back(line); }
  void Error(std::string_view line) override { err.emplace_back(line); }
};

class FakeProcessRunner : public ProcessRunner {
 public:
  struct Call {
    std::string program;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string input;  // what RunWithInput gave; empty for Run
    ProcessOptions options;
  };
  static ProcessOutcome Exited(int status) {
    ProcessOutcome outcome;
    outcome.exited = true;
    outcome.exit_status = status;
    return outcome;
  }
  static ProcessOutcome Killed(int signal_number) {
    ProcessOutcome outcome;
    outcome.signal = signal_number;
    return outcome;
  }
  // Ran out of time; ended by the SIGTERM its group was sent.
  static ProcessOutcome TimedOut() {
    ProcessOutcome outcome;
    outcome.signal = 15;
    outcome.timed_out = true;
    return outcome;
  }
  static ProcessOutcome NotStarted(int err) {
    ProcessOutcome outcome;
    outcome.start_error = err;
    return outcome;
  }

  std::vector<Call> calls;
  ProcessOutcome outcome = Exited(0);
  // Handed to on_line in order, after on_run, by a program that started.
  std::vector<std::string> output;
  std::function<void(const Call&)> on_run;

  ProcessOutcome Run(const std::string& program, const std::vector<std::string>& arguments,
                     const std::vector<std::pair<std::string, std::string>>& environment,
                     const ProcessOptions& options,
                     const std::function<void(std::string_view line)>& on_line) override {
    calls.push_back({program, arguments, environment, {}, options});
    return Finish(on_line);
  }
  ProcessOutcome RunWithInput(const std::string& program,
                              const std::vector<std::string>& arguments,
                              const std::vector<std::pair<std::string, std::string>>& environment,
                              std::string_view input, const ProcessOptions& options,
                              const std::function<void(std::string_view line)>& on_line) override {
    calls.push_back({program, arguments, environment, std::string(input), options});
    return Finish(on_line);
  }

 private:
  ProcessOutcome Finish(const std::function<void(std::string_view line)>& on_line) {
    if (on_run) on_run(calls.back());
    if (outcome.start_error == 0) {
      for (const std::string& line : output) on_line(line);
    }
    return outcome;
  }
};

// The host file system, with a record of calls and injected failures.
class FaultyFileSystem : public PosixFileSystem {
 public:
  enum class Op {
    List, Stat, Open, Close, Read, Write, Sync, Rename, Remove, Lock, Size, SyncDir, MakeDir
  };
  // The next `count` calls of op fail with err (after `skip` succeed).
  void FailNext(Op op, int err, int count = 1, int skip = 0) {
    faults_[op] = Fault{err, count, skip};
  }
  // Every call of op on a file whose host path ends with suffix fails with
  // err (for Write and Sync, the file the handle was opened on; for List,
  // the directory).
  void FailOn(Op op, const std::string& suffix, int err) { path_faults_[op] = {suffix, err}; }
  std::vector<std::string> opened;    // host paths, in order
  std::vector<std::string> created;   // host paths opened for writing
  int reads = 0;
  // What reached the disk, in order: "sync PATH" for a file, "rename FROM
  // TO", "syncdir DIR", and whatever else a test adds (a run, say).
  std::vector<std::string> journal;

  int ListDirectory(const std::string& dir, std::vector<DirEntry>* e) override {
    if (int f = Take(Op::List)) return f;
    if (int f = TakeOn(Op::List, dir)) return f;
    return PosixFileSystem::ListDirectory(dir, e);
  }
  int Stat(const std::string& path, FileKind* kind) override {
    if (int f = Take(Op::Stat)) { *kind = FileKind::None; return f; }
    return PosixFileSystem::Stat(path, kind);
  }
  int Status(const std::string& path, FileStatus* status) override {
    if (int f = Take(Op::Stat)) { *status = FileStatus{}; return f; }
    return PosixFileSystem::Status(path, status);
  }
  int HandleStatus(int handle, FileStatus* status) override {
    if (int f = Take(Op::Size)) { *status = FileStatus{}; return f; }
    return PosixFileSystem::HandleStatus(handle, status);
  }
  int Open(const std::string& path, OpenMode mode, int* handle) override {
    if (int f = Take(Op::Open)) return f;
    if (int f = TakeOn(Op::Open, path)) return f;
    int rc = PosixFileSystem::Open(path, mode, handle);
    if (rc == 0) {
      opened.push_back(path);
      handle_paths_[*handle] = path;
      if (mode != OpenMode::Read && mode != OpenMode::ReadWrite) created.push_back(path);
    }
    return rc;
  }
  int Close(int handle) override {
    int f = Take(Op::Close);
    int rc = PosixFileSystem::Close(handle);
    return f ? f : rc;
  }
  int Read(int handle, void* b, size_t n, size_t* got) override {
    ++reads;
    if (int f = Take(Op::Read)) { *got = 0; return f; }
    return PosixFileSystem::Read(handle, b, n, got);
  }
  int ReadAt(int handle, uint64_t pos, void* b, size_t n, size_t* got) override {
    ++reads;
    if (int f = Take(Op::Read)) { *got = 0; return f; }
    return PosixFileSystem::ReadAt(handle, pos, b, n, got);
  }
  int Size(int handle, uint64_t* size) override {
    if (int f = Take(Op::Size)) return f;
    return PosixFileSystem::Size(handle, size);
  }
  int Write(int handle, const void* b, size_t n) override {
    if (int f = Take(Op::Write)) return f;
    if (int f = TakeOn(Op::Write, handle_paths_[handle])) return f;
    return PosixFileSystem::Write(handle, b, n);
  }
  int Sync(int handle) override {
    if (int f = Take(Op::Sync)) return f;
    if (int f = TakeOn(Op::Sync, handle_paths_[handle])) return f;
    int rc = PosixFileSystem::Sync(handle);
    if (rc == 0) journal.push_back("sync " + handle_paths_[handle]);
    return rc;
  }
  int Rename(const std::string& from, const std::string& to) override {
    if (int f = Take(Op::Rename)) return f;
    if (int f = TakeOn(Op::Rename, to)) return f;
    int rc = PosixFileSystem::Rename(from, to);
    if (rc == 0) journal.push_back("rename " + from + " " + to);
    return rc;
  }
  int SyncDirectory(const std::string& dir) override {
    if (int f = Take(Op::SyncDir)) return f;
    int rc = PosixFileSystem::SyncDirectory(dir);
    if (rc == 0) journal.push_back("syncdir " + dir);
    return rc;
  }
  int Remove(const std::string& path) override {
    if (int f = Take(Op::Remove)) return f;
    if (int f = TakeOn(Op::Remove, path)) return f;
    return PosixFileSystem::Remove(path);
  }
  int MakeDirectory(const std::string& path, int mode) override {
    if (int f = Take(Op::MakeDir)) return f;
    if (int f = TakeOn(Op::MakeDir, path)) return f;
    int rc = PosixFileSystem::MakeDirectory(path, mode);
    if (rc == 0) journal.push_back("mkdir " + path);
    return rc;
  }
  int LockDirectory(const std::string& dir) override {
    if (int f = Take(Op::Lock)) return f;
    return PosixFileSystem::LockDirectory(dir);
  }
  // The working directory is the test's temporary directory, not the
  // process's, so tests never chdir.
  std::string cwd;
  int CurrentDirectory(std::string* out) override {
    if (cwd.empty()) return PosixFileSystem::CurrentDirectory(out);
    *out = cwd;
    return 0;
  }

 private:
  struct Fault {
    int err = 0;
    int count = 0;
    int skip = 0;
  };
  int TakeOn(Op op, const std::string& path) {
    auto it = path_faults_.find(op);
    if (it == path_faults_.end() || !path.ends_with(it->second.first)) return 0;
    return it->second.second;
  }
  int Take(Op op) {
    auto it = faults_.find(op);
    if (it == faults_.end() || it->second.count == 0) return 0;
    if (it->second.skip > 0) { --it->second.skip; return 0; }
    --it->second.count;
    return it->second.err;
  }
  std::map<Op, Fault> faults_;
  std::map<Op, std::pair<std::string, int>> path_faults_;
  std::map<int, std::string> handle_paths_;
};

// The system's directory for temporary files: $TMPDIR, or /tmp when that
// is unset or empty.
inline std::string SystemTemporaryDirectory() {
  const char* tmpdir = ::getenv("TMPDIR");
  return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
}

// Makes a new directory below base, named prefix and six random
// characters: its path, or "" with *err set to mkdtemp's errno. *name gets
// the name asked for either way.
inline std::string MakeTemporaryDirectory(const std::string& base, const std::string& prefix,
                                          std::string* name, int* err) {
  *name = base + "/" + prefix + "XXXXXX";
  std::string made = *name;
  if (::mkdtemp(made.data()) == nullptr) {
    *err = errno;
    return "";
  }
  *err = 0;
  return made;
}

// A temporary directory, removed with everything in it at the end. One
// that cannot be made ends the process with a message naming it: with an
// empty path every file of the test would be put in the host's root.
class TempDir {
 public:
  TempDir() : TempDir(SystemTemporaryDirectory(), "passon-") {}
  // A new directory below base, its name prefix and six random characters.
  TempDir(const std::filesystem::path& base, const std::string& prefix) {
    std::string name;
    int err = 0;
    path_ = MakeTemporaryDirectory(base.string(), prefix, &name, &err);
    if (path_.empty()) {
      std::fprintf(stderr, "cannot make the temporary directory %s: %s (errno %d)\n",
                   name.c_str(), std::strerror(err), err);
      std::fflush(stderr);
      std::abort();
    }
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  // Absolute host path of a file below the directory ('/' separated).
  std::string Path(const std::string& rel) const { return path_ + "/" + rel; }
  void Write(const std::string& rel, const std::string& bytes) const {
    auto p = std::filesystem::path(Path(rel));
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  void MakeDir(const std::string& rel) const {
    std::filesystem::create_directories(Path(rel));
  }
  std::string Read(const std::string& rel) const {
    std::ifstream in(Path(rel), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Exists(const std::string& rel) const {
    return std::filesystem::exists(Path(rel));
  }

 private:
  std::string path_;
};

// One fake of every platform concern and a run context wired to them, with
// the run's working directory at cwd.
struct FakePlatform {
  FakeClock clock;
  FakeKeyboard keyboard{&clock};
  FakeTerminal terminal;
  FakeSpeaker speaker;
  FaultyFileSystem files;
  FakeEnvironment environment;
  FakeProcessRunner processes;
  FakeStandardStreams streams;
  Platform platform{terminal, keyboard, clock, speaker, files, environment, processes, streams};
  std::unique_ptr<RunContext> ctx;

  explicit FakePlatform(const std::string& cwd) {
    files.cwd = cwd;
    ctx = std::make_unique<RunContext>(platform);
  }
  RunContext& context() { return *ctx; }
  // Rows of the screen grid as plain bytes, 80 columns each.
  std::string Row(int row) const { return ctx->screen.RowText(row); }
  // Columns first..last of a row.
  std::string Text(int row, int first, int last) const {
    return ctx->screen.Text(row, first, last);
  }
};

// The temporary directory comes first, so that it exists before the fakes
// take it as the working directory.
struct TempDirHolder {
  TempDir dir;
};

// The fakes on a fresh temporary directory of their own.
struct TestPlatform : TempDirHolder, FakePlatform {
  TestPlatform() : FakePlatform(dir.path()) {}
};

}  // namespace passon::test

#endif  // PASSON_TESTS_SUPPORT_FAKES_H_
