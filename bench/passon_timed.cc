// passon_timed: passon as the benchmarks run it, with two stopwatches. It
// does what passon does (same command line, same run), but the host's files
// and programs are reached through wrappers that hand every call on
// unchanged and add up the wall time of
//   - putting the export file on disk (Sync on a handle opened on a name
//     ending in PASSON.NEW, the name it is written under, or PASSON.MSG,
//     in any case), and
//   - the importer (every program run),
// the two costs of a forwarding run that do not depend on the scan. When
// the environment variable PASSON_BENCH_TIMES names a file, they are
// written there at the end of the run:
//   export_sync_seconds X
//   import_seconds Y
//
//   PASSON_BENCH_TIMES=FILE passon_timed [passon's run options]

#include <strings.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/run_context.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "platform/process_runner.h"
#include "platform/real_platform.h"
#include "run/command_line.h"
#include "run/main_run.h"
#include "run/setup_check.h"
#include "services/exit_status.h"

namespace {

using Clock = std::chrono::steady_clock;

// Adds the time from its making to its end to a total.
class Stopwatch {
 public:
  // The total is borrowed, not owned, so it must outlive the stopwatch; both wrappers below pass
  // the address of one of their own fields.
  explicit Stopwatch(double* total) : total_(total), start_(Clock::now()) {}
  // A copy would add its own interval when destroyed, so the same stretch of time would be counted
  // twice.
  Stopwatch(const Stopwatch&) = delete;
  Stopwatch& operator=(const Stopwatch&) = delete;
  // A duration<double> without a ratio counts in seconds. The interval is added on, so repeated
  // calls accumulate, and because this is a destructor it also counts a timed call that leaves by
  // an exception.
  ~Stopwatch() { *total_ += std::chrono::duration<double>(Clock::now() - start_).count(); }

 private:
  double* total_;
  Clock::time_point start_;
};

// The size test must come first: with a path shorter than the name, the subtraction would point
// outside the string. For "/b/passon.new" (13 characters) and a name of 10, the comparison starts
// at offset 3 and matches. It looks at the ending alone, not at a whole path component, so
// "OLDPASSON.NEW" matches as well.
bool EndsWithName(const std::string& path, std::string_view name) {
  return path.size() >= name.size() &&
         strncasecmp(path.c_str() + path.size() - name.size(), name.data(), name.size()) == 0;
}

bool IsExportFile(const std::string& path) {
  return EndsWithName(path, "PASSON.NEW") || EndsWithName(path, "PASSON.MSG");
}

// Sync receives a handle and no path, so the decision whether to time it is made in Open and
// remembered by handle until Close. The other calls are passed straight through. The wrapped file
// system is held by reference and must outlive this object.
class TimingFileSystem : public passon::FileSystem {
 public:
  explicit TimingFileSystem(passon::FileSystem& inner) : inner_(inner) {}

  double export_sync_seconds() const { return export_sync_seconds_; }

  int ListDirectory(const std::string& dir, std::vector<passon::DirEntry>* entries) override {
    return inner_.ListDirectory(dir, entries);
  }
  int Stat(const std::string& path, passon::FileKind* kind) override { return inner_.Stat(path, kind); }
  int LinkStat(const std::string& path, passon::FileKind* kind) override {
    return inner_.LinkStat(path, kind);
  }
  int Status(const std::string& path, passon::FileStatus* status) override {
    return inner_.Status(path, status);
  }
  int OpenDirectory(const std::string& path, int* handle) override {
    return inner_.OpenDirectory(path, handle);
  }
  int HandleStatus(int handle, passon::FileStatus* status) override {
    return inner_.HandleStatus(handle, status);
  }
  // The inner call goes first because the handle is taken as valid only when it returns 0. The
  // mode plays no part: a matching file opened for reading is remembered too, which costs nothing
  // unless Sync is called on it.
  int Open(const std::string& path, passon::OpenMode mode, int* handle) override {
    const int rc = inner_.Open(path, mode, handle);
    if (rc == 0 && IsExportFile(path)) export_handles_.insert(*handle);
    return rc;
  }
  // The handle is forgotten before it is closed, whatever the close returns. Handle numbers can be
  // given out again, and a stale entry would charge a later file's Sync to the export. Erasing a
  // number that was never stored does nothing.
  int Close(int handle) override {
    export_handles_.erase(handle);
    return inner_.Close(handle);
  }
  int Read(int handle, void* buffer, size_t n, size_t* got) override {
    return inner_.Read(handle, buffer, n, got);
  }
  int ReadAt(int handle, uint64_t position, void* buffer, size_t n, size_t* got) override {
    return inner_.ReadAt(handle, position, buffer, n, got);
  }
  int Seek(int handle, uint64_t position) override { return inner_.Seek(handle, position); }
  int Size(int handle, uint64_t* size) override { return inner_.Size(handle, size); }
  int Write(int handle, const void* buffer, size_t n) override { return inner_.Write(handle, buffer, n); }
  // For an export handle the watch lives until the inner result has been obtained, so the whole
  // call is measured, failed ones included.
  int Sync(int handle) override {
    if (export_handles_.count(handle) == 0) return inner_.Sync(handle);
    Stopwatch watch(&export_sync_seconds_);
    return inner_.Sync(handle);
  }
  // The remembered handles stay as they are: a file opened as PASSON.NEW still counts as the
  // export if it is renamed while open.
  int Rename(const std::string& from, const std::string& to) override { return inner_.Rename(from, to); }
  int Remove(const std::string& path) override { return inner_.Remove(path); }
  int MakeDirectory(const std::string& path, int mode) override {
    return inner_.MakeDirectory(path, mode);
  }
  int SyncDirectory(const std::string& dir) override { return inner_.SyncDirectory(dir); }
  int LockDirectory(const std::string& dir) override { return inner_.LockDirectory(dir); }
  int LockFile(int handle) override { return inner_.LockFile(handle); }
  int ProbeDirectoryLock(const std::string& dir) override { return inner_.ProbeDirectoryLock(dir); }
  int CheckAccess(const std::string& path, Access access) override { return inner_.CheckAccess(path, access); }
  int CurrentDirectory(std::string* cwd) override { return inner_.CurrentDirectory(cwd); }
  int ResolveLinks(const std::string& path, std::string* resolved) override {
    return inner_.ResolveLinks(path, resolved);
  }

 private:
  passon::FileSystem& inner_;
  std::set<int> export_handles_;
  double export_sync_seconds_ = 0;
};

// Both ways of starting a program add to one total. Time spent in on_line during a call is part of
// the measured time.
class TimingProcessRunner : public passon::ProcessRunner {
 public:
  explicit TimingProcessRunner(passon::ProcessRunner& inner) : inner_(inner) {}

  double run_seconds() const { return run_seconds_; }

  passon::ProcessOutcome Run(const std::string& program, const std::vector<std::string>& arguments,
                             const std::vector<std::pair<std::string, std::string>>& environment,
                             const passon::ProcessOptions& options,
                             const std::function<void(std::string_view line)>& on_line) override {
    Stopwatch watch(&run_seconds_);
    return inner_.Run(program, arguments, environment, options, on_line);
  }
  // An inner runner that implements this through its own Run does not pass through the wrapper
  // again, so nothing is counted twice.
  passon::ProcessOutcome RunWithInput(const std::string& program, const std::vector<std::string>& arguments,
                                      const std::vector<std::pair<std::string, std::string>>& environment,
                                      std::string_view input, const passon::ProcessOptions& options,
                                      const std::function<void(std::string_view line)>& on_line) override {
    Stopwatch watch(&run_seconds_);
    return inner_.RunWithInput(program, arguments, environment, input, options, on_line);
  }

 private:
  passon::ProcessRunner& inner_;
  double run_seconds_ = 0;
};

void WriteTimes(const TimingFileSystem& files, const TimingProcessRunner& processes) {
  const char* path = std::getenv("PASSON_BENCH_TIMES");
  // An unset variable and an empty one both mean that no times are wanted.
  if (path == nullptr || *path == '\0') return;
  // Truncating leaves the times of this run alone in the file; nothing is added up across runs.
  std::ofstream out(path, std::ios::trunc);
  // The fixed text takes 37 characters, which leaves 90 for the two numbers besides the
  // terminating zero.
  char text[128];
  std::snprintf(text, sizeof text, "export_sync_seconds %.6f\nimport_seconds %.6f\n",
                files.export_sync_seconds(), processes.run_seconds());
  out << text;
  // A file that could not be opened is reported here too, since the stream is then already in a
  // failed state. The exit status of the run is not changed by it.
  if (!out) std::fprintf(stderr, "passon_timed: cannot write %s\n", path);
}

}  // namespace

int main(int argc, char** argv) {
  // Only runs are timed; help, the version and usage errors are passon's.
  const passon::CommandLine line = passon::ParseCommandLine(argc, argv);
  if (line.action != passon::CommandLine::Action::Run) {
    std::fputs("usage: passon_timed [passon's run options]\n", stderr);
    return passon::kExitUsage;
  }
  const bool check = line.mode == passon::RunMode::Check;
  // Declared before the wrappers because they keep references into it; locals are destroyed in
  // reverse order, so it outlives them. A setup check runs with the display off.
  passon::RealPlatform real({.display = !check, .echo_importer_output = !line.quiet});
  const passon::Platform& host = real.platform();
  TimingFileSystem files(host.file_system);
  TimingProcessRunner processes(host.processes);
  // The run sees the two wrappers in place of the host's file system and process runner, and the
  // host's own objects for everything else.
  passon::Platform platform{.terminal = host.terminal,
                            .keyboard = host.keyboard,
                            .clock = host.clock,
                            .speaker = host.speaker,
                            .file_system = files,
                            .environment = host.environment,
                            .processes = processes};
  int status = 0;
  {
    // The inner block destroys the context before the times are written, so file or program calls
    // made during its destruction are still in the totals.
    passon::RunContext ctx(platform);
    ctx.mode = line.mode;
    ctx.quiet = line.quiet;
    status = check ? passon::RunSetupCheck(ctx) : passon::RunPasson(ctx);
  }
  // Written whatever status the run returned, so an unsuccessful run also leaves its times.
  WriteTimes(files, processes);
  return status;
}
