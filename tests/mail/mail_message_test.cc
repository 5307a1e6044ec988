/*
 * Checks the building of a mail message from an exported board message, from its smallest parts up
 * to the whole text. The address, identifier and date functions are tried first on their own,
 * mainly with tables of input and expected result. The later tests start from SampleCopy and
 * SampleValues, change a field or two, call BuildMailMessage and take the result apart again with
 * SplitMessage, Field, Unfold and the decoders. Most of them also pass the message to
 * ExpectWellFormed, so that a case about one field still guards the line limits and line ends of
 * the others.
 */
#include "mail/mail_message.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mail/mail_decoding.h"
#include "mail/mail_text.h"

namespace passon {
namespace {

using test::DecodeHeaderText;
using test::DecodeQuotedPrintable;
using test::MailParts;
using test::SplitLines;
using test::SplitMessage;
using test::Unfold;

// The From tests write this address out in their expected fields, and one of them counts its 15
// characters, so a change here has to be made there too.
constexpr char kFrom[] = "bbs@example.org";

// A message in which each field is valid, so that a test sees only the effect of what it changes.
// The message date is written with slashes and the forwarding stamp with dashes, and the two name
// different moments, so a result shows which of them was used. The hash expected in
// FixedFormOnTheGivenDomain is that of the six content fields set here: editing any of them breaks
// that test.
ExportCopy SampleCopy() {
  ExportCopy copy;
  copy.recipient = "john@example.com";
  copy.sender = "JOHN DOE";
  copy.subject = "Hello";
  copy.date_text = "01/02/93";
  copy.time_text = "12:34:56";
  copy.forwarded_date = "03-15-94";
  copy.forwarded_time = "21:05:09";
  copy.text = "Hi there\r\n";
  copy.first_line = 1;
  return copy;
}

// The identifier and date are ready-made text here, not computed from the copy, so the
// whole-message tests do not depend on MessageIdentifier or MailDate. Members after these three,
// such as colour_codes, keep their defaults; the initialisers must stay in the order in which the
// members are declared.
MailHeaderValues SampleValues() {
  return {kFrom, "<passon.0123456789abcdef0123456789abcdef@example.org>",
          "Sat, 02 Jan 1993 12:34:56 +0100"};
}

std::string Repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// What holds for every message handed to sendmail: LF line ends only, no
// line past 998 bytes, header lines within 78 (76 where they hold encoded
// words), one empty line before the body.
void ExpectWellFormed(const std::string& message) {
  EXPECT_EQ(message.find('\r'), std::string::npos) << "a CR in the message";
  // The first empty line ends the header; later ones belong to the body. The position is that of
  // the LF closing the last header line, hence the + 1 below to keep that LF with its line.
  const size_t body_at = message.find("\n\n");
  // A failed ASSERT leaves only this helper, and the calling test goes on. Without the stop, the
  // npos would wrap to 0 in body_at + 1 and the header checks would run on an empty string.
  ASSERT_NE(body_at, std::string::npos);
  for (const std::string& line : SplitLines(message.substr(0, body_at + 1))) {
    // A folded line of blanks alone looks like the end of the header to some readers. The search
    // also gives npos for an empty line.
    EXPECT_NE(line.find_first_not_of(' '), std::string::npos) << "a line of blanks only";
    // The stricter limit is chosen by the mere presence of "=?", so a plain line that happens to
    // contain these two characters is held to it as well.
    EXPECT_LE(line.size(), line.find("=?") != std::string::npos ? kEncodedLineLimit
                                                                 : kHeaderLineLimit)
        << line;
    // This rejects bytes from 0x80 up whether char is signed or not: as signed values they are
    // below 0x20, as unsigned ones above 0x7E.
    for (char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "header byte in: " << line;
  }
  for (const std::string& line : SplitLines(message)) EXPECT_LE(line.size(), kMailLineLimit);
}

// The one field of that name; fails when there is not exactly one.
std::string Field(const MailParts& parts, std::string_view name) {
  std::string value;
  // EXPECT does not stop the test: with no match the caller goes on with an empty value, with
  // several it gets the last one. The value still has the blank that follows the colon, which is
  // why expected values in the tests begin with one.
  int found = 0;
  for (const auto& [field_name, field_value] : parts.fields) {
    if (field_name == name) {
      value = field_value;
      ++found;
    }
  }
  EXPECT_EQ(found, 1) << name;
  return value;
}

// ---- Addresses

TEST(IsPlainAddressTest, DotAtomsAroundOneAt) {
  struct Case {
    const char* name;
    std::string text;
    bool plain;
  };
  // The length counts the at sign: 64 + 1 + 189 is 254 and still passes, one more is refused. A
  // dash is accepted inside the local part, as the atext case shows, but not at the start, where
  // sendmail could read the address as an option. The NUL case gives its length, 17, explicitly;
  // built from the bare literal, the string would end before the NUL and be a plain address.
  const Case cases[] = {
      {"ordinary", "john@example.com", true},
      {"dotted local part", "john.doe@mail.example.com", true},
      {"every atext mark", "a!#$%&'*+/=?^_`{|}~-z@example.org", true},
      {"domain without a dot", "sysop@localhost", true},
      {"one-letter parts", "a@b", true},
      {"254 characters", std::string(64, 'a') + "@" + std::string(189, 'b'), true},
      {"255 characters: too long", std::string(64, 'a') + "@" + std::string(190, 'b'), false},
      {"empty", "", false},
      {"local name with a blank", "JOHN DOE", false},
      {"local name without blank", "SYSOP", false},
      {"blank inside", "john doe@example.com", false},
      {"trailing blank", "john@example.com ", false},
      {"two at signs", "john@doe@example.com", false},
      {"nothing before the at", "@example.com", false},
      {"nothing after the at", "john@", false},
      {"leading dot", ".john@example.com", false},
      {"trailing dot in the local part", "john.@example.com", false},
      {"two dots", "john..doe@example.com", false},
      {"domain ends with a dot", "john@example.com.", false},
      {"domain two dots", "john@example..com", false},
      {"option to sendmail", "-oQ/tmp@example.com", false},
      {"display name form", "John <john@example.com>", false},
      {"quoted local part", "\"john\"@example.com", false},
      {"domain literal", "john@[127.0.0.1]", false},
      {"comma", "a@b,c@d", false},
      {"CR", "john@example.com\r", false},
      {"LF inside", "john@exa\nmple.com", false},
      {"TAB", "john\t@example.com", false},
      {"NUL", std::string("john@example.com\0", 17), false},
      {"DEL", "john\x7F@example.com", false},
      {"code page byte", "m\x81ller@example.com", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsPlainAddress(c.text), c.plain);
  }
}

TEST(AddressDomainTest, ThePartAfterTheAt) {
  EXPECT_EQ(AddressDomain("bbs@example.org"), "example.org");
  EXPECT_EQ(AddressDomain("sysop@localhost"), "localhost");
  EXPECT_EQ(AddressDomain("bbs.admin@mail.example.org"), "mail.example.org");
}

// ---- Message-ID

TEST(MessageIdentifierTest, FixedFormOnTheGivenDomain) {
  const ExportCopy copy = SampleCopy();
  // The hash of the six fields, each after its length as eight bytes, most
  // significant first: the journal of an earlier version must still match.
  EXPECT_EQ(MessageIdentifier(copy, 0, "example.org"),
            "<passon.92f80e0b194dfae1658223c32ede2bf3@example.org>");
  // A number other than 0 is put after the hash with a dot, and the hash itself stays as it is.
  // The next check changes the domain too and still expects the same hash, so neither number nor
  // domain is part of what is hashed.
  EXPECT_EQ(MessageIdentifier(copy, 1, "example.org"),
            "<passon.92f80e0b194dfae1658223c32ede2bf3.1@example.org>");
  EXPECT_EQ(MessageIdentifier(copy, 12, "bbs.example.net"),
            "<passon.92f80e0b194dfae1658223c32ede2bf3.12@bbs.example.net>");
}

TEST(MessageIdentifierTest, SameContentSameIdentifierWhateverTheForwardingRun) {
  const ExportCopy copy = SampleCopy();
  // The forwarding stamp and the first line number differ between runs over the same message. They
  // must stay out of the hash, or a message exported again would get a new identifier and no
  // longer match its earlier one.
  ExportCopy again = copy;
  again.forwarded_date = "12-31-99";
  again.forwarded_time = "23:59:59";
  again.first_line = 4711;
  EXPECT_EQ(MessageIdentifier(again, 0, "example.org"), MessageIdentifier(copy, 0, "example.org"));
}

TEST(MessageIdentifierTest, AnyFieldChangedGivesAnotherIdentifier) {
  struct Case {
    const char* name;
    // The lambdas below capture nothing, so they convert to this plain function pointer.
    void (*change)(ExportCopy&);
  };
  const Case cases[] = {
      {"recipient", [](ExportCopy& c) { c.recipient = "jane@example.com"; }},
      {"sender", [](ExportCopy& c) { c.sender = "JOHN DOF"; }},
      {"subject", [](ExportCopy& c) { c.subject = "Hello!"; }},
      {"subject emptied", [](ExportCopy& c) { c.subject.clear(); }},
      {"date", [](ExportCopy& c) { c.date_text = "01/03/93"; }},
      {"time", [](ExportCopy& c) { c.time_text = "12:34:57"; }},
      {"text, one byte", [](ExportCopy& c) { c.text[0] = 'h'; }},
      {"text, one byte more", [](ExportCopy& c) { c.text += " "; }},
      {"a byte moved from sender to subject",
       [](ExportCopy& c) {
         // Joined without lengths, sender and subject read "JOHN DOEHello" both before and after
         // this change. Only the length hashed ahead of each field tells the two apart; the next
         // two cases do the same at other field borders.
         c.sender = "JOHN DO";
         c.subject = "EHello";
       }},
      {"a byte moved from subject to date",
       [](ExportCopy& c) {
         c.subject = "Hell";
         c.date_text = "o01/02/93";
       }},
      {"a byte moved from time to text",
       [](ExportCopy& c) {
         c.time_text = "12:34:5";
         c.text = "6Hi there\r\n";
       }},
  };
  // The set starts with the identifier of the unchanged copy and keeps each new one. An insert
  // that finds its value already there fails, so the cases are compared with one another as well
  // as with the original.
  std::set<std::string> seen = {MessageIdentifier(SampleCopy(), 0, "example.org")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportCopy copy = SampleCopy();
    c.change(copy);
    EXPECT_TRUE(seen.insert(MessageIdentifier(copy, 0, "example.org")).second);
  }
}

// ---- Date

std::string Text(const LocalDateTime& t) {
  // Times are compared as text so that a failure prints both in readable form.
  char text[64];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  return text;
}

TEST(MessageLocalTimeTest, LinesSixAndSevenOrTheForwardingStamp) {
  struct Case {
    const char* name;
    const char* date;
    const char* time;
    const char* stamp_date;
    const char* stamp_time;
    // Passed in, not read from the clock, so the cases give the same result in any year.
    int current_year;
    LocalDateTime expected;
  };
  // A two-digit year becomes the latest year with those digits that is not past current_year + 1.
  // With 2026 the limit is 2027, so 27 gives 2027 and 28 gives 1928. With 1950 the limit is 1951,
  // so 00 gives 1900, which had no 29 February, and the stamp is used. Date and time stand or fall
  // together: a bad time such as 12:60:00 also discards a good date. Only when the stamp is
  // unusable too does the result fall back to 1980-01-01 at midnight.
  const Case cases[] = {
      {"94 is 1994", "03/15/94", "21:05:09", "01-02-26", "10:00:00", 2026,
       {1994, 3, 15, 21, 5, 9}},
      {"26 is this year", "01/02/26", "00:00:00", "01-02-26", "10:00:00", 2026,
       {2026, 1, 2, 0, 0, 0}},
      {"27 is next year", "12/31/27", "23:59:59", "01-02-26", "10:00:00", 2026,
       {2027, 12, 31, 23, 59, 59}},
      {"28 is 1928", "06/30/28", "12:00:00", "01-02-26", "10:00:00", 2026,
       {1928, 6, 30, 12, 0, 0}},
      {"the window moves with the year: 28 in 2027", "06/30/28", "12:00:00", "01-02-27",
       "10:00:00", 2027, {2028, 6, 30, 12, 0, 0}},
      {"00 in 1999 is 2000", "02/29/00", "08:00:00", "01-02-99", "10:00:00", 1999,
       {2000, 2, 29, 8, 0, 0}},
      {"1900 had no 29 February", "02/29/00", "08:00:00", "03-15-50", "21:05:09", 1950,
       {1950, 3, 15, 21, 5, 9}},
      {"no date takes the stamp's date and time", "00/00/00", "12:34:56", "03-15-94",
       "21:05:09", 2026, {1994, 3, 15, 21, 5, 9}},
      {"a date that is not one takes the stamp", "13/01/94", "12:34:56", "03-15-94",
       "21:05:09", 2026, {1994, 3, 15, 21, 5, 9}},
      {"29 February of a year without one", "02/29/97", "12:34:56", "03-15-94", "21:05:09",
       2026, {1994, 3, 15, 21, 5, 9}},
      {"29 February of a leap year stays", "02/29/96", "12:34:56", "03-15-94", "21:05:09",
       2026, {1996, 2, 29, 12, 34, 56}},
      {"junk time takes the stamp", "01/02/93", "12:60:00", "03-15-94", "21:05:09", 2026,
       {1994, 3, 15, 21, 5, 9}},
      {"junk text takes the stamp", "1/2/93", "", "03-15-94", "21:05:09", 2026,
       {1994, 3, 15, 21, 5, 9}},
      {"junk everywhere gives 1980-01-01", "00/00/00", "12:34:56", "xx-15-94", "21:05:09",
       2026, {1980, 1, 1, 0, 0, 0}},
      {"a stamp with slashes is junk", "00/00/00", "12:34:56", "03/15/94", "21:05:09", 2026,
       {1980, 1, 1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportCopy copy = SampleCopy();
    copy.date_text = c.date;
    copy.time_text = c.time;
    copy.forwarded_date = c.stamp_date;
    copy.forwarded_time = c.stamp_time;
    EXPECT_EQ(Text(MessageLocalTime(copy, c.current_year)), Text(c.expected));
  }
}

TEST(MailDateTest, DayOfWeekAndZoneOffset) {
  struct Case {
    LocalDateTime local;
    int utc_offset;
    const char* date;
  };
  // The local time is printed as given and never shifted by the offset, which only fills the zone.
  // Offsets are in seconds: -34200 is minus 570 minutes, or -0930. For 3659 the 59 odd seconds go,
  // leaving +0100, and -59 leaves zero minutes, which must read +0000 and not -0000. The years
  // 1900, 2000 and 2100 try the century rule for leap years, on which the day of the week depends.
  const Case cases[] = {
      {{1994, 3, 15, 21, 5, 9}, 3600, "Tue, 15 Mar 1994 21:05:09 +0100"},
      {{1970, 1, 1, 0, 0, 0}, 0, "Thu, 01 Jan 1970 00:00:00 +0000"},
      {{1969, 12, 31, 23, 59, 59}, 0, "Wed, 31 Dec 1969 23:59:59 +0000"},
      {{1999, 12, 31, 23, 59, 59}, -18000, "Fri, 31 Dec 1999 23:59:59 -0500"},
      {{2000, 2, 29, 12, 0, 0}, 19800, "Tue, 29 Feb 2000 12:00:00 +0530"},
      {{1900, 3, 1, 1, 2, 3}, 0, "Thu, 01 Mar 1900 01:02:03 +0000"},
      {{1928, 2, 29, 6, 7, 8}, 3600, "Wed, 29 Feb 1928 06:07:08 +0100"},
      {{2024, 2, 29, 18, 30, 0}, 7200, "Thu, 29 Feb 2024 18:30:00 +0200"},
      {{2026, 1, 1, 0, 0, 1}, -34200, "Thu, 01 Jan 2026 00:00:01 -0930"},
      {{2027, 1, 5, 9, 8, 7}, 45900, "Tue, 05 Jan 2027 09:08:07 +1245"},
      {{2100, 3, 1, 0, 0, 0}, 0, "Mon, 01 Mar 2100 00:00:00 +0000"},
      // Seconds that make no whole minute are dropped toward zero.
      {{1994, 3, 15, 21, 5, 9}, 3659, "Tue, 15 Mar 1994 21:05:09 +0100"},
      {{1994, 3, 15, 21, 5, 9}, -3659, "Tue, 15 Mar 1994 21:05:09 -0100"},
      {{1994, 3, 15, 21, 5, 9}, -59, "Tue, 15 Mar 1994 21:05:09 +0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(MailDate(c.local, c.utc_offset), c.date);
  }
}

// ---- The whole message

TEST(BuildMailMessageTest, HeaderInOrderThenBody) {
  const std::string message = BuildMailMessage(SampleCopy(), SampleValues());
  // The whole text is compared, so a change in field order, spacing or charset shows up here
  // first. The body went in with CR LF and must come out with a bare LF.
  EXPECT_EQ(message,
            "To: john@example.com\n"
            "From: JOHN DOE <bbs@example.org>\n"
            "Subject: Hello\n"
            "Date: Sat, 02 Jan 1993 12:34:56 +0100\n"
            "Message-ID: <passon.0123456789abcdef0123456789abcdef@example.org>\n"
            "MIME-Version: 1.0\n"
            "Content-Type: text/plain; charset=UTF-8\n"
            "Content-Transfer-Encoding: 7bit\n"
            "\n"
            "Hi there\n");
  ExpectWellFormed(message);
}

TEST(BuildMailMessageTest, SenderAsDisplayName) {
  // Bare is the address alone, without angle brackets, for a sender with nothing to show. The test
  // itself treats only Encoded differently: there the display name is decoded and compared, while
  // for the other forms the whole field must match.
  enum class Form { Bare, Atoms, Quoted, Encoded };
  struct Case {
    const char* name;
    std::string sender;
    Form form;
    std::string display;  // as a reader shows it, UTF-8
    std::string field;    // the whole field when it is not encoded
  };
  // The simplest form that can carry the name is expected: atoms, then a quoted string, then
  // encoded words. Two blanks in a row already need quotes, since as atoms they could shrink to
  // one. CR and LF inside a name become glyphs, as a real line end would start a new header line.
  // The 65 quote marks are plain ASCII, but escaping doubles them to 130 characters, too many for
  // a line, so they are encoded.
  const Case cases[] = {
      {"atoms", "JOHN DOE", Form::Atoms, "JOHN DOE", " JOHN DOE <bbs@example.org>"},
      {"atom marks", "J0HN_D0E!", Form::Atoms, "J0HN_D0E!", " J0HN_D0E! <bbs@example.org>"},
      {"blanks around dropped", "  JOHN DOE ", Form::Atoms, "JOHN DOE",
       " JOHN DOE <bbs@example.org>"},
      {"TAB is a blank", "JOHN\tDOE", Form::Atoms, "JOHN DOE", " JOHN DOE <bbs@example.org>"},
      {"dots need quotes", "J. R. DOE", Form::Quoted, "J. R. DOE",
       " \"J. R. DOE\" <bbs@example.org>"},
      {"two blanks kept in quotes", "JOHN  DOE", Form::Quoted, "JOHN  DOE",
       " \"JOHN  DOE\" <bbs@example.org>"},
      {"quote and backslash escaped", "SAY \"HI\" \\O/", Form::Quoted, "SAY \"HI\" \\O/",
       " \"SAY \\\"HI\\\" \\\\O/\" <bbs@example.org>"},
      {"angle brackets and at", "<ME@HOME>", Form::Quoted, "<ME@HOME>",
       " \"<ME@HOME>\" <bbs@example.org>"},
      {"empty", "", Form::Bare, "", " bbs@example.org"},
      {"blanks only", "   ", Form::Bare, "", " bbs@example.org"},
      {"code page letter", "M\x9ALLER", Form::Encoded, "M\xC3\x9CLLER", ""},
      {"sharp s and box drawing", "GRO\xE1 \xC4\xB3", Form::Encoded,
       "GRO\xC3\x9F \xE2\x94\x80\xE2\x94\x82", ""},
      {"control byte as its glyph", "\x01HI", Form::Encoded, "\xE2\x98\xBAHI", ""},
      {"CR and LF as their glyphs", "A\rB\nC", Form::Encoded, "A\xE2\x99\xAA" "B\xE2\x97\x99" "C",
       ""},
      {"looks like an encoded word", "=?x?=", Form::Encoded, "=?x?=", ""},
      {"too long quoted for one line", std::string(65, '"'), Form::Encoded,
       std::string(65, '"'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportCopy copy = SampleCopy();
    copy.sender = c.sender;
    const std::string message = BuildMailMessage(copy, SampleValues());
    ExpectWellFormed(message);
    const std::string from = Field(SplitMessage(message), "From");
    if (c.form != Form::Encoded) {
      EXPECT_EQ(from, c.field);
      continue;
    }
    EXPECT_TRUE(from.starts_with(" =?UTF-8?")) << from;
    const std::string unfolded = Unfold(from);
    ASSERT_TRUE(unfolded.ends_with(" <bbs@example.org>")) << from;
    EXPECT_EQ(DecodeHeaderText(unfolded.substr(1, unfolded.size() - 19)), c.display);
  }
}

TEST(BuildMailMessageTest, LongBoardAddressGoesOnItsOwnLine) {
  MailHeaderValues values = SampleValues();
  // The address is 82 characters, 85 with its brackets and the leading blank. That is past the 78
  // of a header line even on a line of its own, and an address cannot be broken, so
  // ExpectWellFormed is not called here.
  values.from_address = std::string(70, 'b') + "@example.org";
  const std::string message = BuildMailMessage(SampleCopy(), values);
  EXPECT_NE(message.find("From: JOHN DOE\n <" + values.from_address + ">\n"), std::string::npos)
      << message;
}

TEST(BuildMailMessageTest, Subject) {
  const std::string long_ascii = [] {
    // The words are numbered so that a lost or swapped one shows. "Word0" to " word29" make 199
    // characters, so the cut at 200 leaves just the blank of the next word: the text also ends in
    // a blank that folding has to keep.
    std::string s;
    for (int i = 0; s.size() < 200; ++i) s += (i ? " word" : "Word") + std::to_string(i);
    return s.substr(0, 200);
  }();
  struct Case {
    const char* name;
    std::string subject;
    bool encoded;
    std::string shown;  // UTF-8, as a reader shows it
  };
  // A subject stays plain only if it is printable ASCII that can be folded at its blanks. Eighty x
  // in a row offer no blank and pass the line limit, so they are encoded although they are ASCII.
  // The look-alike is encoded because a reader might otherwise try to decode it. Some literals are
  // split, as in "\xE1" "e", because a hex escape would take a following e as another digit.
  const Case cases[] = {
      {"empty", "", false, ""},
      {"short ASCII", "Hello world", false, "Hello world"},
      {"ASCII of 200 characters", long_ascii, false, long_ascii},
      {"blank runs kept", "a  b   c", false, "a  b   c"},
      // "Subject: " and 69 characters fill the line: the blanks after them
      // must not make a line of their own.
      {"trailing blanks go with the last word", Repeat("abcd ", 13) + "abcd   ", false,
       Repeat("abcd ", 13) + "abcd   "},
      {"TAB is a blank", "a\tb", false, "a b"},
      {"sharp s", "Gr\xE1\xE1" "e", true, "Gr\xC3\x9F\xC3\x9F" "e"},
      {"box drawing", Repeat("\xDA\xC4\xC4\xBF\xB3", 13), true,
       Repeat("\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x90\xE2\x94\x82", 13)},
      {"mixed", "Stra\xE1" "e \xB3 Weg \xC4\xC4 und mehr Text, der weit reicht",
       true, "Stra\xC3\x9F" "e \xE2\x94\x82 Weg \xE2\x94\x80\xE2\x94\x80 und mehr Text, der weit reicht"},
      {"encoded-word look-alike kept literally", "see =?x?= here", true, "see =?x?= here"},
      {"a word too long to fold", std::string(80, 'x'), true, std::string(80, 'x')},
      {"control byte as its glyph", "\x07" "bell", true, "\xE2\x80\xA2" "bell"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportCopy copy = SampleCopy();
    copy.subject = c.subject;
    const std::string message = BuildMailMessage(copy, SampleValues());
    ExpectWellFormed(message);
    const std::string subject = Field(SplitMessage(message), "Subject");
    // An empty subject keeps its field, with no blank after the colon. There is nothing to unfold
    // or decode, and the checks below would fail on the empty value.
    if (c.subject.empty()) {
      EXPECT_NE(message.find("\nSubject:\n"), std::string::npos);
      continue;
    }
    EXPECT_EQ(subject.find("=?UTF-8?") != std::string::npos, c.encoded) << subject;
    for (const std::string& word : SplitLines(subject)) {
      // Lines of a plain subject may hold several words, so the checks below apply to encoded ones
      // only.
      if (!c.encoded) continue;
      // One encoded word a line, each within 75 characters.
      ASSERT_FALSE(word.empty());
      EXPECT_EQ(word[0], ' ');
      // Position 0 is the blank that follows the colon or marks a folded line. Another blank would
      // mean a second word on the line or a blank at its end. The size check below leaves out that
      // first blank, as the limit is for the word alone.
      EXPECT_EQ(word.find(' ', 1), std::string::npos) << word;
      EXPECT_LE(word.size() - 1, kEncodedWordLimit);
    }
    const std::string unfolded = Unfold(subject);
    ASSERT_FALSE(unfolded.empty());
    EXPECT_EQ(unfolded[0], ' ');
    // Taking off the one blank after the colon must give the subject back exactly, with its runs
    // of blanks and its trailing blanks.
    EXPECT_EQ(c.encoded ? DecodeHeaderText(unfolded.substr(1)) : unfolded.substr(1), c.shown);
  }
}

TEST(BuildMailMessageTest, LongPlainSubjectIsFoldedAtBlanks) {
  ExportCopy copy = SampleCopy();
  // These 200 characters with "Subject: " before them make 209, and two lines hold at most 156, so
  // at least three are needed.
  copy.subject = Repeat("abcdefghi ", 20);
  const std::string message = BuildMailMessage(copy, SampleValues());
  ExpectWellFormed(message);
  const std::string subject = Field(SplitMessage(message), "Subject");
  EXPECT_GE(SplitLines(subject).size(), 3u) << subject;
}

TEST(BuildMailMessageTest, Body) {
  struct Case {
    const char* name;
    std::string text;
    std::string body;  // the UTF-8 body a reader gets
    const char* encoding;
  };
  // Each box-drawing byte becomes three bytes of UTF-8: 332 give 996, within the 998 allowed, and
  // 333 give 999. The limit therefore has to be measured after the conversion, not on the board's
  // bytes.
  const std::string box_996 = Repeat("\xC4", 332);
  const std::string box_999 = Repeat("\xC4", 333);
  // The encoding follows the converted text: quoted-printable once a line passes 998 bytes,
  // otherwise 8bit if a byte is not ASCII, otherwise 7bit. CR LF, a lone CR and a lone LF are one
  // line end each, so CR CR LF counts as two. A missing final line end is added, but an empty text
  // stays empty.
  const Case cases[] = {
      {"empty", "", "", "7bit"},
      {"final line end added", "Hi", "Hi\n", "7bit"},
      {"CR LF", "A\r\nB\r\n", "A\nB\n", "7bit"},
      {"lone CR", "A\rB\r", "A\nB\n", "7bit"},
      {"lone LF", "A\nB", "A\nB\n", "7bit"},
      {"CR CR LF is two line ends", "A\r\r\nB", "A\n\nB\n", "7bit"},
      {"LF CR is two line ends", "A\n\rB", "A\n\nB\n", "7bit"},
      {"only a line end", "\r\n", "\n", "7bit"},
      {"TAB kept", "A\tB\r\n", "A\tB\n", "7bit"},
      {"NUL shows blank", std::string("A\0B", 3), "A B\n", "7bit"},
      {"smiley glyph", "\x01", "\xE2\x98\xBA\n", "8bit"},
      {"ESC outside a sequence defused", "\x1B" "c", "\xE2\x86\x90" "c\n", "8bit"},
      {"DEL glyph", "\x7F", "\xE2\x8C\x82\n", "8bit"},
      {"sharp s", "Stra\xE1" "e\r\n", "Stra\xC3\x9F" "e\n", "8bit"},
      {"box drawing", "\xDA\xC4\xBF\r\n\xB3 \xB3\r\n", "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\n\xE2\x94\x82 \xE2\x94\x82\n", "8bit"},
      {"998 bytes fit 7bit", std::string(998, 'a'), std::string(998, 'a') + "\n", "7bit"},
      {"999 bytes need quoted-printable", std::string(999, 'a'), std::string(999, 'a') + "\n",
       "quoted-printable"},
      {"2000 bytes", std::string(2000, 'a') + "\r\nshort\r\n",
       std::string(2000, 'a') + "\nshort\n", "quoted-printable"},
      {"996 UTF-8 bytes fit 8bit", box_996, Repeat("\xE2\x94\x80", 332) + "\n", "8bit"},
      {"999 UTF-8 bytes from 333 characters", box_999, Repeat("\xE2\x94\x80", 333) + "\n",
       "quoted-printable"},
      {"long line with equals and trailing blank", Repeat("x=1 ", 300),
       Repeat("x=1 ", 300) + "\n", "quoted-printable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportCopy copy = SampleCopy();
    copy.text = c.text;
    const std::string message = BuildMailMessage(copy, SampleValues());
    ExpectWellFormed(message);
    const MailParts parts = SplitMessage(message);
    EXPECT_EQ(Field(parts, "Content-Transfer-Encoding"), std::string(" ") + c.encoding);
    if (std::string_view(c.encoding) == "quoted-printable") {
      for (const std::string& line : SplitLines(parts.body)) {
        EXPECT_LE(line.size(), kQuotedPrintableLineLimit);
      }
      // Soft line breaks vanish in decoding, so the long line must come back in one piece.
      EXPECT_EQ(DecodeQuotedPrintable(parts.body), c.body);
    } else {
      EXPECT_EQ(parts.body, c.body);
    }
  }
}

// The board's screen colour leaves the body by default and stays with
// Keep; the encoding follows what is sent.
TEST(BuildMailMessageTest, BodyColour) {
  struct Case {
    const char* name;
    ColourCodes codes;
    std::string text;
    std::string body;  // the UTF-8 body a reader gets
    const char* encoding;
  };
  constexpr char kArrow[] = "\xE2\x86\x90";  // ESC's glyph
  // One line of 990 bytes of UTF-8 once its colour is out, of 2,277 with it.
  const std::string coloured_line = Repeat("\x1B[1;33m@0E@abcdefgh\xE1", 99);
  // Each of the 99 repeats is 10 bytes without colour and 23 with it, where the ESC has become a
  // three-byte arrow. The first total is under 998 and goes out as 8bit, the second needs
  // quoted-printable, so the colour must be gone before the encoding is chosen.
  const std::string coloured_line_left = Repeat("abcdefgh\xC3\x9F", 99);
  // A sequence that is cut short is not taken for colour: its ESC stays and turns into the arrow,
  // which alone makes the body 8bit. Board codes that are kept are plain ASCII and leave it at
  // 7bit.
  const Case cases[] = {
      {"ANSI colour", ColourCodes::Drop, "\x1B[1;33mHello \x1B[0mWorld", "Hello World\n",
       "7bit"},
      {"board colour codes", ColourCodes::Drop, "@0E@Hello @07@there", "Hello there\n", "7bit"},
      {"mixed, CR LF around codes", ColourCodes::Drop,
       "\x1B[2J@1F@Hello\x1B[0m\r\n@0E@World@07@\r\n", "Hello\nWorld\n", "7bit"},
      {"a cut sequence stays as its glyph", ColourCodes::Drop, "Bye\x1B[1;3",
       std::string("Bye") + kArrow + "[1;3\n", "8bit"},
      {"ESC alone", ColourCodes::Drop, "\x1B", std::string(kArrow) + "\n", "8bit"},
      {"not codes", ColourCodes::Drop, "@0G@ @@ @0E", "@0G@ @@ @0E\n", "7bit"},
      {"a mail address", ColourCodes::Drop, "write to user@example.org",
       "write to user@example.org\n", "7bit"},
      {"short enough once the colour is out", ColourCodes::Drop, coloured_line,
       coloured_line_left + "\n", "8bit"},
      {"kept: ANSI colour", ColourCodes::Keep, "\x1B[1;33mHello \x1B[0mWorld",
       std::string(kArrow) + "[1;33mHello " + kArrow + "[0mWorld\n", "8bit"},
      {"kept: board colour codes", ColourCodes::Keep, "@0E@Hello @07@there\r\n",
       "@0E@Hello @07@there\n", "7bit"},
      {"kept: the long line", ColourCodes::Keep, coloured_line,
       Repeat(std::string(kArrow) + "[1;33m@0E@abcdefgh\xC3\x9F", 99) + "\n",
       "quoted-printable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportCopy copy = SampleCopy();
    copy.text = c.text;
    MailHeaderValues values = SampleValues();
    values.colour_codes = c.codes;
    const std::string message = BuildMailMessage(copy, values);
    ExpectWellFormed(message);
    const MailParts parts = SplitMessage(message);
    EXPECT_EQ(Field(parts, "Content-Transfer-Encoding"), std::string(" ") + c.encoding);
    EXPECT_EQ(std::string_view(c.encoding) == "quoted-printable"
                  ? DecodeQuotedPrintable(parts.body)
                  : parts.body,
              c.body);
  }
}

// Subjects and names keep their colour codes: only the body loses them.
TEST(BuildMailMessageTest, ColourStaysInSubjectAndSender) {
  ExportCopy copy = SampleCopy();
  // The at signs are not allowed in atoms, so this name is expected in quotes.
  copy.sender = "@0E@JOHN";
  copy.subject = "@0E@Hello";
  const std::string message = BuildMailMessage(copy, SampleValues());
  const MailParts parts = SplitMessage(message);
  EXPECT_EQ(Field(parts, "Subject"), " @0E@Hello");
  EXPECT_EQ(Field(parts, "From"), " \"@0E@JOHN\" <bbs@example.org>");
}

// Every byte value in every place a board user can type: no CR, nothing
// past the line limits, the header all printable ASCII.
TEST(BuildMailMessageTest, AnyBytesGiveAWellFormedMessage) {
  std::string all;
  // The counter is an int because a byte-sized one would wrap at 255 and never end the loop.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  ExportCopy copy = SampleCopy();
  // Doubling the run puts byte 255 right before byte 0 and tries CR and LF, which are among the
  // values, in the middle of the text.
  copy.text = all + all + "\r\n" + all;
  // Six rounds, with start going from 0 to 190. Windows of 65 bytes in steps of 38 overlap by 27,
  // so no value between two windows is skipped. The subject's window moves down while the sender's
  // moves up, which pairs different bytes in each round.
  for (size_t start = 0; start + 65 <= all.size(); start += 38) {
    SCOPED_TRACE(start);
    copy.sender = all.substr(start, 65);
    copy.subject = all.substr(all.size() - 65 - start, 65);
    ExpectWellFormed(BuildMailMessage(copy, SampleValues()));
  }
}

}  // namespace
}  // namespace passon
