// Delivery end to end: the real passon binary on boards of the fixture
// writer, checking that no message is lost, none is sent twice or through a
// loop, the marks never forget a conference or move back over unseen mail,
// the files that hold private mail stay private, and one run at a time (with
// its importer) owns the data path.

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board_fixture.h"
#include "e2e/e2e_support.h"
#include "support/fakes.h"

namespace passon::test {
namespace {

namespace fs = std::filesystem;

// The permission bits of a file itself (a symlink is not followed), or -1.
int ModeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

bool IsSymlink(const std::string& path) { return fs::is_symlink(fs::symlink_status(path)); }

bool IsFifo(const std::string& path) { return fs::is_fifo(fs::symlink_status(path)); }

void AddLog(ReliabilityBoard& b) { b.board.AddConfigLine("LOGFILE=" + b.dir.Path("data/passon.log")); }

std::string Log(const ReliabilityBoard& b) { return b.dir.Read("data/passon.log"); }

// Runs passon under umask 022, the umask that would leave files readable by
// every user of the host.
std::vector<std::string> WithUmask022() {
  return {"/bin/sh", "-c", "umask 022; exec \"$0\" \"$@\""};
}

// Replaces a file with a FIFO, which no open must wait on.
void MakeFifo(const std::string& path) {
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

// Adds messages to the end of conference c's message file, as the board
// does while it runs.
void AppendMessages(const ReliabilityBoard& b, int c, const std::vector<fx::Message>& messages) {
  fx::Board more(b.dir.Path("bbs"));
  more.SetCurrentDirectory(b.dir.path());
  more.AddConference(c, "Conf", b.msgs());
  for (const fx::Message& m : messages) more.AddMessage(c, m);
  more.Append();
}

// The bytes of a message file holding the given messages.
std::string MessageFileOf(const std::vector<fx::Message>& messages) {
  std::string bytes;
  for (const fx::Message& m : messages) {
    const fx::Bytes encoded = fx::EncodeMessage(m);
    bytes.append(encoded.begin(), encoded.end());
  }
  return bytes;
}

// ---------------------------------------------------------------------------
// The export file.

TEST(DeliveryExportFile, ASymlinkAtTheExportFileIsRefusedAndItsTargetIsUntouched) {
  ReliabilityBoard b;
  b.Config("1");
  b.OneNewMessage();
  b.board.Write();
  b.dir.Write("precious", "the sysop's own file\n");
  fs::create_symlink(b.dir.Path("precious"), b.dir.Path("data/PASSON.MSG"));

  RunResult r = b.RunNow();
  EXPECT_EQ(r.exit_status, 1) << r.out;
  EXPECT_NE(r.row(20).find("Error writing " + b.data() + "PASSON.MSG"), std::string::npos) << r.out;
  EXPECT_NE(r.row(22).find("DOS REFUSES ACCESS TO TARGET FILE - CHECK DIRECTORY"), std::string::npos)
      << r.out;
  EXPECT_EQ(b.dir.Read("precious"), "the sysop's own file\n");
  EXPECT_TRUE(IsSymlink(b.dir.Path("data/PASSON.MSG")));
  EXPECT_EQ(b.Marks(), " 1  1 \r\n");
  EXPECT_FALSE(b.dir.Exists("import-args")) << "the importer ran";
}

TEST(DeliveryExportFile, LeftoversOfARunThatDidNotFinishAreRemovedNeverWrittenThrough) {
  struct Case {
    const char* name;   // the leftover in the data directory
    bool symlink;       // a symlink to the sysop's file, or a stale file
  };
  const Case cases[] = {
      {"PASSON.NEW", true},
      {"PASSON.NEW", false},
      {"PASSON.TMP", true},
      {"PASSON.TMP", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.symlink ? " as a symlink" : " as a stale file"));
    ReliabilityBoard b;
    b.Config("1");
    b.OneNewMessage();
    b.board.Write();
    const std::string leftover = b.dir.Path("data/") + c.name;
    b.dir.Write("precious", "the sysop's own file\n");
    if (c.symlink) {
      fs::create_symlink(b.dir.Path("precious"), leftover);
    } else {
      b.dir.Write(std::string("data/") + c.name, " 1  9999 \r\nstale\r\n");
    }

    RunResult r = b.RunNow();
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(b.dir.Read("precious"), "the sysop's own file\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(leftover))) << "the leftover is still there";
    EXPECT_FALSE(IsSymlink(b.dir.Path("data/PASSON.MSG")));
    EXPECT_FALSE(IsSymlink(b.dir.Path("data/PASSON.MPF")));
    EXPECT_EQ(b.Marks(), " 1  2 \r\n");
    std::map<std::string, int> posted = Posted(b.dir.Read("data/PASSON.MSG"));
    EXPECT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[Token(1, 2, "JOHN DOE")], 1);
    EXPECT_EQ(Posted(b.dir.Read("outbox")), posted);
  }
}

TEST(DeliveryExportFile, EachRunWritesANewExportFileAndLeavesTheOldOneWhole) {
  ReliabilityBoard b;
  b.Config("1");
  b.OneNewMessage();
  b.board.Write();
  ASSERT_EQ(b.RunNow().exit_status, 0);
  const std::string first = b.dir.Read("data/PASSON.MSG");
  // An importer still reading the first file holds it open: here, a link.
  fs::create_hard_link(b.dir.Path("data/PASSON.MSG"), b.dir.Path("still-being-read"));

  AppendMessages(b, 1, {Mail(3, "MARY ROE", 1)});
  RunResult r = b.RunNow();
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(b.dir.Read("still-being-read"), first);
  std::map<std::string, int> posted = Posted(b.dir.Read("data/PASSON.MSG"));
  EXPECT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[Token(1, 3, "MARY ROE")], 1);
  EXPECT_EQ(b.Marks(), " 1  3 \r\n");
}

// ---------------------------------------------------------------------------
// The importer and the marks.

TEST(DeliveryImporter, TheNewMarksAreOnDiskBeforeTheImporterStartsAndCountOnlyAfterIt) {
  struct Case {
    const char* name;
    const char* ending;  // the importer's last command
  };
  const Case cases[] = {
      {"an importer that exits with status 3", "exit 3\n"},
      {"an importer killed by SIGKILL", "kill -KILL $$\n"},
      {"an importer killed by SIGTERM", "kill -TERM $$\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReliabilityBoard b;
    b.Config("1,2");
    b.board.AddConference(1, "General", b.msgs());
    b.board.AddConference(2, "Local", b.msgs());
    b.board.AddMessage(1, Mail(2, "JOHN DOE", 1));
    b.board.AddMessage(2, Mail(6, "SOMEONE ELSE", 2));
    b.board.AddMark(1, 1);
    b.board.AddMark(2, 5);
    b.board.Write();
    // What the importer finds in the data directory while it runs.
    b.WriteImporter("cat '" + b.data() + "PASSON.TMP' > '" + b.dir.Path("seen-tmp") + "'\n" +
                    "cat '" + b.data() + "PASSON.MPF' > '" + b.dir.Path("seen-mpf") + "'\n" +
                    c.ending);

    RunResult r = b.RunNow();
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_EQ(r.signal, 0);
    EXPECT_NE(r.row(20).find("Error running UTIIMPRT"), std::string::npos) << r.out;
    EXPECT_EQ(b.dir.Read("seen-tmp"), " 1  2 \r\n 2  6 \r\n");
    EXPECT_EQ(b.dir.Read("seen-mpf"), " 1  1 \r\n 2  5 \r\n");
    EXPECT_EQ(b.Marks(), " 1  1 \r\n 2  5 \r\n");

    // The next run offers the same copy again, and with a working importer
    // the marks move on.
    b.WriteImporter("");
    RunResult next = b.RunNow();
    ASSERT_EQ(next.exit_status, 0) << next.out;
    EXPECT_EQ(b.Marks(), " 1  2 \r\n 2  6 \r\n");
    std::map<std::string, int> posted = Posted(b.dir.Read("outbox"));
    EXPECT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[Token(1, 2, "JOHN DOE")], 2);
  }
}

TEST(DeliveryMarks, AConferenceThisRunWritesNoLineForKeepsItsMark) {
  struct Case {
    const char* name;
    const char* checkconf;
    // Adds conferences 2 (which had a mark, 7) and 3 (which had none).
    std::function<void(ReliabilityBoard&, int)> add;
  };
  auto with_messages = [](ReliabilityBoard& b, int c, const std::string& path) {
    b.board.AddConference(c, "Conf " + std::to_string(c), path);
    for (uint16_t n = 1; n <= 8; ++n) b.board.AddMessage(c, Mail(n, "JOHN DOE", c));
  };
  const Case cases[] = {
      {"not selected", "1",
       [&](ReliabilityBoard& b, int c) { with_messages(b, c, b.msgs()); }},
      {"empty conference name", "1,2,3", [](ReliabilityBoard&, int) {}},
      {"message file missing", "1,2,3",
       [](ReliabilityBoard& b, int c) {
         b.board.AddConference(c, fx::Conference{.name = "Gone", .message_path = b.msgs(),
                                                 .message_file = fx::MessageFile::kMissing});
       }},
      {"message path on a drive passon has no mapping for", "1,2,3",
       [&](ReliabilityBoard& b, int c) {
         b.board.MapDrive('E', b.dir.Path("e"));
         with_messages(b, c, "E:\\MSGS\\");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReliabilityBoard b;
    b.Config(c.checkconf);
    b.board.AddConference(1, "General", b.msgs());
    b.board.AddMessage(1, Mail(2, "JOHN DOE", 1));
    c.add(b, 2);
    c.add(b, 3);
    b.board.AddMark(1, 1);
    b.board.AddMark(2, 7);
    b.board.Write();

    RunResult r = b.RunNow();
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(b.Marks(), " 1  2 \r\n 2  7 \r\n");
    std::map<std::string, int> posted = Posted(b.dir.Read("outbox"));
    EXPECT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[Token(1, 2, "JOHN DOE")], 1);
  }
}

TEST(DeliveryMarks, AWalkThatStopsShortOfTheFileEndNeverLowersAMark) {
  struct Case {
    const char* name;
    std::string input;     // standard input of the run
    size_t cut_into_last;  // bytes of message 3 left in the file (0: whole)
  };
  const size_t third_size = fx::EncodeMessage(Mail(3, "JOHN DOE", 1)).size();
  const Case cases[] = {
      {"ESC after the first message", "\033", 0},
      {"a header cut short at the tail", "", 200},
      {"a text cut short at the tail", "", third_size - 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReliabilityBoard b;
    b.Config("1");
    b.board.AddConference(1, "General", b.msgs());
    std::vector<fx::Message> messages;
    for (uint16_t n = 1; n <= 3; ++n) messages.push_back(Mail(n, "JOHN DOE", 1));
    for (const fx::Message& m : messages) b.board.AddMessage(1, m);
    if (c.cut_into_last > 0) {
      b.board.CutMessageFile(1, MessageFileOf(messages).size() - third_size + c.cut_into_last);
    }
    b.board.AddMark(1, 3);
    b.board.Write();

    RunResult r = b.RunNow(c.input);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(b.Marks(), " 1  3 \r\n");
    EXPECT_FALSE(b.dir.Exists("import-args")) << "old mail was sent again";

    // The file whole, and one new message: only that one goes out.
    messages.push_back(Mail(4, "JOHN DOE", 1));
    b.dir.Write("bbs/msgs/MSG1.DAT", MessageFileOf(messages));
    RunResult next = b.RunNow();
    ASSERT_EQ(next.exit_status, 0) << next.out;
    EXPECT_EQ(b.Marks(), " 1  4 \r\n");
    std::map<std::string, int> posted = Posted(b.dir.Read("outbox"));
    EXPECT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[Token(1, 4, "JOHN DOE")], 1);
  }
}

TEST(DeliveryMarks, AMessageFileCutAtAnyLengthNeitherLowersTheMarkNorSendsOldMail) {
  constexpr uint16_t kMessages = 30;
  ReliabilityBoard b;
  b.Config("1");
  b.board.AddConference(1, "General", b.msgs());
  std::vector<fx::Message> messages;
  std::vector<size_t> message_ends;
  size_t end = 0;
  for (uint16_t n = 1; n <= kMessages; ++n) {
    fx::Message m = Mail(n, "JOHN DOE", 1);
    m.text += std::string(20 + (n * 37) % 300, '.');  // texts of many lengths
    end += fx::EncodeMessage(m).size();
    message_ends.push_back(end);
    messages.push_back(m);
    b.board.AddMessage(1, m);
  }
  b.board.AddMark(1, kMessages);
  b.board.Write();
  const std::string whole = MessageFileOf(messages);

  int runs = 0;
  for (size_t length = 97; length < whole.size(); length += 97) {
    // A cut where a message ends is a whole, shorter file, which may lower
    // the mark (the board renumbered); every other cut is the board caught
    // writing.
    if (std::find(message_ends.begin(), message_ends.end(), length) != message_ends.end()) continue;
    SCOPED_TRACE("message file cut to " + std::to_string(length) + " bytes");
    b.dir.Write("bbs/msgs/MSG1.DAT", whole.substr(0, length));
    b.dir.Write("data/PASSON.MPF", " 1  30 \r\n");
    RunResult r = b.RunNow();
    ++runs;
    ASSERT_EQ(r.exit_status, 0) << r.out;
    ASSERT_EQ(b.Marks(), " 1  30 \r\n");
    ASSERT_FALSE(b.dir.Exists("data/PASSON.MSG")) << "old mail was forwarded";
  }
  EXPECT_GT(runs, 0);
  EXPECT_FALSE(b.dir.Exists("import-args"));
}

TEST(DeliveryMarks, AWalkToTheExactFileEndMayLowerTheMarkOfARenumberedConference) {
  ReliabilityBoard b;
  b.Config("1");
  b.board.AddConference(1, "General", b.msgs());
  for (uint16_t n = 1; n <= 3; ++n) b.board.AddMessage(1, Mail(n, "JOHN DOE", 1));
  b.board.AddMark(1, 10);
  b.board.Write();

  RunResult r = b.RunNow();
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(b.Marks(), " 1  3 \r\n");
  EXPECT_FALSE(b.dir.Exists("import-args"));

  // New mail after the renumbering is not taken for old.
  AppendMessages(b, 1, {Mail(4, "MARY ROE", 1)});
  RunResult next = b.RunNow();
  ASSERT_EQ(next.exit_status, 0) << next.out;
  EXPECT_EQ(b.Marks(), " 1  4 \r\n");
  EXPECT_EQ(Posted(b.dir.Read("outbox")).count(Token(1, 4, "MARY ROE")), 1u);
}

TEST(DeliveryMarks, AMessageStillBeingWrittenIsNotSeenAndGoesOutWholeNextRun) {
  ReliabilityBoard b;
  b.Config("1");
  b.board.AddConference(1, "General", b.msgs());
  fx::Message fourth = Mail(4, "JOHN DOE", 1);
  fx::Message fifth = Mail(5, "MARY ROE", 1);
  fifth.text += " and the rest of a long text";
  b.board.AddMessage(1, fourth);
  b.board.AddMessage(1, fifth);
  // The board has written the fifth message's header and half its text.
  b.board.CutMessageFile(1, MessageFileOf({fourth}).size() + 348 + fifth.text.size() / 2);
  b.board.AddMark(1, 3);
  b.board.Write();

  RunResult r = b.RunNow();
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(b.Marks(), " 1  4 \r\n");
  std::map<std::string, int> posted = Posted(b.dir.Read("outbox"));
  EXPECT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[Token(1, 4, "JOHN DOE")], 1);

  b.dir.Write("bbs/msgs/MSG1.DAT", MessageFileOf({fourth, fifth}));
  const std::string outbox_before = b.dir.Read("outbox");
  RunResult next = b.RunNow();
  ASSERT_EQ(next.exit_status, 0) << next.out;
  EXPECT_EQ(b.Marks(), " 1  5 \r\n");
  std::vector<std::string> copies = Copies(b.dir.Read("outbox").substr(outbox_before.size()));
  ASSERT_EQ(copies.size(), 1u);
  std::string address, text;
  SplitCopy(copies[0], &address, &text);
  EXPECT_EQ(address, "mary@example.net");
  EXPECT_EQ(text, fifth.text + "\r\n");
}

// ---------------------------------------------------------------------------
// No loops through the e-mail conference.

// A text as the importer posts a copy: PASSON's forwarding line first.
std::string PostedCopyText(const std::string& rest) {
  return "[Message forwarded by PASSON on 01-02-93 at 12:00:00]\r\n" + std::string(53, '-') +
         "\r\n" + rest;
}

TEST(DeliveryLoopGuard, ACopyPassonMadeIsPassedOverInEveryConference) {
  ReliabilityBoard b(20);
  b.Config("1,12");
  AddLog(b);
  b.board.AddConference(1, "General", b.msgs());
  b.board.AddConference(12, "E-mail", b.msgs());
  fx::Message copy_in_general = Mail(2, "JOHN DOE", 1);
  copy_in_general.text = PostedCopyText(Token(1, 2, "JOHN DOE"));
  // The forwarding line further down is a quote, not a copy.
  fx::Message quoting = Mail(3, "JOHN DOE", 1);
  quoting.text = "> " + PostedCopyText(Token(1, 3, "JOHN DOE"));
  fx::Message copy_in_email = Mail(5, "MARY ROE", 12);
  copy_in_email.text = PostedCopyText(Token(12, 5, "MARY ROE"));
  b.board.AddMessage(1, copy_in_general);
  b.board.AddMessage(1, quoting);
  b.board.AddMessage(12, copy_in_email);
  b.board.AddMark(1, 1);
  b.board.AddMark(12, 4);
  b.board.Write();

  RunResult r = b.RunNow();
  ASSERT_EQ(r.exit_status, 0) << r.out;
  std::map<std::string, int> posted = Posted(b.dir.Read("outbox"));
  EXPECT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[Token(1, 3, "JOHN DOE")], 1);
  EXPECT_EQ(b.Marks(), " 1  3 \r\n 12  5 \r\n");
  const std::string log = Log(b);
  EXPECT_NE(log.find("\r\nPassed over message 2 from conference 1: a copy PASSON forwarded before.\r\n"),
            std::string::npos) << log;
  EXPECT_NE(log.find("\r\nPassed over message 5 from conference 12: a copy PASSON forwarded before.\r\n"),
            std::string::npos) << log;
  EXPECT_EQ(log.find("Forwarded message 2 "), std::string::npos) << log;
  EXPECT_NE(log.find("Forwarded message 3 from conference 1 to conference 12.\r\n"), std::string::npos)
      << log;
}

TEST(DeliveryLoopGuard, CopiesPostedIntoTheCheckedEmailConferenceAreNotSentAgain) {
  ReliabilityBoard b(20);
  b.board.AddConfigLine("USER=LOCAL ONLY");  // no outside address
  b.Config("1,12");
  AddLog(b);
  b.board.AddConference(1, "General", b.msgs());
  b.board.AddConference(12, "E-mail", b.msgs());
  b.board.AddMessage(1, Mail(2, "JOHN DOE", 1));
  b.board.AddMessage(1, Mail(3, "LOCAL ONLY", 1));
  b.board.AddMark(1, 1);
  b.board.AddMark(12, 0);
  b.board.Write();

  RunResult first = b.RunNow();
  ASSERT_EQ(first.exit_status, 0) << first.out;
  const std::string exported = b.dir.Read("data/PASSON.MSG");
  std::vector<std::string> copies = Copies(exported);
  ASSERT_EQ(copies.size(), 2u);

  // The importer posts each copy into conference 12 to the copy's
  // addressee, its text from the forwarding line on.
  std::vector<fx::Message> posted_copies;
  uint16_t number = 0;
  for (const std::string& copy : copies) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (int i = 0; i < 11; ++i) {
      const size_t line_end = copy.find("\r\n", at);
      ASSERT_NE(line_end, std::string::npos);
      lines.push_back(copy.substr(at, line_end - at));
      at = line_end + 2;
    }
    fx::Message m = Mail(++number, lines[0], 12);
    m.from = lines[1];
    m.subject = lines[2];
    m.text = copy.substr(at, copy.size() - at - 2);
    posted_copies.push_back(m);
  }
  EXPECT_EQ(posted_copies[0].to, "john@example.org");
  EXPECT_EQ(posted_copies[1].to, "LOCAL ONLY");
  AppendMessages(b, 12, posted_copies);

  RunResult second = b.RunNow();
  ASSERT_EQ(second.exit_status, 0) << second.out;
  EXPECT_NE(second.row(17).find("Total messages forwarded: 0"), std::string::npos) << second.out;
  EXPECT_EQ(b.dir.Read("data/PASSON.MSG"), exported);
  EXPECT_EQ(b.dir.Read("import-args"), "2\n12\n" + b.data() + "PASSON.MSG\n") << "a second import";
  EXPECT_EQ(b.Marks(), " 1  3 \r\n 12  2 \r\n");
  // The copy to LOCAL ONLY is addressed to a configured user again; the one
  // to john@example.org names nobody configured and is not a match at all.
  const std::string log = Log(b);
  EXPECT_NE(log.find("\r\nPassed over message 2 from conference 12: a copy PASSON forwarded before.\r\n"),
            std::string::npos) << log;
}

// ---------------------------------------------------------------------------
// Private files.

TEST(DeliveryPrivateFiles, FilesPassonCreatesAreMode0600AndAnExistingLogKeepsItsMode) {
  struct Case {
    const char* name;
    int log_mode_before;  // 0: no run log yet
    int log_mode_after;
  };
  const Case cases[] = {
      {"a new run log", 0, 0600},
      {"a run log the sysop made group-readable", 0640, 0640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReliabilityBoard b;
    b.Config("1");
    AddLog(b);
    b.OneNewMessage();
    b.board.Write();
    if (c.log_mode_before != 0) {
      b.dir.Write("data/passon.log", "an earlier run\r\n");
      ASSERT_EQ(::chmod(b.dir.Path("data/passon.log").c_str(), static_cast<mode_t>(c.log_mode_before)), 0);
    }

    PassonRun run = b.Run();
    run.prefix = WithUmask022();
    RunResult r = RunPassonBinary(run);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    ASSERT_EQ(Posted(b.dir.Read("outbox")).size(), 1u);
    EXPECT_EQ(ModeOf(b.dir.Path("data/PASSON.MSG")), 0600);
    EXPECT_EQ(ModeOf(b.dir.Path("data/PASSON.MPF")), 0600);
    EXPECT_EQ(ModeOf(b.dir.Path("data/PASSON.POS")), 0600);
    EXPECT_EQ(ModeOf(b.dir.Path("data/PASSON.RUN")), 0600);
    EXPECT_EQ(ModeOf(b.dir.Path("data/passon.log")), c.log_mode_after);

    // A failing run writes its error record, which names the files too.
    AppendMessages(b, 1, {Mail(3, "JOHN DOE", 1)});
    b.WriteImporter("exit 3\n");
    RunResult failed = RunPassonBinary(run);
    ASSERT_EQ(failed.exit_status, 1) << failed.out;
    ASSERT_TRUE(b.dir.Exists("PASSON.ERR"));
    EXPECT_EQ(ModeOf(b.dir.Path("PASSON.ERR")), 0600);
    EXPECT_EQ(ModeOf(b.dir.Path("data/PASSON.MSG")), 0600);
    EXPECT_EQ(ModeOf(b.dir.Path("data/passon.log")), c.log_mode_after);
  }
}

// ---------------------------------------------------------------------------
// One run at a time per data path.

TEST(DeliveryDataPathLock, AKilledRunsImporterKeepsTheNextRunOutUntilItHasEnded) {
  ReliabilityBoard b;
  b.Config("1");
  AddLog(b);
  b.OneNewMessage();
  b.board.Write();
  // The importer lets go of the run's output (so the killed run's pipe
  // closes), posts, marks that it has started, and waits to be released.
  std::string importer = StandInImporter(b.dir.Path("outbox"), b.dir.Path("import-args"));
  importer.insert(importer.find('\n') + 1, "exec >/dev/null 2>&1\n");
  importer += ": > '" + b.dir.Path("started") + "'\n"
              "i=0\n"
              "while [ ! -e '" + b.dir.Path("release") + "' ] && [ $i -lt 400 ]; do\n"
              "  sleep 0.05; i=$((i + 1))\n"
              "done\n";
  b.dir.Write("bin/UTIIMPRT", importer);
  MakeExecutable(b.dir.Path("bin/UTIIMPRT"));

  PassonRun run = b.Run();
  run.kill_when_exists = b.dir.Path("started");
  run.timeout_seconds = 30;
  RunResult killed = RunPassonBinary(run);
  ASSERT_EQ(killed.signal, SIGKILL) << killed.out;
  // The log was written as the run went.
  const std::string log = Log(b);
  EXPECT_NE(log.find("\r\nForwarded message 2 from conference 1 to conference 12.\r\n"),
            std::string::npos) << log;

  // Later runs get an importer that does not wait; the waiting one goes on
  // reading its own script, which a rename leaves in place.
  b.dir.Write("bin/UTIIMPRT.new", StandInImporter(b.dir.Path("outbox"), b.dir.Path("import-args")));
  MakeExecutable(b.dir.Path("bin/UTIIMPRT.new"));
  fs::rename(b.dir.Path("bin/UTIIMPRT.new"), b.dir.Path("bin/UTIIMPRT"));

  const std::string export_before = b.dir.Read("data/PASSON.MSG");
  const std::string new_marks_before = b.dir.Read("data/PASSON.TMP");
  const std::string args_before = b.dir.Read("import-args");
  PassonRun second_run = b.Run();
  second_run.timeout_seconds = 30;
  RunResult second = RunPassonBinary(second_run);
  EXPECT_NE(second.exit_status, 0) << second.out;
  EXPECT_EQ(second.signal, 0);
  EXPECT_NE(second.row(20).find("PASSON is already running for " + b.data()), std::string::npos)
      << second.out;
  EXPECT_EQ(Log(b), log);
  EXPECT_EQ(b.dir.Read("data/PASSON.MSG"), export_before);
  EXPECT_EQ(b.dir.Read("data/PASSON.TMP"), new_marks_before);
  EXPECT_EQ(b.Marks(), " 1  1 \r\n");
  EXPECT_EQ(b.dir.Read("import-args"), args_before);

  b.dir.Write("release", "");
  ASSERT_TRUE(WaitForDataPathLock(b.data())) << "the importer did not end";
  RunResult after = b.RunNow();
  ASSERT_EQ(after.exit_status, 0) << after.out;
  EXPECT_EQ(b.Marks(), " 1  2 \r\n");
  // The killed run never made its marks current: the copy goes out again.
  EXPECT_EQ(Posted(b.dir.Read("outbox"))[Token(1, 2, "JOHN DOE")], 2);
}

TEST(DeliveryDataPathLock, ARunRefusedByAHeldLockLeavesTheRunLogAlone) {
  for (const bool log_exists : {true, false}) {
    SCOPED_TRACE(log_exists ? "an existing run log" : "no run log yet");
    ReliabilityBoard b;
    b.Config("1");
    AddLog(b);
    b.OneNewMessage();
    b.board.Write();
    if (log_exists) b.dir.Write("data/passon.log", "an earlier run\r\n");
    int fd = ::open(b.dir.Path("data").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

    RunResult r = b.RunNow();
    ::close(fd);
    EXPECT_NE(r.exit_status, 0) << r.out;
    EXPECT_EQ(r.signal, 0);
    EXPECT_NE(r.row(20).find("PASSON is already running for " + b.data()), std::string::npos) << r.out;
    if (log_exists) {
      EXPECT_EQ(Log(b), "an earlier run\r\n");
    } else {
      EXPECT_FALSE(b.dir.Exists("data/passon.log"));
    }
    EXPECT_EQ(b.Marks(), " 1  1 \r\n");
  }
}

// ---------------------------------------------------------------------------
// Files that are not what they should be.

// A FIFO as a message file and as PASSON.MPF: the reliability tests and the
// marks test below.
TEST(DeliveryOddFiles, AFifoInThePlaceOfAFileEndsTheRunWithoutWaiting) {
  struct Case {
    const char* name;
    std::function<std::string(const ReliabilityBoard&)> file;
  };
  const Case cases[] = {
      {"PASSON.CFG", [](const ReliabilityBoard& b) { return b.dir.Path("PASSON.CFG"); }},
      {"MAKEWILD.DAT", [](const ReliabilityBoard& b) { return b.dir.Path("bbs/MAKEWILD.DAT"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReliabilityBoard b;
    b.Config("1");
    b.OneNewMessage();
    b.board.Write();
    MakeFifo(c.file(b));

    PassonRun run = b.Run();
    run.timeout_seconds = 20;
    RunResult r = RunPassonBinary(run);
    EXPECT_EQ(r.signal, 0) << "the run hung on the FIFO";
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_EQ(b.Marks(), " 1  1 \r\n");
    EXPECT_FALSE(b.dir.Exists("data/PASSON.MSG"));
    EXPECT_FALSE(b.dir.Exists("import-args")) << "the importer ran";
  }
}

TEST(DeliveryOddFiles, MarksWrittenOnTheHostAreReadAndADamagedOneStopsTheRun) {
  struct Case {
    const char* name;
    std::string marks;  // "" for a FIFO
    bool readable;
  };
  const Case cases[] = {
      {"LF line ends", " 1  1 \n 2  3 \n", true},
      {"lone CR line ends", " 1  1 \r 2  3 \r", true},
      {"a UTF-8 byte-order mark", "\xEF\xBB\xBF 1  1 \r\n 2  3 \r\n", true},
      {"no line end after the last line", " 1  1 \r\n 2  3", true},
      {"a line of 10,000 digits", " 1  1 \r\n" + std::string(10'000, '7') + "\r\n 2  3 \r\n", false},
      {"a line of 10,000 digits and blanks",
       " 1  1 \r\n" + [] {
         std::string line;
         while (line.size() < 10'000) line += " 1 ";
         return line;
       }() + "\r\n 2  3 \r\n",
       false},
      {"a FIFO", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReliabilityBoard b;
    b.Config("1,2");
    for (int conf = 1; conf <= 2; ++conf) b.board.AddConference(conf, "Conf", b.msgs());
    b.board.AddMessage(1, Mail(1, "JOHN DOE", 1));
    b.board.AddMessage(1, Mail(2, "JOHN DOE", 1));
    b.board.AddMessage(2, Mail(3, "MARY ROE", 2));
    b.board.AddMessage(2, Mail(4, "MARY ROE", 2));
    b.board.Write();
    if (c.marks.empty()) {
      MakeFifo(b.dir.Path("data/PASSON.MPF"));
    } else {
      b.dir.Write("data/PASSON.MPF", c.marks);
    }

    PassonRun run = b.Run();
    run.timeout_seconds = 20;
    RunResult r = RunPassonBinary(run);
    EXPECT_EQ(r.signal, 0) << "the run hung";
    if (c.readable) {
      ASSERT_EQ(r.exit_status, 0) << r.out;
      std::map<std::string, int> posted = Posted(b.dir.Read("outbox"));
      EXPECT_EQ(posted.size(), 2u);
      EXPECT_EQ(posted[Token(1, 2, "JOHN DOE")], 1);
      EXPECT_EQ(posted[Token(2, 4, "MARY ROE")], 1);
      EXPECT_EQ(b.Marks(), " 1  2 \r\n 2  4 \r\n");
    } else {
      EXPECT_EQ(r.exit_status, 1) << r.out;
      // A damaged line is the marks file's own message; a file that cannot
      // be opened is named in full.
      const std::string named =
          c.marks.empty() ? "Error reading " + b.data() + "PASSON.MPF" : "Error reading PASSON.MPF";
      EXPECT_NE(ErrorRows(r).find(named), std::string::npos) << r.out;
      if (c.marks.empty()) {
        EXPECT_TRUE(IsFifo(b.dir.Path("data/PASSON.MPF")));
      } else {
        EXPECT_EQ(b.Marks(), c.marks);
      }
      EXPECT_FALSE(b.dir.Exists("data/PASSON.MSG"));
      EXPECT_FALSE(b.dir.Exists("import-args")) << "the importer ran";
    }
  }
}

// ---------------------------------------------------------------------------
// The board as another user's files.

TEST(DeliveryBoardAccess, ReadAccessToTheBoardIsEnough) {
  ReliabilityBoard b;
  b.Config("1");
  b.OneNewMessage();
  b.board.Lock(3);  // MSGLOCK exists, as on a live board
  b.board.Write();
  // The board's files belong to root and may only be read; the run's own
  // directories (the working directory with PASSON.CFG, and the data
  // directory) belong to the user that runs it.
  for (const auto& entry : fs::recursive_directory_iterator(b.dir.Path("bbs"))) {
    ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
  }
  ::chmod(b.dir.Path("bbs").c_str(), 0755);
  ::chmod(b.dir.path().c_str(), 0755);
  if (geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    const group* nogroup = ::getgrnam("nogroup");
    ASSERT_NE(nobody, nullptr);
    ASSERT_NE(nogroup, nullptr);
    for (const std::string& own : {b.dir.path(), b.dir.Path("data")}) {
      ASSERT_EQ(::chown(own.c_str(), nobody->pw_uid, nogroup->gr_gid), 0) << own;
    }
  }

  PassonRun run = b.Run();
  run.prefix = AsNobody();
  RunResult r = RunPassonBinary(run);
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(b.Marks(), " 1  2 \r\n");
  std::map<std::string, int> posted = Posted(b.dir.Read("outbox"));
  EXPECT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[Token(1, 2, "JOHN DOE")], 1);
}

// ---------------------------------------------------------------------------
// The name the importer is given.

TEST(DeliveryImporterName, TheImporterIsToldTheFileAsItExists) {
  struct Case {
    const char* name;
    const char* data_path;    // the DATAPATH= value
    const char* board_name;   // the data directory's name for the fixture writer
    const char* data_dir;     // where that is on the host, below the test directory
    const char* existing;     // an export file of an earlier run ("" none)
    const char* argument;     // the importer's second argument
    const char* export_file;  // PASSON_EXPORT_FILE, below the test directory ("" as argument)
  };
  const Case cases[] = {
      {"a relative data path in capitals", "DATA/", "data", "data", "", "data/PASSON.MSG", ""},
      {"an earlier export file in small letters", "DATA/", "data", "data", "passon.msg",
       "data/passon.msg", ""},
      {"the root of a mapped drive", "C:", "C:", "c", "", "C:\\PASSON.MSG", "c/PASSON.MSG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReliabilityBoard b;
    b.data_dir = c.data_dir;
    b.board.MapDrive('C', b.dir.Path("c"));
    b.board.SetDataDirectory(c.board_name);
    b.dir.MakeDir(c.data_dir);
    b.Config("1", c.data_path);
    b.OneNewMessage();
    b.board.Write();
    if (*c.existing != '\0') b.dir.Write(std::string(c.data_dir) + "/" + c.existing, "old copies");
    b.dir.Write("bin/UTIIMPRT",
                "#!/bin/sh\n"
                "printf '%s\\n' \"$#\" \"$1\" \"$2\" \"$PASSON_EXPORT_FILE\" >> '" +
                    b.dir.Path("import-args") + "'\n"
                "cat \"$PASSON_EXPORT_FILE\" >> '" + b.dir.Path("outbox") + "'\n");
    MakeExecutable(b.dir.Path("bin/UTIIMPRT"));

    PassonRun run = b.Run();
    run.env["PASSON_DRIVE_C"] = b.dir.Path("c");
    RunResult r = RunPassonBinary(run);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const std::string export_file =
        *c.export_file == '\0' ? std::string(c.argument) : b.dir.Path(c.export_file);
    EXPECT_EQ(b.dir.Read("import-args"), "2\n12\n" + std::string(c.argument) + "\n" + export_file + "\n");
    std::map<std::string, int> posted = Posted(b.dir.Read("outbox"));
    EXPECT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[Token(1, 2, "JOHN DOE")], 1);
    EXPECT_EQ(b.Marks(), " 1  2 \r\n");
    if (*c.existing != '\0') {
      // The earlier file is replaced under its own spelling, not joined by
      // a second one.
      EXPECT_FALSE(fs::exists(b.dir.Path(std::string(c.data_dir) + "/PASSON.MSG")));
      EXPECT_EQ(Posted(b.dir.Read(std::string(c.data_dir) + "/" + c.existing)), posted);
    }
  }
}

}  // namespace
}  // namespace passon::test
