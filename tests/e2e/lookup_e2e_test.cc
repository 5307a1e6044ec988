// Lookups end to end: the real passon binary, as an ordinary user, on a
// board whose directories may be searched but not listed, and with few file
// descriptors. A name that exists as written is found; a directory that
// cannot be listed is never taken for one that holds nothing, so no locked
// conference is walked and no conference is passed over with its mark lost.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "board_fixture.h"
#include "e2e/e2e_support.h"
#include "support/fakes.h"

namespace passon::test {
namespace {

namespace fx = passon::fixture;

// A board in dir/bbs with message files in dir/bbs/msgs and a MSGLOCK
// directory, PASSON.CFG in dir, the data path dir/data/ with a run log, and
// a stand-in UTIIMPRT first on PATH. Conference 1 has new mail for JOHN DOE
// (4 after the mark 3), conference 2 for MARY ROE (5 after 4).
struct LookupBoard : ReliabilityBoard {
  explicit LookupBoard(const std::string& checkconf) : ReliabilityBoard(4) {
    dir.MakeDir("bbs/MSGLOCK");
    Config(checkconf);
    board.AddConfigLine("LOGFILE=" + dir.Path("data/passon.log"));
    board.AddConference(1, "General", msgs());
    board.AddConference(2, "Local Talk", msgs());
    board.AddMessage(1, Mail(4, "JOHN DOE"));
    board.AddMessage(2, Mail(5, "MARY ROE"));
    board.AddMark(1, 3);
    board.AddMark(2, 4);
  }
  static fx::Message Mail(uint16_t number, std::string to) {
    return fx::Message{.number = number, .from = "SYSOP", .to = std::move(to),
                       .subject = "Greetings", .date = fx::DayCount(1993, 1, 2),
                       .time = fx::SecondsOfDay(12, 34, 56), .text = "Hello there."};
  }
  // Lets nobody reach the board and write where the run writes: the data
  // directory, and the working directory (PASSON.ERR, the importer's
  // outbox). Then gives the named paths their mode.
  void OpenToNobody(const std::vector<std::pair<std::string, mode_t>>& modes = {}) const {
    for (const char* d : {"bin", "bbs", "bbs/msgs", "bbs/MSGLOCK"}) ::chmod(dir.Path(d).c_str(), 0755);
    // Reading is all the scan needs of a message file.
    for (int conference : {1, 2}) {
      if (std::filesystem::exists(board.MessageFilePath(conference))) {
        ::chmod(board.MessageFilePath(conference).c_str(), 0644);
      }
    }
    ::chmod(dir.path().c_str(), 0777);
    ::chmod(dir.Path("data").c_str(), 0777);
    for (const auto& [d, mode] : modes) ::chmod(dir.Path(d).c_str(), mode);
  }
  PassonRun RunThrough(std::vector<std::string> prefix) const {
    PassonRun run = Run();
    run.prefix = std::move(prefix);
    return run;
  }
  RunResult RunAsNobody() const { return RunPassonBinary(RunThrough(AsNobody())); }
  std::string Marks() const { return dir.Read("data/PASSON.MPF"); }
  // The address lines of the copies the importer was given, in order.
  std::vector<std::string> PostedTo() const {
    std::vector<std::string> to;
    const std::string outbox = dir.Read("outbox");
    size_t at = 0;
    while (at < outbox.size()) {
      size_t end = outbox.find("\r\n", at);
      if (end == std::string::npos) break;
      std::string line = outbox.substr(at, end - at);
      if (!line.empty() && line[0] == '\x1A') line.erase(0, 1);
      to.push_back(line);
      size_t copy_end = outbox.find("\xFF\r\n", end);
      if (copy_end == std::string::npos) break;
      at = copy_end + 3;
    }
    return to;
  }
};

TEST(LookupEndToEnd, LocksInALockDirectoryThatCannotBeListedAreSeen) {
  LookupBoard b("1,2");
  b.board.Lock(1);
  b.board.Lock(2);
  b.board.Write();
  // No read for the owner either, so that no one running the test can list it.
  b.OpenToNobody({{"bbs/MSGLOCK", 0311}});

  RunResult r = b.RunAsNobody();
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(b.Marks(), " 1  3 \r\n 2  4 \r\n");
  EXPECT_FALSE(b.dir.Exists("import-args")) << "a locked conference was forwarded";
  const std::string log = b.dir.Read("data/passon.log");
  EXPECT_NE(log.find("Conf:      1 General                     - SKIPPED (LOCKED).\r\n"
                     "Conf:      2 Local Talk                  - SKIPPED (LOCKED).\r\n"),
            std::string::npos)
      << log;
}

TEST(LookupEndToEnd, AMessageDirectoryThatCannotBeListedIsWalkedByTheNamesAsWritten) {
  LookupBoard b("1,2");
  b.board.Write();
  b.OpenToNobody({{"bbs/msgs", 0311}});

  RunResult r = b.RunAsNobody();
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(b.Marks(), " 1  4 \r\n 2  5 \r\n");
  EXPECT_EQ(b.PostedTo(), (std::vector<std::string>{"john@example.org", "mary@example.net"}));
}

TEST(LookupEndToEnd, AFileInAnotherSpellingInADirectoryThatCannotBeListedEndsTheRun) {
  LookupBoard b("1,2");
  b.board.Write();
  std::filesystem::rename(b.board.MessageFilePath(2), b.dir.Path("bbs/msgs/msg2.dat"));
  b.OpenToNobody({{"bbs/msgs/msg2.dat", 0644}, {"bbs/msgs", 0311}});

  RunResult r = b.RunAsNobody();
  EXPECT_EQ(r.exit_status, 1) << r.out;
  EXPECT_NE(r.row(22).find("ECode error: 261"), std::string::npos) << r.out;
  EXPECT_NE(r.row(20).find("Error reading " + b.dir.Path("bbs/msgs/")), std::string::npos) << r.out;
  // Conference 1 was walked, but nothing is posted or marked: the next run
  // does it all again.
  EXPECT_EQ(b.Marks(), " 1  3 \r\n 2  4 \r\n");
  EXPECT_FALSE(b.dir.Exists("import-args"));
}

TEST(LookupEndToEnd, OutOfFileDescriptorsARunFailsOrDoesItAllButNeverPassesAConferenceOver) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's runtime needs descriptors of its own and misreports
  // without them; the normal build runs this test.
  GTEST_SKIP() << "not under AddressSanitizer";
#endif
  LookupBoard b("1,2");
  b.board.Write();
  const std::string marks = b.Marks();
  // From too few descriptors to start at all up to enough for everything:
  // somewhere on the way the scan has its files open, and the listing of
  // MSGLOCK or of the message directory is the one that finds none left.
  bool failed_in_scan = false;
  bool succeeded = false;
  for (int limit = 3; limit <= 64 && !succeeded; ++limit) {
    SCOPED_TRACE(::testing::Message() << "descriptor limit " << limit);
    std::filesystem::remove(b.dir.Path("outbox"));
    std::filesystem::remove(b.dir.Path("import-args"));
    const std::string nofile = "--nofile=" + std::to_string(limit) + ":" + std::to_string(limit);
    RunResult r = RunPassonBinary(b.RunThrough({"/usr/bin/prlimit", nofile, "--"}));
    // The loader itself may find no descriptor for the program's libraries.
    if (r.exit_status == 127 && r.out.empty()) continue;
    if (r.exit_status == 0) {
      succeeded = true;
      EXPECT_EQ(b.Marks(), " 1  4 \r\n 2  5 \r\n") << r.out;
      EXPECT_EQ(b.PostedTo(), (std::vector<std::string>{"john@example.org", "mary@example.net"}));
      continue;
    }
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_EQ(b.Marks(), marks) << r.out;
    // Whichever file found no descriptor left, the run ended on it.
    if (r.row(11).find("Processing conference #") != std::string::npos) failed_in_scan = true;
  }
  EXPECT_TRUE(succeeded);
  EXPECT_TRUE(failed_in_scan) << "no limit let the run reach the scan and fail there";
}

}  // namespace
}  // namespace passon::test
