// Reliability end to end: the real passon binary against runs killed at
// random moments, a board that writes while it is walked, damaged and
// missing files, a full disk, huge and odd inputs and hostile texts. A run
// that cannot go on ends with status 1, an error line on rows 20 to 23 and
// PASSON.MPF as it was; a run that can go on goes on, and no mail is lost,
// sent twice or sent to the wrong place.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "board_fixture.h"
#include "e2e/e2e_support.h"
#include "scan/pointer_file.h"
#include "support/fakes.h"

namespace passon::test {
namespace {

namespace fx = passon::fixture;

int CountLines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// An importer orphaned by a killed run finishes on its own; wait for it
// before the next run reads the outbox.
void WaitForImporter(const ReliabilityBoard& b) {
  for (int i = 0; i < 400; ++i) {
    if (CountLines(b.dir.Read("import-args")) == 3 * CountLines(b.dir.Read("import-done"))) {
      // Its last moments still hold the run's lock.
      if (!WaitForDataPathLock(b.data())) ADD_FAILURE() << "the importer kept the lock";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ADD_FAILURE() << "the importer did not finish";
}

TEST(ReliabilityKill, RunsKilledAtRandomMomentsLoseNothingAndSendTwiceOnlyAfterAnImport) {
  constexpr int kKills = 55;
  constexpr int kMostRounds = 400;
  ReliabilityBoard b(6);
  b.Config("1,2,3,4,5");
  std::map<int, uint16_t> next_number;
  // Old mail for nobody, so that a run lasts long enough for the kills to
  // fall into every one of its phases.
  for (int c = 1; c <= 5; ++c) {
    b.board.AddConference(c, "Conf " + std::to_string(c), b.msgs());
    b.board.AddMark(c, 0);
    for (int i = 0; i < 300; ++i) b.board.AddMessage(c, Mail(++next_number[c], "NOBODY", c));
  }
  b.board.Write();

  std::mt19937 random(20240601);
  std::set<std::string> for_users;
  auto add_messages = [&] {
    fx::Board more(b.dir.Path("bbs"));
    more.SetCurrentDirectory(b.dir.path());
    for (int c = 1; c <= 5; ++c) more.AddConference(c, "Conf", b.msgs());
    const int count = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < count; ++i) {
      const int c = 1 + static_cast<int>(random() % 5);
      const uint16_t n = ++next_number[c];
      const std::string to = random() % 4 == 0 ? "SOMEONE ELSE" : kUsers[random() % 2].user;
      more.AddMessage(c, Mail(n, to, c));
      if (to != "SOMEONE ELSE") for_users.insert(Token(c, n, to));
    }
    more.Append();
  };

  // How long a whole run takes here, so the kills spread over all of it.
  add_messages();
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(b.RunNow().exit_status, 0);
  long run_us = std::max<long>(
      2000, std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - started).count());

  // Copies posted by a run that was killed before its marks were renamed
  // may be posted again; any other copy must be the only one.
  std::map<std::string, int> final_postings;
  std::map<std::string, int> repeatable_postings;
  auto account = [&](const std::string& before, bool committed) {
    const std::string outbox = b.dir.Read("outbox");
    for (const auto& [token, n] : Posted(outbox.substr(before.size()))) {
      (committed ? final_postings : repeatable_postings)[token] += n;
    }
  };
  account("", true);

  int killed = 0;
  for (int round = 0; round < kMostRounds && killed < kKills; ++round) {
    add_messages();
    const std::string marks_before = b.Marks();
    const std::string outbox_before = b.dir.Read("outbox");
    PassonRun run = b.Run();
    run.kill_after_us = 1 + static_cast<long>(random() % static_cast<unsigned long>(run_us * 3 / 4));
    started = std::chrono::steady_clock::now();
    RunResult r = RunPassonBinary(run);
    if (r.signal == SIGKILL) {
      ++killed;
      // An importer the kill left behind may still be starting.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } else {
      // A run that ended before its kill shows how long runs take now: the
      // first one may have been slowed by a busy machine, which would send
      // most kills after the end.
      run_us = std::max<long>(
          2000, std::min(run_us, static_cast<long>(
                                     std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::steady_clock::now() - started)
                                         .count())));
    }
    WaitForImporter(b);
    const std::string marks_after = b.Marks();
    // The marks are the old ones or a whole new set, never a broken file.
    Marks parsed;
    ASSERT_TRUE(parsed.Parse(marks_after)) << "round " << round << ": " << marks_after;
    ASSERT_EQ(parsed.size(), 5u) << "round " << round << ": " << marks_after;
    account(outbox_before, r.exit_status == 0 || marks_after != marks_before);
  }
  EXPECT_GE(killed, kKills);
  size_t posted_again = 0;
  for (const auto& [token, n] : repeatable_postings) posted_again += static_cast<size_t>(n);
  std::printf("[ kills    ] %d runs killed; %zu copies posted again after a kill between the "
              "import and the renaming of the marks; %zu messages for users, each posted once "
              "for good\n", killed, posted_again, for_users.size());

  const std::string outbox_before = b.dir.Read("outbox");
  ASSERT_EQ(b.RunNow().exit_status, 0);
  account(outbox_before, true);
  for (const std::string& token : for_users) {
    EXPECT_EQ(final_postings[token], 1) << token << " lost or sent twice";
  }
  for (const auto& [token, n] : final_postings) {
    EXPECT_TRUE(for_users.count(token)) << token << " was not for a configured user";
  }
  for (const auto& [token, n] : repeatable_postings) {
    EXPECT_EQ(final_postings[token], 1) << token << " was posted by a killed run only";
  }
}

TEST(ReliabilityBoardFiles, TheBoardAppendingDuringTheWalkLosesNothing) {
  ReliabilityBoard b(2);
  b.Config("1");
  b.board.AddConference(1, "General", b.msgs());
  b.board.AddMark(1, 0);
  // Enough messages that the walk takes a while, most for nobody.
  uint16_t n = 0;
  std::set<std::string> for_users;
  for (; n < 6000; ++n) {
    const std::string to = n % 500 == 0 ? "JOHN DOE" : "SOMEONE ELSE";
    b.board.AddMessage(1, Mail(static_cast<uint16_t>(n + 1), to, 1));
    if (to == "JOHN DOE") for_users.insert(Token(1, n + 1, to));
  }
  b.board.Write();

  // The writer appends messages the way a board node does, the header in
  // two pieces, so the walk can meet a header that is only half there.
  std::vector<fx::Bytes> appended;
  for (uint16_t m = 6001; m <= 6300; ++m) {
    const std::string to = m % 3 == 0 ? "MARY ROE" : "SOMEONE ELSE";
    appended.push_back(fx::EncodeMessage(Mail(m, to, 1)));
    if (to == "MARY ROE") for_users.insert(Token(1, m, to));
  }
  const std::string file = b.board.MessageFilePath(1).string();
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    FILE* out = std::fopen(file.c_str(), "ab");
    if (out == nullptr) _exit(1);
    for (const fx::Bytes& message : appended) {
      std::fwrite(message.data(), 1, 200, out);
      std::fflush(out);
      usleep(50);
      std::fwrite(message.data() + 200, 1, message.size() - 200, out);
      std::fflush(out);
      usleep(50);
    }
    std::fclose(out);
    _exit(0);
  }
  RunResult during = b.RunNow();
  int status = 0;
  waitpid(writer, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(during.exit_status, 0) << during.out;

  RunResult after = b.RunNow();
  ASSERT_EQ(after.exit_status, 0) << after.out;
  EXPECT_EQ(b.Marks(), " 1  6300 \r\n");
  std::map<std::string, int> posted = Posted(b.dir.Read("outbox"));
  for (const std::string& token : for_users) EXPECT_EQ(posted[token], 1) << token;
  EXPECT_EQ(posted.size(), for_users.size());
}

TEST(ReliabilityBoardFiles, MessageFilesCutInsideAHeaderOrATextEndTheirConferenceOnly) {
  ReliabilityBoard b(4);
  b.Config("1,2,3");
  for (int c = 1; c <= 3; ++c) b.board.AddConference(c, "Conf", b.msgs());
  b.board.AddMessage(1, Mail(1, "JOHN DOE", 1));
  b.board.AddMessage(1, Mail(2, "JOHN DOE", 1));
  b.board.CutMessageFile(1, 348 + Token(1, 1, "JOHN DOE").size() + 347);
  b.board.AddMessage(2, Mail(1, "MARY ROE", 2));
  b.board.CutMessageFile(2, 348 + 3);
  b.board.AddMessage(3, Mail(5, "MARY ROE", 3));
  for (int c = 1; c <= 3; ++c) b.board.AddMark(c, 0);
  b.board.Write();

  RunResult r = b.RunNow();
  ASSERT_EQ(r.exit_status, 0) << r.out;
  // Conference 2's only text is not all there: not sent, not counted seen.
  EXPECT_EQ(b.Marks(), " 1  1 \r\n 2  0 \r\n 3  5 \r\n");
  std::vector<std::string> copies = Copies(b.dir.Read("data/PASSON.MSG"));
  ASSERT_EQ(copies.size(), 2u);
  std::string address, text;
  SplitCopy(copies[1], &address, &text);
  EXPECT_EQ(text, Token(3, 5, "MARY ROE") + "\r\n");
}

TEST(ReliabilityBoardFiles, ACutConfdescEndsTheScanAndAnEmptyMakewildEndsTheRun) {
  {
    ReliabilityBoard b(10);
    b.Config("1,2,3");
    for (int c = 1; c <= 3; ++c) {
      b.board.AddConference(c, "Conf", b.msgs());
      b.board.AddMessage(c, Mail(4, "JOHN DOE", c));
      b.board.AddMark(c, 1);
    }
    b.board.CutConferenceFile(2 * 729 + 100);  // inside record 2
    b.board.Write();
    RunResult r = b.RunNow();
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(b.Marks(), " 1  4 \r\n 2  1 \r\n 3  1 \r\n");
    EXPECT_EQ(Posted(b.dir.Read("outbox")).size(), 1u);
  }
  {
    ReliabilityBoard b;
    b.Config("1");
    b.board.AddConference(1, "Conf", b.msgs());
    b.board.AddMark(1, 1);
    b.board.SetMakewildSize(0);
    b.board.Write();
    RunResult r = b.RunNow();
    ExpectFailedRun(r, "Unsupported MAKEWILD version: ");
    EXPECT_NE(r.row(22).find(">>PLEASE WRITE DOWN THE ERROR INFORMATION<<"), std::string::npos);
    EXPECT_EQ(b.Marks(), " 1  1 \r\n");
  }
}

struct DataPathFault {
  const char* name;
  // The DATAPATH= value, given the board ("" for its own data directory).
  std::function<std::string(ReliabilityBoard&)> data_path;
  // Damages the board once it is written.
  std::function<void(ReliabilityBoard&)> damage;
  const char* error_line;
  // A run log that fails only when it is closed, after the import: the
  // copies were posted, so the marks must move on or they would be sent
  // again.
  bool after_import = false;
};

TEST(ReliabilityDataPath, FaultsOfTheDataPathEndTheRunAndKeepTheMarks) {
  auto own = [](ReliabilityBoard&) { return std::string(); };
  auto none = [](ReliabilityBoard&) {};
  const DataPathFault faults[] = {
      {"a data directory that is missing",
       [](ReliabilityBoard& b) { return b.dir.Path("nowhere") + "/"; }, none,
       "Data directory not found: "},
      {"a data path that is a file",
       [](ReliabilityBoard& b) {
         b.dir.Write("plain-file", "x");
         return b.dir.Path("plain-file") + "/";
       },
       none, "Data directory not found: "},
      {"a symlink in the place of the export file", own,
       [](ReliabilityBoard& b) {
         std::filesystem::create_symlink("/dev/full", b.dir.Path("data/PASSON.MSG"));
       },
       "DOS REFUSES ACCESS TO TARGET FILE - CHECK DIRECTORY"},
      {"an export file that is a directory", own,
       [](ReliabilityBoard& b) { b.dir.MakeDir("data/PASSON.MSG"); },
       "DOS REFUSES ACCESS TO TARGET FILE - CHECK DIRECTORY"},
      {"a run log that is a device",
       [](ReliabilityBoard& b) {
         b.board.AddConfigLine("LOGFILE=/dev/full");
         return std::string();
       },
       none, "DOS REFUSES ACCESS TO TARGET FILE - CHECK DIRECTORY"},
      {"leftover new marks that are a directory", own,
       [](ReliabilityBoard& b) { b.dir.MakeDir("data/PASSON.TMP"); },
       "DOS REFUSES ACCESS TO TARGET FILE - CHECK DIRECTORY"},
      {"leftover new positions that are a directory", own,
       [](ReliabilityBoard& b) { b.dir.MakeDir("data/PASSON.PTM"); },
       "DOS REFUSES ACCESS TO TARGET FILE - CHECK DIRECTORY"},
      // Found only at the rename after the import, it would leave the
      // marks behind and post the same copies at every run.
      {"positions that are a directory", own,
       [](ReliabilityBoard& b) { b.dir.MakeDir("data/PASSON.POS"); },
       "DOS REFUSES ACCESS TO TARGET FILE - CHECK DIRECTORY"},
      {"a message file that is a directory", own,
       [](ReliabilityBoard& b) {
         std::filesystem::remove(b.board.MessageFilePath(1));
         std::filesystem::create_directories(b.board.MessageFilePath(1));
       },
       "ECode error: 261, Element: 2"},
  };
  for (const DataPathFault& fault : faults) {
    SCOPED_TRACE(fault.name);
    ReliabilityBoard b;
    b.OneNewMessage();
    b.Config("1", fault.data_path(b));
    b.board.Write();
    fault.damage(b);
    RunResult r = b.RunNow();
    ExpectFailedRun(r, fault.error_line);
    if (fault.after_import) {
      EXPECT_EQ(b.Marks(), " 1  2 \r\n");
      EXPECT_EQ(Posted(b.dir.Read("outbox")).size(), 1u);
    } else {
      EXPECT_EQ(b.Marks(), " 1  1 \r\n");
      EXPECT_FALSE(b.dir.Exists("import-args")) << "the importer ran";
    }
  }
}

TEST(ReliabilityDataPath, AReadOnlyDataDirectoryEndsTheRun) {
  ReliabilityBoard b;
  b.Config("1");
  b.OneNewMessage();
  b.board.Write();
  // Run as an ordinary user, for whom the directory's permissions bind.
  OpenToEveryone(b.dir.path());
  namespace fs = std::filesystem;
  fs::permissions(b.dir.Path("data"), fs::perms::owner_read | fs::perms::owner_exec |
                                          fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
  PassonRun run = b.Run();
  run.prefix = AsNobody();
  RunResult r = RunPassonBinary(run);
  fs::permissions(b.dir.Path("data"), fs::perms::owner_all, fs::perm_options::add);
  ExpectFailedRun(r, "DOS REFUSES ACCESS TO TARGET FILE - CHECK DIRECTORY");
  // The screen names the data directory, and the record holds its whole
  // context line.
  const std::vector<std::string> record = LastErrorRecord(b.dir.Read("PASSON.ERR"));
  ASSERT_EQ(record.size(), 2u) << b.dir.Read("PASSON.ERR");
  EXPECT_EQ(record[0], " ++ TRACEBACK: 70");
  EXPECT_NE(record[1].find(b.dir.Path("data")), std::string::npos) << record[1];
  EXPECT_EQ(RowText(r.row(20)), record[1].substr(0, 76)) << r.out;
  EXPECT_EQ(b.Marks(), " 1  1 \r\n");
  EXPECT_FALSE(b.dir.Exists("import-args")) << "the importer ran";
}

std::string StandardConfig(const ReliabilityBoard& b) {
  return "USER=JOHN DOE PASSON=john@example.org\r\nCHECKCONF=1\r\nEMAILCONF=12\r\nDATAPATH=" +
         b.data() + "\r\n";
}

TEST(ReliabilityHugeInput, LongAndOddConfigurationsAreReadOrRefusedClearly) {
  struct Case {
    const char* name;
    std::function<std::string(const ReliabilityBoard&)> config;
    int exit_status;
    const char* line;  // on rows 20 to 23 for a refused one
  };
  const Case cases[] = {
      {"100,000 lines",
       [](const ReliabilityBoard& b) {
         std::string cfg;
         for (int i = 0; i < 100'000; ++i) cfg += "; remark " + std::to_string(i) + "\r\n";
         return cfg + StandardConfig(b);
       },
       0, ""},
      {"a single line of 10 MB",
       [](const ReliabilityBoard& b) {
         return StandardConfig(b) + "REMARK=" + std::string(10 << 20, 'x') + "\r\n";
       },
       0, ""},
      {"NUL bytes inside the keys, and 0x1A before a bad line",
       [](const ReliabilityBoard& b) {
         std::string cfg = StandardConfig(b);
         cfg.insert(2, 1, '\0');
         return cfg + std::string("\x1A") + "CHECKCONF=99999\r\n";
       },
       0, ""},
      {"1,002 USER= lines",
       [](const ReliabilityBoard& b) {
         std::string cfg;
         for (int i = 0; i < 1002; ++i) cfg += "USER=U" + std::to_string(i) + " PASSON=u@x\r\n";
         return cfg + StandardConfig(b);
       },
       1, "ECode error: 8, Element: 1002"},
      {"a USER= line of 70,000 bytes",
       [](const ReliabilityBoard& b) {
         return "USER=" + std::string(70'000, 'u') + "\r\n" + StandardConfig(b);
       },
       1, "ECode error: 10, Element: 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReliabilityBoard b;
    b.OneNewMessage();
    b.board.Write();
    b.dir.Write("PASSON.CFG", c.config(b));
    RunResult r = b.RunNow();
    if (c.exit_status == 0) {
      EXPECT_EQ(r.exit_status, 0) << r.out;
      EXPECT_EQ(b.Marks(), " 1  2 \r\n");
      EXPECT_EQ(Posted(b.dir.Read("outbox")).size(), 1u);
    } else {
      ExpectFailedRun(r, c.line);
      EXPECT_EQ(b.Marks(), " 1  1 \r\n");
      EXPECT_NE(b.dir.Read("PASSON.ERR").find("ERROR reading PASSON.CFG"), std::string::npos);
    }
  }
}

TEST(ReliabilityHugeInput, APathOf1000ElementsFindsTheBoardAndTheImporterAtItsEnd) {
  ReliabilityBoard b;
  b.Config("1");
  b.OneNewMessage();
  b.board.Write();
  std::string path;
  for (int i = 0; i < 996; ++i) path += b.dir.Path("missing" + std::to_string(i)) + ":";
  path += b.dir.Path("bbs") + ":" + b.dir.Path("bin") + ":/usr/bin:/bin";
  PassonRun run = b.Run();
  run.env.erase("WCHOME");
  run.env["PATH"] = path;
  RunResult r = RunPassonBinary(run);
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(b.Marks(), " 1  2 \r\n");
  EXPECT_EQ(Posted(b.dir.Read("outbox")).size(), 1u);
}

TEST(ReliabilityHugeInput, ABoardOfTheMost32760ConferencesIsScannedToItsLast) {
  ReliabilityBoard b(32760);
  b.Config("1,32760");
  b.board.AddConference(1, "First", b.msgs());
  b.board.AddConference(32760, "Last", b.msgs());
  b.board.AddMessage(32760, Mail(9, "MARY ROE", 32760));
  b.board.AddMark(32760, 8);
  b.board.Write();
  RunResult r = b.RunNow();
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_NE(r.row(11).find("Processing conference # 32,760"), std::string::npos) << r.out;
  EXPECT_EQ(b.Marks(), " 1  0 \r\n 32760  9 \r\n");
  EXPECT_EQ(Posted(b.dir.Read("outbox")).count(Token(32760, 9, "MARY ROE")), 1u);
}

TEST(ReliabilityHostile, ForgedLinesInNamesSubjectsAndTextsStayInsideTheirCopy) {
  ReliabilityBoard b;
  b.Config("1");
  b.board.AddConfigLine("LOGFILE=" + b.dir.Path("data/passon.log"));
  b.board.AddConference(1, "General", b.msgs());
  fx::Message m = Mail(2, "JOHN DOE", 1);
  m.from = "EVIL\r\nevil@example.com\r\n\xFF";
  m.subject = "Hi\r\nTEXT:\r\n\x1A";
  m.text = Token(1, 2, "JOHN DOE") + "\r\n\xFF\r\nevil@example.com\r\nSYSOP\r\nforged\r\n1\r\n0\r\n"
           "01/02/93\r\n12:34:56\r\nPRIVATE\r\nN\r\nN\r\nTEXT:\r\nx\r\n\xFF\r\n\x1A tail";
  b.board.AddMessage(1, m);
  b.board.AddMark(1, 1);
  b.board.Write();

  RunResult r = b.RunNow();
  ASSERT_EQ(r.exit_status, 0) << r.out;
  const std::string exported = b.dir.Read("data/PASSON.MSG");
  std::map<std::string, int> posted = Posted(exported);
  EXPECT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[Token(1, 2, "JOHN DOE")], 1);
  EXPECT_EQ(exported.find("\x1A"), exported.size() - 1) << "0x1A before the end of the file";
  std::vector<std::string> copies = Copies(exported);
  ASSERT_EQ(copies.size(), 1u);
  std::string address, text;
  SplitCopy(copies[0], &address, &text);
  EXPECT_EQ(address, "john@example.org");
  EXPECT_EQ(copies[0].substr(0, copies[0].find("\r\n1\r\n0\r\n")),
            "john@example.org\r\nEVIL  evil@example.com   \r\nHi  TEXT:   ");
  const std::string log = b.dir.Read("data/passon.log");
  EXPECT_NE(log.find("From: EVIL  evil@example.com   \r\n"), std::string::npos) << log;
}

TEST(ReliabilityHostile, EscapeSequencesInAMessagePathShowAsGlyphsOnTheErrorLine) {
  ReliabilityBoard b;
  b.Config("1");
  const std::string path = b.dir.Path("m\x1b[2J\x07/");
  b.board.AddConference(1, "General", path);
  b.board.AddMessage(1, Mail(2, "JOHN DOE", 1));
  b.board.AddMark(1, 1);
  b.board.Write();
  // The message file cannot be read: a FIFO where the file should be.
  std::filesystem::remove(b.board.MessageFilePath(1));
  ASSERT_EQ(::mkfifo(b.board.MessageFilePath(1).c_str(), 0600), 0);

  RunResult r = b.RunNow();
  // ESC shows as the glyph of code page 437 byte 0x1B, BEL as that of 0x07.
  ExpectFailedRun(r, "Error reading " + b.dir.Path("m") + "\u2190[2J\u2022/MSG1.DAT");
  EXPECT_EQ(r.out.find('\x07'), std::string::npos);
  EXPECT_EQ(b.Marks(), " 1  1 \r\n");
}

TEST(ReliabilityHostile, ADataPathWithShellCharactersReachesTheImporterAsOneArgument) {
  ReliabilityBoard b;
  b.data_dir = "d;a \"q\" $(touch PWNED) `touch PWNED2` 'x' b";
  b.board.SetDataDirectory(b.data_dir);
  b.dir.MakeDir(b.data_dir);
  b.Config("1");
  b.OneNewMessage();
  b.board.Write();

  RunResult r = b.RunNow();
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(b.dir.Read("import-args"), "2\n12\n" + b.data() + "PASSON.MSG\n");
  EXPECT_FALSE(b.dir.Exists("PWNED"));
  EXPECT_FALSE(b.dir.Exists("PWNED2"));
  EXPECT_EQ(Posted(b.dir.Read("outbox")).size(), 1u);
  EXPECT_EQ(b.Marks(), " 1  2 \r\n");
}

}  // namespace
}  // namespace passon::test
