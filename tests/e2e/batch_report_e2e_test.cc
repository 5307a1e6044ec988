// End to end: what the real passon binary tells cron and systemd when a
// run fails (the short report on standard error, with and without -q), what
// a refused or looking run leaves behind, and how the run log ends.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "support/fakes.h"
#include "support/file_snapshot.h"

namespace passon::test {
namespace {

constexpr char kCause[] = "msmtp: cannot connect to 127.0.0.1, port 2526: Connection refused";

// The reliability board with one new message, a run log in the data path
// and an importer that explains itself and fails for now.
struct ReportBoard : ReliabilityBoard {
  ReportBoard(bool with_log = true) {
    Config("1");
    if (with_log) board.AddConfigLine("LOGFILE=" + Log());
    OneNewMessage();
    board.Write();
  }
  std::string Log() const { return dir.Path("data/PASSON.LOG"); }
  RunResult RunWith(const std::vector<std::string>& args) const {
    PassonRun run = Run();
    run.args = args;
    return RunPassonBinary(run);
  }
};

TEST(BatchReportEndToEnd, AFailureForNowIsReportedOnStandardErrorWithTheImportersCause) {
  for (const bool quiet : {true, false}) {
    SCOPED_TRACE(quiet ? "-q" : "without -q");
    ReportBoard b;
    b.WriteImporter(std::string("echo 'posting 1 copy'\necho '") + kCause + "' >&2\nexit 75\n");
    const RunResult r = b.RunWith(quiet ? std::vector<std::string>{"-q"}
                                        : std::vector<std::string>{});
    EXPECT_EQ(r.exit_status, 75) << r.out << r.err;
    const std::string report = std::string("passon: Error running UTIIMPRT: exit status 75\n") +
                               "passon: UTIIMPRT: posting 1 copy\n" +
                               "passon: UTIIMPRT: " + kCause + "\n" +
                               "passon: the run log is " + b.Log() + "\n" +
                               "passon: run `passon --check` for a report\n";
    if (quiet) {
      // The report alone: nothing on standard output, no live copy.
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, report);
    } else {
      // The screen as before, the importer's words as they came, then the
      // report.
      EXPECT_EQ(RowText(r.row(20)), "Error running UTIIMPRT") << r.out;
      EXPECT_EQ(RowText(r.row(21)), "exit status 75") << r.out;
      EXPECT_EQ(r.err, std::string("posting 1 copy\n") + kCause + "\n" + report);
    }
    EXPECT_EQ(b.Marks(), " 1  1 \r\n");
  }
}

// Within the day a quiet run of cron prints nothing; the first good run
// says once that forwarding works again; the run log says how each ended.
TEST(BatchReportEndToEnd, AQuietRunSaysOnceThatForwardingWorksAgain) {
  ReportBoard b;
  b.WriteImporter(std::string("echo '") + kCause + "'\nexit 75\n");
  RunResult r = b.RunWith({"-q"});
  EXPECT_EQ(r.exit_status, 75);
  EXPECT_NE(r.err, "");
  EXPECT_TRUE(b.dir.Exists("data/PASSON.TFL"));
  r = b.RunWith({"-q"});
  EXPECT_EQ(r.exit_status, 75);
  EXPECT_EQ(r.out + r.err, "") << "a quiet run within the day printed";

  b.WriteImporter("");
  r = b.RunWith({"-q"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(std::regex_match(
      r.err, std::regex("passon: forwarding works again \\(failing since "
                        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\)\n")))
      << r.err;
  EXPECT_FALSE(b.dir.Exists("data/PASSON.TFL"));
  EXPECT_EQ(b.Marks(), " 1  2 \r\n");
  r = b.RunWith({"-q"});
  EXPECT_EQ(r.out + r.err, "");

  // Each run that opened the log closed it with one line.
  const std::string log = b.dir.Read("data/PASSON.LOG");
  const std::string stamp = "\\d\\d-\\d\\d-\\d\\d at \\d\\d:\\d\\d";
  const std::regex failed("PASSON FAILED " + stamp + ": Error running UTIIMPRT: exit status 75\r\n");
  const std::regex ended("PASSON ended " + stamp + ": 1 inspected, 1 forwarded\\.\r\n");
  const std::regex nothing("PASSON ended " + stamp + ": 0 inspected, 0 forwarded\\.\r\n");
  std::vector<std::string> closing;
  for (size_t at = 0, end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2) {
    const std::string line = log.substr(at, end - at + 2);
    if (line.starts_with("PASSON ended") || line.starts_with("PASSON FAILED")) {
      closing.push_back(line);
    }
  }
  ASSERT_EQ(closing.size(), 4u) << log;
  EXPECT_TRUE(std::regex_match(closing[0], failed)) << closing[0];
  EXPECT_TRUE(std::regex_match(closing[1], failed)) << closing[1];
  EXPECT_TRUE(std::regex_match(closing[2], ended)) << closing[2];
  EXPECT_TRUE(std::regex_match(closing[3], nothing)) << closing[3];
  // The totals come just before a good run's closing line, and the
  // board's code page 437 stays byte for byte (0xE1 of the version).
  EXPECT_NE(log.find("Total messages forwarded: 1\r\nPASSON ended "), std::string::npos) << log;
  EXPECT_NE(log.find("PASSON version 0.50\xE1" "eta started: "), std::string::npos);
}

// Every other failure is reported every time, also under -q.
TEST(BatchReportEndToEnd, AnyOtherFailureIsReportedByEveryQuietRun) {
  ReportBoard b(false);
  b.WriteImporter("echo 'no such conference'\nexit 3\n");
  for (int run = 0; run < 2; ++run) {
    const RunResult r = b.RunWith({"-q"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "passon: Error running UTIIMPRT: exit status 3\n"
                     "passon: UTIIMPRT: no such conference\n"
                     "passon: run `passon --check` for a report\n");
  }
  EXPECT_FALSE(b.dir.Exists("data/PASSON.TFL"));
}

// A failing dry run prints its failure and leaves every file as it was:
// no PASSON.ERR, no log line, nothing in the data path.
TEST(BatchReportEndToEnd, AFailingDryRunWritesNoFileAtAll) {
  struct Case {
    const char* name;
    std::vector<std::string> more_config;
    const char* context;
  };
  const Case cases[] = {
      {"damaged marks", {}, "Error reading PASSON.MPF"},
      {"a configuration error", {"EMAILCONF=-1"}, "No EMail OUTPUT conference defined."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportBoard b;
    for (const std::string& line : c.more_config) b.board.AddConfigLine(line);
    b.board.Write();
    b.dir.Write("data/PASSON.MPF", "damaged\r\n");
    const auto before = SnapshotFiles(b.dir.path());
    const RunResult r = b.RunWith({"-n"});
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_NE(r.out.find(c.context), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.context), std::string::npos) << r.err;
    ExpectSameFiles(before, SnapshotFiles(b.dir.path()));
    EXPECT_FALSE(b.dir.Exists("PASSON.ERR"));
  }
}

// Another run busy is a notice: the context on row 20, nothing to write
// down, no wait, no record, no report; exit status 75.
TEST(BatchReportEndToEnd, AlreadyRunningIsANoticeWithoutWriteDownLineOrRecord) {
  ReportBoard b;
  const int held = open(b.dir.Path("data").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const RunResult r = b.RunWith({});
  close(held);
  EXPECT_EQ(r.exit_status, 75);
  EXPECT_EQ(RowText(r.row(20)), "PASSON is already running for " + b.data()) << r.out;
  EXPECT_EQ(RowText(r.row(21)), "");
  EXPECT_EQ(RowText(r.row(22)), "");
  EXPECT_EQ(RowText(r.row(23)), "");
  EXPECT_EQ(r.out.find("WRITE DOWN"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(b.dir.Exists("PASSON.ERR"));
  EXPECT_FALSE(b.dir.Exists("data/PASSON.LOG"));
}

// A LOGFILE= of blanks switches the log on with an empty name: the run
// fails opening it, and says which line is wrong.
TEST(BatchReportEndToEnd, ABlankLogFileLineFailsTheRunNamingTheLine) {
  ReportBoard b(false);
  b.board.AddConfigLine("LOGFILE=   ");
  b.board.Write();
  const RunResult r = b.RunWith({});
  EXPECT_EQ(r.exit_status, 1) << r.out;
  EXPECT_EQ(RowText(r.row(20)), "Error writing the run log: LOGFILE= is blank") << r.out;
  EXPECT_EQ(r.err.rfind("passon: Error writing the run log: LOGFILE= is blank: ", 0), 0u)
      << r.err;
  EXPECT_EQ(b.Marks(), " 1  1 \r\n");
  EXPECT_FALSE(b.dir.Exists("import-args"));
}

}  // namespace
}  // namespace passon::test
