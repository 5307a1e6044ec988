/*
 * Checks the text rules for mail addresses from the whole down to the parts: a complete address, a
 * single atom character, and atoms joined by a separator. The functions get nothing but text, so
 * the tests need no fixture and can run in any order. Each table pairs accepted texts with near
 * misses that break one rule.
 */
#include "services/mail_address.h"

#include <string>

#include <gtest/gtest.h>

namespace passon {
namespace {

// The whole text must be one bare address: a display name, angle brackets, a comment, a list or a
// space at either end makes it false. Quotes around the local part allow a space or an @ in it,
// but not a tab.
TEST(MailAddressTest, TellsOneAddressFromEverythingElse) {
  // The longest local part accepted; the table adds one more letter to show that 65 is refused.
  const std::string local64(64, 'a');
  // The same for one label of the domain: 63 characters pass and 64 do not.
  const std::string label63(63, 'b');
  struct Case {
    std::string text;
    bool address;
  } cases[] = {
      // Addresses.
      {"john@example.org", true},
      {"john.doe@mail.example.org", true},
      {"a@b", true},
      {"root@localhost", true},
      {"o'hara+board@example.org", true},
      {"!#$%&'*+-/=?^_`{|}~@example.org", true},
      {"-dash@example.org", true},
      {"\"john doe\"@example.org", true},
      {"\"a@b\"@example.org", true},
      {"\"quoted \\\" inside\"@example.org", true},
      {"\"\"@example.org", true},
      {"user@[192.0.2.1]", true},
      {"user@[IPv6:2001:db8::1]", true},
      {"user@[IPv6:1:2:3:4:5:6:7:8]", true},
      {"user@[IPv6:::1]", true},
      {"user@[IPv6:::ffff:192.0.2.1]", true},
      {"user@[IPv6:1:2:3:4:5:6:192.0.2.1]", true},
      {"user@[x-tag:anything]", true},
      {"user@xn--bcher-kva.example", true},
      {"user@1.2.3.example", true},
      {local64 + "@example.org", true},
      {"u@" + label63 + ".org", true},
      // The typing errors a sysop makes in USER= lines.
      {"john@", false},
      {"@example.org", false},
      {"john", false},
      {"", false},
      {"paul@example.org, ann@example.org", false},
      {"paul@example.org,ann@example.org", false},
      {"Sysop <sysop@example.org>", false},
      {"<sysop@example.org>", false},
      {"sysop@example.org (Sysop)", false},
      {"john doe@example.org", false},
      {" john@example.org", false},
      {"john@example.org ", false},
      {"john@@example.org", false},
      {"john@exa mple.org", false},
      {"john..doe@example.org", false},
      {".john@example.org", false},
      {"john.@example.org", false},
      {"john@example..org", false},
      {"john@.example.org", false},
      {"john@example.org.", false},
      {"john@-example.org", false},
      {"john@example-.org", false},
      {"john@exa_mple.org", false},
      {"j\xC3\xBCrg@example.org", false},
      {"j\x81rg@example.org", false},
      {"john\t@example.org", false},
      {"\"unclosed@example.org", false},
      {"\"bad\\\"@example.org", false},
      {"\"tab\t\"@example.org", false},
      {"user@[192.0.2.256]", false},
      {"user@[192.0.2]", false},
      {"user@[IPv6:1:2:3:4:5:6:7]", false},
      {"user@[IPv6:1:2:3:4:5:6:7:8:9]", false},
      {"user@[IPv6:1::2::3]", false},
      {"user@[IPv6:1:2:3:4:5:6:7::]", false},
      {"user@[IPv6:12345::1]", false},
      {"user@[IPv6:1:2:3:4:5:6:7:192.0.2.1]", false},
      {"user@[]", false},
      {"user@[tag:]", false},
      {"user@[:x]", false},
      {local64 + "a@example.org", false},
      {"u@" + label63 + "b.org", false},
      {"u@" + std::string(250, 'c'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsMailAddress(c.text), c.address) << '"' << c.text << '"';
  }
}

TEST(AtextTest, LettersDigitsAndTheMarksOfAnAtom) {
  const std::string atext =
      "ABCXYZabcxyz0189!#$%&'*+-/=?^_`{|}~";
  for (char c : atext) EXPECT_TRUE(IsAtext(c)) << c;
  // The NUL is appended on its own because a string built from a literal ends at the first NUL.
  const std::string not_atext = std::string(" \t\"(),.:;<>@[\\]\x7F\x01\x80\xE1") + '\0';
  // Shown as a number, since control characters would be unreadable in a failure message.
  for (char c : not_atext) EXPECT_FALSE(IsAtext(c)) << static_cast<int>(c);
}

// Only the separator passed in may join: JOHN.DOE fails with a space, because the dot is no atom
// character either. One atom alone passes, but an empty text, a separator at an end or two in a
// row leave an empty atom and fail.
TEST(AtextTest, AtomsJoinedByOneSeparator) {
  struct Case {
    const char* text;
    char separator;
    bool joined;
  } cases[] = {
      {"a.b.c", '.', true},     {"JOHN DOE", ' ', true},  {"a", '.', true},
      {"", '.', false},         {".a", '.', false},       {"a.", '.', false},
      {"a..b", '.', false},     {"JOHN  DOE", ' ', false}, {" JOHN", ' ', false},
      {"JOHN.DOE", ' ', false}, {"a b", '.', false},      {"a@b", '.', false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsAtomsJoinedBy(c.text, c.separator), c.joined) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace passon
