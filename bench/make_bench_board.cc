// make_bench_board: lays out a large Wildcat 4.x board for the benchmarks,
// with the project's fixture writer.
//
//   make_bench_board DIR [--conferences N] [--messages N] [--min-text N]
//                        [--max-text N] [--users N] [--new-percent P]
//                        [--files-every K] [--seed S] [--part all|old|new]
//
// Defaults: 200 conferences (1..N, all selected), 1,000,000 messages spread
// evenly over the conferences that have a message file, texts of 100 to
// 4,000 bytes, 4 configured users, 1% of the messages new and addressed to
// them. --files-every K gives only every K-th conference a message file
// (1, K + 1, ...); the others have a description but no file.
//
// --part lays the board out in two steps, so that a run can see the old
// messages before the new ones arrive: "old" writes everything but the new
// messages at the tail of each message file, "new" (with the same options)
// then only appends those to the files in place, which keep their inode.
// The two steps leave the files byte for byte as "all" (the default) does.
// board.info is written by "all" and "new", when the board is complete.
//
// What lands in DIR:
//   c/WC/MAKEWILD.DAT, c/WC/CONFDESC.DAT, c/WC/MSGLOCK/ (empty),
//   c/WC/MSGS/MSG<n>.DAT        the board on drive C: (WCHOME=C:\WC)
//   c/PASSON/PASSON.MPF         marks that leave the new messages new
//   work/PASSON.CFG             the configuration; the run's directory
//   marks-forward.mpf           the same marks, to reset before a run
//   marks-seen.mpf              marks after every message: nothing new
//   message-files.txt           host paths of the message files, in order
//   board.info                  what was laid out, one "key value" a line
//
// passon runs in DIR/work with PASSON_DRIVE_C=DIR/c and WCHOME=C:\WC.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace fx = passon::fixture;

struct Options {
  fs::path dir;
  int conferences = 200;
  int64_t messages = 1'000'000;
  int min_text = 100;
  int max_text = 4000;
  int users = 4;
  double new_percent = 1.0;
  int files_every = 1;
  uint32_t seed = 1994;
  enum class Part { All, Old, New } part = Part::All;
};

constexpr char kUsage[] =
    "usage: make_bench_board DIR [--conferences N] [--messages N] [--min-text N]\n"
    "                            [--max-text N] [--users N] [--new-percent P]\n"
    "                            [--files-every K] [--seed S] [--part all|old|new]\n";

// Conference numbers go up to 32760; the fixture keeps records to 8 file
// areas, so CONFDESC.DAT stays at 729 bytes a record.
constexpr int kMaxConferences = 32760;
constexpr int kFileAreas = 8;
constexpr char kMessagePath[] = "C:\\WC\\MSGS\\";
constexpr char kDataPath[] = "C:\\PASSON\\";
constexpr int kOutputConference = 0;
constexpr size_t kTextPoolSize = 1 << 20;

bool ParseOptions(int argc, char** argv, Options* options) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) return false;
  options->dir = fs::absolute(fs::path(args[0]));
  for (size_t i = 1; i < args.size(); ++i) {
    if (i + 1 >= args.size()) return false;
    const std::string_view key = args[i];
    const std::string value(args[++i]);
    if (key == "--part") {
      if (value == "all") {
        options->part = Options::Part::All;
      } else if (value == "old") {
        options->part = Options::Part::Old;
      } else if (value == "new") {
        options->part = Options::Part::New;
      } else {
        return false;
      }
      continue;
    }
    char* end = nullptr;
    const double number = std::strtod(value.c_str(), &end);
    if (end == value.c_str() || *end != '\0' || number < 0) return false;
    if (key == "--conferences") {
      options->conferences = static_cast<int>(number);
    } else if (key == "--messages") {
      options->messages = static_cast<int64_t>(number);
    } else if (key == "--min-text") {
      options->min_text = static_cast<int>(number);
    } else if (key == "--max-text") {
      options->max_text = static_cast<int>(number);
    } else if (key == "--users") {
      options->users = static_cast<int>(number);
    } else if (key == "--new-percent") {
      options->new_percent = number;
    } else if (key == "--files-every") {
      options->files_every = static_cast<int>(number);
    } else if (key == "--seed") {
      options->seed = static_cast<uint32_t>(number);
    } else {
      return false;
    }
  }
  return options->conferences >= 1 && options->conferences <= kMaxConferences &&
         options->users >= 1 && options->files_every >= 1 && options->min_text <= options->max_text &&
         options->max_text <= 65535 && options->new_percent <= 100;
}

// Lines of words, CR LF ended, from which message texts are cut.
std::string MakeTextPool(std::mt19937& random) {
  static constexpr std::string_view kWords[] = {
      "the", "board", "message", "file", "upload", "download", "sysop", "modem", "baud",
      "node", "door", "game", "conference", "mail", "reply", "thanks", "question", "answer",
      "tonight", "weekend", "meeting", "software", "version", "update", "archive", "zip",
      "please", "call", "back", "later", "again", "soon", "great", "news", "everyone"};
  std::uniform_int_distribution<size_t> pick(0, std::size(kWords) - 1);
  std::string pool;
  pool.reserve(kTextPoolSize + 100);
  size_t line_length = 0;
  while (pool.size() < kTextPoolSize) {
    std::string_view word = kWords[pick(random)];
    if (line_length + word.size() > 72) {
      pool += "\r\n";
      line_length = 0;
    }
    pool += word;
    pool += ' ';
    line_length += word.size() + 1;
  }
  return pool;
}

std::string UserName(int i) { return "BENCH USER " + std::to_string(i + 1); }
std::string UserAddress(int i) { return "user" + std::to_string(i + 1) + "@example.org"; }

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

int Run(const Options& o) {
  const fs::path drive = o.dir / "c";
  const fs::path home = drive / "WC";
  const fs::path work = o.dir / "work";
  fs::create_directories(work);
  fs::create_directories(home / "MSGLOCK");

  std::vector<int> with_files;
  for (int n = 1; n <= o.conferences; ++n) {
    if ((n - 1) % o.files_every == 0) with_files.push_back(n);
  }
  const auto file_count = static_cast<int64_t>(with_files.size());
  const auto total_new = static_cast<int64_t>(static_cast<double>(o.messages) * o.new_percent / 100.0 + 0.5);

  auto describe = [&](fx::Board& board) {
    board.SetCurrentDirectory(work);
    board.MapDrive('C', drive);
    board.SetMaxConference(static_cast<uint16_t>(o.conferences));
    board.SetMaxFileAreas(kFileAreas);
    board.SetConferenceRecordCount(o.conferences + 1);
  };

  // The layout: descriptions of every conference, empty message files, the
  // configuration and the marks; the messages follow conference by
  // conference so that only one conference is held in memory.
  fx::Board layout(home);
  describe(layout);
  size_t next_file = 0;
  for (int n = 1; n <= o.conferences; ++n) {
    const bool has_file = next_file < with_files.size() && with_files[next_file] == n;
    if (has_file) ++next_file;
    layout.AddConference(n, fx::Conference{
                                .name = "Conference " + std::to_string(n),
                                .message_path = kMessagePath,
                                .message_file = has_file ? fx::MessageFile::kPresent
                                                         : fx::MessageFile::kMissing});
  }
  for (int i = 0; i < o.users; ++i) {
    layout.AddConfigLine("USER=" + UserName(i) + " PASSON=" + UserAddress(i));
  }
  std::string checkconf = "CHECKCONF=";
  for (int n = 1; n <= o.conferences; ++n) {
    if (n > 1) checkconf += ',';
    checkconf += std::to_string(n);
  }
  layout.AddConfigLine(checkconf);
  layout.AddConfigLine("EMAILCONF=" + std::to_string(kOutputConference));
  layout.AddConfigLine(std::string("DATAPATH=") + kDataPath);
  layout.SetDataDirectory(kDataPath);

  std::vector<int64_t> counts(with_files.size());
  std::vector<int64_t> new_counts(with_files.size());
  for (int64_t i = 0; i < file_count; ++i) {
    counts[i] = o.messages / file_count + (i < o.messages % file_count ? 1 : 0);
    new_counts[i] = std::min(counts[i], total_new / file_count + (i < total_new % file_count ? 1 : 0));
  }
  if (*std::max_element(counts.begin(), counts.end()) > 65535) {
    std::cerr << "make_bench_board: more than 65535 messages in one conference\n";
    return 2;
  }
  std::string marks_forward;
  std::string marks_seen;
  size_t index = 0;
  for (int n = 1; n <= o.conferences; ++n) {
    int32_t seen = 0;
    int32_t highest = 0;
    if (index < with_files.size() && with_files[index] == n) {
      highest = static_cast<int32_t>(counts[index]);
      seen = static_cast<int32_t>(counts[index] - new_counts[index]);
      ++index;
    }
    layout.AddMark(n, seen);
    marks_forward += fx::PointerLine(n, seen);
    marks_seen += fx::PointerLine(n, highest);
  }
  // The second step only appends: writing the layout again would empty the
  // message files.
  if (o.part != Options::Part::New) {
    layout.Write();
    WriteText(o.dir / "marks-forward.mpf", marks_forward);
    WriteText(o.dir / "marks-seen.mpf", marks_seen);
  }

  std::mt19937 random(o.seed);
  const std::string pool = MakeTextPool(random);
  std::uniform_int_distribution<int> text_length(o.min_text, o.max_text);
  std::uniform_int_distribution<size_t> text_start(0, pool.size() - static_cast<size_t>(o.max_text));
  std::uniform_int_distribution<int> other_user(0, 4999);
  std::uniform_int_distribution<int> day(0, 365 * 5);
  std::uniform_int_distribution<int32_t> second(0, 86399);
  const uint16_t first_day = fx::DayCount(1993, 1, 1);

  uint64_t text_bytes = 0;
  std::string file_list;
  int user_turn = 0;
  for (size_t i = 0; i < with_files.size(); ++i) {
    const int n = with_files[i];
    fx::Board one(home);
    describe(one);
    one.AddConference(n, "Conference " + std::to_string(n), kMessagePath);
    const int64_t first_new = counts[i] - new_counts[i] + 1;
    for (int64_t number = 1; number <= counts[i]; ++number) {
      // Every message draws from the generator, also one this step leaves
      // out, so that both steps see the same sequence as a whole layout.
      const bool old_message = number < first_new;
      const bool wanted = o.part == Options::Part::All || old_message == (o.part == Options::Part::Old);
      fx::Message m;
      m.number = static_cast<uint16_t>(number);
      m.from = "CALLER " + std::to_string(other_user(random));
      // New mail is for the configured users; old mail mostly for others,
      // with a share for the users too, as on a real board.
      if (number >= first_new || number % 10 == 0) {
        m.to = UserName(user_turn++ % o.users);
      } else {
        m.to = "CALLER " + std::to_string(other_user(random));
      }
      m.subject = "Re: message " + std::to_string(number) + " in conference " + std::to_string(n);
      m.date = static_cast<uint16_t>(first_day + day(random));
      m.time = second(random);
      const int length = text_length(random);
      const size_t start = text_start(random);
      text_bytes += static_cast<uint64_t>(length);
      if (!wanted) continue;
      m.text = pool.substr(start, static_cast<size_t>(length));
      one.AddMessage(n, std::move(m));
    }
    one.Append();
    file_list += one.MessageFilePath(n).string() + "\n";
  }
  WriteText(o.dir / "message-files.txt", file_list);
  if (o.part == Options::Part::Old) return 0;

  const uint64_t header_bytes = static_cast<uint64_t>(o.messages) * fx::kHeaderSize;
  std::string info;
  info += "conferences " + std::to_string(o.conferences) + "\n";
  info += "message_files " + std::to_string(file_count) + "\n";
  info += "messages " + std::to_string(o.messages) + "\n";
  info += "new_messages " + std::to_string(total_new) + "\n";
  info += "users " + std::to_string(o.users) + "\n";
  info += "text_bytes " + std::to_string(text_bytes) + "\n";
  info += "file_bytes " + std::to_string(header_bytes + text_bytes) + "\n";
  info += "seed " + std::to_string(o.seed) + "\n";
  WriteText(o.dir / "board.info", info);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::cerr << kUsage;
    return 2;
  }
  try {
    return Run(options);
  } catch (const std::exception& e) {
    std::cerr << "make_bench_board: " << e.what() << "\n";
    return 1;
  }
}
