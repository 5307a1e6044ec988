#ifndef PASSON_TESTS_SCAN_SCAN_FIXTURE_H_
#define PASSON_TESTS_SCAN_SCAN_FIXTURE_H_

// Whole runs of the scan on the fakes, over a small board written by the
// fixture writer, and the next runs on the same board and data path.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "core/run_context.h"
#include "scan/conference_scan.h"
#include "run/main_run.h"
#include "support/fakes.h"

namespace passon::test {

namespace fx = passon::fixture;

// A keyboard that lets a test act between two messages of the walk: the
// scan reads a key after the first message and then from time to time.
class HookKeyboard : public FakeKeyboard {
 public:
  std::function<void(int read)> on_read;
  std::optional<uint8_t> ReadKey() override {
    if (on_read) on_read(reads + 1);
    return FakeKeyboard::ReadKey();
  }
};

// A clock whose monotonic time moves on with every reading.
class SteppingClock : public FakeClock {
 public:
  int64_t step_millis = 0;
  int64_t MonotonicMillis() override { return millis += step_millis; }
};

inline fx::Message Mail(uint16_t number, std::string text = "Hello there.") {
  return fx::Message{.number = number, .from = "SYSOP", .to = "JOHN DOE", .subject = "Hi",
                     .text = std::move(text)};
}

// A whole batch run on the fakes, with the keyboard and clock above: a board
// in bbs/ with conferences 2 and 3 selected, the data path data/.
struct ScanFixture {
  TestPlatform t;
  HookKeyboard keyboard;
  SteppingClock clock;
  Platform platform{t.terminal, keyboard, clock, t.speaker, t.files, t.environment, t.processes};
  RunContext ctx{platform};
  fx::Board board{t.dir.Path("bbs")};

  ScanFixture() {
    t.terminal.interactive = false;
    board.SetCurrentDirectory(t.dir.path());
    board.SetDataDirectory("data");
    board.SetMaxConference(4);
    board.AddConference(2, "General", t.dir.Path("bbs/msgs/"));
    board.AddConference(3, "Later", t.dir.Path("bbs/msgs/"));
    board.AddMessage(3, Mail(31));
    board.AddMark(2, 7);
    board.AddMark(3, 30);
    board.AddConfigLine("USER=JOHN DOE PASSON=john@example.org");
    board.AddConfigLine("CHECKCONF=2,3");
    board.AddConfigLine("EMAILCONF=1");
    board.AddConfigLine("DATAPATH=" + t.dir.Path("data/"));
    t.dir.Write("bin/UTIIMPRT", "");
    t.environment.vars["WCHOME"] = t.dir.Path("bbs");
    t.environment.vars["PATH"] = t.dir.Path("bin");
  }
  std::string Marks() const { return t.dir.Read("data/PASSON.MPF"); }
  // The marks of the previous run, in place of the board's defaults.
  void SetMarks(const std::string& lines) const { t.dir.Write("data/PASSON.MPF", lines); }
  // A row of the screen as the run left it for the sysop.
  std::string Row(int row) const { return t.terminal.final_screen->RowText(row); }
  int Forwarded() const { return ctx.totals.forwarded; }
};

inline std::string Bytes(const fx::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Another run on the same board and data path, as the next cron run: a
// process of its own, so with files of its own (the last run's lock on
// the data path ended with it).
// The host file system as a run sees it, counting the bytes each file
// delivered to reads, by the file's last name component.
class CountingFileSystem : public FaultyFileSystem {
 public:
  std::map<std::string, uint64_t> bytes_read;
  int Open(const std::string& path, OpenMode mode, int* handle) override {
    const int rc = FaultyFileSystem::Open(path, mode, handle);
    if (rc == 0) names_[*handle] = std::filesystem::path(path).filename().string();
    return rc;
  }
  int ReadAt(int handle, uint64_t pos, void* b, size_t n, size_t* got) override {
    const int rc = FaultyFileSystem::ReadAt(handle, pos, b, n, got);
    if (rc == 0) bytes_read[names_[handle]] += *got;
    return rc;
  }
  int Read(int handle, void* b, size_t n, size_t* got) override {
    const int rc = FaultyFileSystem::Read(handle, b, n, got);
    if (rc == 0) bytes_read[names_[handle]] += *got;
    return rc;
  }

 private:
  std::map<int, std::string> names_;
};

struct NextRun {
  explicit NextRun(ScanFixture& f)
      : platform{f.t.terminal, f.keyboard, f.clock, f.t.speaker, files, f.t.environment,
                 f.t.processes} {
    files.cwd = f.t.dir.path();
  }
  CountingFileSystem files;
  Platform platform;
  RunContext ctx{platform};
};

struct Outcome {
  int status = -1;
  int forwarded = 0;
  std::vector<std::string> journal;  // what reached the disk
  std::map<std::string, uint64_t> bytes_read;  // by file name
};

inline Outcome RunOnce(ScanFixture& f, const std::function<void(FaultyFileSystem&)>& faults = {}) {
  NextRun run(f);
  if (faults) faults(run.files);
  Outcome outcome;
  outcome.status = RunPasson(run.ctx);
  outcome.forwarded = run.ctx.totals.forwarded;
  outcome.journal = run.files.journal;
  outcome.bytes_read = run.files.bytes_read;
  return outcome;
}

// Conference 2 of the fixture with messages 1 to 5 for JOHN DOE, all older
// than its mark; the first run records where its walk ended.
inline void FiveOldMessages(ScanFixture& f) {
  for (uint16_t n = 1; n <= 5; ++n) f.board.AddMessage(2, Mail(n, std::string(40 * n, 'x')));
  f.board.Write();
  f.SetMarks(" 2  5 \r\n 3  30 \r\n");
}

// Gives message 2, inside what the first run walked, a new number: a walk
// from the first message sends it, a walk resumed past it never reads it.
inline void RenumberSecondInPlace(ScanFixture& f, uint16_t number) {
  const size_t at = fx::EncodeMessage(Mail(1, std::string(40, 'x'))).size() + 4;
  std::fstream out(f.board.MessageFilePath(2), std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(at));
  const char bytes[2] = {static_cast<char>(number & 0xFF), static_cast<char>(number >> 8)};
  out.write(bytes, 2);
}

// The first run of a board (no PASSON.MPF) with conference 2 locked and
// conference 4 without its message file, both holding old mail for JOHN
// DOE; conference 4 is selected too.
inline void FirstRunWithTwoUnread(ScanFixture& f) {
  for (uint16_t n = 1; n <= 3; ++n) f.board.AddMessage(2, Mail(n, "old mail " + std::to_string(n)));
  f.board.AddConference(4, fx::Conference{.name = "Swap Shop",
                                          .message_path = f.t.dir.Path("bbs/msgs/"),
                                          .message_file = fx::MessageFile::kMissing});
  f.board.AddConfigLine("CHECKCONF=2,3,4");
  f.board.Lock(2);
  f.board.Write();
  std::filesystem::remove(f.t.dir.Path("data/PASSON.MPF"));
}

// Puts conference 4's message file in place, with old mail in it.
inline void GiveFourItsFile(ScanFixture& f) {
  std::ofstream out(f.t.dir.Path("bbs/msgs/MSG4.DAT"), std::ios::binary | std::ios::app);
  out << Bytes(fx::EncodeMessage(Mail(40, "old mail 40"))) << Bytes(fx::EncodeMessage(Mail(41)));
}

inline void Append(ScanFixture& f, int conference, uint16_t number) {
  std::ofstream out(f.board.MessageFilePath(conference), std::ios::binary | std::ios::app);
  out << Bytes(fx::EncodeMessage(Mail(number, "new mail " + std::to_string(number))));
}

}  // namespace passon::test

#endif  // PASSON_TESTS_SCAN_SCAN_FIXTURE_H_
