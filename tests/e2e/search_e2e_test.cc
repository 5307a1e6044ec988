// End to end: a board or configuration file that the start-up searches do
// not find, and a configuration file named with --config. The screen's
// detail row and the error record say where the run looked.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board_fixture.h"
#include "e2e/e2e_support.h"
#include "support/fakes.h"

namespace passon::test {
namespace {

// The detail as the status line shows it: the first 76 characters.
std::string OnScreen(const std::string& detail) { return detail.substr(0, 76); }

TEST(SearchEndToEnd, AMissingMakewildSaysWhereTheRunLooked) {
  ReliabilityBoard b;
  b.OneNewMessage();
  b.Config("1");
  b.board.Write();
  PassonRun run = b.Run();
  // Copied from the board's own AUTOEXEC.BAT, with no drive mapped.
  run.env["WCHOME"] = "C:\\WC";
  run.env["PATH"] = b.dir.Path("bin");
  const RunResult r = RunPassonBinary(run);
  EXPECT_EQ(r.exit_status, 1);
  const std::string detail = "Tried: WCHOME=C:\\WC (drive C: has no PASSON_DRIVE_C); current directory " +
                             b.dir.path() + " (no MAKEWILD.DAT); PATH: " + b.dir.Path("bin") +
                             " (no MAKEWILD.DAT)";
  EXPECT_EQ(RowText(r.row(20)), "Unable to locate MAKEWILD.DAT in the DOS path.") << r.out;
  EXPECT_EQ(RowText(r.row(21)), OnScreen(detail)) << r.out;
  EXPECT_NE(r.row(22).find("ECode error: 258, Element: 0"), std::string::npos) << r.out;
  const std::vector<std::string> record = LastErrorRecord(b.dir.Read("PASSON.ERR"));
  EXPECT_EQ(record, (std::vector<std::string>{" ++ ECode:  258",
                                              "Unable to locate MAKEWILD.DAT in the DOS path.",
                                              detail}));
}

TEST(SearchEndToEnd, AMissingConfigurationSaysWhereTheRunLooked) {
  ReliabilityBoard b;
  b.OneNewMessage();
  b.board.Write();  // no PASSON.CFG lines: none is written
  PassonRun run = b.Run();
  run.env["PATH"] = b.dir.Path("bin") + ":" + b.dir.Path("data");
  const RunResult r = RunPassonBinary(run);
  EXPECT_EQ(r.exit_status, 1);
  const std::string detail = "Tried: current directory " + b.dir.path() +
                             " (no PASSON.CFG); PATH: " + b.dir.Path("bin") + " " +
                             b.dir.Path("data") + " (no PASSON.CFG)";
  EXPECT_EQ(RowText(r.row(20)), "Configuration file: PASSON.CFG not found.  See documentation.")
      << r.out;
  EXPECT_EQ(RowText(r.row(21)), OnScreen(detail)) << r.out;
  EXPECT_NE(r.row(22).find("ECode error: 258, Element: 0"), std::string::npos) << r.out;
  const std::vector<std::string> record = LastErrorRecord(b.dir.Read("PASSON.ERR"));
  EXPECT_EQ(record, (std::vector<std::string>{
                        " ++ ECode:  258",
                        "Configuration file: PASSON.CFG not found.  See documentation.", detail}));
}

// A PASSON.CFG in the current directory that would stop the run is passed
// over for the one named; a named file that is missing stops the run with
// its name.
TEST(SearchEndToEnd, TheConfigurationNamedWithTheOption) {
  ReliabilityBoard b;
  b.OneNewMessage();
  b.Config("1");
  b.board.SetConfigDirectory("etc");
  b.board.Write();
  b.dir.Write("PASSON.CFG", "EMAILCONF=12\r\n");  // no users: a run would stop on it

  PassonRun run = b.Run();
  run.args = {"-q", "--config", b.dir.Path("etc/PASSON.CFG")};
  RunResult r = RunPassonBinary(run);
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_EQ(Copies(b.dir.Read("outbox")).size(), 1u) << r.out;

  run.args = {"-c", "etc/board.cfg"};
  r = RunPassonBinary(run);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(RowText(r.row(20)), "Configuration file: etc/board.cfg not found.  See documentation.")
      << r.out;
  EXPECT_EQ(RowText(r.row(21)), "Tried: --config etc/board.cfg (no such file)") << r.out;
  const std::vector<std::string> record = LastErrorRecord(b.dir.Read("PASSON.ERR"));
  ASSERT_FALSE(record.empty());
  EXPECT_EQ(record.back(), "Tried: --config etc/board.cfg (no such file)");
}

}  // namespace
}  // namespace passon::test
