/*
 * Checks what a failed run leaves behind: rows 20 to 23 of the screen, the record in PASSON.ERR,
 * the alarm tones, the length of the closing wait and exit status 1. Each test sets the error
 * context, detail and ECode on a run context, arms any host fault, and then passes a RunFailure to
 * HandleRunFailure, which reads that state, so all setup has to come first. A failure while the
 * handler closes files or writes the record enters the trap a second time, and the tests recognise
 * this by an extra pair of tones. Time, keys, sound and host errors come from fakes, while the
 * files written are real ones in a temporary directory.
 */
#include "failure/error_reporting.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cell_screen.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "screen/status_screen.h"
#include "services/run_failure.h"
#include "services/text_files.h"
#include "support/fakes.h"

namespace passon {
namespace {

using test::FakeClock;
using test::FakeEnvironment;
using test::FakeKeyboard;
using test::FakeProcessRunner;
using test::FakeSpeaker;
using test::FakeTerminal;
using test::FaultyFileSystem;
using test::TempDir;
using test::TestPlatform;

constexpr char kWriteItDown[] = ">>PLEASE WRITE DOWN THE ERROR INFORMATION<<";
// The blanks at both ends are part of the text and shift it. These 57 characters start at offset
// 11 of the row, so the P stands at offset 12, while the 56 characters of kEndIn15 put their P at
// offset 11.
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
  // The row is 80 bytes: a border at offset 0, 77 blanks, a border at offset 78 and one blank
  // outside the frame. A text of n characters starts at 39 - n / 2, so 11 characters start at 34
  // and an empty text leaves the row blank. Up to 77 characters stay between the borders; 78 would
  // overwrite the left one, and from 80 on the unsigned subtraction wraps and replace throws.
  std::string row = "\xBA" + std::string(77, ' ') + "\xBA ";
  row.replace(39 - text.size() / 2, text.size(), text);
  return row;
}

// A run with its frame drawn and highlighted text selected, as the phases
// leave it when a failure strikes.
struct FailedRun {
  // The frame has to be on the screen before the failure, because Centred expects its borders in
  // every row compared. The colour selected last is the one in force when the handler starts, and
  // the colour test relies on it.
  FailedRun() {
    ctx.error_file_name = "PASSON.ERR";
    DrawFrame(ctx, {" PASSON ", " credits ", " more credits "});
    SetColour(ctx, kBrightWhite, kBlack);
  }
  void Handle(FailureEntry entry, int number) {
    HandleRunFailure(ctx, RunFailure(entry, number));
  }
  std::string ErrorFile() const { return tp.dir.Read("PASSON.ERR"); }
  // The tones expected after the trap was entered the given number of times: 660 then 550, each
  // with length 2, for each entry. Two traps give 660, 550, 660, 550, and zero gives an empty
  // list, as for a failure that comes in through ErrorReport or ECodeScreen and meets no further
  // one.
  std::vector<std::pair<int, int>> TrapTones(int traps) const {
    std::vector<std::pair<int, int>> tones;
    for (int i = 0; i < traps; ++i) {
      tones.emplace_back(660, 2);
      tones.emplace_back(550, 2);
    }
    return tones;
  }

  // The platform must be declared before the reference, since members are initialized in this
  // order and ctx is bound to a context that tp hands out.
  TestPlatform tp;
  RunContext& ctx = tp.context();
};

// Lets the TEST_F bodies use tp, ctx and Handle directly. The table tests create a FailedRun for
// each case instead, so that no tones, waits or files carry over from one case to the next.
struct ErrorReportingTest : ::testing::Test, FailedRun {};

TEST(ErrorOutcomeTest, EachOutcomeShowsItsRowsAndWaits) {
  // Every later call of op on the host fails with err (err 0: none).
  struct HostFault {
    FaultyFileSystem::Op op = FaultyFileSystem::Op::Open;
    int err = 0;
  };
  // The cases fill these fields by position, so a new field belongs at the end with a default; the
  // rows that stop after traps then still compile and keep their meaning.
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
    const char* detail = "";
    HostFault fault = {};
    bool record_empty = false;        // PASSON.ERR made, nothing written
  };
  // The cases fix which screen wins. Numbers 70 to 72 show their device text and wait 15 seconds
  // even with an ECode set, as 72 with 258 does. Otherwise a nonzero ECode takes row 22 and there
  // is no wait, so 53 with 258 shows no TRACEBACK. With no ECode, 0, 1, 57, 62 and 69 ask for the
  // error to be written down and wait 5 seconds, while 73 and 76 leave rows 22 and 23 empty and do
  // not wait. A positive ECode has a blank where -1 has its sign.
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
       {"ERROR reading PASSON.CFG", "", "ECode error: 8, Element: 1002", ""},
       0, true, 0},
      {"negative ECode", FailureEntry::ErrorReport, 0, "", -1, 0,
       {"", "", "ECode error:-1, Element: 0", ""}, 0, true, 0},
      {"file service", FailureEntry::ECodeScreen, 0,
       "Error reading CONFDESC.DAT", 258, 3,
       {"Error reading CONFDESC.DAT", "", "ECode error: 258, Element: 3", ""},
       0, true, 0},
      {"file service without context", FailureEntry::ECodeScreen, 0, "", 261,
       0, {"", "", "ECode error: 261, Element: 0", ""}, 0, true, 0},
      {"run-time error 70", FailureEntry::ErrorTrap, 70, "Opening LOG", 0, 0,
       {"Opening LOG", "", kAccessRefused, kEndIn15}, 150, true, 1},
      {"run-time error 71", FailureEntry::ErrorTrap, 71, "Opening LOG", 0, 0,
       {"Opening LOG", "", kDoorOpen, kEndIn15}, 150, true, 1},
      {"run-time error 72", FailureEntry::ErrorTrap, 72, "Opening LOG", 258, 0,
       {"Opening LOG", "", kFaultyDisk, kEndIn15}, 150, true, 1},
      {"run-time error 76", FailureEntry::ErrorTrap, 76, "Opening LOG", 0, 0,
       {"Opening LOG", "", "", ""}, 0, true, 1},
      {"run-time error 73 without context", FailureEntry::ErrorTrap, 73, "",
       0, 0, {"", "", "", ""}, 0, true, 1},
      // The detail says what happened, in place of the TRACEBACK line.
      {"fatal condition with a detail", FailureEntry::ErrorTrap, 0,
       "Error running UTIIMPRT", 0, 0,
       {"Error running UTIIMPRT", "exit status 3", kWriteItDown, kEndIn5}, 50,
       true, 1, "exit status 3"},
      {"run-time error with a detail", FailureEntry::ErrorTrap, 57,
       "Error running UTIIMPRT", 0, 0,
       {"Error running UTIIMPRT", "killed by signal 9", kWriteItDown, kEndIn5},
       50, true, 1, "killed by signal 9"},
      {"device error with a detail", FailureEntry::ErrorTrap, 70,
       "Error running UTIIMPRT", 0, 0,
       {"Error running UTIIMPRT", "not executable", kAccessRefused, kEndIn15},
       150, true, 1, "not executable"},
      {"run-time error 76 with a detail", FailureEntry::ErrorTrap, 76, "ctx",
       0, 0, {"ctx", "what happened", "", ""}, 0, true, 1, "what happened"},
      {"file service with a detail", FailureEntry::ECodeScreen, 0, "ctx", 261,
       2, {"ctx", "what happened", "ECode error: 261, Element: 2", ""}, 0,
       true, 0, "what happened"},
      {"string table store with a detail", FailureEntry::ErrorReport, 0,
       "ctx", 8, 1, {"ctx", "what happened", "ECode error: 8, Element: 1", ""},
       0, true, 0, "what happened"},
      // The screen is all that is left: the run's failure, and why no
      // record. The file is opened once, never again.
      {"error file cannot be written", FailureEntry::ErrorTrap, 0, kNoDataPath,
       0, 0,
       {kNoDataPath, "Error writing PASSON.ERR ++ TRACEBACK: 61", kWriteItDown,
        kEndIn5},
       50, true, 2, "", {FaultyFileSystem::Op::Write, ENOSPC}, true},
      {"error file refused: the device error screen", FailureEntry::ErrorTrap,
       0, kNoDataPath, 0, 0,
       {kNoDataPath, "Error writing PASSON.ERR", kAccessRefused, kEndIn15},
       150, false, 2, "", {FaultyFileSystem::Op::Open, EACCES}},
      // Entered without the trap: the record fails, the trap takes the new
      // failure, and the report goes on without trying the file again.
      {"string table store when the error file cannot be written",
       FailureEntry::ErrorReport, 0, "ERROR reading PASSON.CFG", 8, 1002,
       {"ERROR reading PASSON.CFG", "Error writing PASSON.ERR ++ TRACEBACK: 57",
        "ECode error: 8, Element: 1002", ""},
       0, true, 1, "", {FaultyFileSystem::Op::Write, EIO}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FailedRun run;
    run.ctx.error_context = c.context;
    run.ctx.error_detail = c.detail;
    run.ctx.ecode = c.ecode;
    run.ctx.element_number = c.element;
    // The count of 1000 keeps the fault in force for the whole report. With a single failure, a
    // second attempt at the file would succeed and the case could not tell that it had been made.
    if (c.fault.err != 0) run.tp.files.FailNext(c.fault.op, c.fault.err, 1000);
    run.Handle(c.entry, c.number);

    for (int row = 20; row <= 23; ++row) {
      SCOPED_TRACE(row);
      // Row 20 is compared with rows[0] and row 23 with rows[3]. The whole row is compared, so
      // leftovers of an earlier text or a damaged border fail here too.
      EXPECT_EQ(run.tp.Row(row), Centred(c.rows[row - 20]));
    }
    EXPECT_EQ(run.tp.Row(25).substr(0, 2), "\xC8\xCD");  // frame intact
    EXPECT_EQ(run.tp.keyboard.waits, c.waits);
    EXPECT_EQ(run.tp.dir.Exists("PASSON.ERR"), c.record);
    // One creation at most, also when the trap was entered twice. A refused open creates nothing,
    // whereas a failed write leaves the file there but empty, which is what record_empty stands
    // for.
    EXPECT_EQ(run.tp.files.created.size(), c.record ? 1u : 0u);
    if (c.record) {
      EXPECT_EQ(run.ErrorFile().empty(), c.record_empty);
    }
    // Counts the trap entries: one for an ErrorTrap failure, plus one if writing the record fails.
    // That is why the string table case with a failing write expects one pair, though it came in
    // without the trap.
    EXPECT_EQ(run.tp.speaker.tones, run.TrapTones(c.traps));
    EXPECT_EQ(run.ctx.exit_status, 1);
  }
}

// The record holds more than the screen. TRACEBACK is written for any nonzero number, 70 and 76
// included, and ECode for any nonzero value, so 62 with 258 gives both lines. Context and detail
// follow in that order, and an empty one adds no line at all.
TEST(ErrorRecordTest, RecordLinesByteForByte) {
  struct Case {
    const char* name;
    FailureEntry entry;
    int number;
    const char* context;
    int16_t ecode;
    LocalDateTime now;
    const char* record;
    const char* detail = "";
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
      {"file service", FailureEntry::ECodeScreen, 0,
       "Error reading /srv/bbs/CONFDESC.DAT", 261, {2024, 1, 2, 3, 4, 5},
       "\r\n"
       "-----------------------\r\n"
       "Error occurred at: 03:04:05 on 01-02-2024\r\n"
       " ++ ECode:  261\r\n"
       "Error reading /srv/bbs/CONFDESC.DAT\r\n"
       "-----------------------\r\n"},
      {"device error", FailureEntry::ErrorTrap, 70, "Error writing RUN.LOG", 0,
       {2024, 1, 2, 3, 4, 5},
       "\r\n"
       "-----------------------\r\n"
       "Error occurred at: 03:04:05 on 01-02-2024\r\n"
       " ++ TRACEBACK: 70\r\n"
       "Error writing RUN.LOG\r\n"
       "-----------------------\r\n"},
      {"number above 72", FailureEntry::ErrorTrap, 76, "Error writing /x/y/RUN.LOG",
       0, {2024, 1, 2, 3, 4, 5},
       "\r\n"
       "-----------------------\r\n"
       "Error occurred at: 03:04:05 on 01-02-2024\r\n"
       " ++ TRACEBACK: 76\r\n"
       "Error writing /x/y/RUN.LOG\r\n"
       "-----------------------\r\n"},
      {"detail after the context", FailureEntry::ErrorTrap, 0,
       "Error running UTIIMPRT", 0, {2024, 1, 2, 3, 4, 5},
       "\r\n"
       "-----------------------\r\n"
       "Error occurred at: 03:04:05 on 01-02-2024\r\n"
       "Error running UTIIMPRT\r\n"
       "exit status 3\r\n"
       "-----------------------\r\n",
       "exit status 3"},
      {"detail without a context", FailureEntry::ErrorTrap, 57, "", 0,
       {2024, 1, 2, 3, 4, 5},
       "\r\n"
       "-----------------------\r\n"
       "Error occurred at: 03:04:05 on 01-02-2024\r\n"
       " ++ TRACEBACK: 57\r\n"
       "killed by signal 9\r\n"
       "-----------------------\r\n",
       "killed by signal 9"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FailedRun run;
    // The earlier text must still be at the front afterwards, which shows that a record is
    // appended and that a former one is never truncated.
    run.tp.dir.Write("PASSON.ERR", "earlier record\r\n");
    // The clock is fixed before the failure, so the time line is exact: {1995, 6, 14, 2, 15, 7}
    // becomes 02:15:07 on 06-14-1995, with the month first and two digits for each part but the
    // year.
    run.tp.clock.now = c.now;
    run.ctx.error_context = c.context;
    run.ctx.error_detail = c.detail;
    run.ctx.ecode = c.ecode;
    run.Handle(c.entry, c.number);
    EXPECT_EQ(run.ErrorFile(), std::string("earlier record\r\n") + c.record);
  }
}

TEST_F(ErrorReportingTest, ErrorFileIsCreatedInTheCurrentDirectory) {
  ctx.error_context = kNoDataPath;
  Handle(FailureEntry::ErrorTrap, 0);
  ASSERT_EQ(tp.files.created.size(), 1u);
  // The name in the context has no directory, so this path shows that it was resolved against the
  // current directory of the fake host.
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
  // Armed after the Write above, so the fault can only strike when the handler closes the file and
  // the waiting text goes out. It fails one write only: the record written later has to succeed,
  // as its TRACEBACK line is looked for below.
  tp.files.FailNext(FaultyFileSystem::Op::Write, ENOSPC);
  ctx.error_context = "Error reading MSG7.DAT";
  Handle(FailureEntry::ErrorTrap, 62);

  // The disk-full failure of the close is the one reported.
  EXPECT_EQ(tp.Row(20), Centred("Error reading MSG7.DAT"));
  // The number has changed from 62 to 61, the one for a full disk, while the context on row 20 is
  // still that of the first failure. The row does not name PASSON.ERR, because the record itself
  // was written without trouble.
  EXPECT_EQ(tp.Row(21), Centred(" ++ TRACEBACK: 61"));
  EXPECT_EQ(tp.Row(22), Centred(kWriteItDown));
  EXPECT_EQ(tp.Row(23), Centred(kEndIn5));
  EXPECT_EQ(tp.speaker.tones, TrapTones(2));
  EXPECT_NE(ErrorFile().find(" ++ TRACEBACK: 61\r\n"), std::string::npos);
  EXPECT_EQ(tp.keyboard.waits, 50);
  EXPECT_EQ(ctx.exit_status, 1);
}

TEST(ErrorContextTest, ALongNameIsCutOnTheScreenAndWholeInTheRecord) {
  const std::string context =
      "Error reading /srv/bbs/a-rather-deep/directory/of/the/board/with/many/levels/"
      "below/it/msgs/MSG12.DAT";
  ASSERT_GT(context.size(), 76u);
  struct Case {
    const char* name;
    FailureEntry entry;
    int number;
    int16_t ecode;
  };
  const Case kCases[] = {
      {"fatal condition", FailureEntry::ErrorTrap, 0, 0},
      {"run-time error", FailureEntry::ErrorTrap, 62, 0},
      {"device error", FailureEntry::ErrorTrap, 70, 0},
      {"above 72", FailureEntry::ErrorTrap, 76, 0},
      {"file service", FailureEntry::ECodeScreen, 0, 261},
      {"string table", FailureEntry::ErrorReport, 0, 8},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FailedRun run;
    run.ctx.error_context = context;
    run.ctx.ecode = c.ecode;
    run.Handle(c.entry, c.number);
    // 76 characters start at offset 1 and end at offset 76, which leaves one blank before the
    // right border at offset 78. A longer cut would close that gap and then reach the border.
    EXPECT_EQ(run.tp.Row(20), Centred(context.substr(0, 76)));
    EXPECT_EQ(run.tp.Row(20).substr(78), "\xBA ");  // the frame stays
    // The line ends on both sides are part of the search, so the context must stand whole on a
    // line of its own, neither cut nor wrapped.
    EXPECT_NE(run.ErrorFile().find("\r\n" + context + "\r\n"), std::string::npos);
  }
}

// A host whose first file open runs out of memory.
class OutOfMemoryOnFirstOpen : public FaultyFileSystem {
 public:
  int Open(const std::string& path, OpenMode mode, int* handle) override {
    // The counter goes up before the throw, so just the first open fails and later ones reach the
    // real directory. A second attempt at the record would therefore create the file, and the test
    // would notice.
    if (opens_++ == 0) throw std::bad_alloc();
    return FaultyFileSystem::Open(path, mode, handle);
  }

 private:
  int opens_ = 0;
};

TEST(ErrorOutOfMemoryTest, OutOfMemoryWhileTheRecordIsWrittenIsError7) {
  TempDir dir;
  FakeClock clock;
  FakeKeyboard keyboard{&clock};
  FakeTerminal terminal;
  FakeSpeaker speaker;
  OutOfMemoryOnFirstOpen files;
  FakeEnvironment environment;
  FakeProcessRunner processes;
  files.cwd = dir.path();
  // Put together by hand because the file system has to be the throwing subclass. The fakes are
  // declared before the platform and the context that use them, so they are destroyed after both.
  Platform platform{terminal, keyboard, clock, speaker, files, environment, processes};
  RunContext ctx(platform);
  ctx.error_file_name = "PASSON.ERR";
  DrawFrame(ctx, {" PASSON ", " credits ", " more credits "});
  ctx.error_context = kNoDataPath;

  HandleRunFailure(ctx, RunFailure(FailureEntry::ErrorTrap, 0));

  // The trap takes the failure as error 7 and reports it, without a second
  // attempt at the file.
  EXPECT_EQ(ctx.screen.RowText(20), Centred(kNoDataPath));
  EXPECT_EQ(ctx.screen.RowText(21), Centred("Error writing PASSON.ERR ++ TRACEBACK: 7"));
  EXPECT_EQ(ctx.screen.RowText(22), Centred(kWriteItDown));
  EXPECT_EQ(ctx.screen.RowText(23), Centred(kEndIn5));
  // Two entries to the trap with two tones each: the fatal condition, then the failed allocation.
  EXPECT_EQ(speaker.tones.size(), 4u);
  EXPECT_FALSE(dir.Exists("PASSON.ERR"));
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
  // The fake keyboard adds up the tenths waited, so a full wait would give 50. The key must also
  // be taken from the queue, or it would be left for whatever reads the keyboard next.
  EXPECT_LE(tp.keyboard.waits, 1);
  EXPECT_TRUE(tp.keyboard.keys.empty());
  EXPECT_EQ(tp.Row(23), Centred(kEndIn5));
}

}  // namespace
}  // namespace passon
