#ifndef PASSON_SERVICES_LISTING_CACHE_H_
#define PASSON_SERVICES_LISTING_CACHE_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"

namespace passon {

// How CountMatching may look for an entry, and what it may keep for the
// rest of the run (the life of the HostNames). In every mode a name that
// exists as written is found when its directory cannot be listed, and a
// listing the host refused is never kept.
enum class Listing {
  // Nothing is kept: the name as written is tested, and every directory of
  // the name is asked and listed at the moment of the lookup.
  Fresh,
  // The directories of the name, once found, are taken as found (one that
  // was missing is looked for again); the last directory is listed afresh
  // at every lookup, so every entry in it, in any spelling, is seen as it
  // is now.
  EntriesFresh,
  // As EntriesFresh, but the last directory's listing is kept with the
  // directory's status taken just before it; a lookup asks the status again
  // (one test) and lists again only when the directory has changed. A
  // listing taken within a few seconds of the directory's last change is
  // used for that lookup only: a change in the same tick of the host's
  // timestamps would not show in the status.
  EntriesWhileUnchanged,
  // As EntriesWhileUnchanged, but a status that confirmed the listing within
  // the last kRecentMillis (monotonic) is taken as still true, without
  // asking again: for a lookup whose answer changes nothing but what is
  // said of that moment.
  EntriesWhileRecentlyUnchanged,
  // Directories and listings are kept: an entry created later is not seen
  // before the next run. An entry found in a kept listing is confirmed on
  // disk first; one that has gone since is looked for afresh.
  KeptForRun,
};

// The listings of host directories a lookup may use, and what of them is
// kept for the run (the life of the cache), by the rules of Listing. It
// knows nothing of names: the caller gives a host directory and one entry
// spelt in any case.
class ListingCache {
 public:
  static constexpr int64_t kRecentMillis = 10;

  // The clock tells how long ago a directory kept with its listing changed.
  ListingCache(FileSystem& files, Clock& clock);
  ~ListingCache();
  ListingCache(const ListingCache&) = delete;
  ListingCache& operator=(const ListingCache&) = delete;

  // Whether dir holds entry in any case, by the listing the mode allows
  // (not for Listing::Fresh): *count 1 or 0, or for Listing::KeptForRun -1
  // when the entry listed has gone since (the caller asks afresh). Returns
  // 0, or the errno of the test or listing the host refused (ENOENT or
  // ENOTDIR when the directory has gone); a failed listing is not kept.
  int Count(const std::string& dir, std::string_view entry, Listing listing, int* count);
  // The spelling of entry in dir's listing kept for the run (the first in
  // byte order of those equal ignoring case), or null when dir has none
  // kept or it holds no such entry. Valid until the next call.
  const std::string* KeptSpelling(const std::string& dir, std::string_view entry) const;

 private:
  int CountInFreshListing(const std::string& dir, std::string_view entry, int* count);
  int CountInWatchedListing(const std::string& dir, std::string_view entry, Listing listing,
                            int* count);
  int CountInKeptListing(const std::string& dir, std::string_view entry, int* count);

  FileSystem& files_;
  Clock& clock_;

  // For Listing::KeptForRun, a listed directory's entry names and a table
  // of their places by the hash of the name with a..z folded (open
  // addressing, at most half full; 0 for none, else the hash's upper half
  // and the place + 1, so that most names are never touched): a message
  // directory holds up to 32,761, each looked up once a run.
  struct KeptListing {
    std::vector<std::string> names;
    std::vector<uint64_t> places;
  };
  std::map<std::string, KeptListing> kept_listings_;
  // For Listing::EntriesWhileUnchanged, each watched directory's status
  // before its last trusted listing and that listing's names with a..z
  // folded.
  // The directory is held open, so that asking its status again needs no
  // lookup of its name: a directory removed shows no links, one renamed
  // away a new change time, and either is looked up by name again. Where a
  // rename leaves the times alone, the name is looked up again once a
  // second (monotonic), to find a directory put in its place.
  struct WatchedListing {
    FileStatus status;
    std::unordered_set<std::string> folded_names;
    int handle = -1;
    int64_t name_checked_ms = 0;
    int64_t confirmed_ms = 0;  // when the status last showed it unchanged
  };
  void Forget(std::map<std::string, WatchedListing>::iterator watched);
  std::map<std::string, WatchedListing> watched_listings_;
};

}  // namespace passon

#endif  // PASSON_SERVICES_LISTING_CACHE_H_
