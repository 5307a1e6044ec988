/*
 * Checks the text that keeps one stored value per conference, from the printing of a line to
 * parsing, lookup and printing the remaining lines again. Marks is filled by Parse, whose result
 * says whether the text was accepted, and is queried only after that.
 */
#include "scan/pointer_file.h"

#include <string>

#include <gtest/gtest.h>

namespace passon {
namespace {

TEST(PointerFileTest, LinesAreWrittenAsTwoPrintedNumbers) {
  // Each number has a blank on both sides, hence two between them; the line end is not included.
  EXPECT_EQ(PointerLine(12, 345), " 12  345 ");
  EXPECT_EQ(PointerLine(0, 0), " 0  0 ");
}

TEST(PointerFileTest, ParseAcceptsWhatTheRunWritesAndRefusesAnythingElse) {
  // The accepted limits are 32760 for a conference and 65535 for a value; one more in either
  // refuses the text.
  struct Case {
    const char* text;
    bool ok;
    int32_t conference;  // looked up when ok
    int32_t value;
  } cases[] = {
      {" 12  345 \r\n", true, 12, 345},
      {"12 345", true, 12, 345},                 // last line without CR LF
      {" 1  2 \r\n\r\n   \r\n 3  4 \r\n", true, 3, 4},  // blank lines skipped
      {" 7 , 9 \r\n", true, 7, 9},               // a comma ends a number
      {" 32760  65535 \r\n", true, 32760, 65535},
      {"", true, 5, 0},                          // empty file: no marks
      {" 32761  1 \r\n", false, 0, 0},
      {" 1  65536 \r\n", false, 0, 0},
      {" -1  5 \r\n", false, 0, 0},
      {" 1 \r\n", false, 0, 0},                  // one number only
      {" 1  2  3 \r\n", false, 0, 0},            // a third number
      {" 1  junk \r\n", false, 0, 0},
      {" 1x  2 \r\n", false, 0, 0},
      {" 1  2.5 \r\n", false, 0, 0},
      {"\x1A", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Marks marks;
    ASSERT_EQ(marks.Parse(c.text), c.ok);
    if (c.ok) {
      EXPECT_EQ(marks.StoredValue(c.conference), c.value);
    }
  }
}

TEST(PointerFileTest, AConferenceWithoutALineHasZeroAndTheFirstLineCounts) {
  Marks marks;
  // Conference 3 appears twice and keeps 30, not 99.
  ASSERT_TRUE(marks.Parse(" 1  10 \r\n 3  30 \r\n 3  99 \r\n 5  50 \r\n"));
  EXPECT_EQ(marks.StoredValue(1), 10);
  EXPECT_EQ(marks.StoredValue(2), 0);
  EXPECT_EQ(marks.StoredValue(3), 30);
  EXPECT_EQ(marks.StoredValue(5), 50);
  EXPECT_EQ(marks.StoredValue(6), 0);
}

TEST(PointerFileTest, LinesFromGivesTheConferencesNotReachedInOrder) {
  Marks marks;
  ASSERT_TRUE(marks.Parse(" 9  90 \r\n 1  10 \r\n 4  40 \r\n"));
  // The starting conference is included, and the output is sorted by number although the input was
  // not.
  EXPECT_EQ(marks.LinesFrom(4), " 4  40 \r\n 9  90 \r\n");
  EXPECT_EQ(marks.LinesFrom(10), "");
  EXPECT_EQ(marks.LinesFrom(0), " 1  10 \r\n 4  40 \r\n 9  90 \r\n");
}

}  // namespace
}  // namespace passon
