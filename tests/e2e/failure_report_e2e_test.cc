// End to end: every failure of the real passon binary names the file it
// failed on, on row 20 of the final screen (cut to the screen) and whole in
// its record in PASSON.ERR, ends with status 1 and leaves PASSON.MPF as it
// was. Cases that need file permissions to bind run as nobody.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board_fixture.h"
#include "e2e/e2e_support.h"
#include "support/fakes.h"

namespace passon::test {
namespace {

namespace fs = std::filesystem;
namespace fx = passon::fixture;

constexpr char kMarks[] = " 1  1 \r\n";

// A board in dir/bbs with one conference holding one new message for a
// configured user, PASSON.CFG and PASSON.ERR in dir, the data path
// dir/data/ and a stand-in UTIIMPRT first on PATH.
struct FailureBoard : ReliabilityBoard {
  FailureBoard() {
    board.AddConference(1, "General", msgs());
    board.AddMark(1, 1);
  }
  // The configuration with the given DATAPATH= line ("" for dir/data/) and
  // any further lines.
  void Config(const std::string& data_path_line = "",
              const std::vector<std::string>& more = {}) {
    board.AddConfigLine("USER=JOHN DOE PASSON=john@example.org");
    board.AddConfigLine("USER=MARY ROE PASSON=mary@example.net");
    board.AddConfigLine("CHECKCONF=1");
    board.AddConfigLine("EMAILCONF=12");
    board.AddConfigLine(data_path_line.empty() ? "DATAPATH=" + dir.Path("data/") : data_path_line);
    for (const std::string& line : more) board.AddConfigLine(line);
  }
  void Mail(const std::string& text) {
    board.AddMessage(1, fx::Message{.number = 2,
                                    .from = "SYSOP",
                                    .to = "JOHN DOE",
                                    .subject = "Greetings",
                                    .date = fx::DayCount(1993, 1, 2),
                                    .time = fx::SecondsOfDay(12, 34, 56),
                                    .text = text});
  }
};

// The files named PASSON.* (in any case) below the test's directory, by
// their paths from it, in order.
std::vector<std::string> PassonFiles(const TempDir& dir) {
  std::vector<std::string> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir.path())) {
    std::string name = e.path().filename().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (name.starts_with("PASSON.")) files.push_back(fs::relative(e.path(), dir.path()).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

struct NamedFailure {
  const char* name;
  // Configures and writes the board, then damages it.
  std::function<void(FailureBoard&)> prepare;
  bool as_nobody;
  // The whole context text and the record's lines before it.
  std::function<std::string(const FailureBoard&)> context;
  std::vector<std::string> record_head;
  std::string rows_21_to_23[3];
};

const char kWriteItDown[] = ">>PLEASE WRITE DOWN THE ERROR INFORMATION<<";
const char kEndIn5[] = "Program will terminate in 5 seconds - or strike any key";
const char kEndIn15[] = "Program will terminate in 15 seconds - or strike any key";
const char kAccessRefused[] = "DOS REFUSES ACCESS TO TARGET FILE - CHECK DIRECTORY";

// A directory name long enough that the context no longer fits its row.
const char kLongMissingDirectory[] = "no-such-directory-for-the-run-log-of-passon-on-this-board";

TEST(FailureReportEndToEnd, EachFailureNamesItsFileOnTheScreenAndInTheRecord) {
  const NamedFailure cases[] = {
      {"LOGFILE= in a missing directory",
       [](FailureBoard& b) {
         b.Config("", {"LOGFILE=" + b.dir.Path(std::string(kLongMissingDirectory) + "/passon.log")});
         b.board.Write();
       },
       false,
       [](const FailureBoard& b) {
         return "Error writing " + b.dir.Path(std::string(kLongMissingDirectory) + "/passon.log");
       },
       {" ++ TRACEBACK: 76"}, {"", "", ""}},
      {"LOGFILE= that is a directory",
       [](FailureBoard& b) {
         b.Config("", {"LOGFILE=" + b.dir.Path("data")});
         b.board.Write();
       },
       false, [](const FailureBoard& b) { return "Error writing " + b.dir.Path("data"); },
       {" ++ TRACEBACK: 70"}, {"", kAccessRefused, kEndIn15}},
      {"CONFDESC.DAT unreadable",
       [](FailureBoard& b) {
         b.Config();
         b.board.Write();
         OpenToEveryone(b.dir.path());
         fs::permissions(b.dir.Path("bbs/CONFDESC.DAT"), fs::perms::none);
       },
       true, [](const FailureBoard& b) { return "Error reading " + b.dir.Path("bbs/CONFDESC.DAT"); },
       {" ++ ECode:  261"}, {"", "ECode error: 261, Element: 2", ""}},
      {"MAKEWILD.DAT unreadable",
       [](FailureBoard& b) {
         b.Config();
         b.board.Write();
         OpenToEveryone(b.dir.path());
         fs::permissions(b.dir.Path("bbs/MAKEWILD.DAT"), fs::perms::none);
       },
       true, [](const FailureBoard& b) { return "Error reading " + b.dir.Path("bbs/MAKEWILD.DAT"); },
       {" ++ ECode:  261"}, {"", "ECode error: 261, Element: 0", ""}},
      {"DATAPATH= of blanks only",
       [](FailureBoard& b) {
         b.Config("DATAPATH=     ");
         b.board.Write();
         OpenToEveryone(b.dir.path());
       },
       true, [](const FailureBoard&) { return std::string("CONFIGURATION ERROR: No DATA PATH defined."); },
       {}, {"line 5: \"DATAPATH=     \" is ignored: it names no directory", kWriteItDown, kEndIn5}},
  };
  for (const NamedFailure& c : cases) {
    SCOPED_TRACE(c.name);
    FailureBoard b;
    b.Mail("Hello there.");
    c.prepare(b);
    PassonRun run = b.Run();
    if (c.as_nobody) run.prefix = AsNobody();
    RunResult r = RunPassonBinary(run);

    const std::string context = c.context(b);
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_EQ(RowText(r.row(20)), context.substr(0, 76)) << r.out;
    for (int row = 21; row <= 23; ++row) {
      EXPECT_EQ(RowText(r.row(row)), c.rows_21_to_23[row - 21]) << "row " << row << "\n" << r.out;
    }
    std::vector<std::string> record = c.record_head;
    record.push_back(context);
    // A detail shown on row 21 follows the context in the record.
    if (!c.rows_21_to_23[0].empty()) record.push_back(c.rows_21_to_23[0]);
    EXPECT_EQ(LastErrorRecord(b.dir.Read("PASSON.ERR")), record);
    EXPECT_EQ(b.dir.Read("data/PASSON.MPF"), kMarks);
    EXPECT_FALSE(b.dir.Exists("import-args")) << "the importer ran";
    // The run's own files went to the working directory and the data
    // path, and nowhere else: no export file, no new marks.
    for (const std::string& file : PassonFiles(b.dir)) {
      EXPECT_TRUE(file == "PASSON.CFG" || file == "PASSON.ERR" || file == "data/PASSON.MPF" ||
                  file == "data/PASSON.RUN")
          << file;
    }
  }
}

// A blank DATAPATH= names no directory, so the one before it stays the data
// path: a run that took the blanks for the host's root would fail there,
// as nobody may write to it, instead of posting from the test's directory.
TEST(FailureReportEndToEnd, ABlankDataPathAfterARealOneLeavesTheRealOne) {
  FailureBoard b;
  b.Mail("Hello there.");
  b.Config("", {"DATAPATH=     "});
  b.board.Write();
  OpenToEveryone(b.dir.path());
  PassonRun run = b.Run();
  run.prefix = AsNobody();
  RunResult r = RunPassonBinary(run);

  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(b.dir.Read("data/PASSON.MPF"), " 1  2 \r\n");
  EXPECT_NE(b.dir.Read("import-args").find(b.dir.Path("data/PASSON.MSG")), std::string::npos)
      << b.dir.Read("import-args");
  EXPECT_EQ(PassonFiles(b.dir), (std::vector<std::string>{"PASSON.CFG", "data/PASSON.MPF",
                                                          "data/PASSON.MSG", "data/PASSON.POS",
                                                          "data/PASSON.RUN"}));
}

TEST(FailureReportEndToEnd, AnErrorFileThatCannotBeWrittenIsSaidOnTheScreen) {
  FailureBoard b;
  b.Mail("Hello there.");
  b.Config("DATAPATH=  ");
  b.board.Write();
  b.dir.MakeDir("PASSON.ERR");
  // As nobody, so that not even a run that took the blanks for the host's
  // root could write there.
  OpenToEveryone(b.dir.path());
  PassonRun run = b.Run();
  run.prefix = AsNobody();
  RunResult r = RunPassonBinary(run);
  EXPECT_EQ(r.exit_status, 1) << r.out;
  // The run's own failure stays on row 20; row 21 says why there is no record.
  EXPECT_EQ(RowText(r.row(20)), "CONFIGURATION ERROR: No DATA PATH defined.") << r.out;
  EXPECT_EQ(RowText(r.row(21)), "Error writing PASSON.ERR") << r.out;
  EXPECT_EQ(RowText(r.row(22)), kAccessRefused) << r.out;
  EXPECT_EQ(RowText(r.row(23)), kEndIn15) << r.out;
  EXPECT_TRUE(fs::is_directory(b.dir.Path("PASSON.ERR")));
}

TEST(FailureReportEndToEnd, AFileSizeLimitEndsTheRunThroughTheTrapAsADiskFull) {
  FailureBoard b;
  b.Mail(std::string(60000, 'x'));  // a copy far beyond the limit
  b.Config();
  b.board.Write();
  PassonRun run = b.Run();
  // Room for the pointer file and the error record, not for the copy.
  run.prefix = {"/usr/bin/prlimit", "--fsize=16384", "--"};
  RunResult r = RunPassonBinary(run);

  EXPECT_EQ(r.signal, 0) << "killed by signal " << r.signal;
  EXPECT_EQ(r.exit_status, 1) << r.out;
  const std::vector<std::string> record = LastErrorRecord(b.dir.Read("PASSON.ERR"));
  ASSERT_EQ(record.size(), 2u) << b.dir.Read("PASSON.ERR");
  EXPECT_EQ(record[0], " ++ TRACEBACK: 61");
  EXPECT_NE(record[1], "");
  EXPECT_EQ(RowText(r.row(20)), record[1].substr(0, 76)) << r.out;
  EXPECT_EQ(RowText(r.row(21)), "++ TRACEBACK: 61") << r.out;
  EXPECT_EQ(RowText(r.row(22)), kWriteItDown) << r.out;
  EXPECT_EQ(b.dir.Read("data/PASSON.MPF"), kMarks);
  EXPECT_FALSE(b.dir.Exists("import-args")) << "the importer ran";
}

}  // namespace
}  // namespace passon::test
