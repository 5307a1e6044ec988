/*
 * Runs RunSendmailCheck over a real scratch directory with a fake environment and fake streams,
 * and compares the lines it writes and its exit status with the expected text. The fixture starts
 * from settings that pass. A test then changes a variable, a file on disk or an error the file
 * system reports, calls Check, and reads streams.out. Modes, links and missing files are real ones
 * on disk, while refused writes and listings are injected. The last test compares snapshots of the
 * directory to show that the check leaves the disk as it found it.
 */
#include "mail/sendmail_check.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "services/exit_status.h"
#include "support/file_snapshot.h"
#include "support/fakes.h"

namespace passon::test {
namespace {

namespace fs = std::filesystem;

// Default value of PASSON_MAIL_FROM. The expected lines show it as the envelope sender and, with
// PASSON_RETURN_TO unset, as the address for notices.
constexpr char kFrom[] = "bbs@example.org";

// The host's files, where chosen paths cannot be written by this process:
// the tests run as root, who may write anywhere.
class DenyingFileSystem : public FaultyFileSystem {
 public:
  // Matched by the exact string given to CheckAccess: an entry for a directory does not cover the
  // files in it, and keys are written without the trailing slash that the messages show.
  std::map<std::string, int> denied;  // host path to errno
  int CheckAccess(const std::string& path, Access access) override {
    // Reading is left to the base class, so a denied path can still be found and read; a test can
    // thus tell "cannot be written" from "not there".
    if (access == Access::Write) {
      if (const auto it = denied.find(path); it != denied.end()) return it->second;
    }
    return FaultyFileSystem::CheckAccess(path, access);
  }
};

// A board's data directory with the export file, the sendmail program in
// bin/, and the settings a delivery would work with.
struct SendmailCheckFixture : ::testing::Test {
  TempDir dir;
  DenyingFileSystem files;
  FakeEnvironment environment;
  FakeStandardStreams streams;
  std::string sendmail;
  std::string data;

  // Sets up a board that passes the check. The directories and the program are made first, as the
  // settings below are built from their paths.
  SendmailCheckFixture() {
    dir.MakeDir("data");
    dir.Write("bin/sendmail", "#!/bin/sh\n");
    // The script is given mode 0755 because the check refuses a program it may not run; the table
    // below has a case with 0644 that fails on just that.
    sendmail = dir.Path("bin/sendmail");
    ::chmod(sendmail.c_str(), 0755);
    data = dir.Path("data");
    // With no file named and no PASSON_EXPORT_FILE, the check looks for the export file in the
    // working directory, so the journal and hold folder are expected under data/.
    files.cwd = data;
    // PATH holds bin/ alone: the bare word "sendmail" is found there, and "msmtp" is found
    // nowhere.
    environment.vars = {{"PASSON_MAIL_FROM", kFrom},
                        {"PASSON_SENDMAIL", sendmail},
                        {"PATH", dir.Path("bin")}};
  }
  // An empty file stands for no file named on the command line. The output is emptied first, so
  // after several checks in one test the lines are those of the last.
  int Check(const std::string& file = "") {
    streams.out.clear();
    return RunSendmailCheck(files, environment, streams, file);
  }
  // The first line that tells of a problem, without its mark.
  std::string FirstProblem() const {
    for (const std::string& line : streams.out) {
      // sizeof counts the terminating null of the mark's array, hence the 1 taken off. For
      // "PROBLEM: " it gives 10, and substr(9) starts at the first letter of the message. This
      // holds only while the mark is an array, not a pointer.
      if (line.starts_with(kCheckProblemMark)) return line.substr(sizeof kCheckProblemMark - 1);
    }
    // No problem gives an empty string, which matches no case of the table, since each case there
    // expects some text.
    return "";
  }
  // Compares whole lines, the "ok: " or "PROBLEM: " mark included; a part of a line does not count
  // as said.
  bool Said(const std::string& line) const {
    return std::find(streams.out.begin(), streams.out.end(), line) != streams.out.end();
  }
};

TEST_F(SendmailCheckFixture, SettingsADeliveryWouldWorkWithPassLineByLine) {
  // The first word is looked for along PATH and shown as the full path of bin/sendmail; the other
  // words stay in front of the delivery's own arguments.
  environment.vars["PASSON_SENDMAIL"] = "sendmail -a board";
  environment.vars["PASSON_QUEUE_DAYS"] = "2";
  // An empty journal is enough here: it has to exist for the line "readable and writable" to
  // appear in place of "not there yet".
  dir.Write("data/PASSON.JNL", "");
  // The export file named does not exist, and the check still passes, because passon writes it
  // before each delivery.
  EXPECT_EQ(Check(data + "/PASSON.MSG"), kExitOk);
  const std::vector<std::string> expected = {
      "ok: PASSON_MAIL_FROM=bbs@example.org: the envelope sender and the address in From:",
      "ok: PASSON_SENDMAIL=sendmail -a board: each mail runs " + sendmail +
          " -a board -oi -f bbs@example.org -- RECIPIENT",
      "ok: PASSON_SENDMAIL_TIMEOUT not set: each call may take 300 s (the default)",
      "ok: PASSON_QUEUE_DAYS=2: a copy failing for longer than 2 days is held",
      "ok: PASSON_RETURN_TO not set: notices of held copies go to PASSON_MAIL_FROM "
      "(bbs@example.org)",
      "ok: PASSON_MAIL_CODES not set: the board's colour codes are dropped",
      "ok: export file " + data + "/PASSON.MSG: not there now (passon writes it before each "
      "delivery)",
      "ok: directory " + data + "/: writable (each mail's input file is made there)",
      "ok: journal " + data + "/PASSON.JNL: readable and writable",
      "ok: hold folder " + data + "/PASSON.HLD/: not there yet, made when a copy is first held",
      "Result: passon-sendmail would mail the copies.",
  };
  // The whole list is compared, so an added, lost or moved line fails the test even if its text is
  // right.
  EXPECT_EQ(streams.out, expected);
}

// Each setting or file wrong once: the check fails on it, names it in its
// own line and in the Result line, and the other lines stay as they were.
TEST_F(SendmailCheckFixture, EachWrongSettingOrFileFailsTheCheckAndIsNamed) {
  const std::string journal = data + "/PASSON.JNL";
  const std::string folder = data + "/PASSON.HLD";
  // One fault at a time: env and prepare bring it about, argument is the file named, and problem
  // is the message without its mark.
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;  // changed ("-" removes it)
    // Runs in the loop after everything has been reset and just before the check, so it can rely
    // on an empty data/ directory.
    std::function<void()> prepare;
    std::string argument;
    // Serves twice: it must equal the first problem line without its mark, and with a stop added
    // it must end the Result line.
    std::string problem;
  };
  auto none = [] {};
  // The texts are built once from the paths, and the lambdas hold references to this test's locals
  // and to the fixture. The loop may empty the directories, but the paths themselves must stay the
  // same.
  const Case cases[] = {
      {"no sender address", {{"PASSON_MAIL_FROM", "-"}}, none, "",
       "PASSON_MAIL_FROM is not set: it must hold the board's own address, for example "
       "bbs@example.org"},
      {"a sender address with a name", {{"PASSON_MAIL_FROM", "BBS <bbs@example.org>"}}, none, "",
       "PASSON_MAIL_FROM is not a plain mail address (user@domain): BBS <bbs@example.org>"},
      {"no such sendmail", {{"PASSON_SENDMAIL", "/nonexistent"}}, none, "",
       "PASSON_SENDMAIL names no program that can be run: /nonexistent"},
      {"a sendmail not on PATH", {{"PASSON_SENDMAIL", "msmtp -a board"}}, none, "",
       "PASSON_SENDMAIL names no program that can be run: msmtp (looked for along PATH)"},
      {"a sendmail that may not be run", {},
       [&] { ::chmod(sendmail.c_str(), 0644); }, "",
       "PASSON_SENDMAIL names no program that can be run: " + sendmail},
      {"a sendmail of blanks", {{"PASSON_SENDMAIL", "  "}}, none, "",
       "PASSON_SENDMAIL=\"  \" holds only blanks: it must name the sendmail program"},
      {"a time limit of 0", {{"PASSON_SENDMAIL_TIMEOUT", "0"}}, none, "",
       "PASSON_SENDMAIL_TIMEOUT is not a positive whole number: \"0\""},
      {"queue days with a unit", {{"PASSON_QUEUE_DAYS", "5d"}}, none, "",
       "PASSON_QUEUE_DAYS is not a positive whole number: \"5d\""},
      {"a return address with a name", {{"PASSON_RETURN_TO", "Sysop <sysop@example.org>"}}, none,
       "", "PASSON_RETURN_TO is not one mail address (user@domain): \"Sysop <sysop@example.org>\""},
      {"colour codes neither kept nor unset", {{"PASSON_MAIL_CODES", "yes"}}, none, "",
       "PASSON_MAIL_CODES is \"yes\": it may only be keep (keep the board's colour codes) or "
       "unset"},
      {"a DOS name without the host's name", {}, none, "C:\\WC\\PASSON.MSG",
       "C:\\WC\\PASSON.MSG is a DOS name and PASSON_EXPORT_FILE does not name the host's file"},
      {"an export file that is a directory", {}, [&] { dir.MakeDir("data/PASSON.MSG"); }, "",
       "export file " + data + "/PASSON.MSG is not a file"},
      {"no such directory", {}, none, dir.Path("gone/PASSON.MSG"),
       "directory " + dir.Path("gone") + "/ of the export file does not exist"},
      {"a directory that cannot be written", {}, [&] { files.denied[data] = EACCES; }, "",
       "directory " + data + "/ cannot be written: Permission denied (each mail's input file, "
       "the journal and the hold folder are made there)"},
      {"a journal that is a link", {},
       [&] {
         // The target exists, so the link is not a dangling one: the journal is refused for being
         // a link and not for being missing.
         dir.Write("elsewhere", "");
         fs::create_symlink(dir.Path("elsewhere"), journal);
       },
       "", "journal " + journal + " is a symbolic link: the journal is never written through one"},
      {"a journal that is a directory", {}, [&] { dir.MakeDir("data/PASSON.JNL"); }, "",
       "journal " + journal + " is not a file"},
      {"a journal that cannot be written", {},
       [&] {
         // The file has to exist before it is denied. Without it the check would look at whether
         // the directory lets a journal be made.
         dir.Write("data/PASSON.JNL", "");
         files.denied[journal] = EROFS;
       },
       "", "journal " + journal + " cannot be written: Read-only file system"},
      {"a hold folder that is a file", {}, [&] { dir.Write("data/PASSON.HLD", ""); }, "",
       "hold folder " + folder + "/ is not a directory"},
      {"a hold folder that is a link", {},
       [&] {
         // The link leads to a real directory, so nothing but the link itself can be the reason
         // for the refusal.
         dir.MakeDir("elsewhere.d");
         fs::create_symlink(dir.Path("elsewhere.d"), folder);
       },
       "", "hold folder " + folder + "/ is a symbolic link: held copies are never written through one"},
      {"a hold folder that cannot be written", {},
       [&] {
         dir.MakeDir("data/PASSON.HLD");
         files.denied[folder] = EACCES;
       },
       "", "hold folder " + folder + "/ cannot be written: Permission denied"},
      {"a hold folder whose new/ is a link", {},
       [&] {
         // Making tmp/ also makes the hold folder around it, which must be there before the link
         // new/ can be put in.
         dir.MakeDir("data/PASSON.HLD/tmp");
         dir.MakeDir("elsewhere.d");
         fs::create_symlink(dir.Path("elsewhere.d"), folder + "/new");
       },
       "", "hold folder " + folder + "/ (new/) is a symbolic link: held copies are never written "
           "through one"},
      {"a hold folder whose tmp/ cannot be written", {},
       [&] {
         dir.MakeDir("data/PASSON.HLD/tmp");
         // The denial is for tmp/ alone. The hold folder stays writable, so the message has to
         // name the inner directory.
         files.denied[folder + "/tmp"] = EACCES;
       },
       "", "hold folder " + folder + "/ (tmp/) cannot be written: Permission denied"},
      {"a hold folder whose cur/ cannot be listed", {},
       [&] {
         dir.MakeDir("data/PASSON.HLD/cur");
         // A listing that fails is set up through FailOn, because the denied map answers requests
         // to write and nothing else.
         files.FailOn(FaultyFileSystem::Op::List, "/cur", EACCES);
       },
       "", "hold folder " + folder + "/ (cur/) cannot be listed: Permission denied"},
  };
  // Copied before the loop, since the cases overwrite and erase variables in the fixture's own
  // map.
  const std::map<std::string, std::string> good = environment.vars;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the case before left in data/. remove_all deletes a symbolic link without
    // following it, so the targets "elsewhere" and "elsewhere.d" need removing on their own.
    fs::remove_all(data);
    fs::remove_all(dir.Path("elsewhere"));
    fs::remove_all(dir.Path("elsewhere.d"));
    dir.MakeDir("data");
    ::chmod(sendmail.c_str(), 0755);
    files.denied.clear();
    files.FailOn(FaultyFileSystem::Op::List, "/cur", 0);  // lists fail no more
    environment.vars = good;
    for (const auto& [name, value] : c.env) {
      // "-" stands for an unset variable, as an empty string would leave it set to an empty value,
      // which is something else.
      if (value == "-") {
        environment.vars.erase(name);
      } else {
        environment.vars[name] = value;
      }
    }
    c.prepare();
    EXPECT_EQ(Check(c.argument), kExitFailure);
    EXPECT_EQ(FirstProblem(), c.problem);
    // Stops here on empty output, since calling back() on an empty vector is undefined.
    ASSERT_FALSE(streams.out.empty());
    EXPECT_EQ(streams.out.back(), "Result: passon-sendmail would FAIL: " + c.problem + ".");
    // Leaves out the last line, the Result, which has no mark. Written as i + 1 < size() because
    // size() - 1 would wrap round to a huge number for an empty list.
    for (size_t i = 0; i + 1 < streams.out.size(); ++i) {
      const std::string& line = streams.out[i];
      EXPECT_TRUE(line.starts_with(kCheckGoodMark) || line.starts_with(kCheckProblemMark))
          << line;
    }
  }
}

TEST_F(SendmailCheckFixture, WithoutAFileNamedItIsTheExportFileVariablesElseTheOneHere) {
  // Neither a file nor PASSON_EXPORT_FILE is given, so the working directory data/ decides where
  // the journal is looked for.
  EXPECT_EQ(Check(), kExitOk);
  EXPECT_TRUE(Said("ok: journal " + data + "/PASSON.JNL: not there yet, made by the first "
                   "delivery"));
  dir.MakeDir("other");
  environment.vars["PASSON_EXPORT_FILE"] = dir.Path("other/PASSON.MSG");
  // The content "x" is no export file of PASSON's, and the check passes all the same: it looks at
  // whether the file can be read, not at what is in it.
  dir.Write("other/PASSON.MSG", "x");
  EXPECT_EQ(Check(), kExitOk);
  EXPECT_TRUE(Said("ok: export file " + dir.Path("other/PASSON.MSG") + ": there now, readable"));
  EXPECT_TRUE(Said("ok: journal " + dir.Path("other/PASSON.JNL") +
                   ": not there yet, made by the first delivery"));
  // A DOS name, as passon gives it, reads the host's name from it too.
  EXPECT_EQ(Check("C:\\WC\\PASSON.MSG"), kExitOk);
  EXPECT_TRUE(Said("ok: export file " + dir.Path("other/PASSON.MSG") + ": there now, readable"));
}

// A directory that cannot be written is told for each thing that cannot be
// made in it, so a sysop sees what a delivery would lack.
TEST_F(SendmailCheckFixture, WhatCannotBeMadeInTheDirectoryIsToldToo) {
  // Neither the journal nor the hold folder exists yet, so both would have to be made in this
  // directory, and both get a problem line with the same cause.
  files.denied[data] = EACCES;
  EXPECT_EQ(Check(), kExitFailure);
  const std::string why = "the directory " + data + "/ cannot be written: Permission denied";
  EXPECT_TRUE(Said("PROBLEM: journal " + data + "/PASSON.JNL cannot be made: " + why));
  EXPECT_TRUE(Said("PROBLEM: hold folder " + data + "/PASSON.HLD/ cannot be made: " + why));
}

// The check writes, makes and starts nothing: not the journal, not the
// hold folder, not a mail's input file, whatever it finds.
TEST_F(SendmailCheckFixture, NothingIsWrittenOrMadeWhetherItPassesOrFails) {
  // The hold folder gets new/ but neither tmp/ nor cur/, so a check that filled in the missing
  // parts would show up in the snapshot.
  dir.Write("data/PASSON.JNL", "763765509 <a@b>\n");
  dir.MakeDir("data/PASSON.HLD/new");
  const auto before = SnapshotFiles(dir.path());
  EXPECT_EQ(Check(), kExitOk);
  // From here on the check fails. The same snapshot then covers a failing check as well as a
  // passing one.
  environment.vars.erase("PASSON_MAIL_FROM");
  EXPECT_EQ(Check(), kExitFailure);
  ExpectSameFiles(before, SnapshotFiles(dir.path()));
  EXPECT_FALSE(dir.Exists("data/PASSON.HLD/tmp"));
  // With the journal and folder gone, the check meets the state in which a delivery would make
  // them, and has to leave them unmade.
  fs::remove_all(data + "/PASSON.HLD");
  fs::remove(data + "/PASSON.JNL");
  EXPECT_EQ(Check(), kExitFailure);
  // The snapshots cannot show a file that is made and removed again within one check, so the file
  // system's own records are looked at too.
  EXPECT_TRUE(files.created.empty());
  EXPECT_TRUE(files.journal.empty());
  EXPECT_FALSE(dir.Exists("data/PASSON.JNL"));
  EXPECT_FALSE(dir.Exists("data/PASSON.HLD"));
}

}  // namespace
}  // namespace passon::test
