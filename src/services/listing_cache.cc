#include "services/listing_cache.h"

#include <algorithm>
#include <cerrno>
#include <climits>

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
  if (listing == Listing::EntriesWhileUnchanged) return CountInWatchedListing(dir, entry, count);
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
                                     int* count) {
  constexpr int64_t kNameCheckMillis = 1000;
  auto kept = watched_listings_.find(dir);
  const std::string folded = UpperAscii(entry);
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
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (DirEntry& e : entries) names.push_back(std::move(e.name));
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      const int folded = CompareFolded(a, b);
      return folded != 0 ? folded < 0 : a < b;
    });
    listed = kept_listings_.emplace(dir, std::move(names)).first;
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
  const std::vector<std::string>& names = listed->second;
  const auto first = std::lower_bound(
      names.begin(), names.end(), entry,
      [](const std::string& name, std::string_view e) { return CompareFolded(name, e) < 0; });
  return first != names.end() && CompareFolded(*first, entry) == 0 ? &*first : nullptr;
}

}  // namespace passon
