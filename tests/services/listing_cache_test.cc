#include "services/listing_cache.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

#include "support/fakes.h"

namespace passon::test {
namespace {

// A directory counted once, changed, and counted again: what each way of
// keeping listings sees of the change.
TEST(ListingCacheTest, EachListingSeesWhatItsRuleLetsItSee) {
  enum class Change { None, Added, AddedOtherCase, Removed };
  const struct {
    Listing listing;
    Change change;
    int second_count;
  } cases[] = {
      {Listing::EntriesFresh, Change::None, 1},
      {Listing::EntriesFresh, Change::Added, 1},
      {Listing::EntriesFresh, Change::Removed, 0},
      {Listing::EntriesWhileUnchanged, Change::None, 1},
      {Listing::EntriesWhileUnchanged, Change::Added, 1},
      {Listing::EntriesWhileUnchanged, Change::AddedOtherCase, 1},
      {Listing::EntriesWhileUnchanged, Change::Removed, 0},
      {Listing::KeptForRun, Change::None, 1},
      // Kept for the run: a new entry waits for the next run, one gone is
      // told apart so that the caller asks again.
      {Listing::KeptForRun, Change::Added, 0},
      {Listing::KeptForRun, Change::AddedOtherCase, 0},
      {Listing::KeptForRun, Change::Removed, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "listing " << static_cast<int>(c.listing) << ", change "
                                    << static_cast<int>(c.change));
    TestPlatform t;
    // Long after the directory's last change: its listing may be kept.
    t.clock.unix_seconds = std::time(nullptr) + 60;
    const bool there = c.change == Change::None || c.change == Change::Removed;
    const std::string entry = there ? "7.LCK" : "8.LCK";
    t.dir.Write("lock/7.LCK", "");
    ListingCache cache(t.files, t.clock);
    int count = -2;
    ASSERT_EQ(cache.Count(t.dir.Path("lock"), entry, c.listing, &count), 0);
    EXPECT_EQ(count, there ? 1 : 0);
    if (c.change == Change::Added) t.dir.Write("lock/8.LCK", "");
    if (c.change == Change::AddedOtherCase) t.dir.Write("lock/8.lck", "");
    if (c.change == Change::Removed) std::filesystem::remove(t.dir.Path("lock/7.LCK"));
    // The directory's times may not tell a change in the same tick: the
    // watched listing is relied on only because they differ.
    if (c.change != Change::None) {
      std::filesystem::last_write_time(t.dir.Path("lock"),
                                       std::filesystem::file_time_type::clock::now() +
                                           std::chrono::seconds(5));
    }
    count = -2;
    ASSERT_EQ(cache.Count(t.dir.Path("lock"), entry, c.listing, &count), 0);
    EXPECT_EQ(count, c.second_count);
  }
}

// A listing confirmed unchanged a moment ago answers a lookup that may be
// that moment old without asking the directory again; any other lookup, or
// one after the moment, sees the change.
TEST(ListingCacheTest, ARecentlyConfirmedListingIsTrustedForItsMomentOnly) {
  TestPlatform t;
  t.clock.unix_seconds = std::time(nullptr) + 60;
  t.dir.Write("lock/7.LCK", "");
  const std::string lock = t.dir.Path("lock");
  ListingCache cache(t.files, t.clock);
  int count = -2;
  t.clock.millis = 1000;
  ASSERT_EQ(cache.Count(lock, "8.LCK", Listing::EntriesWhileUnchanged, &count), 0);
  EXPECT_EQ(count, 0);
  t.dir.Write("lock/8.LCK", "");
  std::filesystem::last_write_time(
      lock, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
  t.clock.millis = 1000 + ListingCache::kRecentMillis - 1;
  ASSERT_EQ(cache.Count(lock, "8.LCK", Listing::EntriesWhileRecentlyUnchanged, &count), 0);
  EXPECT_EQ(count, 0) << "within the moment: the listing confirmed at its start";
  ASSERT_EQ(cache.Count(lock, "8.LCK", Listing::EntriesWhileUnchanged, &count), 0);
  EXPECT_EQ(count, 1) << "a lookup that must see the directory as it is now";
  t.dir.Write("lock/9.LCK", "");
  std::filesystem::last_write_time(
      lock, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(10));
  t.clock.millis = 1000 + ListingCache::kRecentMillis - 1 + ListingCache::kRecentMillis;
  ASSERT_EQ(cache.Count(lock, "9.LCK", Listing::EntriesWhileRecentlyUnchanged, &count), 0);
  EXPECT_EQ(count, 1) << "after the moment: the directory is asked again";
}

// A listing the host refused is no listing: it is asked again next time.
TEST(ListingCacheTest, ARefusedListingIsNotKept) {
  for (Listing listing : {Listing::EntriesFresh, Listing::EntriesWhileUnchanged, Listing::KeptForRun}) {
    SCOPED_TRACE(static_cast<int>(listing));
    TestPlatform t;
    t.clock.unix_seconds = std::time(nullptr) + 60;
    t.dir.Write("msgs/MSG7.DAT", "");
    ListingCache cache(t.files, t.clock);
    int count = -2;
    t.files.FailNext(FaultyFileSystem::Op::List, EACCES);
    EXPECT_EQ(cache.Count(t.dir.Path("msgs"), "msg7.dat", listing, &count), EACCES);
    EXPECT_EQ(cache.KeptSpelling(t.dir.Path("msgs"), "msg7.dat"), nullptr);
    ASSERT_EQ(cache.Count(t.dir.Path("msgs"), "msg7.dat", listing, &count), 0);
    EXPECT_EQ(count, 1);
  }
}

// Of several spellings equal ignoring case, the first in byte order is the
// entry; a spelling differing in anything but a..z is another name.
TEST(ListingCacheTest, AKeptListingGivesTheFirstSpellingInByteOrder) {
  TestPlatform t;
  for (const char* name : {"msg7.dat", "MSG7.DAT", "Msg7.Dat", "MSG70.DAT", "MSG6.DAT"}) {
    t.dir.Write(std::string("msgs/") + name, "");
  }
  ListingCache cache(t.files, t.clock);
  int count = -2;
  ASSERT_EQ(cache.Count(t.dir.Path("msgs"), "mSg7.DaT", Listing::KeptForRun, &count), 0);
  EXPECT_EQ(count, 1);
  const struct {
    const char* asked;
    const char* spelling;  // null: none
  } cases[] = {
      {"msg7.dat", "MSG7.DAT"}, {"MSG70.dat", "MSG70.DAT"}, {"msg6.DAT", "MSG6.DAT"},
      {"MSG7.DA", nullptr},     {"MSG7.DATX", nullptr},     {"MSG8.DAT", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    const std::string* spelling = cache.KeptSpelling(t.dir.Path("msgs"), c.asked);
    if (c.spelling == nullptr) {
      EXPECT_EQ(spelling, nullptr);
    } else {
      ASSERT_NE(spelling, nullptr);
      EXPECT_EQ(*spelling, c.spelling);
    }
  }
}

}  // namespace
// A message directory of thousands of files: every one is found under its
// own spelling, whichever case it is asked in, and no other name is.
TEST(ListingCacheTest, AWideKeptListingFindsEveryNameAndNoOther) {
  TestPlatform t;
  constexpr int kFiles = 3000;
  auto spelling = [](int n) {
    return (n % 3 == 0 ? "msg" : "MSG") + std::to_string(n) + (n % 2 == 0 ? ".dat" : ".DAT");
  };
  for (int n = 1; n <= kFiles; ++n) t.dir.Write("msgs/" + spelling(n), "");
  ListingCache cache(t.files, t.clock);
  int count = -2;
  ASSERT_EQ(cache.Count(t.dir.Path("msgs"), "MSG1.DAT", Listing::KeptForRun, &count), 0);
  EXPECT_EQ(count, 1);
  for (int n = 1; n <= kFiles; ++n) {
    const std::string* found =
        cache.KeptSpelling(t.dir.Path("msgs"), "Msg" + std::to_string(n) + ".Dat");
    ASSERT_NE(found, nullptr) << n;
    EXPECT_EQ(*found, spelling(n));
  }
  for (int n : {0, kFiles + 1, 10 * kFiles}) {
    EXPECT_EQ(cache.KeptSpelling(t.dir.Path("msgs"), "MSG" + std::to_string(n) + ".DAT"), nullptr);
  }
  EXPECT_EQ(cache.KeptSpelling(t.dir.Path("msgs"), ""), nullptr);
}

}  // namespace passon::test
