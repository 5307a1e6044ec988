/*
 * Builds a small board in a temporary directory, asks for the set-up check on it, and compares the
 * report and exit status with what a real run would meet there. A test shapes the board and its
 * configuration first, calls Write to put them on disk, alters single files where it needs to, and
 * then calls Check, which fills the lines and text that the expectations search. Exit status 0
 * goes with a set-up that a run could work with, even when it draws warnings; status 1 goes with a
 * Result line that says FAIL and names the step. Programs are started through a fake runner, so no
 * importer or mailer really runs.
 */
#include "run/setup_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "board_fixture.h"
#include "core/run_context.h"
#include "mail/hold_folder.h"
#include "run/main_run_fixture.h"
#include "support/fakes.h"
#include "support/file_snapshot.h"

namespace passon::test {
namespace {

// Adds the check's report to the run fixture, in two forms: lines for tests that filter or compare
// whole lines, and text for substring searches. Both are empty until Check has run.
struct CheckFixture : MainRunFixture {
  std::vector<std::string> lines;
  std::string text;

  // The board, with an importer a run could start.
  void Write() {
    board.Write();
    // Mode 0755 gives the importer the execute bit the check looks for. A test that wants an
    // unusable importer has to change the mode after Write, or this call would undo it.
    chmod(t.dir.Path("bin/UTIIMPRT").c_str(), 0755);
  }
  // Runs the report on the fixture's own context and returns the exit status the report left
  // there, so whatever a test sets on t or the board beforehand is what gets checked.
  int Check() {
    RunContext& ctx = t.context();
    ctx.mode = RunMode::Check;
    lines = SetupCheckReport(ctx);
    text.clear();
    // Every line gets its newline, which lets a searched part span lines, as in "\n    -> ". A
    // part that starts with a newline matches only at the start of a line, and not on the report's
    // first line, which has no newline before it.
    for (const std::string& line : lines) text += line + "\n";
    return ctx.exit_status;
  }
  bool Says(const std::string& part) const { return text.find(part) != std::string::npos; }
};

TEST(SetupCheckTest, AGoodSetUpIsReportedWholeAndNothingIsWritten) {
  CheckFixture f;
  // The log file is named but not made, so the report has to say that the first run creates it.
  f.board.AddConfigLine("LOGFILE=" + f.t.dir.Path("passon.log"));
  f.Write();
  // Taken after Write, so that any difference found later comes from the check alone.
  const auto before = SnapshotFiles(f.t.dir.path());
  EXPECT_EQ(f.Check(), 0) << f.text;
  ExpectSameFiles(before, SnapshotFiles(f.t.dir.path()));
  EXPECT_TRUE(f.t.processes.calls.empty());
  // Message 8 lies above the mark of 7, which makes the 1 new message here and the 1 copy to
  // forward in the Result line. The log file part stops inside its bracket, leaving the rest of
  // that remark free to change.
  for (const std::string& part : {
           "home directory: " + f.t.dir.Path("bbs") + "/ (named by WCHOME)",
           std::string("version \"4.10\", conferences 0 to 4, file areas 8"),
           "PASSON.CFG: " + f.t.dir.Path("PASSON.CFG") + " (in the current directory)",
           std::string("output conference (EMAILCONF=): 3"),
           "data path (DATAPATH=): " + f.t.dir.Path("data/") + "\n    -> " +
               f.t.dir.Path("data") + " (writable)",
           "log file (LOGFILE=): " + f.t.dir.Path("passon.log") + "\n    -> " +
               f.t.dir.Path("passon.log") + " (created by the first run",
           "conference 2 \"General\": " + f.t.dir.Path("bbs/msgs/MSG2.DAT"),
           std::string("not locked, mark 7, highest message 8, 1 new message for configured users"),
           "UTIIMPRT: " + f.t.dir.Path("bin/UTIIMPRT"),
           std::string("import time limit (PASSON_IMPORT_TIMEOUT): 3600 s"),
           std::string("Result: a run now would do its job (1 copy to forward)."),
       }) {
    EXPECT_TRUE(f.Says(part)) << part << "\n" << f.text;
  }
}

// What the scan finds at each selected conference, and the findings that
// a run takes silently.
TEST(SetupCheckTest, EachConferenceSaysWhatARunWouldDoThere) {
  CheckFixture f;
  // The board otherwise ends at conference 4, and a CHECKCONF= item above the highest conference
  // stops a run with an error. Raising the limit to 9 lets 5, 6 and 7 be selected and reported on
  // one by one.
  f.board.SetMaxConference(9);
  f.board.AddConfigLine("CHECKCONF=2,4,5,6,7");
  // No message on this board is addressed to ANN LEE, so she draws the finding that JOHN DOE must
  // not draw.
  f.board.AddConfigLine("USER=ANN LEE PASSON=ann@example.org");
  f.board.AddConference(4, "Swap Shop", f.t.dir.Path("bbs/msgs/"));
  f.board.Lock(4);
  // The directory exists and only MSG5.DAT is absent, so the reason given is "no such file".
  // Conference 6 also lacks its file, but there the drive letter has no mapping and the reason
  // names the missing variable instead.
  f.board.AddConference(5, fx::Conference{.name = "Gone", .message_path = f.t.dir.Path("bbs/msgs/"),
                                          .message_file = fx::MessageFile::kMissing});
  f.board.AddConference(6, fx::Conference{.name = "Far Away", .message_path = "Q:\\MSGS\\",
                                          .message_file = fx::MessageFile::kMissing});
  f.Write();
  // A locked, absent or unnamed conference is passed over by a run, so none of these findings
  // changes the exit status.
  EXPECT_EQ(f.Check(), 0) << f.text;
  for (const char* part : {
           "conference 4 \"Swap Shop\": LOCKED by the board\n"
           "    a run passes it over and keeps no mark for it",
           "conference 5 \"Gone\": no message file, a run passes it over: ",
           "MSG5.DAT (no such file)",
           "conference 6 \"Far Away\": no message file, a run passes it over: Q:\\MSGS\\MSG6.DAT "
           "(drive Q: has no PASSON_DRIVE_Q)",
           "conference 7: no such conference (no name in CONFDESC.DAT); a run passes it over",
           "user \"ANN LEE\" is the recipient of no message in any selected conference",
       }) {
    EXPECT_TRUE(f.Says(part)) << part << "\n" << f.text;
  }
  // JOHN DOE is the recipient of a message: no finding for him.
  EXPECT_FALSE(f.Says("user \"JOHN DOE\"")) << f.text;
}

// The mistakes of PASSON.CFG that a run takes without a word reach the
// report as warnings, each with its line; the run itself would go ahead.
TEST(SetupCheckTest, TheConfigurationsMistakesAreWarnedOfByLine) {
  CheckFixture f;
  f.board.AddConfigLine("USER=Mary Roe PASSON=mary@example.net");  // line 5
  f.board.AddConfigLine("USER=SYSOP");                              // line 6
  // The key is in small letters, so the whole line is ignored and the data path set earlier stays
  // in force. That is why the check still passes although C:\MAIL could not be used.
  f.board.AddConfigLine("datapath=C:\\MAIL");                       // line 7
  // Only the item x is complained of; the result still counts 1 copy to forward.
  f.board.AddConfigLine("CHECKCONF=2,x");                           // line 8
  f.Write();
  EXPECT_EQ(f.Check(), 0) << f.text;
  for (const char* part : {
           "PASSON.CFG line 5: USER= name \"Mary Roe\" has small letters",
           "PASSON.CFG line 6: USER= entry \"SYSOP\" has no PASSON=",
           "PASSON.CFG line 7: \"datapath=C:\\MAIL\" is ignored",
           "PASSON.CFG line 8: CHECKCONF= item \"x\" holds no number",
           "user \"Mary Roe\" is the recipient of no message",
           "Result: a run now would do its job (1 copy to forward; see the warnings).",
       }) {
    EXPECT_TRUE(f.Says(part)) << part << "\n" << f.text;
  }
}

// An address passon-sendmail cannot hand to the mail system is warned of,
// whatever the importer; a run forwards the copies all the same, so the
// check does not fail on it.
TEST(SetupCheckTest, AUserLineWithoutOneMailAddressIsWarnedOfAndTheCheckPasses) {
  struct Case {
    const char* line;
    const char* warning;  // "" for none
  };
  // The ending shared by the three address warnings. The cases hold only the part that differs,
  // and the loop joins the two.
  const char kHeld[] = ", which is not one mail address: passon-sendmail holds its copies in "
                       "PASSON.HLD instead of mailing them.";
  const std::string held = kHeld;
  const Case cases[] = {
      {"USER=JACK DOE PASSON=john@",
       "USER= entry \"JACK DOE PASSON=john@\" has \"john@\" after PASSON="},
      {"USER=PAUL POE PASSON=paul@example.org, ann@example.org",
       "USER= entry \"PAUL POE PASSON=paul@example.org, ann@example.org\" has "
       "\"paul@example.org, ann@example.org\" after PASSON="},
      {"USER=SYSOP PASSON=Sysop <sysop@example.org>",
       "USER= entry \"SYSOP PASSON=Sysop <sysop@example.org>\" has \"Sysop "
       "<sysop@example.org>\" after PASSON="},
      {"USER=MARY ROE PASSON=mary@example.net", ""},
      {"USER=MARY ROE", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CheckFixture f;
    f.board.AddConfigLine(c.line);  // line 5
    f.Write();
    EXPECT_EQ(f.Check(), 0) << f.text;
    std::vector<std::string> warnings;
    // Keeps only the warnings about the line this case added, so that findings about the rest of
    // the board do not matter. The two leading spaces are the report's indentation.
    for (const std::string& line : f.lines) {
      if (line.starts_with("  PASSON.CFG line 5: ")) warnings.push_back(line);
    }
    std::vector<std::string> expected;
    if (*c.warning != '\0') expected.push_back("  PASSON.CFG line 5: " + std::string(c.warning) + held);
    // An entry without PASSON= gets a warning of another kind, without the shared ending about
    // held copies. Its case therefore leaves the warning empty, and the full text is added here.
    if (std::string(c.line) == "USER=MARY ROE") {
      expected.push_back("  PASSON.CFG line 5: USER= entry \"MARY ROE\" has no PASSON=, so no "
                         "address; copies of its mail keep the local name as addressee, and "
                         "passon-sendmail does not mail them (\"not mailed\").");
    }
    // Comparing the whole list also catches a second or unexpected warning for the same line,
    // which a substring search would miss. For a good address the list must be empty.
    EXPECT_EQ(warnings, expected) << f.text;
  }
}

// Copies passon-sendmail held wait in the folder beside the export file;
// the check counts them and says where they are, and writes nothing.
TEST(SetupCheckTest, HeldCopiesAreCountedWhereTheyAre) {
  struct Case {
    int held;
    const char* says;  // "" for nothing said
  };
  const Case cases[] = {{0, ""}, {1, "1 copy held in "}, {3, "3 copies held in "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held);
    CheckFixture f;
    f.Write();
    // Uses the real hold folder code on the data directory, so that the check counts files laid
    // out just as held copies are.
    HoldFolder folder(f.t.files, f.t.dir.Path("data"));
    for (int i = 0; i < c.held; ++i) {
      std::string path;
      ASSERT_EQ(folder.Hold("<" + std::to_string(i) + "@example.org>", "Subject: x\n\nx\n",
                            "held", 1000 + i, &path),
                0);
      // A mail reader has read the first.
      if (i == 0) std::filesystem::rename(path, f.t.dir.Path("data/PASSON.HLD/cur/read:2,S"));
    }
    // Taken after the copies are in place, so the comparison shows that counting them moves and
    // marks none of them.
    const auto before = SnapshotFiles(f.t.dir.path());
    EXPECT_EQ(f.Check(), 0) << f.text;
    ExpectSameFiles(before, SnapshotFiles(f.t.dir.path()));
    const std::string folder_path = f.t.dir.Path("data/PASSON.HLD");
    if (*c.says == '\0') {
      EXPECT_FALSE(f.Says(" held in ")) << f.text;
      continue;
    }
    // The parts from newline to newline pin down the whole line, its indentation included. With 3
    // held it reads "3 copies held in" and the folder, which is named again in the mutt command.
    EXPECT_TRUE(f.Says("\n  " + std::string(c.says) + folder_path + " (read them with mutt -f " +
                       folder_path + "); passon-sendmail does not try them again\n"))
        << f.text;
    // Held copies count as a warning and do not stop a run, so the Result line points to the
    // warnings while the exit status stays 0.
    EXPECT_TRUE(f.Says("Result: a run now would do its job (1 copy to forward; see the warnings)."))
        << f.text;
  }

  // A folder that cannot be listed is said, and a run goes ahead all the same.
  CheckFixture f;
  f.Write();
  // The folder has to exist, or the check would find no held copies instead of a listing error.
  // The error itself is injected, so the test does not depend on the rights of the user who runs
  // it.
  f.t.dir.MakeDir("data/PASSON.HLD/new");
  f.t.files.FailOn(FaultyFileSystem::Op::List, "PASSON.HLD/new", EACCES);
  EXPECT_EQ(f.Check(), 0) << f.text;
  EXPECT_TRUE(f.Says("  the hold folder " + f.t.dir.Path("data/PASSON.HLD") +
                     " cannot be read: Permission denied\n"))
      << f.text;
}

// Goes through all four combinations of mail and importer. In none of them can the importer be
// started: it is either absent or lacks the execute bit. Only the mail decides between failure and
// a mere remark.
TEST(SetupCheckTest, TheImporterMissingFailsOnlyWhenThereIsMailToPost) {
  for (const bool mail : {true, false}) {
    for (const bool present : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "mail " << mail << ", importer present " << present);
      CheckFixture f;
      // Conference 1 has no message file yet: nothing to post.
      if (!mail) {
        // Takes the place of conference 1 and is then the only one selected. Its directory exists,
        // so the conference counts as readable and the check can pass with nothing to post.
        f.board.AddConference(1, fx::Conference{.name = "Empty",
                                                .message_path = f.t.dir.Path("bbs/msgs/"),
                                                .message_file = fx::MessageFile::kMissing});
        f.board.AddConfigLine("CHECKCONF=1");
      }
      f.Write();
      // Both changes must follow Write, which makes the importer executable.
      if (!present) std::filesystem::remove(f.t.dir.Path("bin/UTIIMPRT"));
      // Present but without an execute bit: no program for anyone.
      if (present) chmod(f.t.dir.Path("bin/UTIIMPRT").c_str(), 0644);
      // The status depends on mail alone; whether the importer is absent or not executable changes
      // only the wording of the finding.
      EXPECT_EQ(f.Check(), mail ? 1 : 0) << f.text;
      EXPECT_TRUE(f.Says(present ? "is not executable" : "UTIIMPRT: not found along PATH"))
          << f.text;
      if (mail) {
        EXPECT_TRUE(f.Says("Result: a run now would FAIL. A run would stop running the import: "
                           "Error running UTIIMPRT: run-time error"))
            << f.text;
      } else {
        EXPECT_TRUE(f.Says("a run with mail to forward would fail at the import")) << f.text;
      }
    }
  }
}

// A set-up a run fails on: the report says at which step and with which
// message, and exit status 1.
TEST(SetupCheckTest, AFailingStepIsNamedWithItsMessage) {
  struct Case {
    const char* name;
    // Called before Write, so that a spoilt configuration line ends up in the PASSON.CFG on disk.
    std::function<void(CheckFixture&)> spoil;
    const char* says;
  } cases[] = {
      {"no board", [](CheckFixture& f) { f.t.environment.vars.erase("WCHOME"); },
       "A run would stop reading MAKEWILD.DAT: Unable to locate MAKEWILD.DAT in the DOS path."},
      {"no users",
       [](CheckFixture& f) {
         // A configuration line can be added but not taken away, so a fresh board replaces the one
         // that has users. The directory and the other settings are filled in again, which leaves
         // the missing user names as the first thing a run would stop at.
         f.board = fx::Board(f.t.dir.Path("bbs"));
         f.board.SetCurrentDirectory(f.t.dir.path());
         f.board.AddConfigLine("EMAILCONF=3");
         f.board.AddConfigLine("CHECKCONF=1");
         f.board.AddConfigLine("DATAPATH=data");
       },
       "A run would stop reading PASSON.CFG: CONFIGURATION ERROR: No User Names defined."},
      {"conference out of range",
       [](CheckFixture& f) { f.board.AddConfigLine("CHECKCONF=9"); },
       "A run would stop reading PASSON.CFG: ERROR reading PASSON.CFG (line 5: CHECKCONF= item "
       "\"9\" is outside 0 to 4, the board's conferences): run-time error 9"},
      {"no data directory",
       [](CheckFixture& f) { f.board.AddConfigLine("DATAPATH=" + f.t.dir.Path("nowhere")); },
       "A run would stop at the data path: Data directory not found: "},
      {"import time limit not a number",
       [](CheckFixture& f) { f.t.environment.vars["PASSON_IMPORT_TIMEOUT"] = "abc"; },
       "A run would stop reading the settings: PASSON_IMPORT_TIMEOUT=abc is not a positive "
       "whole number of seconds"},
      {"import time limit of 0",
       [](CheckFixture& f) { f.t.environment.vars["PASSON_IMPORT_TIMEOUT"] = "0"; },
       "A run would stop reading the settings: PASSON_IMPORT_TIMEOUT=0 is not a positive "
       "whole number of seconds"},
      {"damaged marks",
       [](CheckFixture& f) { f.board.AddConfigLine("DATAPATH=" + f.t.dir.Path("spoilt")); },
       "A run would stop during the scan: Error reading PASSON.MPF: run-time error 62"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckFixture f;
    c.spoil(f);
    f.Write();
    // Written in every case, but read only in the damaged marks case, whose DATAPATH= points to
    // this directory.
    f.t.dir.Write("spoilt/PASSON.MPF", "not a mark\r\n");
    EXPECT_EQ(f.Check(), 1) << f.text;
    EXPECT_TRUE(f.Says(c.says)) << f.text;
    EXPECT_TRUE(f.Says(std::string("Result: a run now would FAIL. ") + c.says)) << f.text;
    // A real run that fails leaves its message in PASSON.ERR. The check must report the same
    // message without making that file.
    EXPECT_FALSE(f.t.dir.Exists("PASSON.ERR"));
  }
}

// Where a run would meet something other than the file it makes or opens,
// the check fails at that step, as the run would.
TEST(SetupCheckTest, SomethingInPlaceOfARunsFileFailsTheCheck) {
  struct Case {
    const char* name;
    std::function<void(CheckFixture&)> spoil;  // after the board is written
    // The text {dir} stands for the temporary directory, whose path is known only once the case
    // has its own fixture.
    std::string says;
  };
  const Case cases[] = {
      {"log file a directory",
       [](CheckFixture& f) { f.t.dir.MakeDir("logs"); },
       "A run would stop opening the run log: Error writing {dir}/logs: run-time error 70 "
       "(permission denied)"},
      {"log file a link to nothing",
       [](CheckFixture& f) {
         // The directory gone does not exist, so the file cannot be created through the link. The
         // outcome is error 76, path not found, and not the error 70 that a directory in the same
         // place gives.
         symlink(f.t.dir.Path("gone/passon.log").c_str(), f.t.dir.Path("logs").c_str());
       },
       "A run would stop opening the run log: Error writing {dir}/logs: run-time error 76 "
       "(path not found)"},
      {"a directory at the holder's file",
       [](CheckFixture& f) { f.t.dir.MakeDir("data/PASSON.RUN"); },
       "A run would stop at the data path: Error writing {dir}/data/PASSON.RUN: run-time error "
       "70 (permission denied)"},
      {"a directory at the marks' temporary file",
       [](CheckFixture& f) { f.t.dir.MakeDir("data/PASSON.TMP"); },
       "A run would stop at the data path: Error writing {dir}/data/PASSON.TMP: run-time error "
       "70 (permission denied)"},
      {"a directory at the positions",
       [](CheckFixture& f) { f.t.dir.MakeDir("data/PASSON.POS"); },
       "A run would stop at the data path: Error writing {dir}/data/PASSON.POS: run-time error "
       "70 (permission denied)"},
      {"a directory at the export file",
       [](CheckFixture& f) { f.t.dir.MakeDir("data/PASSON.MSG"); },
       "A run would stop writing the export file: Error writing {dir}/data/PASSON.MSG: "
       "run-time error 70 (permission denied)"},
      {"a link at the export file",
       [](CheckFixture& f) {
         // The link points to a name in a directory that exists, so following it would work. The
         // check must fail because the export file's place is taken by a link at all.
         symlink(f.t.dir.Path("elsewhere").c_str(), f.t.dir.Path("data/PASSON.MSG").c_str());
       },
       "A run would stop writing the export file: Error writing {dir}/data/PASSON.MSG: "
       "run-time error 70 (permission denied)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckFixture f;
    // Every case names logs as its log file, but only the first two put something there. In the
    // others the name is free, so the check gets past the log and stops at the later step under
    // test.
    f.board.AddConfigLine("LOGFILE=" + f.t.dir.Path("logs"));
    f.Write();
    c.spoil(f);
    std::string says = c.says;
    // The 5 is the length of {dir}. Every case must contain it, since replace throws when find has
    // no match.
    says.replace(says.find("{dir}"), 5, f.t.dir.path());
    EXPECT_EQ(f.Check(), 1) << f.text;
    // The closing full stop ties the message to the end of the sentence, so extra words after the
    // expected error would fail the test.
    EXPECT_TRUE(f.Says("Result: a run now would FAIL. " + says + ".")) << says << "\n" << f.text;
  }
}

// A set-up that a run goes through without an error but that can never
// forward anything fails the check; the user names are not blamed for it.
TEST(SetupCheckTest, NoSelectedConferenceThatCanBeReadFailsTheCheck) {
  struct Case {
    const char* name;
    std::function<void(CheckFixture&)> set_up;
    const char* says;  // "" when the check passes
  };
  const Case cases[] = {
      {"all on a drive without a mapping",
       [](CheckFixture& f) {
         f.board.AddConference(1, fx::Conference{.name = "Far", .message_path = "D:\\MSGS\\",
                                                 .message_file = fx::MessageFile::kMissing});
         f.board.AddConfigLine("CHECKCONF=1");
       },
       "A run would forward nothing, ever: no selected conference can be read"},
      {"only a conference the board has not got",
       [](CheckFixture& f) { f.board.AddConfigLine("CHECKCONF=4"); },
       "A run would forward nothing, ever: no selected conference can be read"},
      {"none selected",
       [](CheckFixture& f) { f.board.AddConfigLine("CHECKCONF="); },
       "A run would forward nothing, ever: no conference is selected (CHECKCONF=)"},
      {"one read beside one on an unmapped drive",
       [](CheckFixture& f) {
         f.board.AddConference(1, fx::Conference{.name = "Far", .message_path = "D:\\MSGS\\",
                                                 .message_file = fx::MessageFile::kMissing});
         // Conference 2 can be read, and one readable conference is enough for the check to pass
         // despite the unmapped drive of conference 1.
         f.board.AddConfigLine("CHECKCONF=1,2");
       },
       ""},
      {"only one without messages yet, in a directory that is there",
       [](CheckFixture& f) {
         // The message file is missing here just as in the first case, but its directory is there
         // and messages may still arrive. The check fails only when the place itself cannot be
         // reached.
         f.board.AddConference(1, fx::Conference{.name = "Empty",
                                                 .message_path = f.t.dir.Path("bbs/msgs/"),
                                                 .message_file = fx::MessageFile::kMissing});
         f.board.AddConfigLine("CHECKCONF=1");
       },
       ""},
      {"only one the board has locked",
       [](CheckFixture& f) { f.board.Lock(2); },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckFixture f;
    // MARY ROE gets no mail on this board and would normally draw a finding. When no conference
    // can be read that finding would mislead, and the failing cases below expect it to be left
    // out.
    f.board.AddConfigLine("USER=MARY ROE PASSON=mary@example.net");
    c.set_up(f);
    f.Write();
    const bool fails = *c.says != '\0';
    EXPECT_EQ(f.Check(), fails ? 1 : 0) << f.text;
    if (fails) {
      EXPECT_TRUE(f.Says(std::string("Result: a run now would FAIL. ") + c.says)) << f.text;
      EXPECT_FALSE(f.Says("is the recipient of no message")) << f.text;
    }
  }
}

// The directories a path unit watches: each existing message directory of
// a selected, named conference once, unindented, whatever its spelling.
TEST(SetupCheckTest, EachMessageDirectoryGivesOnePathModifiedLine) {
  CheckFixture f;
  f.board.SetMaxConference(9);
  // Shares its directory with conference 2, so the two together must give a single line. It is
  // locked as well, which must not keep its directory from being listed.
  f.board.AddConference(4, "Swap Shop", f.t.dir.Path("bbs/msgs/"));
  f.board.Lock(4);
  f.board.AddConference(5, fx::Conference{.name = "Quiet", .message_path = f.t.dir.Path("bbs/quiet/"),
                                          .message_file = fx::MessageFile::kMissing});
  f.board.AddConference(6, fx::Conference{.name = "Far Away", .message_path = "Q:\\MSGS\\",
                                          .message_file = fx::MessageFile::kMissing});
  // Left out of CHECKCONF=, so bbs/other must not appear. Number 8 is the reverse: selected, but
  // without a name on the board, so it has no directory to give.
  f.board.AddConference(7, "Not Selected", f.t.dir.Path("bbs/other/"));
  f.board.AddConfigLine("CHECKCONF=2,4,5,6,8");
  f.Write();
  // The directory exists although conference 5 has no message file yet. It has to be watched,
  // because the first message will arrive there.
  f.t.dir.MakeDir("bbs/quiet");
  EXPECT_EQ(f.Check(), 0) << f.text;
  std::vector<std::string> path_lines;
  for (const std::string& line : f.lines) {
    // Matches only lines that start with the key, so an indented line would be missed and the
    // comparison would fail. The lines must be ready to copy into a unit file as they are.
    if (line.starts_with("PathModified=")) path_lines.push_back(line);
  }
  EXPECT_EQ(path_lines, (std::vector<std::string>{"PathModified=" + f.t.dir.Path("bbs/msgs"),
                                                  "PathModified=" + f.t.dir.Path("bbs/quiet")}))
      << f.text;
  EXPECT_TRUE(f.Says("\nLines for contrib/passon.path (systemd PathModified=):\nPathModified="))
      << f.text;
}

// UTIIMPRT ending at passon-sendmail: its own check is run and counts.
struct SendmailCheckFixture : CheckFixture {
  // Hides the base Write and is not virtual, so it takes effect only when called on this type. The
  // importer's name becomes a link to passon-sendmail; the old file must go first, because a link
  // cannot be made over an existing name.
  void Write() {
    CheckFixture::Write();
    t.dir.MakeDir("mail");
    t.dir.Write("mail/passon-sendmail", "#!/bin/sh\n");
    chmod(t.dir.Path("mail/passon-sendmail").c_str(), 0755);
    std::filesystem::remove(t.dir.Path("bin/UTIIMPRT"));
    std::filesystem::create_symlink(t.dir.Path("mail/passon-sendmail"),
                                    t.dir.Path("bin/UTIIMPRT"));
  }
};

TEST(SetupCheckTest, PassonSendmailsOwnCheckIsRunAndItsResultCounts) {
  struct Case {
    const char* name;
    ProcessOutcome outcome;
    std::vector<std::string> output;
    const char* result;  // the Result line of the whole check
  };
  // The mailer's own Result line, without the word Result, becomes the reason in the whole check's
  // Result line. Where it prints none, as with an unknown option or no answer, the reason is built
  // from the program's path and how it ended.
  const Case cases[] = {
      {"its settings work",
       FakeProcessRunner::Exited(0),
       {"PASSON_MAIL_FROM: bbs@example.org", "Result: passon-sendmail would mail the copies."},
       "Result: a run now would do its job (1 copy to forward)."},
      {"a setting is missing",
       FakeProcessRunner::Exited(1),
       {"PASSON_MAIL_FROM: not set", "Result: passon-sendmail would FAIL: PASSON_MAIL_FROM is not set."},
       "Result: a run now would FAIL. A run would stop running the import: passon-sendmail would "
       "FAIL: PASSON_MAIL_FROM is not set."},
      {"no Result line",
       FakeProcessRunner::Exited(2),
       {"passon-sendmail: unknown option --check"},
       "Result: a run now would FAIL. A run would stop running the import: {dir}/mail/"
       "passon-sendmail --check ended with exit status 2."},
      {"no answer",
       FakeProcessRunner::TimedOut(),
       {},
       "Result: a run now would FAIL. A run would stop running the import: {dir}/mail/"
       "passon-sendmail --check gave no answer within 10 s."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendmailCheckFixture f;
    f.Write();
    f.t.processes.outcome = c.outcome;
    f.t.processes.output = c.output;
    // A time-out is not an exit, so both conditions are needed; only an exit with status 0 lets
    // the whole check pass.
    const bool passes = c.outcome.exited && c.outcome.exit_status == 0;
    EXPECT_EQ(f.Check(), passes ? 0 : 1) << f.text;
    // Stops the test here when nothing was started, since the next line takes the first call.
    ASSERT_EQ(f.t.processes.calls.size(), 1u);
    const FakeProcessRunner::Call& call = f.t.processes.calls[0];
    std::string real = f.t.dir.Path("mail/passon-sendmail");
    std::string resolved;
    // The program is started by its path with all links resolved. The temporary directory may
    // itself lie behind a link, so the expected path is resolved in the same way before comparing.
    ASSERT_EQ(f.t.files.ResolveLinks(real, &resolved), 0);
    EXPECT_EQ(call.program, resolved);
    const std::string export_file = f.t.dir.Path("data/PASSON.MSG");
    EXPECT_EQ(call.arguments, (std::vector<std::string>{"--check", export_file}));
    // The export file is handed over twice, as an argument and in the environment, and both must
    // name the file a run would write.
    EXPECT_EQ(call.environment,
              (std::vector<std::pair<std::string, std::string>>{{"PASSON_EXPORT_FILE", export_file}}));
    EXPECT_EQ(call.options.time_limit_seconds, 10);
    // The question is worth nothing once the check has ended, so the child goes with it. The
    // import of a real run is started with the opposite setting and outlives its caller.
    EXPECT_EQ(call.options.lifetime, ChildLifetime::DiesWithCaller);
    // The mailer's output is repeated line by line, indented by six spaces, so its own Result line
    // cannot be taken for that of the whole check.
    for (const std::string& line : c.output) {
      EXPECT_TRUE(f.Says("\n      " + line + "\n")) << line << "\n" << f.text;
    }
    std::string result = c.result;
    if (const size_t at = result.find("{dir}"); at != std::string::npos) {
      // Cuts the program's part off the resolved path to get the resolved directory:
      // /tmp/x/mail/passon-sendmail leaves /tmp/x. Two of the four cases contain {dir}; the others
      // are left as they are.
      result.replace(at, 5, resolved.substr(0, resolved.size() - std::string("/mail/passon-sendmail").size()));
    }
    EXPECT_TRUE(f.Says("\n" + result + "\n")) << result << "\n" << f.text;
  }
}

// Another importer has no such check, and nothing is run for it.
TEST(SetupCheckTest, AnotherImporterIsNotAskedForACheck) {
  CheckFixture f;
  f.Write();
  // A link to a program of another name.
  f.t.dir.Write("mail/utiimprt.real", "#!/bin/sh\n");
  chmod(f.t.dir.Path("mail/utiimprt.real").c_str(), 0755);
  std::filesystem::remove(f.t.dir.Path("bin/UTIIMPRT"));
  // The link is named UTIIMPRT here too, and only the program at its end differs. That target's
  // name decides whether the importer is asked for a check of its own.
  std::filesystem::create_symlink(f.t.dir.Path("mail/utiimprt.real"), f.t.dir.Path("bin/UTIIMPRT"));
  EXPECT_EQ(f.Check(), 0) << f.text;
  EXPECT_TRUE(f.t.processes.calls.empty());
}

// With passon-sendmail, an entry whose address is not one mail address has
// its copies held and never mailed: the check fails, naming the line.
TEST(SetupCheckTest, AnUnmailableAddressFailsTheCheckWhenPassonSendmailMails) {
  SendmailCheckFixture f;
  // The same entry only draws a warning when the importer is another program. Here passon-sendmail
  // does the mailing and would hold JACK DOE's copies, so it becomes a reason to fail.
  f.board.AddConfigLine("USER=JACK DOE PASSON=john@");  // line 5
  f.Write();
  EXPECT_EQ(f.Check(), 1) << f.text;
  EXPECT_TRUE(f.Says("Result: a run now would FAIL. A run would hold copies instead of mailing "
                     "them: PASSON.CFG line 5 "
                     "\"USER=JACK DOE PASSON=john@\": \"john@\" is not one mail address, so "
                     "passon-sendmail holds the copies for \"JACK DOE\" in PASSON.HLD."))
      << f.text;
}

}  // namespace
}  // namespace passon::test
