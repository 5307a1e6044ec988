/*
 * Checks how one message header is judged, how an accepted one becomes the run's current message,
 * and how its date and time numbers turn into text. A case sets HeaderFields, HeaderBytes encodes
 * them into the context's record buffer, and InspectMessage reads that buffer beside the
 * conference's values, whose highest number it may raise. The results come back through the shared
 * RunContext: the message, the totals and, once LogForwardedMessage is called separately, the log.
 * The date and time formatters are also tested alone, with one test comparing dates against the
 * standard calendar.
 */
#include "scan/message_header.h"

#include "board_fixture.h"
#include "config/configuration.h"
#include "core/run_context.h"
#include "scan/conference_scan.h"
#include "scan/run_log.h"
#include "services/text_files.h"
#include "support/fakes.h"
#include "support/user_entries.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace passon {
namespace {

namespace fx = passon::fixture;
using test::StoreUserEntries;
using test::TestPlatform;

// The fields of one header as a test writes them: a new message from MARY
// ROE to JOHN DOE unless a case says otherwise; every other byte is 0.
struct HeaderFields {
  uint32_t identifier = 0x001A1A1B;
  uint16_t number = 121;
  std::string sender = "MARY ROE";
  std::string recipient = "JOHN DOE";
  std::string subject = "Hello";
  // Days after 1 January 1900: 93 years of 365 days plus 23 leap days make 33968, which is 1
  // January 1993, and one more day gives the 2nd.
  uint16_t date = 33969;   // 01/02/93
  // Seconds since midnight: 12 * 3600 + 34 * 60 + 56.
  int32_t time = 45296;    // 12:34:56
  uint16_t flags = 0;
  uint16_t text_length = 10;
};

// The header as the fixture writer lays it out; only the header is read, so
// the text length is written without a text.
fx::Bytes HeaderBytes(const HeaderFields& h) {
  return fx::EncodeHeader(fx::Message{.number = h.number,
                                      .from = h.sender,
                                      .to = h.recipient,
                                      .subject = h.subject,
                                      .date = h.date,
                                      .time = h.time,
                                      .flags = h.flags,
                                      .identifier = h.identifier,
                                      .text_length = h.text_length});
}

// A run with two configured users, the first with an address.
struct InspectFixture {
  TestPlatform tp;
  // Refers into tp, so tp has to stay declared above it: members are initialized in declaration
  // order.
  RunContext& ctx = tp.context();

  InspectFixture() {
    StoreUserEntries(ctx, {"JOHN DOE PASSON=abc", "MARY ROE"});
    ctx.config.output_conference = 12;
  }

  // The values belong to the caller, so a highest number raised by one call is still there for the
  // next.
  void Inspect(const HeaderFields& h, ConferenceValues& values) {
    ctx.record_buffer = HeaderBytes(h);
    InspectMessage(ctx, values);
  }
};

// The expected numbers show how far each header got. An unchanged highest number means it stopped
// at the identifier or at number 0. A raised one with nothing inspected means the initializing
// run, the stored value or the flag stopped it. Inspected but not forwarded means the sender or
// recipient did.
TEST(InspectMessageTest, TestsRunInTheirOrder) {
  struct Case {
    const char* name;
    HeaderFields header;
    // In order: the conference, its stored value, whether the run is initializing, and the highest
    // number seen so far.
    ConferenceValues before;
    bool forward;
    int32_t inspected;
    int32_t highest_after;
  };
  const std::string long66(66, 'X');
  // 0xFDFF is 0xFFFF without 0x0200, so the three flag cases together show that this bit alone
  // decides. The wrong identifier differs from the right one only in its top byte. Number 65535 is
  // tried against a stored 65534 because, read as a signed 16-bit value, it would be -1 and count
  // as old.
  const Case cases[] = {
      {"new message to a configured user", {}, {7, 120, false, 0}, true, 1, 121},
      {"wrong identifier", {.identifier = 0x011A1A1B}, {7, 0, false, 5}, false, 0, 5},
      {"number 0", {.number = 0}, {7, 0, false, 5}, false, 0, 5},
      {"initializing run only raises the mark", {.number = 50}, {7, 0, true, 10}, false, 0, 50},
      {"lower number keeps the mark", {.number = 5}, {7, 0, false, 10}, true, 1, 10},
      {"number equal to the stored value", {.number = 120}, {7, 120, false, 0}, false, 0, 120},
      {"number below the stored value", {.number = 90}, {7, 120, false, 100}, false, 0, 100},
      {"flag 0x0200", {.flags = 0x0200}, {7, 0, false, 0}, false, 0, 121},
      {"flags 0xFFFF", {.flags = 0xFFFF}, {7, 0, false, 0}, false, 0, 121},
      {"flags 0xFDFF have no effect", {.flags = 0xFDFF}, {7, 0, false, 0}, true, 1, 121},
      {"sender length 66", {.sender = long66}, {7, 0, false, 0}, false, 1, 121},
      {"empty recipient", {.recipient = ""}, {7, 0, false, 0}, false, 1, 121},
      {"recipient nobody configured", {.recipient = "JOHN"}, {7, 0, false, 0}, false, 1, 121},
      {"number 65535 is not negative", {.number = 65535}, {7, 65534, false, 0}, true, 1, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, since the inspected total is compared with an exact 0 or 1.
    InspectFixture f;
    ConferenceValues values = c.before;
    // A marker that formatting the date would overwrite; it survives when the message is not
    // forwarded.
    f.ctx.message.date_text = "kept";
    f.Inspect(c.header, values);
    EXPECT_EQ(f.ctx.message.forward, c.forward);
    EXPECT_EQ(f.ctx.totals.inspected, c.inspected);
    EXPECT_EQ(values.highest_number, c.highest_after);
    // The text length is taken even from a header refused for its identifier.
    EXPECT_EQ(f.ctx.message.text_length, c.header.text_length);
    // Inspection raises the highest number only; the stored value it compares against must stay
    // put during the scan.
    EXPECT_EQ(values.stored_value, c.before.stored_value);
    if (!c.forward) {
      EXPECT_EQ(f.ctx.message.subject, "");
      EXPECT_EQ(f.ctx.message.date_text, "kept");
    }
  }
}

TEST(InspectMessageTest, FillsTheCurrentMessageForAMessageToForward) {
  InspectFixture f;
  ConferenceValues values{7, 0, false, 0};
  f.Inspect({.text_length = 777}, values);
  const CurrentMessage& m = f.ctx.message;
  EXPECT_TRUE(m.forward);
  EXPECT_EQ(m.number, 121);
  EXPECT_EQ(m.text_length, 777);
  EXPECT_EQ(m.sender, "MARY ROE");
  // The configured address replaces the name from the header.
  EXPECT_EQ(m.recipient, "abc");
  EXPECT_EQ(m.local_recipient, "JOHN DOE");  // the name beside the address
  EXPECT_EQ(m.subject, "Hello");
  EXPECT_EQ(m.date_text, "01/02/93");
  EXPECT_EQ(m.time_text, "12:34:56");
}

TEST(InspectMessageTest, StartsEveryInspectionFromAnEmptyMessage) {
  InspectFixture f;
  ConferenceValues values{7, 0, false, 0};
  f.Inspect({}, values);
  // Without a filled message here, the empty fields checked below would prove nothing.
  ASSERT_TRUE(f.ctx.message.forward);
  // Refused at the identifier, so the old fields must be cleared before that test is made.
  f.Inspect({.identifier = 0, .text_length = 3}, values);
  EXPECT_FALSE(f.ctx.message.forward);
  EXPECT_EQ(f.ctx.message.sender, "");
  EXPECT_EQ(f.ctx.message.recipient, "");
  EXPECT_EQ(f.ctx.message.subject, "");
  EXPECT_EQ(f.ctx.message.text_length, 3);
}

TEST(InspectMessageTest, SubjectAboveItsCapacityReadsEmpty) {
  InspectFixture f;
  ConferenceValues values{7, 0, false, 0};
  // Unlike a sender of 66 characters, a subject that is too long costs only itself: the message
  // still goes out.
  f.Inspect({.subject = std::string(70, 'S')}, values);
  EXPECT_TRUE(f.ctx.message.forward);
  EXPECT_EQ(f.ctx.message.subject, "");
}

TEST(InspectMessageTest, KeepsTheLocalNameForTheLogBlockThatTheScanWrites) {
  InspectFixture f;
  f.ctx.config.log_enabled = true;
  f.ctx.config.log_file_name = "RUN.LOG";
  f.ctx.run_log = f.ctx.text_files.Append("RUN.LOG");
  ConferenceValues values{7, 0, false, 0};
  f.Inspect({.number = 123, .recipient = "JOHN DOE", .subject = "Hi\r\nthere"}, values);
  // The header's texts stay as read; only the log line is made safe.
  EXPECT_EQ(f.ctx.message.subject, "Hi\r\nthere");
  EXPECT_EQ(f.ctx.message.local_recipient, "JOHN DOE");
  // Whether the copy goes out is decided after its text is read: nothing is
  // logged yet.
  EXPECT_EQ(f.tp.dir.Read("RUN.LOG"), "");
  LogForwardedMessage(f.ctx, f.ctx.message.number, 7);
  f.ctx.text_files.Close(f.ctx.run_log);
  // Conference 7 is the argument and 12 the configured output conference. CR and LF each become
  // one blank, hence two between "Hi" and "there", so a subject cannot break the block into extra
  // lines.
  EXPECT_EQ(f.tp.dir.Read("RUN.LOG"),
            "\r\n"
            "Forwarded message 123 from conference 7 to conference 12.\r\n"
            "From: MARY ROE\r\n"
            "  To: JOHN DOE\r\n"
            " Fwd: abc\r\n"
            "Subj: Hi  there\r\n"
            "Date: 01/02/93 at 12:34:56\r\n");
}

TEST(InspectMessageTest, LogsNothingForAMessageNotForwarded) {
  InspectFixture f;
  f.ctx.config.log_enabled = true;
  // With the log enabled and open, an empty file can only mean that nothing was written.
  f.ctx.run_log = f.ctx.text_files.Append("RUN.LOG");
  ConferenceValues values{7, 0, false, 0};
  f.Inspect({.recipient = "NOBODY"}, values);
  f.ctx.text_files.Close(f.ctx.run_log);
  EXPECT_EQ(f.tp.dir.Read("RUN.LOG"), "");
}

TEST(FormatMessageDateTest, KnownDates) {
  struct Case {
    uint16_t days;
    const char* text;
  };
  // Days 0 and 65535 give zeros instead of a date. 1900 has no leap day, so 58 is 02/28 and 59 is
  // 03/01, while 2000 has one: 36524 + 31 + 28 = 36583 is 02/29.
  const Case cases[] = {
      {32872, "01/01/90"}, {33969, "01/02/93"}, {36524, "01/01/00"}, {36583, "02/29/00"},
      {36890, "01/01/01"}, {65534, "06/05/79"}, {0, "00/00/00"},     {65535, "00/00/00"},
      {1, "01/02/00"},     {58, "02/28/00"},    {59, "03/01/00"},    {365, "01/01/01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.days);
    EXPECT_EQ(FormatMessageDate(c.days), c.text);
  }
}

TEST(FormatMessageDateTest, AgreesWithTheGregorianCalendar) {
  using namespace std::chrono;
  const sys_days day_zero = year{1900} / January / 1;
  // Days on both sides of the places where leap year arithmetic can slip, and the last two valid
  // days. 0 and 65535 are left out because they do not format as calendar dates.
  std::vector<uint16_t> days = {1, 2, 59, 60, 1460, 1461, 36523, 36524, 36525, 36583, 36584,
                                65533, 65534};
  // The counter is wider than 16 bits because the step after 65470 is 65627, which would wrap to
  // 91 and keep the loop running forever.
  for (uint32_t n = 1; n < 65535; n += 157) days.push_back(static_cast<uint16_t>(n));
  for (uint16_t n : days) {
    SCOPED_TRACE(n);
    const year_month_day date{day_zero + std::chrono::days{n}};
    char expected[16];
    std::snprintf(expected, sizeof expected, "%02u/%02u/%02d",
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(date.year()) % 100);
    EXPECT_EQ(FormatMessageDate(n), expected);
  }
}

TEST(FormatMessageTimeTest, SecondsSinceMidnight) {
  struct Case {
    int32_t seconds;
    const char* text;
  };
  // 86399 is the last second of a day; anything from 86400 up, or negative, reads the same as
  // midnight.
  const Case cases[] = {
      {0, "00:00:00"},     {3599, "00:59:59"},  {3600, "01:00:00"}, {45296, "12:34:56"},
      {86399, "23:59:59"}, {86400, "00:00:00"}, {-1, "00:00:00"},   {INT32_MAX, "00:00:00"},
      {INT32_MIN, "00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(FormatMessageTime(c.seconds), c.text);
  }
}

}  // namespace
}  // namespace passon
