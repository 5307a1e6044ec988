/*
 * Compares the text a run leaves in its log, byte for byte, and the state it leaves in the
 * RunContext. LogRunStart opens the log for appending, the steps after it write through
 * ctx.run_log, and LogRunTotals ends the log and leaves ctx.run_log at kNone. Tests of a single
 * step open and close the log themselves, so that the start lines and totals stay out of the
 * expected text. The last tests follow ctx.error_context, which names the log while a step writes
 * and goes back to the scan's text when the step succeeds.
 */
#include "scan/run_log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "core/run_context.h"
#include "scan/conference_scan.h"
#include "scan/message_header.h"
#include "services/run_failure.h"
#include "services/text_files.h"
#include "support/expect_failure.h"
#include "support/fakes.h"

namespace passon {
namespace {

using test::ExpectFailure;
using test::FaultyFileSystem;
using test::TestPlatform;

// A run with LOGFILE=RUN.LOG, output conference 12, on 15 March 1994 at
// 21:05:09 (the fake clock).
struct LogFixture {
  TestPlatform tp;
  RunContext& ctx = tp.context();

  LogFixture() {
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the
    // "e" of "eta" would become part of the escape.
    ctx.version_text = "0.50\xE1" "eta";
    ctx.config.log_enabled = true;
    ctx.config.log_file_name = "RUN.LOG";
    ctx.config.output_conference = 12;
  }

  // Sets the sender as well, so a test that wants another sender has to assign it after this call.
  // An empty local stands for a recipient whose entry gave no address.
  void SetMessage(const std::string& local, const std::string& recipient,
                  const std::string& subject) {
    ctx.message.sender = "MARY ROE";
    ctx.message.local_recipient = local;
    ctx.message.recipient = recipient;
    ctx.message.subject = subject;
    ctx.message.date_text = "01/02/93";
    ctx.message.time_text = "12:34:56";
  }

  std::string Log() const { return tp.dir.Read("RUN.LOG"); }
};

// An array of characters, which cannot be added to a literal; the tests make it a std::string
// first.
constexpr char kStartLines[] =
    "==================================================\r\n"
    "PASSON version 0.50\xE1" "eta started: 03-15-94 at 21:05\r\n";

TEST(RunLogTest, RunWithALockedConferenceAndAForwardedMessage) {
  LogFixture f;
  LogRunStart(f.ctx);
  LogLockedConference(f.ctx, 5, "General");
  f.SetMessage("JOHN DOE", "abc", "Hello");
  LogForwardedMessage(f.ctx, 123, 7);
  // The closing lines take their counts from ctx.totals, which the test fills in for the scan.
  f.ctx.totals.inspected = 40;
  f.ctx.totals.forwarded = 1;
  LogRunTotals(f.ctx);
  EXPECT_EQ(f.Log(), std::string(kStartLines) +
                         "Conf:      5 General                     - SKIPPED (LOCKED).\r\n"
                         "\r\n"
                         "Forwarded message 123 from conference 7 to conference 12.\r\n"
                         "From: MARY ROE\r\n"
                         "  To: JOHN DOE\r\n"
                         " Fwd: abc\r\n"
                         "Subj: Hello\r\n"
                         "Date: 01/02/93 at 12:34:56\r\n"
                         "\r\n"
                         "Total messages inspected: 40\r\n"
                         "Total messages forwarded: 1\r\n"
                         "PASSON ended 03-15-94 at 21:05: 40 inspected, 1 forwarded.\r\n");
  EXPECT_EQ(f.ctx.run_log, TextFiles::kNone);
}

TEST(RunLogTest, RunThatForwardedNothingHasNoEmptyLineBeforeTheTotals) {
  LogFixture f;
  LogRunStart(f.ctx);
  // The forwarded count stays 0, and that leaves out the empty line that otherwise sets the totals
  // apart from the last message.
  f.ctx.totals.inspected = 3;
  LogRunTotals(f.ctx);
  EXPECT_EQ(f.Log(), std::string(kStartLines) +
                         "Total messages inspected: 3\r\n"
                         "Total messages forwarded: 0\r\n"
                         "PASSON ended 03-15-94 at 21:05: 3 inspected, 0 forwarded.\r\n");
}

TEST(RunLogTest, AppendsAfterEarlierRuns) {
  LogFixture f;
  f.tp.dir.Write("RUN.LOG", "earlier run\r\n");
  LogRunStart(f.ctx);
  LogRunTotals(f.ctx);
  // The same context starts a second run after the first one's totals, so the log has to be opened
  // again and added to, not begun anew.
  LogRunStart(f.ctx);
  LogRunTotals(f.ctx);
  const std::string run = std::string(kStartLines) +
                          "Total messages inspected: 0\r\n"
                          "Total messages forwarded: 0\r\n"
                          "PASSON ended 03-15-94 at 21:05: 0 inspected, 0 forwarded.\r\n";
  EXPECT_EQ(f.Log(), "earlier run\r\n" + run + run);
}

TEST(RunLogTest, LockedConferenceLines) {
  struct Case {
    int32_t conference;
    const char* name;
    const char* line;
  };
  // The number is set to the right in six columns with a comma for thousands, and the name is
  // filled up to 25 columns. Each byte that would break the line becomes one blank, so
  // "Bad\r\nname" keeps its length and the columns stay in line.
  const Case cases[] = {
      {0, "Main", "Conf:      0 Main                        - SKIPPED (LOCKED)."},
      {1234, "Local Talk", "Conf:  1,234 Local Talk                  - SKIPPED (LOCKED)."},
      {32767, "Twenty-five characters!!!",
       "Conf: 32,767 Twenty-five characters!!!   - SKIPPED (LOCKED)."},
      {9, "Bad\r\nname\x1A\xFF", "Conf:      9 Bad  name                   - SKIPPED (LOCKED)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conference);
    LogFixture f;
    f.ctx.run_log = f.ctx.text_files.Append("RUN.LOG");
    LogLockedConference(f.ctx, c.conference, c.name);
    f.ctx.text_files.Close(f.ctx.run_log);
    EXPECT_EQ(f.Log(), std::string(c.line) + "\r\n");
  }
}

TEST(RunLogTest, BoardTextsCannotBreakTheirLines) {
  LogFixture f;
  f.ctx.run_log = f.ctx.text_files.Append("RUN.LOG");
  // The length is given because the text holds a NUL, at which a plain literal would end: 4 bytes
  // up to the line feed, 12 of "Date: forged", then NUL, 0x1A, 0xFF and "!" make 20.
  f.SetMessage("JOHN\nDOE", "abc", std::string("Hi\r\nDate: forged\0\x1A\xFF!", 20));
  f.ctx.message.sender = "MARY\rROE";
  LogForwardedMessage(f.ctx, 1, 7);
  f.ctx.text_files.Close(f.ctx.run_log);
  EXPECT_EQ(f.Log(),
            "\r\n"
            "Forwarded message 1 from conference 7 to conference 12.\r\n"
            "From: MARY ROE\r\n"
            "  To: JOHN DOE\r\n"
            " Fwd: abc\r\n"
            "Subj: Hi  Date: forged   !\r\n"
            "Date: 01/02/93 at 12:34:56\r\n");
  // The message itself keeps what the header held.
  EXPECT_EQ(f.ctx.message.sender, "MARY\rROE");
}

TEST(RunLogTest, EscapeSequencesFromTheBoardReachTheLogAsBlanks) {
  LogFixture f;
  f.ctx.run_log = f.ctx.text_files.Append("RUN.LOG");
  // What cat would replay: a window title, a cleared screen, a bell.
  f.SetMessage("JOHN\x1B[2JDOE", "abc\x7F", "\x1B]0;pwned\x07Hello\x1B[H\tthere");
  f.ctx.message.sender = "MARY\x1B[31mROE\x08";
  LogLockedConference(f.ctx, 5, "Gen\x1B[2Jeral");
  LogForwardedMessage(f.ctx, 1, 7);
  f.ctx.text_files.Close(f.ctx.run_log);
  const std::string log = f.Log();
  // Only the control bytes are replaced. What followed an escape, such as "[2J", stays in the log
  // as ordinary characters.
  EXPECT_EQ(log,
            "Conf:      5 Gen [2Jeral                 - SKIPPED (LOCKED).\r\n"
            "\r\n"
            "Forwarded message 1 from conference 7 to conference 12.\r\n"
            "From: MARY [31mROE \r\n"
            "  To: JOHN [2JDOE\r\n"
            " Fwd: abc \r\n"
            "Subj:  ]0;pwned Hello [H there\r\n"
            "Date: 01/02/93 at 12:34:56\r\n");
  for (char c : log) {
    // A plain char may be signed, and a byte from 0x80 up would then be negative and fail the
    // comparison with 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r' || c == '\n') continue;
    EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << int(byte);
  }
}

TEST(RunLogTest, RecipientWithoutAddressLeavesTheToLineEmpty) {
  LogFixture f;
  f.ctx.run_log = f.ctx.text_files.Append("RUN.LOG");
  // Without an address the name itself is the recipient, so it appears after "Fwd:", while the
  // "To:" line is still written with nothing behind it.
  f.SetMessage("", "JOHN DOE", "");
  LogForwardedMessage(f.ctx, 65535, 0);
  f.ctx.text_files.Close(f.ctx.run_log);
  EXPECT_EQ(f.Log(),
            "\r\n"
            "Forwarded message 65535 from conference 0 to conference 12.\r\n"
            "From: MARY ROE\r\n"
            "  To: \r\n"
            " Fwd: JOHN DOE\r\n"
            "Subj: \r\n"
            "Date: 01/02/93 at 12:34:56\r\n");
}

TEST(RunLogTest, WithoutALogFileNothingIsTouched) {
  LogFixture f;
  f.ctx.config.log_enabled = false;
  LogRunStart(f.ctx);
  LogLockedConference(f.ctx, 5, "General");
  f.SetMessage("JOHN DOE", "abc", "Hello");
  LogForwardedMessage(f.ctx, 123, 7);
  // A count above 0 gives the totals something to report, so their silence comes from log_enabled
  // alone.
  f.ctx.totals.forwarded = 1;
  LogRunTotals(f.ctx);
  EXPECT_FALSE(f.tp.dir.Exists("RUN.LOG"));
  // Shows that no file was created under another name either.
  EXPECT_TRUE(f.tp.files.created.empty());
  EXPECT_EQ(f.ctx.run_log, TextFiles::kNone);
}

TEST(RunLogTest, AFailureOfTheLogNamesItInTheErrorContext) {
  struct Case {
    const char* name;
    std::string log_file_name;
    // Makes the step fail (nothing for a name that cannot be opened).
    std::function<void(LogFixture&)> fault;
    std::function<void(RunContext&)> step;
    int error_number;
  };
  auto start = [](RunContext& ctx) { LogRunStart(ctx); };
  auto none = [](LogFixture&) {};
  const Case cases[] = {
      {"a directory of the name missing", "NOSUCH\\RUN.LOG", none, start, 76},
      {"a directory in place of the log", "LOGDIR", [](LogFixture& f) { f.tp.dir.MakeDir("LOGDIR"); },
       start, 70},
      {"a full disk at the totals", "RUN.LOG",
       [](LogFixture& f) {
         // The start has to succeed before the fault is set, or its own write would use up the
         // failure meant for the totals.
         LogRunStart(f.ctx);
         f.tp.files.FailNext(FaultyFileSystem::Op::Write, ENOSPC);
       },
       [](RunContext& ctx) { LogRunTotals(ctx); }, 61},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogFixture f;
    f.ctx.config.log_file_name = c.log_file_name;
    c.fault(f);
    // Set after the fault, which may itself run a log step, to stand for what the scan was doing.
    // A failing step must leave the log's name here instead, or the error would be blamed on
    // MSG7.DAT.
    f.ctx.error_context = "Error reading MSG7.DAT";
    ExpectFailure([&] { c.step(f.ctx); }, FailureEntry::ErrorTrap, c.error_number);
    EXPECT_EQ(f.ctx.error_context, "Error writing " + c.log_file_name);
  }
}

TEST(RunLogTest, EachStepGivesTheScanItsContextBack) {
  LogFixture f;
  // An empty context has to come back as empty, just like one with text.
  f.ctx.error_context = "";
  LogRunStart(f.ctx);
  EXPECT_EQ(f.ctx.error_context, "");
  f.ctx.error_context = "Error reading MSG5.DAT";
  LogLockedConference(f.ctx, 5, "General");
  EXPECT_EQ(f.ctx.error_context, "Error reading MSG5.DAT");
  f.SetMessage("JOHN DOE", "abc", "Hello");
  LogForwardedMessage(f.ctx, 123, 7);
  EXPECT_EQ(f.ctx.error_context, "Error reading MSG5.DAT");
  LogRunTotals(f.ctx);
  EXPECT_EQ(f.ctx.error_context, "Error reading MSG5.DAT");
}

}  // namespace
}  // namespace passon
