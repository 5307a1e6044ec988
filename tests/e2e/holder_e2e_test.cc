// A run refused because another holds the data path, on the real binary:
// busy for now (exit 75, silent under -q), or held for so long that the
// holder may be stuck (exit 1, reported even under -q).

#include <signal.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "board_fixture.h"
#include "e2e/e2e_support.h"
#include "support/fakes.h"

namespace passon::test {
namespace {

TEST(HolderEndToEnd, AStoppedHolderIsReportedOnceItHasHeldTheDataPathTooLong) {
  ReliabilityBoard b;
  b.OneNewMessage();
  b.Config("1");
  // The importer says who its run is, then waits to be let go.
  b.WriteImporter("echo $PPID > '" + b.dir.Path("holder-pid") + "'\n"
                  "while [ ! -e '" + b.dir.Path("release") + "' ]; do sleep 0.02; done\n");
  b.board.Write();

  RunResult holder_result;
  PassonRun holder_run = b.Run();
  holder_run.own_process_group = true;
  std::thread holder([&] { holder_result = RunPassonBinary(holder_run); });
  std::string pid_text;
  for (int i = 0; i < 3000 && pid_text.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pid_text = b.dir.Read("holder-pid");
  }
  if (pid_text.empty()) {
    b.dir.Write("release", "");
    holder.join();
    FAIL() << "the importer did not start: " << holder_result.out;
  }
  const pid_t pid = static_cast<pid_t>(std::stol(pid_text));
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  const std::string record = b.dir.Read("data/PASSON.RUN");
  EXPECT_EQ(record.rfind("pid " + std::to_string(pid) + " since ", 0), 0u) << record;

  // Within the limit: busy, quietly.
  PassonRun refused = b.Run();
  refused.args = {"-q"};
  RunResult r = RunPassonBinary(refused);
  EXPECT_EQ(r.exit_status, 75);
  EXPECT_EQ(r.out, "");

  // The holder's start is over a second ago once the clock has passed the
  // second after it.
  const auto start = std::chrono::system_clock::now();
  while (std::chrono::system_clock::now() - start < std::chrono::milliseconds(2100)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  refused.env["PASSON_STALE_SECONDS"] = "1";
  r = RunPassonBinary(refused);
  EXPECT_EQ(r.exit_status, 1);
  const std::string context = "PASSON has held " + b.data() + " since ";
  EXPECT_EQ(r.err.rfind("passon: " + context, 0), 0u) << r.err;
  // The screen's row may cut the context; the record holds it whole.
  const std::vector<std::string> error_record = LastErrorRecord(b.dir.Read("PASSON.ERR"));
  ASSERT_FALSE(error_record.empty());
  EXPECT_EQ(error_record.back().rfind(context, 0), 0u) << error_record.back();
  EXPECT_TRUE(error_record.back().ends_with(" (process " + std::to_string(pid) +
                                            "); it may be stuck"))
      << error_record.back();
  EXPECT_EQ(b.dir.Read("data/PASSON.RUN"), record);

  refused.env["PASSON_STALE_SECONDS"] = "soon";
  r = RunPassonBinary(refused);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("PASSON_STALE_SECONDS=soon is not a positive whole"),
            std::string::npos)
      << r.err;

  const bool still_there = kill(pid, SIGCONT) == 0;
  b.dir.Write("release", "");
  holder.join();
  ASSERT_TRUE(still_there) << "the stopped holder ended: exit status "
                           << holder_result.exit_status << ", signal " << holder_result.signal
                           << "\n" << holder_result.out << holder_result.err;
  EXPECT_EQ(holder_result.exit_status, 0) << holder_result.out;
  EXPECT_EQ(b.Marks(), " 1  2 \r\n");
  // Left in place for the next holder to replace.
  EXPECT_EQ(b.dir.Read("data/PASSON.RUN"), record);
}

// A check or a dry run writes no PASSON.RUN.
TEST(HolderEndToEnd, ARunThatOnlyLooksWritesNoHolderRecord) {
  ReliabilityBoard b;
  b.OneNewMessage();
  b.Config("1");
  b.board.Write();
  for (const char* arg : {"--check", "--dry-run"}) {
    PassonRun run = b.Run();
    run.args = {arg};
    EXPECT_EQ(RunPassonBinary(run).exit_status, 0) << arg;
    EXPECT_FALSE(b.dir.Exists("data/PASSON.RUN")) << arg;
  }
}

}  // namespace
}  // namespace passon::test
