/*
 * Matches message recipients against the user entries kept in the run's string table, and takes
 * single entries apart into name and address. Each matching test stores its entries through
 * MatchFixture, calls Match, and reads the outcome from the same RunContext: the recipient, the
 * local name kept beside it, ecode and element_number. Fetched entries are cached between calls on
 * one context, so earlier lookups decide how far the cache reaches. Several tests therefore vary
 * what is looked up first, while the answer must stay that of a search from entry 0.
 */
#include "scan/recipient_match.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "core/run_context.h"
#include "scan/message_header.h"
#include "services/run_failure.h"
#include "services/string_table.h"
#include "support/expect_failure.h"
#include "support/fakes.h"
#include "support/user_entries.h"

namespace passon {
namespace {

using test::ExpectFailure;
using test::StoreUserEntries;
using test::TestPlatform;

// A run whose configuration stored these UserEntries, as the configuration
// reader does: elements 0 up, LongestUserLength the longest.
struct MatchFixture {
  TestPlatform tp;
  // Refers into tp, so tp has to be declared before it: members are initialised in the order of
  // their declaration.
  RunContext& ctx = tp.context();

  // table_count is the highest element, not the number of elements: 1 gives elements 0 and 1. The
  // default leaves room for tests that store further entries later.
  explicit MatchFixture(const std::vector<std::string>& users, int16_t table_count = 1000) {
    StoreUserEntries(ctx, users, table_count);
  }

  // As InspectMessage calls it: with the message's own recipient field.
  bool Match(const std::string& recipient) {
    // A match overwrites this field with the address and may fill local_recipient, so both are set
    // anew for each call; otherwise a miss could show the name left by the match before it.
    ctx.message.recipient = recipient;
    ctx.message.local_recipient.clear();
    return MatchRecipient(ctx, ctx.message.recipient);
  }
};

// A name given twice in PASSON.CFG goes to its first address, also once
// other lookups have taken the cache of entries past both.
TEST(MatchRecipientTest, TheFirstEntryOfANameWinsAlsoWithTheCacheFilled) {
  const std::vector<std::string> users = {"MARY ROE PASSON=mary", "JOHN DOE PASSON=first",
                                          "ANN LEE PASSON=ann", "JOHN DOE PASSON=second",
                                          "BOB ZED PASSON=bob"};
  struct Case {
    const char* label;
    std::vector<std::string> before;  // recipients looked up first
  };
  // JOHN DOE stands at elements 1 and 3. BOB ZED at 4 or a name without entry takes the cache past
  // both, while ANN LEE at 2 stops it between them; a cache that kept the later entry of a name
  // would answer "second".
  const Case cases[] = {
      {"cold cache", {}},
      {"cache filled past the second entry", {"BOB ZED"}},
      {"cache filled by a name nobody has", {"NOBODY"}},
      {"cache filled between the two entries", {"ANN LEE", "MARY ROE"}},
      {"the name looked up before", {"JOHN DOE", "NOBODY"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MatchFixture f(users);
    // The result is not checked, as NOBODY is meant to miss; only its effect on the cache counts.
    for (const std::string& name : c.before) f.Match(name);
    ASSERT_TRUE(f.Match("JOHN DOE"));
    EXPECT_EQ(f.ctx.message.recipient, "first");
  }
}

TEST(MatchRecipientTest, WholeNameDecides) {
  struct Case {
    const char* recipient;
    std::vector<std::string> users;
    // True as soon as an entry bears the name, even when it gives no address; the recipient then
    // stays as it was and local_recipient stays empty.
    bool matched;
    const char* recipient_after;
    const char* local_recipient;  // the name kept beside the address
  };
  // Names compare exactly, upper and lower case included, while the PASSON= mark is found in
  // either case. The first mark splits the entry, so "abc PASSON=xyz" is one address. Leading
  // blanks of an address are dropped and it needs two characters: "ab" is taken, "a" counts as
  // none. The first entry of a name decides, even if only a later one has an address.
  const Case cases[] = {
      {"JOHN DOE", {"MARY ROE PASSON=xyz", "JOHN DOE PASSON=abc"}, true, "abc", "JOHN DOE"},
      {"JOHN", {"JOHN DOE PASSON=abc"}, false, "JOHN", ""},
      {"john doe", {"JOHN DOE PASSON=abc"}, false, "john doe", ""},
      {"JOHN DOE", {"JOHN DOE passon=abc"}, true, "abc", "JOHN DOE"},
      {"JOHN DOE", {"JOHN DOE PaSsOn=Abc"}, true, "Abc", "JOHN DOE"},
      {"JOHN DOE", {"JOHN DOE PASSON=   abc"}, true, "abc", "JOHN DOE"},
      {"JOHN DOE", {"JOHN DOE PASSON=ab"}, true, "ab", "JOHN DOE"},
      {"JOHN DOE", {"JOHN DOE PASSON=a"}, true, "JOHN DOE", ""},
      {"JOHN DOE", {"JOHN DOE PASSON="}, true, "JOHN DOE", ""},
      {"JOHN DOE", {"JOHN DOE"}, true, "JOHN DOE", ""},
      {"JOHN DOE", {"JOHN DOE", "JOHN DOE PASSON=abc"}, true, "JOHN DOE", ""},
      {"JOHN DOE", {"JOHN DOE PASSON=abc PASSON=xyz"}, true, "abc PASSON=xyz", "JOHN DOE"},
      {"JOHN DOE", {"", "JOHN DOE PASSON=abc"}, true, "abc", "JOHN DOE"},
      {"JOHN DOE", {""}, false, "JOHN DOE", ""},
      {"JOHN DOE", {"JOHN DOEPASSON=abc"}, true, "abc", "JOHN DOE"},
      {"JOHN DOE", {"JOHN DOE    PASSON=abc"}, true, "abc", "JOHN DOE"},
      {"SALLY", {"ALL PASSON=all@example.org"}, false, "SALLY", ""},
      {"ALL", {"SALLY PASSON=sally@example.org"}, false, "ALL", ""},
      {"BOB", {"BOBBY PASSON=bobby@example.org"}, false, "BOB", ""},
      {"BOBBY", {"BOB PASSON=bob@example.org", "BOBBY PASSON=b2@example.org"}, true,
       "b2@example.org", "BOBBY"},
      {"JOHN DOE", {"PASSON=abc JOHN DOE"}, false, "JOHN DOE", ""},
      {"JOHN DOE", {"MARY ROE PASSON=JOHN DOE"}, false, "JOHN DOE", ""},
  };
  // Logging must make no difference to the match: local_recipient is expected to be filled with
  // the log switched off too.
  for (const bool logging : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.recipient) + " / " + c.users.front() +
                   (logging ? " / logging" : ""));
      MatchFixture f(c.users);
      f.ctx.config.log_enabled = logging;
      EXPECT_EQ(f.Match(c.recipient), c.matched);
      EXPECT_EQ(f.ctx.message.recipient, c.recipient_after);
      EXPECT_EQ(f.ctx.message.local_recipient, c.local_recipient);
    }
  }
}

TEST(MatchRecipientTest, EachMessageOfARunIsMatchedAfresh) {
  // One fixture serves all the steps, so each lookup meets the cache the earlier ones left,
  // including the one after a miss that went through the whole list. MARY ROE has no address and
  // keeps her name.
  MatchFixture f({"MARY ROE", "JOHN DOE PASSON=abc", "ANN LEE PASSON=ann@x"});
  f.ctx.config.log_enabled = true;
  struct Step {
    const char* recipient;
    bool matched;
    const char* after;
  };
  const Step steps[] = {{"JOHN DOE", true, "abc"},  {"NOBODY", false, "NOBODY"},
                        {"ANN LEE", true, "ann@x"}, {"JOHN DOE", true, "abc"},
                        {"MARY ROE", true, "MARY ROE"}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.recipient);
    EXPECT_EQ(f.Match(s.recipient), s.matched);
    EXPECT_EQ(f.ctx.message.recipient, s.after);
  }
}

TEST(MatchRecipientTest, FailingFetchEndsTheRunWhenTheSearchReachesIt) {
  // A table for elements 0 and 1 only, while the configuration names three.
  MatchFixture f({"JOHN DOE PASSON=abc", "MARY ROE"}, /*table_count=*/1);
  // The search now expects an element 2 that the table does not have. The two names below are
  // found at 0 and 1 and never reach it; NOBODY matches neither, goes on to 2 and ends the run
  // there.
  f.ctx.config.last_user_index = 2;
  EXPECT_TRUE(f.Match("JOHN DOE"));
  EXPECT_TRUE(f.Match("MARY ROE"));
  ExpectFailure([&] { f.Match("NOBODY"); }, FailureEntry::ErrorReport, 0);
  EXPECT_EQ(f.ctx.ecode, 8);
  EXPECT_EQ(f.ctx.element_number, 2);
}

TEST(MatchRecipientTest, TableNotSetUpFailsAtTheFirstEntry) {
  MatchFixture f({"JOHN DOE PASSON=abc"});
  // Changed before the first lookup, so nothing has been fetched yet and the failure comes at
  // element 0.
  f.ctx.table_slot = 4;
  ExpectFailure([&] { f.Match("JOHN DOE"); }, FailureEntry::ErrorReport, 0);
  EXPECT_EQ(f.ctx.ecode, 3);
  EXPECT_EQ(f.ctx.element_number, 0);
}

// An error screen after a search shows the entry a search fetching every
// entry from the first would have fetched last, not the highest one the
// cache ever fetched.
TEST(MatchRecipientTest, TheElementNumberIsTheEntryTheSearchReached) {
  struct Case {
    const char* label;
    std::vector<std::string> before;  // matched first, filling the cache
    bool break_table;                 // then the table slot is one never set up
    const char* recipient;
    int32_t element;
  };
  // With ANN LEE looked up first, entries 0 to 2 are fetched. MARY ROE is then found at 0, and
  // element_number must go back from 2 to 0.
  const Case cases[] = {
      {"a hit from the cache after entry 2 was fetched", {"ANN LEE"}, false, "MARY ROE", 0},
      {"a hit from the cache between", {"BOB ZED"}, false, "JOHN DOE", 1},
      {"no entry has the name: the last one", {"ANN LEE"}, false, "NOBODY", 3},
      {"a name found by fetching further", {"JOHN DOE"}, false, "BOB ZED", 3},
      {"a failing fetch at entry 0 after entry 2 was cached", {"ANN LEE"}, true, "MARY ROE", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MatchFixture f({"MARY ROE PASSON=mary@x", "JOHN DOE PASSON=john@x", "ANN LEE PASSON=ann@x",
                    "BOB ZED PASSON=bob@x"});
    // A miss here would leave the cache filled to another depth than the label says, so the test
    // stops.
    for (const std::string& name : c.before) ASSERT_TRUE(f.Match(name));
    if (c.break_table) {
      // MARY ROE was fetched on the way to ANN LEE, yet the lookup must fail: entries cached from
      // one slot do not answer for another.
      f.ctx.table_slot = 4;
      ExpectFailure([&] { f.Match(c.recipient); }, FailureEntry::ErrorReport, 0);
      EXPECT_EQ(f.ctx.ecode, 3);
    } else {
      f.Match(c.recipient);
      EXPECT_EQ(f.ctx.ecode, 0);
    }
    EXPECT_EQ(f.ctx.element_number, c.element);
  }
}

TEST(SplitUserEntryTest, NameAndAddress) {
  struct Case {
    const char* entry;
    const char* name;
    const char* address;
    bool has_address;
  };
  // Blanks around the name and the address go, those inside stay, as in "a b". An address of one
  // character is reported as empty with has_address false. Without the complete mark the whole
  // entry is the name, as with "PASSO=abc".
  const Case cases[] = {
      {"JOHN DOE PASSON=abc", "JOHN DOE", "abc", true},
      {"  JOHN DOE  passon=  a b  ", "JOHN DOE", "a b", true},
      {"JOHN DOE PASSON=a", "JOHN DOE", "", false},
      {"JOHN DOE", "JOHN DOE", "", false},
      {"PASSON=abc", "", "abc", true},
      {"", "", "", false},
      {"PASSO=abc", "PASSO=abc", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const UserEntryParts parts = SplitUserEntry(c.entry);
    EXPECT_EQ(parts.name, c.name);
    EXPECT_EQ(parts.address, c.address);
    EXPECT_EQ(parts.has_address, c.has_address);
  }
}

// The entries taken apart are kept for the run; a context whose user list
// has been stored anew (another list, another length) must not answer from
// the old one.
TEST(MatchRecipientTest, AUserListStoredAnewIsReadAfresh) {
  MatchFixture f({"JOHN DOE PASSON=old@example.org"});
  ASSERT_TRUE(f.Match("JOHN DOE"));
  EXPECT_EQ(f.ctx.message.recipient, "old@example.org");
  // The miss takes the search to the end of the old list, so the cache holds all of it before the
  // list is replaced.
  EXPECT_FALSE(f.Match("MARY ROE"));

  const std::vector<std::string> users = {"MARY ROE PASSON=mary@example.org",
                                          "JOHN DOE PASSON=new@example.org"};
  // Written into the same slot of the same context, so only the changed last index and longest
  // length below set the new list apart.
  for (size_t i = 0; i < users.size(); ++i) {
    f.ctx.string_table.PutElement(f.ctx.table_slot, static_cast<int16_t>(i), users[i], f.ctx.ecode);
    ASSERT_EQ(f.ctx.ecode, 0);
  }
  f.ctx.config.last_user_index = 1;
  // The first entry is the longest: 32 characters against 31 for the second.
  f.ctx.config.longest_user_length = static_cast<int32_t>(users[0].size());

  ASSERT_TRUE(f.Match("JOHN DOE"));
  EXPECT_EQ(f.ctx.message.recipient, "new@example.org");
  ASSERT_TRUE(f.Match("MARY ROE"));
  EXPECT_EQ(f.ctx.message.recipient, "mary@example.org");
}

}  // namespace
}  // namespace passon
