/*
 * Pins down the text form of a list of conference numbers and how strictly it is read back. The
 * text is a header line, then one number per line in ascending order, each line closed by CR LF.
 * Parsing takes that form and no other, so an accepted text is exactly what the list writes again.
 */
#include "scan/waiting_conferences.h"

#include <string>

#include <gtest/gtest.h>

namespace passon {
namespace {

TEST(WaitingConferencesTest, WhatIsWrittenReadsBackTheSame) {
  WaitingConferences list;
  // The numbers go in as 32760, 0, 7 and must come out as 0, 7, 32760: the list sets the order,
  // not the caller.
  list.Add(32760);
  list.Add(0);
  list.Add(7);
  const std::string text = list.Text();
  EXPECT_EQ(text, "PASSON-WAITING 1\r\n0\r\n7\r\n32760\r\n");
  WaitingConferences read;
  ASSERT_TRUE(read.Parse(text));
  EXPECT_EQ(read, list);
  EXPECT_TRUE(read.Has(7));
  EXPECT_FALSE(read.Has(8));
}

// Guessing at a list that is not the one written could forward a
// conference's whole history or skip its new mail: only the exact form
// counts.
TEST(WaitingConferencesTest, OnlyTheExactFormIsAList) {
  struct Case {
    const char* text;
    bool whole;
  };
  const Case cases[] = {
      {"PASSON-WAITING 1\r\n", true},
      {"PASSON-WAITING 1\r\n2\r\n", true},
      {"PASSON-WAITING 1\r\n2\r\n3\r\n", true},
      {"", false},
      {"PASSON-WAITING 1", false},
      {"PASSON-WAITING 1\n2\n", false},
      {"PASSON-WAITING 1\r2\r", false},
      {"\xEF\xBB\xBFPASSON-WAITING 1\r\n2\r\n", false},
      {"PASSON-WAITING 2\r\n2\r\n", false},
      {"passon-waiting 1\r\n2\r\n", false},
      {"PASSON-WAITING 1 \r\n2\r\n", false},
      {"PASSON-WAITING 1\r\n2", false},
      {"PASSON-WAITING 1\r\n2\r", false},
      {"PASSON-WAITING 1\r\n2\r\n\r\n", false},
      {"PASSON-WAITING 1\r\n 2\r\n", false},
      {"PASSON-WAITING 1\r\n2 \r\n", false},
      {"PASSON-WAITING 1\r\n+2\r\n", false},
      {"PASSON-WAITING 1\r\n-2\r\n", false},
      {"PASSON-WAITING 1\r\n02\r\n", false},
      {"PASSON-WAITING 1\r\n0\r\n", true},
      {"PASSON-WAITING 1\r\n32760\r\n", true},
      {"PASSON-WAITING 1\r\n32761\r\n", false},
      {"PASSON-WAITING 1\r\n99999999999\r\n", false},
      {"PASSON-WAITING 1\r\n3\r\n2\r\n", false},
      {"PASSON-WAITING 1\r\n2\r\n2\r\n", false},
      {"PASSON-WAITING 1\r\n2,3\r\n", false},
      {"PASSON-WAITING 1\r\nPASSON-WAITING 1\r\n", false},
      {"PASSON-WAITING 1\r\n2\r\n\x1A", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WaitingConferences list;
    // With 9 already in the list, an accepted text must replace the contents, not add to them: a
    // leftover 9 would show up in Text().
    list.Add(9);
    EXPECT_EQ(list.Parse(c.text), c.whole);
    if (c.whole) {
      EXPECT_EQ(list.Text(), c.text);
    } else {
      // A refused text drops the 9 too, along with numbers read before the bad line, such as the 3
      // in "3, 2".
      EXPECT_TRUE(list.empty());
    }
  }
}

}  // namespace
}  // namespace passon
