// bench_session: times passon against the two references on boards laid out
// by make_bench_board, in one session, and prints the table.
//
//   bench_session BUILD_DIR BIN_DIR ROUNDS COLD_ROUNDS BOARD_DIR...
//
// BUILD_DIR holds passon, and bench/ in it passon_timed and the two
// references; BIN_DIR holds the stand-in UTIIMPRT that the forwarding runs
// find first on PATH. For every board: one warm-up of each kind, then ROUNDS
// rounds of
//   passon with nothing new, the header walk, a forwarding passon run, the
//   sequential read
// in that alternating order. Before each passon run the data path gets the
// state a run of that kind starts from, saved beside the board by
// run_bench.sh (state-seen/ for nothing new, state-forward/ for the
// forwarding run: PASSON.MPF, and PASSON.POS where passon left one), with
// no PASSON.TMP, PASSON.PTM, PASSON.NEW or PASSON.MSG, so every run does the
// same work; afterwards its totals are checked, and a run with nothing new
// must leave that state as it found it. The forwarding run is passon_timed,
// which times the export file's sync and the importer apart, so the scan's
// own part is the whole run less those two.
//
// Then, on the largest board of the default width, COLD_ROUNDS rounds (0:
// none) of a nothing-new run and the sequential read with the page cache
// cold: before each, every file of the board and of its state is put on
// disk and dropped from the page cache (posix_fadvise DONTNEED, no root
// needed); what mincore still finds resident of the message files is
// reported.
//
// The table shows medians of wall and CPU time (user + system of the
// child), the ratio of passon to the faster reference, messages per second
// and the peak resident memory of all runs of a kind. Then the targets,
// each MET or MISSED. Exit status 0 when every run did its work (whatever
// the targets say), 1 otherwise.

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

enum class Kind { Idle, Walk, Forward, Read, Status };
constexpr Kind kRoundOrder[] = {Kind::Idle, Kind::Walk, Kind::Forward, Kind::Read};

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Idle: return "passon, nothing new";
    case Kind::Walk: return "reference: header walk";
    case Kind::Forward: return "passon, forwarding 1%";
    case Kind::Read: return "reference: 64 KiB read";
    case Kind::Status: return "reference: one status";
  }
  return "";
}

// Targets: passon's median wall time against the references, peak memory,
// and growth with the board. A run with nothing new costs what is new, not
// what is old: a tenth of reading the board, and about the same on a large
// board as on a small one.
constexpr double kIdleRatioLimit = 1.15;
constexpr double kIdleReadShareLimit = 0.10;
constexpr double kIdleFlatLimit = 2.0;
constexpr double kForwardRatioLimit = 1.5;
constexpr double kForwardScanReadShareLimit = 0.25;
constexpr double kPeakMemoryLimitKiB = 16 * 1024;
constexpr double kMemorySpreadLimit = 0.10;
constexpr double kGrowthLimit = 11.0;
constexpr double kWideRunLimitSeconds = 0.5;
constexpr double kWideWalkRatioLimit = 2.0;
// A board with a message file in every conference and nothing new costs
// what asking the status of each file costs, at most twice over.
constexpr double kFullStatusRatioLimit = 2.0;
// More of the message files than this still in the page cache after the
// eviction: the cold figures are not cold.
constexpr double kColdResidentLimit = 0.05;

// The state files a run may leave in the data path, and the ones saved as
// the state a run starts from.
constexpr const char* kLeftoverFiles[] = {"PASSON.TMP", "PASSON.PTM", "PASSON.NEW", "PASSON.MSG"};
constexpr const char* kStateFiles[] = {"PASSON.MPF", "PASSON.POS"};

struct Board {
  fs::path dir;
  std::map<std::string, int64_t> info;
  int64_t Info(const std::string& key) const {
    auto it = info.find(key);
    return it == info.end() ? 0 : it->second;
  }
  // The wide boards: many conferences, most of them without a message file
  // or each with a small one.
  bool Wide() const { return Info("conferences") >= kWideConferences; }
  bool Full() const { return Wide() && Info("message_files") == Info("conferences"); }
  static constexpr int64_t kWideConferences = 1000;
};

struct Sample {
  double wall = 0;
  double cpu = 0;
  long max_rss_kib = 0;
  // Of a forwarding run: the export file's sync and the importer.
  double export_sync = 0;
  double import = 0;
  double Scan() const { return wall - export_sync - import; }
};

struct Result {
  std::vector<Sample> samples;
  double MedianWall() const { return Median([](const Sample& s) { return s.wall; }); }
  double MedianCpu() const { return Median([](const Sample& s) { return s.cpu; }); }
  double MedianScan() const { return Median([](const Sample& s) { return s.Scan(); }); }
  double MedianExportSync() const { return Median([](const Sample& s) { return s.export_sync; }); }
  double MedianImport() const { return Median([](const Sample& s) { return s.import; }); }
  long PeakRss() const {
    long peak = 0;
    for (const Sample& s : samples) peak = std::max(peak, s.max_rss_kib);
    return peak;
  }
  template <typename F>
  double Median(F value) const {
    std::vector<double> v;
    for (const Sample& s : samples) v.push_back(value(s));
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Board LoadBoard(const fs::path& dir) {
  Board board{fs::absolute(dir), {}};
  std::istringstream lines(ReadFile(board.dir / "board.info"));
  std::string key;
  int64_t value = 0;
  while (lines >> key >> value) board.info[key] = value;
  return board;
}

// Runs argv in cwd with env, standard input from /dev/null and standard
// output into out_file; returns the exit status (-1 when it did not start or
// was killed) and fills the sample.
int Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const fs::path& cwd, const fs::path& out_file, Sample* sample) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return -1;
  const auto end = std::chrono::steady_clock::now();
  sample->wall = std::chrono::duration<double>(end - start).count();
  sample->cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  sample->max_rss_kib = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether two files hold the same bytes, compared a block at a time: a
// state file held whole here would count in the peak memory of every
// program this process starts (a vfork child's is its parent's until it
// runs its own program).
bool SameBytes(const fs::path& a, const fs::path& b) {
  std::ifstream in_a(a, std::ios::binary);
  std::ifstream in_b(b, std::ios::binary);
  char block_a[64 * 1024];
  char block_b[64 * 1024];
  for (;;) {
    in_a.read(block_a, sizeof block_a);
    in_b.read(block_b, sizeof block_b);
    if (in_a.gcount() != in_b.gcount() ||
        !std::equal(block_a, block_a + in_a.gcount(), block_b)) {
      return false;
    }
    if (in_a.gcount() == 0) return true;
  }
}

// Reads "name value" lines; a missing file or name gives 0.
std::map<std::string, double> ReadPairs(const fs::path& path) {
  std::map<std::string, double> pairs;
  std::istringstream lines(ReadFile(path));
  std::string key;
  double value = 0;
  while (lines >> key >> value) pairs[key] = value;
  return pairs;
}

std::vector<fs::path> MessageFiles(const Board& board) {
  std::vector<fs::path> files;
  std::istringstream lines(ReadFile(board.dir / "message-files.txt"));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) files.emplace_back(line);
  }
  return files;
}

// Puts a file's pages on disk and asks the kernel to drop them from the
// page cache; false when the file could not be opened.
bool SyncAndEvict(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
  return true;
}

// The share of the files' pages that are in the page cache (mincore on a
// mapping, which itself brings nothing in); -1 when it cannot be told.
double ResidentShare(const std::vector<fs::path>& files) {
  const long page = ::sysconf(_SC_PAGESIZE);
  uint64_t pages = 0;
  uint64_t resident = 0;
  std::vector<unsigned char> flags;
  for (const fs::path& path : files) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return -1;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size <= 0) {
      ::close(fd);
      continue;
    }
    void* map = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return -1;
    const size_t count = (static_cast<size_t>(size) + static_cast<size_t>(page) - 1) / static_cast<size_t>(page);
    flags.assign(count, 0);
    const int rc = ::mincore(map, static_cast<size_t>(size), flags.data());
    ::munmap(map, static_cast<size_t>(size));
    if (rc != 0) return -1;
    pages += count;
    for (unsigned char f : flags) resident += f & 1;
  }
  return pages == 0 ? 0 : static_cast<double>(resident) / static_cast<double>(pages);
}

class Session {
 public:
  Session(fs::path build, fs::path bin) : build_(std::move(build)), bin_(std::move(bin)) {}

  // One run of a kind on a board; false (with a message) when it did not do
  // its work. With cold set, the board and its state leave the page cache
  // first, and what stayed in it is added to *resident.
  bool RunOnce(const Board& board, Kind kind, Sample* sample, bool cold = false,
               std::vector<double>* resident = nullptr) {
    const fs::path data = board.dir / "c" / "PASSON";
    const fs::path out = board.dir / "last-run.txt";
    const fs::path times = board.dir / "last-times.txt";
    const fs::path state = board.dir / (kind == Kind::Idle ? "state-seen" : "state-forward");
    std::vector<std::string> argv;
    std::vector<std::string> env = {"PATH=" + bin_.string() + ":/usr/bin:/bin",
                                    "PASSON_DRIVE_C=" + (board.dir / "c").string(),
                                    "WCHOME=C:\\WC"};
    if (kind == Kind::Idle || kind == Kind::Forward) {
      if (!fs::exists(state / "PASSON.MPF")) {
        std::fprintf(stderr, "bench_session: %s is missing (run bench/run_bench.sh)\n",
                     (state / "PASSON.MPF").c_str());
        return false;
      }
      for (const char* name : kLeftoverFiles) fs::remove(data / name);
      for (const char* name : kStateFiles) {
        // Before the position cache there is no PASSON.POS to give.
        if (fs::exists(state / name)) {
          fs::copy_file(state / name, data / name, fs::copy_options::overwrite_existing);
        } else {
          fs::remove(data / name);
        }
      }
      if (kind == Kind::Idle) {
        argv = {(build_ / "passon").string()};
      } else {
        fs::remove(times);
        argv = {(build_ / "bench" / "passon_timed").string()};
        env.push_back("PASSON_BENCH_TIMES=" + times.string());
      }
    } else {
      argv = {(build_ / "bench" / (kind == Kind::Walk ? "header_walk_reference" : "sequential_read_reference"))
                  .string(),
              (board.dir / "message-files.txt").string()};
      if (kind == Kind::Status) argv[0] = (build_ / "bench" / "status_reference").string();
    }
    if (cold) {
      const std::vector<fs::path> messages = MessageFiles(board);
      Evict(board, messages);
      if (resident != nullptr) resident->push_back(ResidentShare(messages));
    }
    const int status = Spawn(argv, env, board.dir / "work", out, sample);
    const std::string output = ReadFile(out);
    std::string expected;
    switch (kind) {
      case Kind::Idle:
        expected = "Total messages forwarded: 0";
        break;
      case Kind::Forward:
        expected = "Total messages forwarded: " + std::to_string(board.Info("new_messages"));
        break;
      case Kind::Walk:
        expected = "headers " + std::to_string(board.Info("messages")) + " ";
        break;
      case Kind::Read:
        expected = "bytes " + std::to_string(board.Info("file_bytes")) + " ";
        break;
      case Kind::Status:
        expected = "files " + std::to_string(board.Info("message_files")) + " bytes " +
                   std::to_string(board.Info("file_bytes"));
        break;
    }
    if (status != 0 || output.find(expected) == std::string::npos) {
      std::fprintf(stderr, "bench_session: %s on %s: status %d, expected \"%s\" in:\n%s\n",
                   KindName(kind), board.dir.c_str(), status, expected.c_str(), output.c_str());
      return false;
    }
    if (kind == Kind::Forward) {
      std::map<std::string, double> pairs = ReadPairs(times);
      if (pairs.count("export_sync_seconds") == 0 || pairs.count("import_seconds") == 0) {
        std::fprintf(stderr, "bench_session: passon_timed on %s left no times in %s\n", board.dir.c_str(),
                     times.c_str());
        return false;
      }
      sample->export_sync = pairs["export_sync_seconds"];
      sample->import = pairs["import_seconds"];
    }
    if (kind == Kind::Idle) CheckSteady(board, state, data);
    return true;
  }

  bool Measure(const Board& board, int rounds, std::map<Kind, Result>* results) {
    std::vector<Kind> order(std::begin(kRoundOrder), std::end(kRoundOrder));
    if (board.Full()) order.push_back(Kind::Status);
    Sample warm_up;
    for (Kind kind : order) {
      if (!RunOnce(board, kind, &warm_up)) return false;
    }
    for (int round = 0; round < rounds; ++round) {
      for (Kind kind : order) {
        Sample sample;
        if (!RunOnce(board, kind, &sample)) return false;
        (*results)[kind].samples.push_back(sample);
      }
    }
    return true;
  }

  // Cold rounds of a nothing-new run and the sequential read, alternating.
  bool MeasureCold(const Board& board, int rounds, std::map<Kind, Result>* results,
                   std::vector<double>* resident) {
    for (int round = 0; round < rounds; ++round) {
      for (Kind kind : {Kind::Idle, Kind::Read}) {
        Sample sample;
        if (!RunOnce(board, kind, &sample, true, resident)) return false;
        (*results)[kind].samples.push_back(sample);
      }
    }
    return true;
  }

  // Boards on which a run with nothing new did not leave its state as it
  // found it: that state was not the steady one, so those runs did more than
  // a run after a finished run does.
  const std::vector<std::string>& unsteady() const { return unsteady_; }

 private:
  void CheckSteady(const Board& board, const fs::path& state, const fs::path& data) {
    for (const char* name : kStateFiles) {
      const bool saved = fs::exists(state / name);
      if (saved != fs::exists(data / name) ||
          (saved && !SameBytes(state / name, data / name))) {
        const std::string what = board.dir.string() + " (" + name + ")";
        if (std::find(unsteady_.begin(), unsteady_.end(), what) == unsteady_.end()) {
          unsteady_.push_back(what);
        }
      }
    }
  }

  // Every file a run reads or writes, out of the page cache.
  static void Evict(const Board& board, const std::vector<fs::path>& messages) {
    for (const fs::path& path : messages) SyncAndEvict(path);
    SyncAndEvict(board.dir / "c" / "WC" / "MAKEWILD.DAT");
    SyncAndEvict(board.dir / "c" / "WC" / "CONFDESC.DAT");
    SyncAndEvict(board.dir / "work" / "PASSON.CFG");
    for (const fs::directory_entry& entry : fs::directory_iterator(board.dir / "c" / "PASSON")) {
      if (entry.is_regular_file()) SyncAndEvict(entry.path());
    }
  }

  fs::path build_;
  fs::path bin_;
  std::vector<std::string> unsteady_;
};

struct BoardResults {
  Board board;
  std::map<Kind, Result> results;
  double Faster() const {
    return std::min(results.at(Kind::Walk).MedianWall(), results.at(Kind::Read).MedianWall());
  }
  double Wall(Kind kind) const { return results.at(kind).MedianWall(); }
};

struct ColdResults {
  const BoardResults* board = nullptr;
  std::map<Kind, Result> results;
  std::vector<double> resident;  // share of the message files cached before each run
};

void PrintRow(const BoardResults& b, const char* name, double wall, const std::string& cpu,
              const std::string& rss) {
  std::printf("%-12lld %-11lld %-24s %9.3f %9s %7.2f %12.0f %9s\n",
              static_cast<long long>(b.board.Info("messages")),
              static_cast<long long>(b.board.Info("conferences")), name, wall, cpu.c_str(),
              wall / b.Faster(), wall > 0 ? static_cast<double>(b.board.Info("messages")) / wall : 0.0,
              rss.c_str());
}

std::string Format(const char* format, double a, double b = 0, double c = 0, double d = 0) {
  char text[256];
  std::snprintf(text, sizeof text, format, a, b, c, d);
  return text;
}

void PrintTable(const std::vector<BoardResults>& all) {
  std::printf("\n%-12s %-11s %-24s %9s %9s %7s %12s %9s\n", "messages", "conferences", "run",
              "wall (s)", "CPU (s)", "ratio", "messages/s", "peak RSS");
  for (const BoardResults& b : all) {
    for (Kind kind : {Kind::Idle, Kind::Walk, Kind::Forward, Kind::Read, Kind::Status}) {
      if (b.results.count(kind) == 0) continue;
      const Result& r = b.results.at(kind);
      PrintRow(b, KindName(kind), r.MedianWall(), Format("%.3f", r.MedianCpu()),
               Format("%.1f MiB", static_cast<double>(r.PeakRss()) / 1024.0));
      if (kind == Kind::Forward) {
        // The same runs less the export file's sync and the importer.
        PrintRow(b, "  its scan part", r.MedianScan(), "-", "-");
      }
    }
  }
}

void PrintForwardParts(const std::vector<BoardResults>& all) {
  std::printf("\nForwarding runs, medians: whole run = scan part + export file's sync + importer\n");
  for (const BoardResults& b : all) {
    const Result& r = b.results.at(Kind::Forward);
    std::printf("%-12lld %-11lld whole %.3f s, scan %.3f s, sync %.3f s, importer %.3f s\n",
                static_cast<long long>(b.board.Info("messages")),
                static_cast<long long>(b.board.Info("conferences")), r.MedianWall(), r.MedianScan(),
                r.MedianExportSync(), r.MedianImport());
  }
}

void PrintCold(const ColdResults& cold, int rounds) {
  const BoardResults& b = *cold.board;
  const Result& idle = cold.results.at(Kind::Idle);
  const Result& read = cold.results.at(Kind::Read);
  std::printf("\nPage cache cold (%d rounds, alternating; medians), %lld messages:\n", rounds,
              static_cast<long long>(b.board.Info("messages")));
  std::printf("  %-24s %9.3f s wall %9.3f s CPU\n", KindName(Kind::Idle), idle.MedianWall(),
              idle.MedianCpu());
  std::printf("  %-24s %9.3f s wall %9.3f s CPU\n", KindName(Kind::Read), read.MedianWall(),
              read.MedianCpu());
  std::printf("  nothing new: %.3f x the sequential read, cold\n", idle.MedianWall() / read.MedianWall());
  double most = 0;
  bool known = true;
  for (double share : cold.resident) {
    if (share < 0) known = false;
    most = std::max(most, share);
  }
  if (!known) {
    std::printf("  the page cache could not be inspected (mincore failed): these times may not be cold\n");
  } else if (most > kColdResidentLimit) {
    std::printf("  eviction did not work: up to %.1f%% of the message files stayed in the page cache,\n"
                "  so these times are not cold\n",
                most * 100);
  } else {
    std::printf("  before each run at most %.1f%% of the message files was in the page cache\n", most * 100);
  }
}

void Verdict(bool met, const std::string& text) {
  std::printf("  %-7s %s\n", met ? "MET" : "MISSED", text.c_str());
}

void PrintTargets(const std::vector<BoardResults>& all) {
  std::printf("\nTargets:\n");
  std::vector<const BoardResults*> growth;  // the boards of the default width
  for (const BoardResults& b : all) {
    if (b.board.Full()) {
      const double idle = b.Wall(Kind::Idle);
      const double status = b.Wall(Kind::Status);
      Verdict(idle <= kFullStatusRatioLimit * status,
              Format("%.0f message files, nothing new: %.3f s, %.2f x one status of each (%.3f s, limit 2)",
                     static_cast<double>(b.board.Info("message_files")), idle, idle / status, status));
    } else if (b.board.Wide()) {
      const double idle = b.Wall(Kind::Idle);
      const double conferences = static_cast<double>(b.board.Info("conferences"));
      Verdict(idle < kWideRunLimitSeconds,
              Format("%.0f conferences, nothing new: %.3f s (limit 0.5 s)", conferences, idle));
      Verdict(idle <= kWideWalkRatioLimit * b.Wall(Kind::Walk),
              Format("%.0f conferences, nothing new: %.2f x the header walk (limit 2)", conferences,
                     idle / b.Wall(Kind::Walk)));
    } else {
      growth.push_back(&b);
    }
  }
  // The ratios are the large board's: on small boards a run's fixed costs
  // (start-up, and putting the state files on disk) outweigh the walk.
  if (!growth.empty()) {
    const BoardResults& large = *growth.back();
    const double faster = large.Faster();
    const double read = large.Wall(Kind::Read);
    const double messages = static_cast<double>(large.board.Info("messages"));
    const double idle = large.Wall(Kind::Idle);
    const Result& forward = large.results.at(Kind::Forward);
    Verdict(idle <= kIdleReadShareLimit * read,
            Format("%.0f messages, nothing new: %.3f x the sequential read (limit 0.10)", messages,
                   idle / read));
    if (growth.size() >= 2) {
      const BoardResults& small = *growth.front();
      Verdict(idle <= kIdleFlatLimit * small.Wall(Kind::Idle),
              Format("nothing new: %.0f messages cost %.2f x %.0f messages (limit 2)", messages,
                     idle / small.Wall(Kind::Idle), static_cast<double>(small.board.Info("messages"))));
    }
    Verdict(idle <= kIdleRatioLimit * faster,
            Format("%.0f messages, nothing new: %.2f x the faster reference (limit 1.15)", messages,
                   idle / faster));
    Verdict(forward.MedianScan() <= kForwardScanReadShareLimit * read,
            Format("%.0f messages, forwarding, the scan's part: %.3f x the sequential read (limit 0.25)",
                   messages, forward.MedianScan() / read));
    Verdict(forward.MedianWall() <= kForwardRatioLimit * faster,
            Format("%.0f messages, forwarding, whole run: %.3f s, %.2f x the faster reference (limit 1.5)",
                   messages, forward.MedianWall(), forward.MedianWall() / faster));
  }
  long peak = 0;
  for (const BoardResults& b : all) {
    for (Kind kind : {Kind::Idle, Kind::Forward}) peak = std::max(peak, b.results.at(kind).PeakRss());
  }
  Verdict(static_cast<double>(peak) <= kPeakMemoryLimitKiB,
          Format("peak resident memory of passon: %.1f MiB (limit 16 MiB)", static_cast<double>(peak) / 1024.0));
  if (growth.size() >= 2) {
    auto rss = [](const BoardResults* b) {
      return std::max(b->results.at(Kind::Idle).PeakRss(), b->results.at(Kind::Forward).PeakRss());
    };
    const long smallest_rss = rss(growth.front());
    const long largest_rss = rss(growth.back());
    const double spread = std::abs(static_cast<double>(largest_rss - smallest_rss)) /
                          static_cast<double>(smallest_rss);
    Verdict(spread <= kMemorySpreadLimit,
            Format("peak memory from the smallest to the largest board: %.1f to %.1f MiB (%.1f%%, limit 10%%)",
                   static_cast<double>(smallest_rss) / 1024.0,
                   static_cast<double>(largest_rss) / 1024.0, spread * 100));
    // The new mail grows with the board, so a forwarding run may too, but
    // no faster than the board.
    for (size_t i = 1; i < growth.size(); ++i) {
      const double scale = static_cast<double>(growth[i]->board.Info("messages")) /
                           static_cast<double>(growth[i - 1]->board.Info("messages"));
      const double cost = growth[i]->Wall(Kind::Forward) / growth[i - 1]->Wall(Kind::Forward);
      Verdict(cost <= kGrowthLimit * scale / 10.0,
              std::string(KindName(Kind::Forward)) +
                  Format(": %.0fx the messages cost %.2fx the time (limit %.1fx)", scale, cost,
                         kGrowthLimit * scale / 10.0));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: bench_session BUILD_DIR BIN_DIR ROUNDS COLD_ROUNDS BOARD_DIR...\n");
    return 2;
  }
  Session session(fs::absolute(argv[1]), fs::absolute(argv[2]));
  const int rounds = std::max(1, std::atoi(argv[3]));
  const int cold_rounds = std::max(0, std::atoi(argv[4]));
  std::vector<BoardResults> all;
  for (int i = 5; i < argc; ++i) {
    BoardResults b{LoadBoard(argv[i]), {}};
    std::printf("timing %lld messages in %lld conferences (%s)\n",
                static_cast<long long>(b.board.Info("messages")),
                static_cast<long long>(b.board.Info("conferences")), b.board.dir.c_str());
    std::fflush(stdout);
    if (!session.Measure(b.board, rounds, &b.results)) return 1;
    all.push_back(std::move(b));
  }
  // Cold runs come after every warm one, so that they do not disturb them.
  ColdResults cold;
  for (const BoardResults& b : all) {
    if (!b.board.Wide()) cold.board = &b;
  }
  if (cold_rounds > 0 && cold.board != nullptr) {
    std::printf("timing %lld messages with the page cache cold\n",
                static_cast<long long>(cold.board->board.Info("messages")));
    std::fflush(stdout);
    if (!session.MeasureCold(cold.board->board, cold_rounds, &cold.results, &cold.resident)) return 1;
  }
  std::printf("\nMedians of %d runs of each kind after one warm-up, alternating; CPU is user +\n"
              "system time; ratio is wall time over the faster reference on the same board.\n"
              "Each passon run starts from the state a finished run leaves; the forwarding\n"
              "run's scan part is the whole run less the export file's sync and the importer.\n",
              rounds);
  PrintTable(all);
  PrintForwardParts(all);
  if (!cold.results.empty()) PrintCold(cold, cold_rounds);
  for (const std::string& board : session.unsteady()) {
    std::printf("\nWARNING: on %s a run with nothing new changed the state it started from:\n"
                "its runs did more than the steady state needs\n",
                board.c_str());
  }
  PrintTargets(all);
  return 0;
}
