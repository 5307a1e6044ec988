/*
 * Checks the helpers that handle text as bytes: ASCII case folding, prefix matching, blank
 * trimming, searching for a set of bytes and two-digit number fields. The tests share no state, so
 * each can run alone, and each walks a table of inputs with their expected results. Several rows
 * hold bytes above 0x7F or an embedded NUL, which pins that the helpers go by length and raw byte
 * value and not by locale or terminator.
 */
#include "services/dos_text.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace passon {
namespace {

TEST(DosTextTest, OnlyAsciiLettersChangeCase) {
  struct Case {
    std::string_view text;
    std::string_view upper;
  };
  // The row with an embedded NUL gives its length of 3, since a view made from the bare literal
  // would end at the NUL and test only "a".
  const Case cases[] = {
      {"passon=", "PASSON="},
      {"John Q. Public", "JOHN Q. PUBLIC"},
      {"already UPPER 123", "ALREADY UPPER 123"},
      // Code page 437 letters beyond ASCII keep their case; '{' and '`' sit
      // just outside a..z.
      {"\x84\x94\x81", "\x84\x94\x81"},
      {"`az{", "`AZ{"},
      {std::string_view("a\0b", 3), std::string_view("A\0B", 3)},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(UpperAscii(c.text), c.upper);
    EXPECT_TRUE(EqualIgnoringCase(c.text, c.upper));
    // The upper-case form has the same length as the text, so this is the limit case where the key
    // covers the whole text.
    EXPECT_TRUE(StartsWithAnyCase(c.text, c.upper));
  }
  EXPECT_FALSE(EqualIgnoringCase("abc", "abcd"));
  EXPECT_FALSE(EqualIgnoringCase("\x84", "\x8E"));  // a-umlaut is not A-umlaut
  EXPECT_TRUE(IsAsciiLetter('z') && IsAsciiLetter('A'));
  EXPECT_FALSE(IsAsciiLetter('@') || IsAsciiLetter('[') || IsAsciiLetter('\x84'));
}

TEST(DosTextTest, StartsWithAnyCaseTakesTheKeyAsWritten) {
  struct Case {
    std::string_view text;
    std::string_view key;
    bool starts;
  };
  const Case cases[] = {
      {"user=John", "USER=", true},   {"UsEr=John", "USER=", true},
      {"USER", "USER=", false},       {" USER=John", "USER=", false},
      {"USER=", "USER=", true},       {"anything", "", true},
      // The key is in capitals: a key written in lower case never matches.
      {"user=John", "user=", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::string(c.key));
    EXPECT_EQ(StartsWithAnyCase(c.text, c.key), c.starts);
  }
}

TEST(DosTextTest, TrimBlanksTakesOffSpacesOnly) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {"  John Public  ", "John Public"}, {"John", "John"}, {"   ", ""},
      {"", ""}, {"\tJohn\t", "\tJohn\t"}, {" a b ", "a b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + std::string(c.text) + "]");
    EXPECT_EQ(TrimBlanks(c.text), c.trimmed);
  }
}

TEST(DosTextTest, FindFirstOfFindsTheFirstByteOfTheSetFromWhereItStarts) {
  using std::string_view;
  const struct {
    string_view text;
    size_t from;
    string_view set;
    size_t found;
  } cases[] = {
      {"one\r\ntwo", 0, "\r\n", 3},
      {"one\r\ntwo", 4, "\r\n", 4},
      {"one\r\ntwo", 5, "\r\n", string_view::npos},
      {"one\ntwo", 0, "\r\n", 3},
      {string_view("a\0b\n", 4), 0, string_view("\r\n\0", 3), 1},
      {"\xFF\x80x", 0, "\x80", 1},
      {"", 0, "\r\n", string_view::npos},
      {"abc", 7, "c", string_view::npos},
      {"abc", 0, "", string_view::npos},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindFirstOf(c.text, c.from, c.set), c.found) << c.from;
    // The standard search must agree on each row, including a start past the end (7 in "abc") and
    // an empty set, both of which give npos.
    EXPECT_EQ(FindFirstOf(c.text, c.from, c.set), c.text.find_first_of(c.set, c.from));
  }
}

TEST(DosTextTest, TwoDigitFieldsKeepTheLastTwoDigits) {
  struct Case {
    std::string text;
    const char* expected;
  };
  std::string appended = "at ";
  AppendTwoDigits(appended, 7);
  // A field is its number modulo 100, padded to two digits: 2026 gives "26", 100 gives "00" and 7
  // gives "07". Separators stand only between fields, so one field has none and an empty list
  // gives an empty text.
  const Case cases[] = {
      {TwoDigitFields({12, 24, 26}, '/'), "12/24/26"},
      {TwoDigitFields({1, 2, 3}, '-'), "01-02-03"},
      {TwoDigitFields({0, 0, 0}, ':'), "00:00:00"},
      {TwoDigitFields({23, 59}, ':'), "23:59"},
      {TwoDigitFields({2026}, '-'), "26"},
      {TwoDigitFields({100, 199}, '-'), "00-99"},
      {TwoDigitFields({}, '-'), ""},
      {appended, "at 07"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, c.expected);
  }
}

}  // namespace
}  // namespace passon
