/*
 * Checks the text forms of dates, times and the forwarding line in exported messages. Reading is
 * layered: the field reader accepts a shape of three two-digit numbers, and the date and time
 * checks also demand values that exist. The forwarding line is tested in both directions, from a
 * date and time to text and from text back to a stamp.
 */
#include "services/export_format.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

namespace passon {
namespace {

TEST(ExportFormatTest, TwoDigitFieldsAreReadOnlyInTheirExactForm) {
  using Fields = std::optional<std::array<int, 3>>;
  struct Case {
    const char* text;
    char separator;
    Fields fields;
  };
  // Shape and range are separate questions: "99:99:99" reads as three numbers here, though no such
  // time exists. Each field needs exactly two digits, so "1/2/93" and "01/02/1993" are both
  // refused.
  const Case cases[] = {
      {"12/31/94", '/', std::array{12, 31, 94}},
      {"00/00/00", '/', std::array{0, 0, 0}},
      {"99:99:99", ':', std::array{99, 99, 99}},  // read, not checked
      {"03-15-94", '-', std::array{3, 15, 94}},
      {"03-15-94", '/', std::nullopt},
      {"03/15-94", '/', std::nullopt},
      {"1/2/93", '/', std::nullopt},
      {"01/02/1993", '/', std::nullopt},
      {"0a/02/93", '/', std::nullopt},
      {" 1:02:03", ':', std::nullopt},
      {"12:00", ':', std::nullopt},
      {"", '/', std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReadTwoDigitFields(c.text, c.separator), c.fields);
  }
}

TEST(ExportFormatTest, DatesAreDaysOfTheBoardsCalendarAndTimesTimesOfDay) {
  struct Case {
    const char* text;
    bool date;  // IsExportDate with '/'
    bool time;  // IsExportTime
  };
  // The row "02/29/00" passes because year 00 counts as a leap year, as 2000 was and 1900 was not,
  // while "02/29/95" fails. Midnight is "00:00:00", and "24:00:00" is no time.
  const Case cases[] = {
      {"01/02/93", true, false},  {"12/31/79", true, false},  {"02/29/96", true, false},
      {"02/29/00", true, false},  {"02/29/95", false, false}, {"02/30/94", false, false},
      {"04/31/94", false, false}, {"13/01/94", false, false}, {"00/01/94", false, false},
      {"01/00/94", false, false}, {"01/32/94", false, false}, {kExportNoDate, false, false},
      {"01-02-93", false, false}, {"00:00:00", false, true},  {"23:59:59", false, true},
      {"24:00:00", false, false}, {"12:60:00", false, false}, {"12:00:60", false, false},
      {"12.34.56", false, false}, {"", false, false},
  };
  // Both checks run on each text, so a valid date must also fail as a time and the other way
  // round. The placeholder kExportNoDate must fail both.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsExportDate(c.text, kExportDateSeparator), c.date);
    EXPECT_EQ(IsExportTime(c.text), c.time);
  }
  EXPECT_TRUE(IsExportDate("03-15-94", kForwardedDateSeparator));
  EXPECT_FALSE(IsExportDate("03/15/94", kForwardedDateSeparator));
}

// What the writer puts on line 12 the reader takes back, and nothing near
// it: a line that differs in one place is no forwarding line.
TEST(ExportFormatTest, TheForwardingLineIsReadBackAsWrittenAndOnlySo) {
  // The date is written month, day, year, with only the last two digits of the year: 1994, 3, 15
  // becomes "03-15-94", and the year 2000 becomes "00".
  EXPECT_EQ(ForwardingLine({1994, 3, 15, 21, 5, 9}),
            "[Message forwarded by PASSON on 03-15-94 at 21:05:09]");
  EXPECT_EQ(ForwardingLine({2000, 12, 1, 0, 0, 0}),
            "[Message forwarded by PASSON on 12-01-00 at 00:00:00]");

  struct Case {
    const char* line;
    const char* date;  // nullptr: no forwarding line
    const char* time;
  };
  const Case cases[] = {
      {"[Message forwarded by PASSON on 03-15-94 at 21:05:09]", "03-15-94", "21:05:09"},
      {"[Message forwarded by PASSON on 02-29-24 at 00:00:00]", "02-29-24", "00:00:00"},
      {"[Message forwarded by PASSON on 03/15/94 at 21:05:09]", nullptr, nullptr},
      {"[Message forwarded by PASSON on 13-15-94 at 21:05:09]", nullptr, nullptr},
      {"[Message forwarded by PASSON on 03-15-94 at 24:05:09]", nullptr, nullptr},
      {"[Message forwarded by PASSON on 03-15-94 on 21:05:09]", nullptr, nullptr},
      {"[Message forwarded by PASSON on 03-15-94 at 21:05:09", nullptr, nullptr},
      {"[Message forwarded by PASSON on 03-15-94 at 21:05:09] ", nullptr, nullptr},
      {"[message forwarded by PASSON on 03-15-94 at 21:05:09]", nullptr, nullptr},
      {"[Message forwarded by PASSON on 3-15-94 at 21:05:09]", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::optional<ForwardingStamp> stamp = ReadForwardingLine(c.line);
    // This must be an assertion that ends the test: if a line were wrongly accepted, the
    // comparisons below would use the null date and time of its row.
    ASSERT_EQ(stamp.has_value(), c.date != nullptr);
    if (!stamp) continue;
    EXPECT_EQ(stamp->date, c.date);
    EXPECT_EQ(stamp->time, c.time);
  }
}

}  // namespace
}  // namespace passon
