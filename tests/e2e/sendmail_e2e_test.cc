// passon-sendmail's own check and its sendmail command, end to end: the
// real passon and passon-sendmail on a board of the fixture writer, with a
// sendmail program that only records how it was called. The check must
// agree with a delivery, and send, write and start nothing.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board_fixture.h"
#include "e2e/e2e_support.h"
#include "support/fakes.h"
#include "support/file_snapshot.h"

namespace passon::test {
namespace {

namespace fs = std::filesystem;

constexpr char kBoardAddress[] = "bbs@example.org";
constexpr char kCallEnd[] = "=end of call=";

// Every entry below root, directories too: what the snapshot of files
// alone would not show (a hold folder made and left empty).
std::set<std::string> Entries(const std::string& root) {
  std::set<std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    entries.insert(fs::relative(entry.path(), root).string());
  }
  return entries;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// A board with one new message for JOHN DOE, an export file of it made by
// an earlier run whose importer only kept it, passon-sendmail as UTIIMPRT
// from then on, and bin/record-sendmail: it writes each argument on a line
// of its own to dir/calls, then kCallEnd, reads the mail and takes it.
struct SendmailBoard : ReliabilityBoard {
  SendmailBoard() {
    Config("1");
    OneNewMessage();
    board.Write();
    const RunResult made = RunNow();
    EXPECT_EQ(made.exit_status, 0) << made.out << made.err;
    fs::remove(dir.Path("bin/UTIIMPRT"));
    fs::create_symlink(PASSON_SENDMAIL_BINARY, dir.Path("bin/UTIIMPRT"));
    dir.Write("bin/record-sendmail", "#!/bin/sh\n"
                                     "printf '%s\\n' \"$@\" '" + std::string(kCallEnd) +
                                         "' >> '" + dir.Path("calls") + "'\n"
                                         "cat > /dev/null\n");
    MakeExecutable(dir.Path("bin/record-sendmail"));
  }
  std::map<std::string, std::string> Settings() const {
    return {{"PASSON_MAIL_FROM", kBoardAddress},
            {"PASSON_SENDMAIL", "record-sendmail -a board"},
            {"PATH", dir.Path("bin") + ":/usr/bin:/bin"},
            {"TZ", "UTC0"}};
  }
  RunResult Sendmail(const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env,
                     const std::vector<std::string>& prefix = {}) const {
    PassonRun run;
    run.cwd = dir.path();
    run.binary = PASSON_SENDMAIL_BINARY;
    run.args = args;
    run.env = env;
    run.prefix = prefix;
    return RunPassonBinary(run);
  }
  std::string ExportFile() const { return data() + "PASSON.MSG"; }
  std::string Calls() const { return dir.Exists("calls") ? dir.Read("calls") : ""; }
};

// The check's verdict on each setting agrees with what a delivery of the
// same file then does; neither good nor bad, the check sends, writes and
// makes nothing.
TEST(SendmailEndToEnd, TheCheckAgreesWithADeliveryAndTouchesNothing) {
  SendmailBoard b;
  ASSERT_TRUE(fs::exists(b.ExportFile()));
  struct Case {
    const char* name;
    std::map<std::string, std::string> changed;  // "-" unsets
    int check_status;
    std::string result;
    int delivery_status;
  };
  const Case cases[] = {
      {"no sender address", {{"PASSON_MAIL_FROM", "-"}}, 1,
       "Result: passon-sendmail would FAIL: PASSON_MAIL_FROM is not set: it must hold the "
       "board's own address, for example bbs@example.org.",
       78},
      {"no such sendmail", {{"PASSON_SENDMAIL", "/nonexistent -a board"}}, 1,
       "Result: passon-sendmail would FAIL: PASSON_SENDMAIL names no program that can be run: "
       "/nonexistent.",
       78},
      {"a time limit of 0", {{"PASSON_SENDMAIL_TIMEOUT", "0"}}, 1,
       "Result: passon-sendmail would FAIL: PASSON_SENDMAIL_TIMEOUT is not a positive whole "
       "number: \"0\".",
       78},
      {"all right", {}, 0, "Result: passon-sendmail would mail the copies.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(b.dir.Path("calls"));
    fs::remove(b.data() + "PASSON.JNL");
    std::map<std::string, std::string> env = b.Settings();
    for (const auto& [name, value] : c.changed) {
      if (value == "-") {
        env.erase(name);
      } else {
        env[name] = value;
      }
    }
    const auto files_before = SnapshotFiles(b.dir.path());
    const std::set<std::string> entries_before = Entries(b.dir.path());
    const RunResult check = b.Sendmail({"--check", b.ExportFile()}, env);
    EXPECT_EQ(check.exit_status, c.check_status) << check.out << check.err;
    const std::vector<std::string> lines = Lines(check.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.result) << check.out;
    EXPECT_EQ(check.err, "");
    ExpectSameFiles(files_before, SnapshotFiles(b.dir.path()));
    EXPECT_EQ(Entries(b.dir.path()), entries_before);
    EXPECT_EQ(b.Calls(), "") << "the check ran the sendmail program";

    const RunResult delivery = b.Sendmail({"12", b.ExportFile()}, env);
    EXPECT_EQ(delivery.exit_status, c.delivery_status) << delivery.out << delivery.err;
    EXPECT_EQ(b.Calls().empty(), c.delivery_status != 0);
  }
}

// Without a file named, the check takes PASSON_EXPORT_FILE as passon sets
// it, and tells what an ordinary user cannot write beside it.
TEST(SendmailEndToEnd, TheCheckTellsADirectoryThisUserCannotWrite) {
  SendmailBoard b;
  OpenToEveryone(b.dir.path());
  // Read-only to every user but root, who may write anywhere: also to the
  // owner when the tests run as an ordinary user.
  ::chmod(b.dir.Path("data").c_str(), 0555);
  std::map<std::string, std::string> env = b.Settings();
  env["PASSON_EXPORT_FILE"] = b.ExportFile();
  const std::string dir = b.data();
  if (geteuid() == 0) {
    const RunResult as_root = b.Sendmail({"--check"}, env);
    EXPECT_EQ(as_root.exit_status, 0) << as_root.out;
  }
  const RunResult check = b.Sendmail({"--check"}, env, AsNobody());
  EXPECT_EQ(check.exit_status, 1) << check.out << check.err;
  const std::vector<std::string> lines = Lines(check.out);
  const std::string problem =
      "directory " + dir + " cannot be written: Permission denied (each mail's input file, the "
      "journal and the hold folder are made there)";
  EXPECT_NE(std::find(lines.begin(), lines.end(), "PROBLEM: " + problem), lines.end())
      << check.out;
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Result: passon-sendmail would FAIL: " + problem + ".");
  // A delivery by that user would not get one mail out.
  const RunResult delivery = b.Sendmail({"12", b.ExportFile()}, env, AsNobody());
  EXPECT_NE(delivery.exit_status, 0) << delivery.err;
  EXPECT_EQ(b.Calls(), "");
}

// PASSON_SENDMAIL's words after the program reach it first, each as one
// argument in the order given, before passon-sendmail's own; no shell sees
// them, so a quote or a '$' arrives as it stands.
TEST(SendmailEndToEnd, TheSendmailSettingsArgumentsReachTheProgramInOrder) {
  SendmailBoard b;
  PassonRun run = b.Run();
  for (const auto& [name, value] : b.Settings()) run.env[name] = value;
  run.env["PASSON_SENDMAIL"] = "record-sendmail  -a\tboard '$HOME' --tls=off";
  b.board.AddMessage(1, Mail(3, "MARY ROE", 1));
  b.board.Write();
  const RunResult r = RunPassonBinary(run);
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  // The board as written again forwards both messages, in their order.
  const std::vector<std::string> expected = {
      "-a", "board", "'$HOME'", "--tls=off", "-oi", "-f", kBoardAddress, "--",
      "john@example.org", kCallEnd,
      "-a", "board", "'$HOME'", "--tls=off", "-oi", "-f", kBoardAddress, "--",
      "mary@example.net", kCallEnd};
  EXPECT_EQ(Lines(b.Calls()), expected);
}

}  // namespace
}  // namespace passon::test
