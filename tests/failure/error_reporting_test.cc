#include "failure/error_reporting.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "failure/run_failure.h"
#include "run/status_screen.h"
#include "support/fakes.h"

namespace passon {
namespace {

using testing::FaultyFileSystem;
using testing::TestPlatform;

constexpr char kWriteItDown[] = ">>PLEASE WRITE DOWN THE ERROR INFORMATION<<";
constexpr char kEndIn5[] =
    " Program will terminate in 5 seconds - or strike any key ";
constexpr char kEndIn15[] =
    "Program will terminate in 15 seconds - or strike any key";
constexpr char kAccessRefused[] =
    "DOS REFUSES ACCESS TO TARGET FILE - CHECK DIRECTORY";
constexpr char kDoorOpen[] =
    "FLOPPY DISK DOOR IS OPEN - CLOSE IT, THEN START OVER";
constexpr char kFaultyDisk[] = "FAULTY FLOPPY DISK - PLEASE USE ANOTHER";
constexpr char kNoDataPath[] = "CONFIGURATION ERROR: No DATA PATH defined.";
constexpr char kNoConfig[] =
    "Configuration file: PASSON.CFG not found.  See documentation.";

// A frame row with the text centred as StatusLine puts it.
std::string Centred(const std::string& text) {
  std::string row = "\xBA" + std::string(77, ' ') + "\xBA ";
  row.replace(39 - text.size() / 2, text.size(), text);
  return row;
}

// A run with its frame drawn and highlighted text selected, as the phases
// leave it when a failure strikes.
struct FailedRun {
  FailedRun() {
    ctx.error_file_name = "PASSON.ERR";
    DrawFrame(ctx, {" PASSON ", " credits ", " more credits "});
    SetColour(ctx, kBrightWhite, kBlack);
  }
  void Handle(FailureEntry entry, int number) {
    HandleRunFailure(ctx, RunFailure(entry, number));
  }
  std::string ErrorFile() const { return tp.dir.Read("PASSON.ERR"); }
  std::vector<std::pair<int, int>> TrapTones(int traps) const {
    std::vector<std::pair<int, int>> tones;
    for (int i = 0; i < traps; ++i) {
      tones.emplace_back(660, 2);
      tones.emplace_back(550, 2);
    }
    return tones;
  }

  TestPlatform tp;
  RunContext& ctx = tp.context();
};

struct ErrorReportingTest : ::testing::Test, FailedRun {};

TEST(ErrorOutcomeTest, EachOutcomeShowsItsRowsAndWaits) {
  struct Case {
    const char* name;
    FailureEntry entry;
    int number;
    const char* context;
    int16_t ecode;
    int32_t element;
    std::array<std::string, 4> rows;  // 20 to 23
    int waits;                        // tenths of a second
    bool record;
    int traps;                        // pairs of tones
  };
  const Case kCases[] = {
      {"run-time error 62", FailureEntry::ErrorTrap, 62,
       "Error reading PASSON.MPF", 0, 0,
       {"Error reading PASSON.MPF", " ++ TRACEBACK: 62", kWriteItDown, kEndIn5},
       50, true, 1},
      {"run-time error 1", FailureEntry::ErrorTrap, 1, "", 0, 0,
       {"", " ++ TRACEBACK: 1", kWriteItDown, kEndIn5}, 50, true, 1},
      {"run-time error 69", FailureEntry::ErrorTrap, 69, "ctx", 0, 0,
       {"ctx", " ++ TRACEBACK: 69", kWriteItDown, kEndIn5}, 50, true, 1},
      {"fatal condition", FailureEntry::ErrorTrap, 0, kNoDataPath, 0, 0,
       {kNoDataPath, "", kWriteItDown, kEndIn5}, 50, true, 1},
      {"fatal condition after a fruitless PATH search",
       FailureEntry::ErrorTrap, 0, kNoConfig, 258, 0,
       {kNoConfig, "", "ECode error: 258, Element: 0", ""}, 0, true, 1},
      {"run-time error while the ECode holds a failure",
       FailureEntry::ErrorTrap, 53, "Error reading X", 258, 4,
       {"Error reading X", "", "ECode error: 258, Element: 4", ""}, 0, true,
       1},
      {"string table store", FailureEntry::ErrorReport, 0,
       "ERROR reading PASSON.CFG", 8, 1002,
       {"", "", "ECode error: 8, Element: 1002", ""}, 0, true, 0},
      {"negative ECode", FailureEntry::ErrorReport, 0, "", -1, 0,
       {"", "", "ECode error:-1, Element: 0", ""}, 0, true, 0},
      {"file service", FailureEntry::ECodeScreen, 0,
       "Error reading CONFDESC.DAT", 258, 3,
       {"", "", "ECode error: 258, Element: 3", ""}, 0, false, 0},
      {"run-time error 70", FailureEntry::ErrorTrap, 70, "Opening LOG", 0, 0,
       {"Opening LOG", "", kAccessRefused, kEndIn15}, 150, false, 1},
      {"run-time error 71", FailureEntry::ErrorTrap, 71, "Opening LOG", 0, 0,
       {"Opening LOG", "", kDoorOpen, kEndIn15}, 150, false, 1},
      {"run-time error 72", FailureEntry::ErrorTrap, 72, "Opening LOG", 258, 0,
       {"Opening LOG", "", kFaultyDisk, kEndIn15}, 150, false, 1},
      {"run-time error 76", FailureEntry::ErrorTrap, 76, "Opening LOG", 0, 0,
       {"Opening LOG", "", "", ""}, 0, false, 1},
      {"run-time error 73 without context", FailureEntry::ErrorTrap, 73, "",
       0, 0, {"", "", "", ""}, 0, false, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FailedRun run;
    run.ctx.error_context = c.context;
    run.ctx.ecode = c.ecode;
    run.ctx.element_number = c.element;
    run.Handle(c.entry, c.number);

    for (int row = 20; row <= 23; ++row) {
      SCOPED_TRACE(row);
      EXPECT_EQ(run.tp.Row(row), Centred(c.rows[row - 20]));
    }
    EXPECT_EQ(run.tp.Row(25).substr(0, 2), "\xC8\xCD");  // frame intact
    EXPECT_EQ(run.tp.keyboard.waits, c.waits);
    EXPECT_EQ(run.tp.dir.Exists("PASSON.ERR"), c.record);
    EXPECT_EQ(run.tp.speaker.tones, run.TrapTones(c.traps));
    EXPECT_EQ(run.ctx.exit_status, 1);
  }
}

TEST(ErrorRecordTest, RecordLinesByteForByte) {
  struct Case {
    const char* name;
    FailureEntry entry;
    int number;
    const char* context;
    int16_t ecode;
    LocalDateTime now;
    const char* record;
  };
  const Case kCases[] = {
      {"fatal condition", FailureEntry::ErrorTrap, 0, kNoDataPath, 0,
       {1995, 6, 14, 2, 15, 7},
       "\r\n"
       "-----------------------\r\n"
       "Error occurred at: 02:15:07 on 06-14-1995\r\n"
       "CONFIGURATION ERROR: No DATA PATH defined.\r\n"
       "-----------------------\r\n"},
      {"run-time error", FailureEntry::ErrorTrap, 53, "Error reading A.TXT", 0,
       {1994, 3, 15, 21, 5, 9},
       "\r\n"
       "-----------------------\r\n"
       "Error occurred at: 21:05:09 on 03-15-1994\r\n"
       " ++ TRACEBACK: 53\r\n"
       "Error reading A.TXT\r\n"
       "-----------------------\r\n"},
      {"ECode", FailureEntry::ErrorReport, 0, "ERROR reading PASSON.CFG", 8,
       {2024, 12, 31, 23, 59, 59},
       "\r\n"
       "-----------------------\r\n"
       "Error occurred at: 23:59:59 on 12-31-2024\r\n"
       " ++ ECode:  8\r\n"
       "ERROR reading PASSON.CFG\r\n"
       "-----------------------\r\n"},
      {"run-time error and ECode, no context", FailureEntry::ErrorTrap, 62, "",
       258, {2000, 1, 2, 0, 0, 0},
       "\r\n"
       "-----------------------\r\n"
       "Error occurred at: 00:00:00 on 01-02-2000\r\n"
       " ++ TRACEBACK: 62\r\n"
       " ++ ECode:  258\r\n"
       "-----------------------\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FailedRun run;
    run.tp.dir.Write("PASSON.ERR", "earlier record\r\n");
    run.tp.clock.now = c.now;
    run.ctx.error_context = c.context;
    run.ctx.ecode = c.ecode;
    run.Handle(c.entry, c.number);
    EXPECT_EQ(run.ErrorFile(), std::string("earlier record\r\n") + c.record);
  }
}

TEST_F(ErrorReportingTest, ErrorFileIsCreatedInTheCurrentDirectory) {
  ctx.error_context = kNoDataPath;
  Handle(FailureEntry::ErrorTrap, 0);
  ASSERT_EQ(tp.files.created.size(), 1u);
  EXPECT_EQ(tp.files.created[0], tp.dir.Path("PASSON.ERR"));
  EXPECT_EQ(ErrorFile().substr(0, 2), "\r\n");
}

TEST_F(ErrorReportingTest, OpenTextFilesAreWrittenOutAndClosed) {
  const TextFiles::Id pointer_file = ctx.text_files.Create("PASSON.TMP");
  ctx.text_files.WriteLine(pointer_file, "1 17");
  Handle(FailureEntry::ErrorTrap, 62);
  EXPECT_FALSE(ctx.text_files.IsOpen(pointer_file));
  EXPECT_EQ(tp.dir.Read("PASSON.TMP"), "1 17\r\n");
}

TEST_F(ErrorReportingTest, AFailureClosingTheRunsFilesReentersTheTrap) {
  const TextFiles::Id export_file = ctx.text_files.Create("PASSON.MSG");
  ctx.text_files.Write(export_file, "copy");
  tp.files.FailNext(FaultyFileSystem::Op::Write, ENOSPC);
  ctx.error_context = "Error reading MSG7.DAT";
  Handle(FailureEntry::ErrorTrap, 62);

  // The disk-full failure of the close is the one reported.
  EXPECT_EQ(tp.Row(20), Centred("Error reading MSG7.DAT"));
  EXPECT_EQ(tp.Row(21), Centred(" ++ TRACEBACK: 61"));
  EXPECT_EQ(tp.Row(22), Centred(kWriteItDown));
  EXPECT_EQ(tp.Row(23), Centred(kEndIn5));
  EXPECT_EQ(tp.speaker.tones, TrapTones(2));
  EXPECT_NE(ErrorFile().find(" ++ TRACEBACK: 61\r\n"), std::string::npos);
  EXPECT_EQ(tp.keyboard.waits, 50);
  EXPECT_EQ(ctx.exit_status, 1);
}

TEST_F(ErrorReportingTest, AFailureWritingTheErrorFileIsNotRetried) {
  tp.files.FailNext(FaultyFileSystem::Op::Write, ENOSPC, 1000);
  ctx.error_context = kNoDataPath;
  Handle(FailureEntry::ErrorTrap, 0);

  EXPECT_EQ(tp.Row(20), Centred(kNoDataPath));
  EXPECT_EQ(tp.Row(21), Centred(" ++ TRACEBACK: 61"));
  EXPECT_EQ(tp.Row(22), Centred(kWriteItDown));
  EXPECT_EQ(tp.Row(23), Centred(kEndIn5));
  EXPECT_EQ(tp.speaker.tones, TrapTones(2));
  EXPECT_EQ(tp.files.created.size(), 1u);  // opened once, never again
  EXPECT_EQ(ErrorFile(), "");
  EXPECT_EQ(tp.keyboard.waits, 50);
  EXPECT_EQ(ctx.exit_status, 1);
}

TEST_F(ErrorReportingTest, ARefusedErrorFileEndsOnTheDeviceErrorScreen) {
  tp.files.FailNext(FaultyFileSystem::Op::Open, EACCES, 1000);
  ctx.error_context = kNoDataPath;
  Handle(FailureEntry::ErrorTrap, 0);

  EXPECT_EQ(tp.Row(20), Centred(kNoDataPath));
  EXPECT_EQ(tp.Row(21), Centred(""));
  EXPECT_EQ(tp.Row(22), Centred(kAccessRefused));
  EXPECT_EQ(tp.Row(23), Centred(kEndIn15));
  EXPECT_EQ(tp.speaker.tones, TrapTones(2));
  EXPECT_FALSE(tp.dir.Exists("PASSON.ERR"));
  EXPECT_EQ(tp.keyboard.waits, 150);
  EXPECT_EQ(ctx.exit_status, 1);
}

TEST_F(ErrorReportingTest, AStringTableFailureWritingTheErrorFileEnds) {
  // Entered without the trap: the record fails, the trap takes the new
  // failure, and the report goes on without trying the file again.
  tp.files.FailNext(FaultyFileSystem::Op::Write, EIO, 1000);
  ctx.error_context = "ERROR reading PASSON.CFG";
  ctx.ecode = 8;
  ctx.element_number = 1002;
  Handle(FailureEntry::ErrorReport, 0);

  EXPECT_EQ(tp.Row(20), Centred("ERROR reading PASSON.CFG"));
  EXPECT_EQ(tp.Row(21), Centred(""));
  EXPECT_EQ(tp.Row(22), Centred("ECode error: 8, Element: 1002"));
  EXPECT_EQ(tp.speaker.tones, TrapTones(1));
  EXPECT_EQ(ErrorFile(), "");
  EXPECT_EQ(ctx.exit_status, 1);
}

TEST_F(ErrorReportingTest, ScreenLinesKeepTheColoursInForce) {
  ctx.error_context = "Opening LOG";
  Handle(FailureEntry::ErrorTrap, 71);
  // Bright white on black shows as yellow on blue; the closing line of a
  // device error is plain light grey on black.
  EXPECT_EQ(ctx.screen.At(20, 40), (Cell{'n', 14, 1}));
  EXPECT_EQ(ctx.screen.At(22, 40).fg, 14);
  EXPECT_EQ(ctx.screen.At(22, 40).bg, 1);
  EXPECT_EQ(ctx.screen.At(23, 12), (Cell{'P', 7, 0}));
}

TEST_F(ErrorReportingTest, AKeyEndsTheClosingWait) {
  tp.keyboard.keys = {'x'};
  ctx.error_context = kNoDataPath;
  Handle(FailureEntry::ErrorTrap, 0);
  EXPECT_LE(tp.keyboard.waits, 1);
  EXPECT_TRUE(tp.keyboard.keys.empty());
  EXPECT_EQ(tp.Row(23), Centred(kEndIn5));
}

}  // namespace
}  // namespace passon
