/*
 * Checks the text conversions that a mail message is put together from: Base64, encoded words,
 * folding of header fields, quoted-printable and the removal of colour codes. Tables pin down
 * exact output at the borders of each rule. Where many outputs would be correct or the input is
 * generated, the test decodes the result with the helpers of mail_decoding.h and compares it with
 * what went in, next to checks of the length limits.
 */
#include "mail/mail_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mail/mail_decoding.h"

namespace passon {
namespace {

using test::DecodeEncodedWord;
using test::DecodeQuotedPrintable;
using test::IsWholeUtf8;
using test::SplitLines;

std::string Repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// UTF-8 continuation bytes have the form 10xxxxxx, so the character ends before the first byte
// that does not. The text must not be empty, since the count starts at 1.
size_t FirstCharacterLength(std::string_view utf8) {
  size_t length = 1;
  while (length < utf8.size() && (static_cast<uint8_t>(utf8[length]) & 0xC0) == 0x80) ++length;
  return length;
}

size_t CharacterCount(std::string_view utf8) {
  size_t count = 0;
  // Only bytes that begin a character are counted: "a" and a two-byte letter are three bytes but
  // give 2.
  for (char c : utf8) count += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  return count;
}

// "=?UTF-8?B?" + base64 of that many bytes + "?="
size_t WordLength(size_t bytes) { return 12 + 4 * ((bytes + 2) / 3); }

TEST(Base64Test, PublishedVectorsAndHighBytes) {
  struct Case {
    std::string bytes;
    const char* encoded;
  };
  // The high bytes would expose a signed char widened without a cast, whose sign bits would spill
  // into the neighbouring digits. The last case gives its length because it contains a NUL.
  const Case cases[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"},   {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xC3\x9F", "w58="},                          // ß
      {std::string("\xFF\xFE\xFD\x00\x01", 5), "//79AAE="},  // the alphabet's ends
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(Base64(c.bytes), c.encoded);
  }
}

TEST(EncodedWordsTest, WholeCharactersWithinTheLimits) {
  struct Case {
    const char* name;
    std::string utf8;
    size_t first_limit;
  };
  // A word of n bytes takes 12 + 4 * ceil(n / 3) characters. The limit of 67 thus allows 39 bytes
  // (64 characters), as 40 would need 68. Two-byte letters fill only 38 of them, because a
  // character is never split between words. A limit of 5 has room for no character at all, yet the
  // first word must still take one, or the encoding would make no progress.
  const Case cases[] = {
      {"ASCII", Repeat("Hello world ", 20), 67},
      {"two-byte letters", Repeat("\xC3\x9F", 100), 67},            // ß
      {"three-byte box drawing", Repeat("\xE2\x94\x80", 60), 70},  // ─
      {"mixed", Repeat("a\xC3\x9F\xE2\x94\x82 ", 30), 67},
      {"four-byte characters", Repeat("\xF0\x9F\x98\x80", 20), 67},
      {"a first limit too small for any character", "\xE2\x94\x80\xE2\x94\x80", 5},
      {"one character", "x", 67},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> words = EncodedWords(c.utf8, c.first_limit);
    ASSERT_FALSE(words.empty());
    std::string decoded;
    for (size_t i = 0; i < words.size(); ++i) {
      SCOPED_TRACE(words[i]);
      EXPECT_TRUE(words[i].starts_with("=?UTF-8?B?") && words[i].ends_with("?="));
      const std::string bytes = DecodeEncodedWord(words[i]);
      EXPECT_TRUE(IsWholeUtf8(bytes));
      const size_t limit = i == 0 ? c.first_limit : kEncodedWordLimit;
      // Within its limit, unless a single character is already longer.
      EXPECT_TRUE(words[i].size() <= limit || CharacterCount(bytes) == 1);
      // And full: one more character would not have fitted.
      if (i + 1 < words.size()) {
        const std::string next = DecodeEncodedWord(words[i + 1]);
        // The last word is exempt, as it holds whatever is left.
        EXPECT_GT(WordLength(bytes.size() + FirstCharacterLength(next)), limit);
      }
      decoded += bytes;
    }
    EXPECT_EQ(decoded, c.utf8);
  }
}

TEST(EncodedWordsTest, EmptyTextGivesNoWord) { EXPECT_TRUE(EncodedWords("", 67).empty()); }

TEST(FoldFieldTest, BreaksBeforeThePieceThatWouldPassTheLimit) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    size_t limit;
    const char* field;
    bool fits;
  };
  // The name and its colon count toward the limit, and pieces bring their own blanks. "Subject:"
  // is 8, " 12345" makes 14 and " 789" makes 18, which just fits; " 7890" would make 19 and moves
  // to the next line. The first piece stays beside the name even when it is too long, since moving
  // it would leave a line with no content. FieldFits then reports false, as it does for a later
  // piece that is longer than a line.
  const Case cases[] = {
      {"no pieces", {}, 78, "Subject:\n", true},
      {"one line", {" Hello", " world"}, 78, "Subject: Hello world\n", true},
      {"exactly at the limit", {" 12345", " 789"}, 18, "Subject: 12345 789\n", true},
      {"one past the limit", {" 12345", " 7890"}, 18, "Subject: 12345\n 7890\n", true},
      {"the first piece never moves", {" 1234567890123"}, 18, "Subject: 1234567890123\n", false},
      {"a piece longer than a line stands alone",
       {" a", " 123456789012345678901", " b"}, 18, "Subject: a\n 123456789012345678901\n b\n",
       false},
      {"blank runs go with the next word", {" a", "   b"}, 12, "Subject: a\n   b\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FoldField("Subject", c.pieces, c.limit), c.field);
    EXPECT_EQ(FieldFits("Subject", c.pieces, c.limit), c.fits);
  }
}

TEST(QuotedPrintableTest, EscapesAndSoftBreaks) {
  struct Case {
    const char* name;
    std::string text;
    std::string encoded;
  };
  // The lengths surround the limit of 76, where a soft break needs one place for its "=". After 73
  // letters an escape ends at 76 and fits only if the line ends there; with more text to come it
  // moves down whole. After 74 letters it would end at 77 and always moves.
  const std::string a73(73, 'a'), a74(74, 'a'), a75(75, 'a'), a76(76, 'a');
  const Case cases[] = {
      {"plain", "Hello world\n", "Hello world\n"},
      {"empty", "", ""},
      {"empty lines", "\n\n", "\n\n"},
      {"equals sign", "a=b\n", "a=3Db\n"},
      {"blank at the line end", "end \n", "end=20\n"},
      {"TAB at the line end", "end\t\n", "end=09\n"},
      {"blanks inside stay", "a \tb  c\n", "a \tb  c\n"},
      {"only the last of trailing blanks", "a  \n", "a =20\n"},
      {"blank at the end without a line end", "a ", "a=20"},
      {"control bytes and DEL", std::string("\x01\x1B\x7F\n"), "=01=1B=7F\n"},
      {"UTF-8", "\xC3\x9F\xE2\x94\x80\n", "=C3=9F=E2=94=80\n"},
      {"76 characters fit", a76 + "\n", a76 + "\n"},
      {"77 break after 75", a76 + "a\n", a75 + "=\n" + "aa\n"},
      {"an escape is not cut by a soft break", a74 + "=\n", a74 + "=\n=3D\n"},
      {"an escape ending the line may reach 76", a73 + "=\n", a73 + "=3D\n"},
      {"an escape before more text leaves room for the soft break", a73 + "=b\n",
       a73 + "=\n=3Db\n"},
      {"a blank before a soft break stays literal", a74 + " bc\n", a74 + " =\nbc\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QuotedPrintable(c.text), c.encoded);
  }
}

// Lines of every byte value and many lengths: what comes out is printable
// ASCII, within 76 characters a line, without blanks at line ends, and
// decodes to what went in.
TEST(QuotedPrintableTest, AnyLineRoundTripsWithinTheLimit) {
  // A fixed seed gives the same lines in each run, so a failure can be repeated. Unsigned overflow
  // is well defined, and the upper bits are used because the low ones of such a generator repeat
  // quickly.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int length = 0; length <= 400; length += 7) {
    std::string text;
    for (int i = 0; i < length; ++i) {
      // A remainder of 0 gives an arbitrary byte, 1 a blank, and 2 or 3 a letter.
      const uint32_t r = next();
      // Mostly letters and blanks, with every other byte now and then.
      char c = static_cast<char>(r % 4 == 0 ? r >> 4 : r % 4 == 1 ? ' ' : 'a' + r % 26);
      // An LF would split the line and spoil its intended length.
      if (c == '\n') c = '\t';
      text.push_back(c);
    }
    // The right side is built before the append, so the same line appears twice: once as generated
    // and once with a blank at its end, which has to be escaped.
    text += "\n" + text + " \n";
    SCOPED_TRACE(length);
    const std::string encoded = QuotedPrintable(text);
    for (const std::string& line : SplitLines(encoded)) {
      EXPECT_LE(line.size(), kQuotedPrintableLineLimit) << line;
      if (!line.empty()) {
        EXPECT_TRUE(line.back() != ' ' && line.back() != '\t') << line;
      }
      for (char c : line) EXPECT_TRUE((c >= 0x20 && c < 0x7F) || c == '\t') << line;
    }
    EXPECT_EQ(DecodeQuotedPrintable(encoded), text);
  }
}

TEST(DropColourCodesTest, TakesOutTheBoardsColourAndNothingElse) {
  struct Case {
    const char* name;
    std::string text;
    std::string left;
  };
  // A sequence is ESC, '[', parameters, intermediates and a final byte, in that order; if it is
  // cut, broken or out of order, all of it stays. A board code is two hex digits between at signs.
  // Text is read once from the left, so in "@0E@0F@x" the first code uses up the shared '@' and
  // "0F@x" remains. An address is changed only where it happens to hold such a code, as "@ab@"
  // does.
  const Case cases[] = {
      {"ANSI colour", "\x1B[1;33mHello \x1B[0mWorld", "Hello World"},
      {"clear screen", "\x1B[2JHi", "Hi"},
      {"no parameters", "\x1B[mHi", "Hi"},
      {"private parameter and intermediate", "\x1B[?25h\x1B[1 qHi", "Hi"},
      {"'@' is a final byte", "\x1B[@Hi", "Hi"},
      {"board colour codes", "@0E@Hello @07@there", "Hello there"},
      {"either case", "@1F@a@1f@b@aB@c", "abc"},
      {"mixed", "\x1B[1;33m@0E@Hello\x1B[0m @07@World", "Hello World"},
      {"codes around CR LF", "@0E@Hello\x1B[0m\r\n@07@World\r\n", "Hello\r\nWorld\r\n"},
      {"a line of codes keeps its line end", "A\r\n@0E@\x1B[0m\r\nB", "A\r\n\r\nB"},
      {"codes next to each other", "@0E@@07@x", "x"},
      {"two codes sharing an '@' read left to right", "@0E@0F@x", "0F@x"},
      {"ESC alone", "\x1B", "\x1B"},
      {"ESC not followed by '['", "\x1B" "Ax", "\x1B" "Ax"},
      {"ESC ESC sequence", "\x1B\x1B[0mx", "\x1B" "x"},
      {"sequence cut by the text's end", "Hi\x1B[1;3", "Hi\x1B[1;3"},
      {"ESC '[' at the text's end", "Hi\x1B[", "Hi\x1B["},
      {"sequence broken by a line end", "\x1B[1;\r\n33mHi", "\x1B[1;\r\n33mHi"},
      {"parameter after an intermediate", "\x1B[1 2mHi", "\x1B[1 2mHi"},
      {"final byte out of range", "\x1B[1\x7F", "\x1B[1\x7F"},
      {"broken sequence, then a code", "\x1B[1\r@0E@x", "\x1B[1\rx"},
      {"'@@'", "@@", "@@"},
      {"not hex", "@0G@x", "@0G@x"},
      {"one digit", "@0@x", "@0@x"},
      {"code cut by the text's end", "x@0E", "x@0E"},
      {"'@' before a code", "@@0E@x", "@x"},
      {"a mail address", "mail user@example.org now", "mail user@example.org now"},
      {"an address holding a code", "see @ab@example.org", "see example.org"},
      {"code page 437 stays", "Gr\x81\xE1" "e \xDA\xC4\xBF", "Gr\x81\xE1" "e \xDA\xC4\xBF"},
      {"other control bytes stay", std::string("\x01\x07\x00\x7F", 4),
       std::string("\x01\x07\x00\x7F", 4)},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DropColourCodes(c.text), c.left);
  }
}

}  // namespace
}  // namespace passon
