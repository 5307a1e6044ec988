// Conferences the first run could not read (locked, without their message
// file, not come to after ESC), on the real binary: the first later run
// that reads one takes its old mail as seen and forwards only what comes
// after, also when a run is killed on the way.

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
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

// Conference 1 with one old message for JOHN DOE and conference 2 with
// three, 1993's, for both users; both selected, no PASSON.MPF yet.
struct WaitingBoard : ReliabilityBoard {
  explicit WaitingBoard(fx::MessageFile two = fx::MessageFile::kPresent) {
    board.AddConference(1, "General", msgs());
    board.AddMessage(1, Mail(1, "JOHN DOE", 1));
    board.AddConference(2, fx::Conference{.name = "Private", .message_path = msgs(),
                                          .message_file = two});
    if (two == fx::MessageFile::kPresent) AddOldMailToTwo();
    Config("1,2");
  }
  void AddOldMailToTwo() {
    board.AddMessage(2, Mail(1, "JOHN DOE", 2));
    board.AddMessage(2, Mail(2, "MARY ROE", 2));
    board.AddMessage(2, Mail(3, "JOHN DOE", 2));
  }
  // Appends a message the way a board node posts one.
  void Post(int conference, uint16_t number) {
    fx::Board more(dir.Path("bbs"));
    more.SetCurrentDirectory(dir.path());
    more.AddConference(conference, "Any", msgs());
    more.AddMessage(conference, Mail(number, "JOHN DOE", conference));
    more.Append();
  }
  std::map<std::string, int> Outbox() const { return Posted(dir.Read("outbox")); }
  RunResult RunWith(std::vector<std::string> args) const {
    PassonRun run = Run();
    run.args = std::move(args);
    return RunPassonBinary(run);
  }
};

// After the first run: conference 2's old mail never goes out, what is
// posted to it later does, once.
void ExpectOnlyLaterMail(WaitingBoard& b) {
  RunResult r = b.RunNow();
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_TRUE(b.Outbox().empty()) << b.dir.Read("outbox");
  EXPECT_EQ(b.Marks(), " 1  1 \r\n 2  3 \r\n");
  EXPECT_FALSE(b.dir.Exists("data/PASSON.UIN"));

  b.Post(2, 4);
  r = b.RunNow();
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(b.Outbox(), (std::map<std::string, int>{{Token(2, 4, "JOHN DOE"), 1}}));
}

TEST(WaitingEndToEnd, AConferenceLockedInTheFirstRunForwardsOnlyWhatCameAfterItsUnlocking) {
  WaitingBoard b;
  b.board.Lock(2);
  b.board.Write();
  ASSERT_EQ(b.RunNow().exit_status, 0);
  EXPECT_EQ(b.Marks(), " 1  1 \r\n");

  // Locked again in the next run: it keeps waiting, still without a mark.
  b.Post(1, 2);
  ASSERT_EQ(b.RunNow().exit_status, 0);
  EXPECT_EQ(b.Marks(), " 1  2 \r\n");
  EXPECT_EQ(b.dir.Read("data/PASSON.UIN"), "PASSON-WAITING 1\r\n2\r\n");
  RunResult check = b.RunWith({"--check"});
  EXPECT_NE(check.out.find("conference 2 \"Private\": LOCKED by the board\n"
                           "    a run passes it over; it waits to be initialized"),
            std::string::npos)
      << check.out;

  std::filesystem::remove(b.dir.Path("bbs/MSGLOCK/2.LCK"));
  check = b.RunWith({"--check"});
  EXPECT_NE(check.out.find("not locked, waits to be initialized (the first run could not read "
                           "it), highest message 3: a run records its mark and forwards none of "
                           "its old mail"),
            std::string::npos)
      << check.out;
  const RunResult dry = b.RunWith({"--dry-run"});
  EXPECT_NE(dry.out.find("Would forward 0 copies"), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("  conference 2: 3 (new: it waited to be initialized"),
            std::string::npos)
      << dry.out;
  std::filesystem::remove(b.dir.Path("outbox"));
  RunResult r = b.RunNow();
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_TRUE(b.Outbox().empty()) << b.dir.Read("outbox");
  EXPECT_EQ(b.Marks(), " 1  2 \r\n 2  3 \r\n");
  b.Post(2, 4);
  r = b.RunNow();
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(b.Outbox(), (std::map<std::string, int>{{Token(2, 4, "JOHN DOE"), 1}}));
}

TEST(WaitingEndToEnd, AMessageFileMissingInTheFirstRunIsInitializedWhenItAppears) {
  WaitingBoard b(fx::MessageFile::kMissing);
  b.board.Write();
  ASSERT_EQ(b.RunNow().exit_status, 0);
  EXPECT_EQ(b.Marks(), " 1  1 \r\n");
  EXPECT_EQ(b.dir.Read("data/PASSON.UIN"), "PASSON-WAITING 1\r\n2\r\n");

  fx::Board file(b.dir.Path("bbs"));
  file.SetCurrentDirectory(b.dir.path());
  file.AddConference(2, "Private", b.msgs());
  file.AddMessage(2, Mail(1, "JOHN DOE", 2));
  file.AddMessage(2, Mail(2, "MARY ROE", 2));
  file.AddMessage(2, Mail(3, "JOHN DOE", 2));
  file.Append();
  ExpectOnlyLaterMail(b);
}

TEST(WaitingEndToEnd, AConferenceTheFirstRunDidNotComeToAfterEscIsInitializedLater) {
  WaitingBoard b;
  b.board.Write();
  // ESC is read after conference 1's only message: conference 2 is not
  // come to.
  RunResult r = b.RunNow("\033");
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(b.Marks(), " 1  1 \r\n");
  EXPECT_EQ(b.dir.Read("data/PASSON.UIN"), "PASSON-WAITING 1\r\n2\r\n");
  ExpectOnlyLaterMail(b);
}

// ESC in the middle of an initializing walk: what the walk did not read is
// old mail too, so the conference gets no mark and waits for a walk that
// reads it all. (Only conference 2 selected: ESC is read after its first
// message, two old ones unread.)
TEST(WaitingEndToEnd, EscInTheMiddleOfAnInitializingWalkLeavesTheConferenceWaiting) {
  WaitingBoard b;
  b.Config("2");
  b.board.Write();
  RunResult r = b.RunNow("\033");
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(b.Marks(), "");
  EXPECT_EQ(b.dir.Read("data/PASSON.UIN"), "PASSON-WAITING 1\r\n2\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(b.dir.Path("data/PASSON.UIN").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  r = b.RunNow();
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_TRUE(b.Outbox().empty()) << b.dir.Read("outbox");
  EXPECT_EQ(b.Marks(), " 2  3 \r\n");
  b.Post(2, 4);
  r = b.RunNow();
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(b.Outbox(), (std::map<std::string, int>{{Token(2, 4, "JOHN DOE"), 1}}));
}

// Selected only later, with marks there already: the old rule holds, and the
// check and the dry run say how many copies its history makes.
TEST(WaitingEndToEnd, AConferenceSelectedLaterForwardsItsHistoryAndTheCheckSaysHowMuch) {
  WaitingBoard b;
  b.board.AddMark(1, 1);
  b.board.Write();

  const RunResult check = b.RunWith({"--check"});
  EXPECT_EQ(check.exit_status, 0) << check.out;
  EXPECT_NE(check.out.find("not locked, no mark yet: its whole history for configured users "
                           "is new: 3 copies, highest message 3"),
            std::string::npos)
      << check.out;
  const RunResult dry = b.RunWith({"--dry-run"});
  EXPECT_NE(dry.out.find("  conference 2: 3 (new: no mark yet: its whole history for "
                         "configured users is new: 3 copies)"),
            std::string::npos)
      << dry.out;

  ASSERT_EQ(b.RunNow().exit_status, 0);
  EXPECT_EQ(b.Outbox(), (std::map<std::string, int>{{Token(2, 1, "JOHN DOE"), 1},
                                                    {Token(2, 2, "MARY ROE"), 1},
                                                    {Token(2, 3, "JOHN DOE"), 1}}));
}

// Runs killed at any moment: the first run with conference 2 locked, and
// the run after the unlocking, which also imports a new message of
// conference 1. Whatever the moment, conference 2's old mail never goes
// out and its new mail does.
TEST(WaitingEndToEnd, RunsKilledAtAnyMomentNeitherFloodNorLose) {
  std::mt19937 random(20261225);
  long run_us = 0;
  int killed = 0;
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    WaitingBoard b;
    // Old mail for nobody in conference 1, so that a run lasts a while.
    for (uint16_t n = 2; n < 400; ++n) b.board.AddMessage(1, Mail(n, "NOBODY", 1));
    b.board.Lock(2);
    b.board.Write();
    const bool first = round % 2 == 0;
    if (!first) {
      ASSERT_EQ(b.RunNow().exit_status, 0);
      std::filesystem::remove(b.dir.Path("bbs/MSGLOCK/2.LCK"));
      b.Post(1, 400);
    }
    PassonRun run = b.Run();
    if (round < 2) {
      const auto started = std::chrono::steady_clock::now();
      RunResult whole = RunPassonBinary(run);
      ASSERT_EQ(whole.exit_status, 0) << whole.out;
      run_us = std::max<long>(
          run_us, std::max<long>(2000, std::chrono::duration_cast<std::chrono::microseconds>(
                                           std::chrono::steady_clock::now() - started)
                                           .count()));
    } else if (round < 4) {
      // Killed by its importer: the copies are posted, nothing renamed.
      b.WriteImporter("kill -9 $PPID\n");
      RunResult r = RunPassonBinary(run);
      killed += r.signal == SIGKILL ? 1 : 0;
      ASSERT_TRUE(WaitForDataPathLock(b.data()));
      b.WriteImporter("");
    } else {
      run.kill_after_us = 1 + static_cast<long>(random() % static_cast<unsigned long>(run_us));
      RunResult r = RunPassonBinary(run);
      killed += r.signal == SIGKILL ? 1 : 0;
      ASSERT_TRUE(WaitForDataPathLock(b.data()));
    }
    if (first) std::filesystem::remove(b.dir.Path("bbs/MSGLOCK/2.LCK"));
    ASSERT_EQ(b.RunNow().exit_status, 0);
    b.Post(2, 4);
    ASSERT_EQ(b.RunNow().exit_status, 0);
    ASSERT_EQ(b.RunNow().exit_status, 0);
    std::map<std::string, int> posted = b.Outbox();
    EXPECT_EQ(posted[Token(2, 4, "JOHN DOE")], 1) << "new mail lost or sent twice";
    for (const auto& [token, n] : posted) {
      EXPECT_TRUE(token == Token(2, 4, "JOHN DOE") || token == Token(1, 400, "JOHN DOE"))
          << token << " is old mail";
    }
    EXPECT_EQ(b.Marks(), std::string(" 1  ") + (first ? "399" : "400") + " \r\n 2  4 \r\n");
  }
  EXPECT_GT(killed, 0);
}

}  // namespace
}  // namespace passon::test
