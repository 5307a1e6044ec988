// bench_session: times passon against the two references on boards laid out
// by make_bench_board, in one session, and prints the table.
//
//   bench_session BUILD_DIR BIN_DIR ROUNDS BOARD_DIR...
//
// BUILD_DIR holds passon, and bench/ in it the two references;
// BIN_DIR holds the stand-in UTIIMPRT that the forwarding runs find first on
// PATH. For every board: one warm-up of each kind, then ROUNDS rounds of
//   passon with nothing new, the header walk, a forwarding passon run, the
//   sequential read
// in that alternating order. Before each passon run its state is reset (the
// marks of the board's kind, no PASSON.TMP or PASSON.MSG), so every run does
// the same work, and afterwards its totals are checked. The table shows
// medians of wall and CPU time (user + system of the child), the ratio of
// passon to the faster reference, messages per second and the peak
// resident memory of all runs of a kind. Then the targets, each MET or
// MISSED. Exit status 0 when every run did its work (whatever the targets
// say), 1 otherwise.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

enum class Kind { Idle, Walk, Forward, Read };
constexpr Kind kRoundOrder[] = {Kind::Idle, Kind::Walk, Kind::Forward, Kind::Read};

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Idle: return "passon, nothing new";
    case Kind::Walk: return "reference: header walk";
    case Kind::Forward: return "passon, forwarding 1%";
    case Kind::Read: return "reference: 64 KiB read";
  }
  return "";
}

// Targets of the issue: passon's median wall time against the faster
// reference, peak memory, and growth with the board.
constexpr double kIdleRatioLimit = 1.15;
constexpr double kForwardRatioLimit = 1.5;
constexpr double kPeakMemoryLimitKiB = 16 * 1024;
constexpr double kMemorySpreadLimit = 0.10;
constexpr double kGrowthLimit = 11.0;
constexpr double kWideRunLimitSeconds = 0.5;
constexpr int kWideConferences = 32760;

struct Board {
  fs::path dir;
  std::map<std::string, int64_t> info;
  int64_t Info(const std::string& key) const {
    auto it = info.find(key);
    return it == info.end() ? 0 : it->second;
  }
};

struct Sample {
  double wall = 0;
  double cpu = 0;
  long max_rss_kib = 0;
};

struct Result {
  std::vector<Sample> samples;
  double MedianWall() const { return Median([](const Sample& s) { return s.wall; }); }
  double MedianCpu() const { return Median([](const Sample& s) { return s.cpu; }); }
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

class Session {
 public:
  Session(fs::path build, fs::path bin) : build_(std::move(build)), bin_(std::move(bin)) {}

  // One run of a kind on a board; false (with a message) when it did not do
  // its work.
  bool RunOnce(const Board& board, Kind kind, Sample* sample) {
    const fs::path data = board.dir / "c" / "PASSON";
    const fs::path out = board.dir / "last-run.txt";
    std::vector<std::string> argv;
    std::vector<std::string> env = {"PATH=" + bin_.string() + ":/usr/bin:/bin",
                                    "PASSON_DRIVE_C=" + (board.dir / "c").string(),
                                    "WCHOME=C:\\WC"};
    if (kind == Kind::Idle || kind == Kind::Forward) {
      fs::copy_file(board.dir / (kind == Kind::Idle ? "marks-seen.mpf" : "marks-forward.mpf"),
                    data / "PASSON.MPF", fs::copy_options::overwrite_existing);
      fs::remove(data / "PASSON.TMP");
      fs::remove(data / "PASSON.MSG");
      argv = {(build_ / "passon").string()};
    } else {
      argv = {(build_ / "bench" / (kind == Kind::Walk ? "header_walk_reference" : "sequential_read_reference"))
                  .string(),
              (board.dir / "message-files.txt").string()};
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
    }
    if (status != 0 || output.find(expected) == std::string::npos) {
      std::fprintf(stderr, "bench_session: %s on %s: status %d, expected \"%s\" in:\n%s\n",
                   KindName(kind), board.dir.c_str(), status, expected.c_str(), output.c_str());
      return false;
    }
    return true;
  }

  bool Measure(const Board& board, int rounds, std::map<Kind, Result>* results) {
    Sample warm_up;
    for (Kind kind : kRoundOrder) {
      if (!RunOnce(board, kind, &warm_up)) return false;
    }
    for (int round = 0; round < rounds; ++round) {
      for (Kind kind : kRoundOrder) {
        Sample sample;
        if (!RunOnce(board, kind, &sample)) return false;
        (*results)[kind].samples.push_back(sample);
      }
    }
    return true;
  }

 private:
  fs::path build_;
  fs::path bin_;
};

struct BoardResults {
  Board board;
  std::map<Kind, Result> results;
  double Faster() const {
    return std::min(results.at(Kind::Walk).MedianWall(), results.at(Kind::Read).MedianWall());
  }
};

void PrintTable(const std::vector<BoardResults>& all) {
  std::printf("\n%-12s %-11s %-24s %9s %9s %7s %12s %9s\n", "messages", "conferences", "run",
              "wall (s)", "CPU (s)", "ratio", "messages/s", "peak RSS");
  for (const BoardResults& b : all) {
    const double faster = b.Faster();
    for (Kind kind : kRoundOrder) {
      const Result& r = b.results.at(kind);
      const double wall = r.MedianWall();
      std::printf("%-12lld %-11lld %-24s %9.3f %9.3f %7.2f %12.0f %6.1f MiB\n",
                  static_cast<long long>(b.board.Info("messages")),
                  static_cast<long long>(b.board.Info("conferences")), KindName(kind), wall,
                  r.MedianCpu(), wall / faster,
                  wall > 0 ? static_cast<double>(b.board.Info("messages")) / wall : 0.0,
                  static_cast<double>(r.PeakRss()) / 1024.0);
    }
  }
}

void Verdict(bool met, const std::string& text) {
  std::printf("  %-7s %s\n", met ? "MET" : "MISSED", text.c_str());
}

std::string Format(const char* format, double a, double b = 0, double c = 0) {
  char text[256];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

void PrintTargets(const std::vector<BoardResults>& all) {
  std::printf("\nTargets:\n");
  std::vector<const BoardResults*> growth;  // the boards of the default width
  for (const BoardResults& b : all) {
    if (b.board.Info("conferences") >= kWideConferences) {
      const double idle = b.results.at(Kind::Idle).MedianWall();
      Verdict(idle < kWideRunLimitSeconds,
              Format("%.0f conferences, nothing new: %.3f s (limit 0.5 s)",
                     static_cast<double>(b.board.Info("conferences")), idle));
    } else {
      growth.push_back(&b);
    }
  }
  // The ratios are the large board's: on small boards a run's fixed costs
  // (start-up, and putting PASSON.MPF on disk) outweigh the walk.
  if (!growth.empty()) {
    const BoardResults& large = *growth.back();
    const double faster = large.Faster();
    const double messages = static_cast<double>(large.board.Info("messages"));
    Verdict(large.results.at(Kind::Idle).MedianWall() <= kIdleRatioLimit * faster,
            Format("%.0f messages, nothing new: %.2f x the faster reference (limit 1.15)", messages,
                   large.results.at(Kind::Idle).MedianWall() / faster));
    Verdict(large.results.at(Kind::Forward).MedianWall() <= kForwardRatioLimit * faster,
            Format("%.0f messages, forwarding: %.2f x the faster reference (limit 1.5)", messages,
                   large.results.at(Kind::Forward).MedianWall() / faster));
  }
  long smallest_rss = 0;
  long largest_rss = 0;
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
    smallest_rss = rss(growth.front());
    largest_rss = rss(growth.back());
    const double spread = std::abs(static_cast<double>(largest_rss - smallest_rss)) /
                          static_cast<double>(smallest_rss);
    Verdict(spread <= kMemorySpreadLimit,
            Format("peak memory from the smallest to the largest board: %.1f to %.1f MiB (%.1f%%, limit 10%%)",
                   static_cast<double>(smallest_rss) / 1024.0,
                   static_cast<double>(largest_rss) / 1024.0, spread * 100));
    for (size_t i = 1; i < growth.size(); ++i) {
      const double scale = static_cast<double>(growth[i]->board.Info("messages")) /
                           static_cast<double>(growth[i - 1]->board.Info("messages"));
      for (Kind kind : {Kind::Idle, Kind::Forward}) {
        const double cost = growth[i]->results.at(kind).MedianWall() /
                            growth[i - 1]->results.at(kind).MedianWall();
        Verdict(cost <= kGrowthLimit * scale / 10.0,
                std::string(KindName(kind)) +
                    Format(": %.0fx the messages cost %.2fx the time (limit %.1fx)", scale, cost,
                           kGrowthLimit * scale / 10.0));
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: bench_session BUILD_DIR BIN_DIR ROUNDS BOARD_DIR...\n");
    return 2;
  }
  Session session(fs::absolute(argv[1]), fs::absolute(argv[2]));
  const int rounds = std::max(1, std::atoi(argv[3]));
  std::vector<BoardResults> all;
  for (int i = 4; i < argc; ++i) {
    BoardResults b{LoadBoard(argv[i]), {}};
    std::printf("timing %lld messages in %lld conferences (%s)\n",
                static_cast<long long>(b.board.Info("messages")),
                static_cast<long long>(b.board.Info("conferences")), b.board.dir.c_str());
    std::fflush(stdout);
    if (!session.Measure(b.board, rounds, &b.results)) return 1;
    all.push_back(std::move(b));
  }
  std::printf("\nMedians of %d runs of each kind after one warm-up, alternating; CPU is user +\n"
              "system time; ratio is wall time over the faster reference on the same board.\n",
              rounds);
  PrintTable(all);
  PrintTargets(all);
  return 0;
}
