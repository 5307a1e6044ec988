#include "services/listing_cache.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <utility>

#include "services/dos_name.h"
#include "services/dos_text.h"
#include "services/settled_times.h"

namespace passon {
namespace {

// Only these answers of the host mean that a name is not there.
bool IsAbsent(int err) { return err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG; }

// A directory with the same identity and change times has had no entry
// added, removed or renamed.
bool SameDirectoryState(const FileStatus& a, const FileStatus& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modified_ns == b.modified_ns && a.changed_ns == b.changed_ns;
}

// The order of two names with a..z folded: <0, 0 or >0.
int CompareFolded(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(UpperAscii(a[i]));
    const auto y = static_cast<unsigned char>(UpperAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// FNV-1a of the name with a..z folded, its bits then mixed: names that
// differ only in a digit or two (MSG1.DAT, MSG2.DAT) would otherwise crowd
// the table's low bits.
uint64_t FoldedHash(std::string_view name) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (char c : name) {
    hash ^= static_cast<unsigned char>(UpperAscii(c));
    hash *= 0x100000001b3u;
  }
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdu;
  hash ^= hash >> 33;
  return hash;
}

}  // namespace

ListingCache::ListingCache(FileSystem& files, Clock& clock) : files_(files), clock_(clock) {}

ListingCache::~ListingCache() {
  for (auto& [dir, watched] : watched_listings_) {
    if (watched.handle >= 0) files_.Close(watched.handle);
  }
}

void ListingCache::Forget(std::map<std::string, WatchedListing>::iterator watched) {
  if (watched == watched_listings_.end()) return;
  if (watched->second.handle >= 0) files_.Close(watched->second.handle);
  watched_listings_.erase(watched);
}

int ListingCache::Count(const std::string& dir, std::string_view entry, Listing listing,
                              int* count) {
  if (listing == Listing::EntriesFresh) return CountInFreshListing(dir, entry, count);
  if (listing == Listing::EntriesWhileUnchanged ||
      listing == Listing::EntriesWhileRecentlyUnchanged) {
    return CountInWatchedListing(dir, entry, listing, count);
  }
  return CountInKeptListing(dir, entry, count);
}

int ListingCache::CountInFreshListing(const std::string& dir, std::string_view entry, int* count) {
  std::vector<DirEntry> entries;
  if (int err = files_.ListDirectory(dir, &entries)) return err;
  *count = 0;
  for (const DirEntry& e : entries) {
    if (EqualIgnoringCase(e.name, entry)) {
      *count = 1;
      break;
    }
  }
  return 0;
}

int ListingCache::CountInWatchedListing(const std::string& dir, std::string_view entry,
                                        Listing listing, int* count) {
  constexpr int64_t kNameCheckMillis = 1000;
  auto kept = watched_listings_.find(dir);
  const std::string folded = UpperAscii(entry);
  if (listing == Listing::EntriesWhileRecentlyUnchanged && kept != watched_listings_.end() &&
      clock_.MonotonicMillis() - kept->second.confirmed_ms < kRecentMillis) {
    *count = kept->second.folded_names.contains(folded) ? 1 : 0;
    return 0;
  }
  FileStatus now;
  if (kept != watched_listings_.end() && files_.HandleStatus(kept->second.handle, &now) == 0 &&
      now.links > 0 && SameDirectoryState(kept->second.status, now)) {
    WatchedListing& watched = kept->second;
    const int64_t ms = clock_.MonotonicMillis();
    bool unchanged = ms - watched.name_checked_ms < kNameCheckMillis;
    if (!unchanged && files_.Status(dir, &now) == 0 && SameDirectoryState(watched.status, now)) {
      watched.name_checked_ms = ms;
      unchanged = true;
    }
    if (unchanged) {
      watched.confirmed_ms = ms;
      *count = watched.folded_names.contains(folded) ? 1 : 0;
      return 0;
    }
  }
  Forget(kept);
  kept = watched_listings_.end();
  int err = files_.Status(dir, &now);
  if (err == 0 && now.kind != FileKind::Directory) err = ENOTDIR;
  if (err != 0) return err;
  // The clock is read before the listing, so that a change the listing
  // may have missed happened after the moment judged.
  const int64_t listed_at = clock_.UnixSeconds();
  WatchedListing listed;
  listed.status = now;
  listed.name_checked_ms = clock_.MonotonicMillis();
  listed.confirmed_ms = listed.name_checked_ms;
  std::vector<DirEntry> entries;
  // A listing that failed is not kept: it is no list of what is there.
  if (int list_err = files_.ListDirectory(dir, &entries)) return list_err;
  for (DirEntry& e : entries) listed.folded_names.insert(UpperAscii(e.name));
  *count = listed.folded_names.contains(folded) ? 1 : 0;
  // Kept only when the directory opened now is the one whose status was
  // taken before the listing.
  FileStatus held;
  if (SettledBefore(now, listed_at) && files_.OpenDirectory(dir, &listed.handle) == 0) {
    if (files_.HandleStatus(listed.handle, &held) == 0 && SameDirectoryState(held, now)) {
      watched_listings_.emplace(dir, std::move(listed));
    } else {
      files_.Close(listed.handle);
    }
  }
  return 0;
}

int ListingCache::CountInKeptListing(const std::string& dir, std::string_view entry, int* count) {
  auto listed = kept_listings_.find(dir);
  if (listed == kept_listings_.end()) {
    std::vector<DirEntry> entries;
    // A listing that failed is not kept: it is no list of what is there.
    if (int err = files_.ListDirectory(dir, &entries)) return err;
    KeptListing kept;
    kept.names.reserve(entries.size());
    for (DirEntry& e : entries) kept.names.push_back(std::move(e.name));
    size_t slots = 2;
    while (slots < 2 * kept.names.size()) slots *= 2;
    kept.places.assign(slots, 0);
    for (size_t i = 0; i < kept.names.size(); ++i) {
      const uint64_t hash = FoldedHash(kept.names[i]);
      size_t slot = hash & (slots - 1);
      while (kept.places[slot] != 0) slot = (slot + 1) & (slots - 1);
      kept.places[slot] = (hash & ~uint64_t{0xFFFFFFFF}) | (i + 1);
    }
    listed = kept_listings_.emplace(dir, std::move(kept)).first;
  }
  const std::string* spelling = KeptSpelling(dir, entry);
  if (spelling == nullptr) {
    *count = 0;
    return 0;
  }
  const std::string path = JoinHostPath(dir, *spelling);
  FileKind kind = FileKind::None;
  const int err = path.size() < PATH_MAX ? files_.Stat(path, &kind) : ENAMETOOLONG;
  if (err != 0 && !IsAbsent(err)) return err;
  // Gone since it was listed: the caller asks the directory afresh.
  *count = err == 0 ? 1 : -1;
  return 0;
}

const std::string* ListingCache::KeptSpelling(const std::string& dir,
                                              std::string_view entry) const {
  const auto listed = kept_listings_.find(dir);
  if (listed == kept_listings_.end()) return nullptr;
  const KeptListing& kept = listed->second;
  // Every name equal ignoring case lies on the entry's run of the table.
  const size_t mask = kept.places.size() - 1;
  const uint64_t hash = FoldedHash(entry);
  const std::string* first = nullptr;
  for (size_t slot = hash & mask; kept.places[slot] != 0; slot = (slot + 1) & mask) {
    const uint64_t place = kept.places[slot];
    if ((place ^ hash) >> 32 != 0) continue;
    const std::string& name = kept.names[(place & 0xFFFFFFFF) - 1];
    if (CompareFolded(name, entry) == 0 && (first == nullptr || name < *first)) first = &name;
  }
  return first;
}

}  // namespace passon
