// What each Listing lets CountMatching keep for the run, and what it must
// still see: a board changes its directories while the scan runs.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/posix_file_system.h"
#include "services/error_numbers.h"
#include "services/host_names.h"
#include "services/listing_cache.h"
#include "support/fakes.h"

namespace passon {
namespace {

using test::FakeClock;
using test::FakeEnvironment;
using test::TempDir;

// The host file system, counting the calls that cost a scan its time.
class CountingFileSystem : public PosixFileSystem {
 public:
  int stats = 0;
  int statuses = 0;
  int listings = 0;
  int Stat(const std::string& path, FileKind* kind) override {
    ++stats;
    return PosixFileSystem::Stat(path, kind);
  }
  // When set, every status tells these times of the last changes.
  std::optional<int64_t> modified_ns;
  std::optional<int64_t> changed_ns;
  int Status(const std::string& path, FileStatus* status) override {
    ++statuses;
    int err = PosixFileSystem::Status(path, status);
    if (err == 0 && modified_ns) status->modified_ns = *modified_ns;
    if (err == 0 && changed_ns) status->changed_ns = *changed_ns;
    return err;
  }
  int HandleStatus(int handle, FileStatus* status) override {
    ++handle_statuses;
    int err = PosixFileSystem::HandleStatus(handle, status);
    if (err == 0 && modified_ns) status->modified_ns = *modified_ns;
    if (err == 0 && changed_ns) status->changed_ns = *changed_ns;
    return err;
  }
  int handle_statuses = 0;
  int ListDirectory(const std::string& dir, std::vector<DirEntry>* entries) override {
    ++listings;
    return PosixFileSystem::ListDirectory(dir, entries);
  }
};

// The count of a lookup that must not fail.
int CountOf(HostNames& names, const std::string& name, Listing listing) {
  int count = -1;
  EXPECT_EQ(DosErrorNumber(names.CountMatching(name, listing, &count)), 0) << name;
  return count;
}

struct ListingTest : ::testing::Test {
  ListingTest() {
    dir.MakeDir("c/WC/MSGLOCK");
    dir.Write("c/WC/MSGS/MSG1.DAT", "");
    dir.Write("c/WC/MSGS/msg2.dat", "");
    environment.vars["PASSON_DRIVE_C"] = dir.Path("c");
  }
  int Count(const std::string& name, Listing listing) { return CountOf(names, name, listing); }

  TempDir dir;
  CountingFileSystem files;
  FakeEnvironment environment;
  FakeClock clock;
  HostNames names{files, environment, clock};
};

constexpr Listing kAllListings[] = {Listing::Fresh, Listing::EntriesFresh,
                                    Listing::EntriesWhileUnchanged,
                                    Listing::EntriesWhileRecentlyUnchanged, Listing::KeptForRun};

const char* Label(Listing listing) {
  switch (listing) {
    case Listing::Fresh: return "Fresh";
    case Listing::EntriesFresh: return "EntriesFresh";
    case Listing::EntriesWhileUnchanged: return "EntriesWhileUnchanged";
    case Listing::EntriesWhileRecentlyUnchanged: return "EntriesWhileRecentlyUnchanged";
    case Listing::KeptForRun: return "KeptForRun";
  }
  return "";
}

TEST_F(ListingTest, EveryListingFindsWhatIsThereInAnySpelling) {
  struct Case {
    const char* name;
    int count;
  };
  const Case cases[] = {
      {"C:\\WC\\MSGS\\MSG1.DAT", 1}, {"C:\\WC\\MSGS\\msg1.dat", 1}, {"C:\\WC\\MSGS\\MSG2.DAT", 1},
      {"C:\\wc\\msgs\\Msg2.Dat", 1}, {"C:\\WC\\MSGS\\MSG3.DAT", 0}, {"C:\\WC\\NONE\\MSG1.DAT", 0},
      {"C:\\WC\\MSGLOCK\\1.LCK", 0},
  };
  for (Listing listing : kAllListings) {
    // Twice: the second answer may come from what the first one kept.
    for (int round = 0; round < 2; ++round) {
      for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << Label(listing) << " round " << round << " " << c.name);
        EXPECT_EQ(Count(c.name, listing), c.count);
      }
    }
  }
}

TEST_F(ListingTest, WhatTheBoardChangesDuringTheRunIsSeenAsEachListingPromises) {
  struct Case {
    const char* label;
    Listing listing;
    int new_lock_in_small_letters;  // 7.lck created after the first look
    int new_file_in_small_letters;  // msg5.dat created after the first look
    int new_file_as_written;        // MSG6.DAT created after the first look
    int removed_file;               // msg2.dat removed after the first look
    int new_directory;              // NEW\MSG1.DAT made after the first look
  };
  const Case cases[] = {
      {"nothing kept", Listing::Fresh, 1, 1, 1, 0, 1},
      {"lock files listed afresh", Listing::EntriesFresh, 1, 1, 1, 0, 1},
      // The fake clock stands years before the directories' times: no
      // listing is trusted past its own lookup.
      {"lock files listed while unchanged", Listing::EntriesWhileUnchanged, 1, 1, 1, 0, 1},
      {"lock files listed while recently unchanged", Listing::EntriesWhileRecentlyUnchanged, 1,
       1, 1, 0, 1},
      {"message directories kept", Listing::KeptForRun, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir board;
    board.MakeDir("c/WC/MSGLOCK");
    board.Write("c/WC/MSGS/msg2.dat", "");
    FakeEnvironment env;
    env.vars["PASSON_DRIVE_C"] = board.Path("c");
    PosixFileSystem host;
    FakeClock clock;
    HostNames fresh_names(host, env, clock);
    const char* kLock = "C:\\WC\\MSGLOCK\\7.LCK";
    const char* kNewFile = "C:\\WC\\MSGS\\MSG5.DAT";
    const char* kWritten = "C:\\WC\\MSGS\\MSG6.DAT";
    const char* kRemoved = "C:\\WC\\MSGS\\MSG2.DAT";
    const char* kInNewDirectory = "C:\\WC\\NEW\\MSG1.DAT";
    EXPECT_EQ(CountOf(fresh_names, kLock, c.listing), 0);
    EXPECT_EQ(CountOf(fresh_names, kNewFile, c.listing), 0);
    EXPECT_EQ(CountOf(fresh_names, kWritten, c.listing), 0);
    EXPECT_EQ(CountOf(fresh_names, kRemoved, c.listing), 1);
    EXPECT_EQ(CountOf(fresh_names, kInNewDirectory, c.listing), 0);

    board.Write("c/WC/MSGLOCK/7.lck", "");
    board.Write("c/WC/MSGS/msg5.dat", "");
    board.Write("c/WC/MSGS/MSG6.DAT", "");
    std::filesystem::remove(board.Path("c/WC/MSGS/msg2.dat"));
    board.Write("c/WC/new/msg1.dat", "");
    EXPECT_EQ(CountOf(fresh_names, kLock, c.listing), c.new_lock_in_small_letters);
    EXPECT_EQ(CountOf(fresh_names, kNewFile, c.listing), c.new_file_in_small_letters);
    EXPECT_EQ(CountOf(fresh_names, kWritten, c.listing), c.new_file_as_written);
    EXPECT_EQ(CountOf(fresh_names, kRemoved, c.listing), c.removed_file);
    EXPECT_EQ(CountOf(fresh_names, kInNewDirectory, c.listing), c.new_directory);
  }
}

TEST_F(ListingTest, KeptListingsSpareTheHostCallsOfConferencesWithoutFiles) {
  struct Case {
    const char* label;
    Listing listing;
    const char* directory;  // where each of 50 missing names is looked for
    int most_listings;      // for all 50 lookups
    int most_stats;
  };
  const Case cases[] = {
      // Each lookup: the name as written, the directories walked, the listing.
      {"nothing kept", Listing::Fresh, "C:\\WC\\MSGS\\", 50, 150},
      // The directories are walked once; the lock directory listed each time.
      {"lock files listed afresh", Listing::EntriesFresh, "C:\\WC\\MSGLOCK\\", 50, 2},
      // One walk and one listing for the run.
      {"message directories kept", Listing::KeptForRun, "C:\\WC\\MSGS\\", 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    files.stats = 0;
    files.listings = 0;
    HostNames run_names(files, environment, clock);
    for (int n = 100; n < 150; ++n) {
      ASSERT_EQ(CountOf(run_names, std::string(c.directory) + "MSG" + std::to_string(n) + ".DAT",
                        c.listing),
                0);
    }
    EXPECT_LE(files.listings, c.most_listings);
    EXPECT_LE(files.stats, c.most_stats);
  }
}

// The host clock's whole seconds at a directory's last change (of its
// entries or its attributes), rounded down.
int64_t LastChangeSeconds(const std::string& path) {
  PosixFileSystem host;
  FileStatus status;
  EXPECT_EQ(host.Status(path, &status), 0) << path;
  return std::max(status.modified_ns, status.changed_ns) / 1'000'000'000;
}

// Puts a directory's modification time years back, so that an entry made
// or removed in it afterwards shows as another time however coarse the
// host's timestamps are.
void SetBack(const std::string& path) {
  const timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

constexpr char kLockSeven[] = "C:\\WC\\MSGLOCK\\7.LCK";

TEST(WatchedListingTest, WhatTheBoardDoesToItsLockDirectoryIsSeenAtTheNextLookup) {
  using Change = void (*)(const TempDir&);
  struct Case {
    const char* label;
    const char* lock_before;  // below the lock directory before the first look
    Change change;
    int count_before;
    int count_after;
    bool same_times = false;  // the directory's status tells the same times throughout
  };
  const Case cases[] = {
      {"lock taken in small letters", nullptr,
       [](const TempDir& b) { b.Write("c/WC/MSGLOCK/7.lck", ""); }, 0, 1},
      {"lock given up", "7.LCK",
       [](const TempDir& b) { std::filesystem::remove(b.Path("c/WC/MSGLOCK/7.LCK")); }, 1, 0},
      {"lock given up in another spelling", "7.lck",
       [](const TempDir& b) { std::filesystem::remove(b.Path("c/WC/MSGLOCK/7.lck")); }, 1, 0},
      // The new directory has the old one's times: only its identity tells.
      {"lock directory replaced", nullptr,
       [](const TempDir& b) {
         std::filesystem::rename(b.Path("c/WC/MSGLOCK"), b.Path("c/WC/MSGLOCK.OLD"));
         b.Write("c/WC/MSGLOCK/7.lck", "");
       },
       0, 1, true},
      {"lock directory removed", "7.LCK",
       [](const TempDir& b) { std::filesystem::remove_all(b.Path("c/WC/MSGLOCK")); }, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir board;
    board.MakeDir("c/WC/MSGLOCK");
    if (c.lock_before != nullptr) board.Write(std::string("c/WC/MSGLOCK/") + c.lock_before, "");
    SetBack(board.Path("c/WC/MSGLOCK"));
    FakeEnvironment env;
    env.vars["PASSON_DRIVE_C"] = board.Path("c");
    FakeClock clock;
    CountingFileSystem host;
    if (c.same_times) {
      host.modified_ns = host.changed_ns = int64_t{1'000'000'000} * 1'000'000'000;
    }
    // Well after the directory's last change: its listing is kept.
    clock.unix_seconds =
        (c.same_times ? 1'000'000'000 : LastChangeSeconds(board.Path("c/WC/MSGLOCK"))) + 10;
    HostNames names(host, env, clock);
    EXPECT_EQ(CountOf(names, kLockSeven, Listing::EntriesWhileUnchanged), c.count_before);
    // Unchanged, the directory answers from the listing kept.
    const int listings = host.listings;
    EXPECT_EQ(CountOf(names, kLockSeven, Listing::EntriesWhileUnchanged), c.count_before);
    EXPECT_EQ(host.listings, listings);

    c.change(board);
    // The held directory shows no change when a rename left its times
    // alone: its name is looked up again once a second has passed.
    if (c.same_times) {
      EXPECT_EQ(CountOf(names, kLockSeven, Listing::EntriesWhileUnchanged), c.count_before);
      clock.millis += 1000;
    }
    EXPECT_EQ(CountOf(names, kLockSeven, Listing::EntriesWhileUnchanged), c.count_after);
  }
}

TEST_F(ListingTest, ALockDirectoryIsListedOnceWhenItsListingCameClearlyAfterItsLastChange) {
  constexpr int64_t kSecond = 1'000'000'000;
  struct Case {
    const char* label;
    int64_t modified_ns;  // the directory's last changes, as its status tells
    int64_t changed_ns;
    int64_t clock;        // the host clock's seconds during the lookups
    int listings;         // for 100 lookups
  };
  const Case cases[] = {
      {"clock at the directory's own time", 1000 * kSecond, 1000 * kSecond, 1000, 100},
      {"clock two seconds on", 1000 * kSecond, 1000 * kSecond, 1002, 100},
      {"clock three seconds on", 1000 * kSecond, 1000 * kSecond, 1003, 1},
      {"clock an hour on", 1000 * kSecond, 1000 * kSecond, 4600, 1},
      // The clock tells whole seconds: 1003 may be 2.6 s after 1000.4 s.
      {"change within a second, clock three whole seconds on", 1000 * kSecond + 400'000'000,
       1000 * kSecond + 400'000'000, 1003, 100},
      {"change within a second, clock four whole seconds on", 1000 * kSecond + 400'000'000,
       1000 * kSecond + 400'000'000, 1004, 1},
      {"attributes changed since the contents", 1000 * kSecond, 1010 * kSecond, 1005, 100},
      {"contents changed since the attributes", 1010 * kSecond, 1000 * kSecond, 1005, 100},
      {"directory time ahead of the clock", 2000 * kSecond, 2000 * kSecond, 1000, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    files.stats = 0;
    files.statuses = 0;
    files.handle_statuses = 0;
    files.listings = 0;
    files.modified_ns = c.modified_ns;
    files.changed_ns = c.changed_ns;
    clock.unix_seconds = c.clock;
    HostNames run_names(files, environment, clock);
    for (int n = 1; n <= 100; ++n) {
      ASSERT_EQ(CountOf(run_names, "C:\\WC\\MSGLOCK\\" + std::to_string(n) + ".LCK",
                        Listing::EntriesWhileUnchanged),
                0);
    }
    EXPECT_EQ(files.listings, c.listings);
    // One test of the lock directory a lookup; the way there is walked once.
    EXPECT_LE(files.statuses, 100);
    // A kept listing is asked through the directory held open, its name
    // not looked up again within the second.
    if (c.listings == 1) {
      EXPECT_LE(files.statuses, 1);
      EXPECT_EQ(files.handle_statuses, 100);  // on keeping it, then one a lookup
    }
    EXPECT_LE(files.stats, 2);
  }
}

// A lookup the host refuses is no answer: only "no such entry" and "no
// such directory" count 0. The same board as above, on a file system that
// fails the chosen operation.
struct RefusedLookupTest : ::testing::Test {
  RefusedLookupTest() {
    dir.Write("c/WC/MSGLOCK/7.LCK", "");
    dir.Write("c/WC/MSGS/MSG1.DAT", "");
    dir.Write("c/WC/MSGS/msg2.dat", "");
    environment.vars["PASSON_DRIVE_C"] = dir.Path("c");
  }
  TempDir dir;
  test::FaultyFileSystem files;
  FakeEnvironment environment;
  FakeClock clock;
};

TEST_F(RefusedLookupTest, AListingOrTestTheHostRefusesIsAFailureNeverNothingThere) {
  using Op = test::FaultyFileSystem::Op;
  struct Case {
    const char* label;
    const char* name;
    Op op;
    int err;
    int dos_error;  // what every Listing answers
    int count;
  };
  // Each fault lasts for the whole lookup, as an unreadable directory does.
  const Case cases[] = {
      {"lock as written, lock directory unreadable", "C:\\WC\\MSGLOCK\\7.LCK", Op::List, EACCES, 0, 1},
      {"file as written, directory unreadable", "C:\\WC\\MSGS\\MSG1.DAT", Op::List, EACCES, 0, 1},
      {"file as written, no handle for a listing", "C:\\WC\\MSGS\\MSG1.DAT", Op::List, EMFILE, 0, 1},
      {"other spelling, directory unreadable", "C:\\WC\\MSGS\\MSG2.DAT", Op::List, EACCES, 5, 0},
      {"missing lock, lock directory unreadable", "C:\\WC\\MSGLOCK\\8.LCK", Op::List, EACCES, 5, 0},
      {"missing file, no handle for a listing", "C:\\WC\\MSGS\\MSG3.DAT", Op::List, EMFILE, 4, 0},
      {"missing file, listing fails on the disk", "C:\\WC\\MSGS\\MSG3.DAT", Op::List, EIO, 31, 0},
      {"other spelling of a directory, parent unreadable", "C:\\wc\\MSGS\\MSG1.DAT", Op::List, EACCES, 5, 0},
      {"wildcard, directory unreadable", "C:\\WC\\MSGS\\MSG*.DAT", Op::List, EACCES, 5, 0},
      {"wildcard, no handle for a listing", "C:\\WC\\MSGS\\*", Op::List, EMFILE, 4, 0},
      {"test refused", "C:\\WC\\MSGS\\MSG1.DAT", Op::Stat, EACCES, 5, 0},
      {"test fails on the disk", "C:\\WC\\MSGLOCK\\7.LCK", Op::Stat, EIO, 31, 0},
      // Not there: a directory listed as missing is no failure.
      {"directory missing", "C:\\WC\\NONE\\MSG1.DAT", Op::List, ENOENT, 0, 0},
      {"directory missing, wildcard", "C:\\WC\\NONE\\*.DAT", Op::List, ENOENT, 0, 0},
      {"a file where a directory should be", "C:\\WC\\MSGS\\MSG1.DAT\\X.DAT", Op::List, ENOTDIR, 0, 0},
  };
  for (const Case& c : cases) {
    for (Listing listing : kAllListings) {
      SCOPED_TRACE(::testing::Message() << c.label << ", " << Label(listing));
      HostNames names(files, environment, clock);
      files.FailNext(c.op, c.err, 1000);
      int count = -1;
      EXPECT_EQ(DosErrorNumber(names.CountMatching(c.name, listing, &count)), c.dos_error);
      EXPECT_EQ(count, c.count);
      files.FailNext(c.op, 0, 0);
    }
  }
}

// The directory can be read again: the next lookup lists it, and does not
// answer from an empty listing, or a directory, kept from the failure.
TEST_F(RefusedLookupTest, ARefusedListingIsNotKeptForTheRun) {
  using Op = test::FaultyFileSystem::Op;
  const struct {
    const char* label;
    const char* name;
  } cases[] = {
      {"the listing of the file's directory refused", "C:\\WC\\MSGS\\MSG2.DAT"},
      // "wc" must be listed to be found as WC.
      {"a directory on the way refused", "C:\\wc\\MSGS\\MSG2.DAT"},
  };
  for (const auto& c : cases) {
    for (Listing listing : kAllListings) {
      SCOPED_TRACE(::testing::Message() << c.label << ", " << Label(listing));
      HostNames names(files, environment, clock);
      files.FailNext(Op::List, EACCES);
      int count = -1;
      EXPECT_EQ(DosErrorNumber(names.CountMatching(c.name, listing, &count)), 5);
      EXPECT_EQ(DosErrorNumber(names.CountMatching(c.name, listing, &count)), 0);
      EXPECT_EQ(count, 1);
    }
  }
}

TEST_F(RefusedLookupTest, ALockDirectoryRefusedAfterItChangedIsNotKept) {
  using Op = test::FaultyFileSystem::Op;
  struct Case {
    const char* label;
    Op op;
  };
  const Case cases[] = {
      {"its test refused", Op::Stat},
      {"its listing refused", Op::List},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(dir.Path("c/WC/MSGLOCK/8.lck"));
    SetBack(dir.Path("c/WC/MSGLOCK"));
    clock.unix_seconds = LastChangeSeconds(dir.Path("c/WC/MSGLOCK")) + 10;
    HostNames names(files, environment, clock);
    int count = -1;
    // A listing kept without 8.lck...
    ASSERT_EQ(DosErrorNumber(names.CountMatching("C:\\WC\\MSGLOCK\\8.LCK",
                                                 Listing::EntriesWhileUnchanged, &count)),
              0);
    ASSERT_EQ(count, 0);
    // ... then the board takes the lock, and the next look is refused: the
    // lock cannot be told, so the lookup fails.
    dir.Write("c/WC/MSGLOCK/8.lck", "");
    files.FailNext(c.op, EACCES);
    EXPECT_EQ(DosErrorNumber(names.CountMatching("C:\\WC\\MSGLOCK\\8.LCK",
                                                 Listing::EntriesWhileUnchanged, &count)),
              5);
    EXPECT_EQ(count, 0);
    // Readable again, the directory is listed and the lock seen.
    EXPECT_EQ(DosErrorNumber(names.CountMatching("C:\\WC\\MSGLOCK\\8.LCK",
                                                 Listing::EntriesWhileUnchanged, &count)),
              0);
    EXPECT_EQ(count, 1);
  }
}

}  // namespace
}  // namespace passon
