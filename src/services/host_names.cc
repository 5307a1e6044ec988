#include "services/host_names.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "services/dos_name.h"
#include "services/dos_text.h"

namespace passon {
namespace {

constexpr char kDriveVariablePrefix[] = "PASSON_DRIVE_";

bool HasWildcard(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c == '*' || c == '?'; });
}

// Where a name's directory part ends: its last separator, or npos.
size_t LastSeparator(std::string_view name) {
  for (size_t i = name.size(); i > 0; --i) {
    if (IsSeparator(name[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

// '*' takes any run of characters, '?' exactly one; letters a..z match
// either case, as a DOS directory search does.
bool WildcardMatch(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0;
  size_t star = std::string_view::npos, star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || UpperAscii(pattern[p]) == UpperAscii(text[t]))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool HasLetter(std::string_view text) {
  for (char c : text) {
    if (IsAsciiLetter(c)) return true;
  }
  return false;
}

// Only these answers of the host mean that a name is not there; a longer
// path than the host takes counts as not found. Anything else (no access,
// out of handles, an I/O error) leaves the question open.
bool IsAbsent(int err) { return err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG; }

// The DOS errors of name resolution that mean "not there".
bool IsNotThere(DosError dos_error) {
  return dos_error == DosError::FileNotFound || dos_error == DosError::PathNotFound ||
         dos_error == DosError::InvalidDrive;
}

// For a count: a name that is not there counts 0, without an error.
DosError NoneWhenNotThere(DosError dos_error) {
  return IsNotThere(dos_error) ? DosError::None : dos_error;
}

}  // namespace

// The last component's exact spelling need not be asked again when the
// path the lookup would test is the name as written, just found missing.
HostNames::Exact HostNames::ExactMissing(int written_err, const std::string& written,
                                         const std::string& dir, std::string_view last) {
  return written_err == ENOENT && JoinHostPath(dir, last) == written ? Exact::Missing : Exact::Unknown;
}

HostNames::HostNames(FileSystem& files, const Environment& environment, Clock& clock)
    : files_(files), environment_(environment), listings_(files, clock) {}

HostNames::~HostNames() = default;

DosError HostNames::Split(std::string_view name, std::string* base,
                          std::vector<std::string_view>* parts) {
  name = CutAtNul(name);
  parts->clear();
  if (HasDriveLetter(name)) {
    std::string variable = kDriveVariablePrefix;
    variable += UpperAscii(name[0]);
    std::optional<std::string> root = environment_.Get(variable);
    if (!root || root->empty()) return DosError::InvalidDrive;
    if (root->front() == '/') {
      *base = *root;
    } else {
      std::string cwd;
      if (int err = files_.CurrentDirectory(&cwd)) {
        return DosErrorFromErrno(err, true);
      }
      *base = JoinHostPath(cwd, *root);
    }
    name.remove_prefix(2);
  } else if (!name.empty() && IsSeparator(name.front())) {
    base->assign(1, '/');
  } else if (int err = files_.CurrentDirectory(base)) {
    return DosErrorFromErrno(err, true);
  }
  size_t i = 0;
  while (i < name.size()) {
    if (IsSeparator(name[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    parts->push_back(name.substr(i, end - i));
    i = end;
  }
  return DosError::None;
}

int HostNames::LookupEntry(const std::string& dir, std::string_view entry,
                           std::string* path, FileKind* kind, Exact exact_spelling) {
  std::string exact = JoinHostPath(dir, entry);
  if (exact.size() >= PATH_MAX) return ENAMETOOLONG;
  int err = exact_spelling == Exact::Missing ? ENOENT : files_.Stat(exact, kind);
  if (err == 0) {
    *path = std::move(exact);
    return 0;
  }
  if (err != ENOENT) return err;
  const bool has_letter = HasLetter(entry);
  std::vector<DirEntry> entries;
  int list_err = files_.ListDirectory(dir, &entries);
  if (list_err == ENOENT || list_err == ENOTDIR) return ENOTDIR;
  // Without a letter there is no other spelling to look for: the test as
  // written has answered. With one, a directory that cannot be listed may
  // still hold the entry.
  if (!has_letter) return ENOENT;
  if (list_err != 0) return list_err;
  const DirEntry* best = nullptr;
  for (const DirEntry& e : entries) {
    if (EqualIgnoringCase(e.name, entry) && (best == nullptr || e.name < best->name)) {
      best = &e;
    }
  }
  if (best == nullptr) return ENOENT;
  *path = JoinHostPath(dir, best->name);
  *kind = best->kind;
  return 0;
}

DosError HostNames::WalkDirectories(std::string dir,
                                    std::span<const std::string_view> parts,
                                    std::string* host_dir) {
  for (std::string_view part : parts) {
    std::string next;
    FileKind kind = FileKind::None;
    int err = LookupEntry(dir, part, &next, &kind);
    if (IsAbsent(err)) return DosError::PathNotFound;
    if (err != 0) return DosErrorFromErrno(err, true);
    if (kind != FileKind::Directory) return DosError::PathNotFound;
    dir = std::move(next);
  }
  *host_dir = std::move(dir);
  return DosError::None;
}

int HostNames::StatAsWritten(const std::string& base, std::span<const std::string_view> parts,
                             std::string* path, FileKind* kind) {
  *path = base;
  for (std::string_view part : parts) *path = JoinHostPath(*path, part);
  if (path->size() >= PATH_MAX) return ENAMETOOLONG;
  return files_.Stat(*path, kind);
}

DosError HostNames::LocateLastComponent(const std::string& base,
                                        std::span<const std::string_view> parts,
                                        std::string* host_path, FileKind* kind,
                                        LastComponent* last) {
  // When every component exists as written, the walk below would take
  // exactly those spellings: one host call answers for all of them.
  std::string written;
  const int written_err = StatAsWritten(base, parts, &written, kind);
  if (written_err == 0) {
    *host_path = std::move(written);
    last->found_as_written = true;
    return DosError::None;
  }
  if (!IsAbsent(written_err)) return DosErrorFromErrno(written_err);
  if (DosError err = WalkDirectories(base, parts.first(parts.size() - 1), &last->dir);
      err != DosError::None) {
    return err;
  }
  last->exact = ExactMissing(written_err, written, last->dir, parts.back());
  return DosError::None;
}

DosError HostNames::Resolve(std::string_view name, std::string* host_path,
                            FileKind* kind) {
  std::string base;
  std::vector<std::string_view> parts;
  if (DosError err = Split(name, &base, &parts); err != DosError::None) return err;
  if (parts.empty()) {
    if (CutAtNul(name).empty()) return DosError::FileNotFound;
    // A bare root ("C:\", "/"): the directory itself.
    int err = files_.Stat(base, kind);
    if (err != 0 && !IsAbsent(err)) return DosErrorFromErrno(err);
    if (err != 0 || *kind != FileKind::Directory) return DosError::PathNotFound;
    *host_path = base;
    return DosError::None;
  }
  LastComponent last;
  if (DosError err = LocateLastComponent(base, parts, host_path, kind, &last);
      err != DosError::None || last.found_as_written) {
    return err;
  }
  int err = LookupEntry(last.dir, parts.back(), host_path, kind, last.exact);
  if (err == ENOENT) return DosError::FileNotFound;
  if (err == ENOTDIR || err == ENAMETOOLONG) return DosError::PathNotFound;
  if (err != 0) return DosErrorFromErrno(err);
  return DosError::None;
}

DosError HostNames::ResolveExisting(std::string_view name, std::string* host_path) {
  FileKind kind = FileKind::None;
  return Resolve(name, host_path, &kind);
}

DosError HostNames::ResolveForCreate(std::string_view name, std::string* host_path) {
  std::string base;
  std::vector<std::string_view> parts;
  if (DosError err = Split(name, &base, &parts); err != DosError::None) return err;
  if (parts.empty()) return DosError::PathNotFound;
  FileKind kind = FileKind::None;
  LastComponent last;
  if (DosError err = LocateLastComponent(base, parts, host_path, &kind, &last);
      err != DosError::None || last.found_as_written) {
    return err;
  }
  // An entry spelt in another case is that file: using it keeps the
  // directory free of twins that DOS could not tell apart. So a directory
  // that cannot be listed cannot take a new file.
  int err = LookupEntry(last.dir, parts.back(), host_path, &kind, last.exact);
  if (err == 0) return DosError::None;
  if (err == ENOTDIR || err == ENAMETOOLONG) return DosError::PathNotFound;
  if (err != ENOENT) return DosErrorFromErrno(err);
  *host_path = JoinHostPath(last.dir, parts.back());
  if (host_path->size() >= PATH_MAX) return DosError::PathNotFound;
  return DosError::None;
}

std::optional<int> HostNames::CountInKnownDirectory(std::string_view name, Listing listing,
                                                    int* count) {
  if (listing == Listing::Fresh || name.find('\0') != std::string_view::npos) return std::nullopt;
  const size_t cut = LastSeparator(name);
  if (cut == std::string_view::npos) return std::nullopt;
  const std::string_view last = name.substr(cut + 1);
  if (last.empty() || HasWildcard(last) || !HasLetter(last)) return std::nullopt;
  const auto known = known_directories_.find(name.substr(0, cut + 1));
  if (known == known_directories_.end()) return std::nullopt;
  int listed = 0;
  const int err = listings_.Count(*known->second, last, listing, &listed);
  if (err == 0 && listed < 0) return std::nullopt;  // gone since: asked afresh
  if (err == 0) *count = listed;
  return err;
}

DosError HostNames::CountMatching(std::string_view name, Listing listing, int* count) {
  *count = 0;
  const std::optional<int> known_listing = CountInKnownDirectory(name, listing, count);
  // A directory kept as found that has gone since holds nothing.
  if (known_listing == 0 || known_listing == ENOENT || known_listing == ENOTDIR) {
    return DosError::None;
  }
  // A scan counts two names for each of up to 32,761 conferences: the
  // pieces of a name are kept in buffers that outlive the lookup.
  std::string& base = count_base_;
  std::vector<std::string_view>& parts = count_parts_;
  if (DosError err = Split(name, &base, &parts);
      err != DosError::None) {
    return NoneWhenNotThere(err);
  }
  if (parts.empty()) return DosError::None;
  const std::span<const std::string_view> all(parts);
  if (!HasWildcard(parts.back())) {
    const std::string* found_dir = nullptr;
    DosError err = CountName(base, all, listing, count, &found_dir, known_listing);
    if (err != DosError::None) *count = 0;
    // Next time the name's directory is taken as found, without splitting
    // the name and asking for the drive again.
    const size_t cut = LastSeparator(name);
    if (found_dir != nullptr && cut != std::string_view::npos) {
      known_directories_.try_emplace(std::string(name.substr(0, cut + 1)), found_dir);
    }
    return err;
  }
  std::string dir;
  if (DosError err = WalkDirectories(base, all.first(all.size() - 1), &dir);
      err != DosError::None) {
    return NoneWhenNotThere(err);
  }
  std::vector<DirEntry> entries;
  if (int err = files_.ListDirectory(dir, &entries)) {
    return IsAbsent(err) ? DosError::None : DosErrorFromErrno(err);
  }
  for (const DirEntry& e : entries) {
    if (WildcardMatch(parts.back(), e.name)) ++*count;
  }
  return DosError::None;
}

DosError HostNames::CountName(const std::string& base, std::span<const std::string_view> parts,
                              Listing listing, int* count, const std::string** found_dir,
                              std::optional<int> listing_done) {
  const std::string_view last = parts.back();
  const std::span<const std::string_view> dirs = parts.first(parts.size() - 1);
  // A listing holds every spelling, the one as written too: where the
  // directories are kept, the listing alone answers.
  int listing_err = listing_done.value_or(0);
  if (listing != Listing::Fresh && HasLetter(last) && !listing_done) {
    const std::string* kept_dir = nullptr;
    if (DosError err = KeptDirectoryOf(base, dirs, listing, &kept_dir);
        err != DosError::None) {
      return NoneWhenNotThere(err);
    }
    if (listing != Listing::Fresh) *found_dir = kept_dir;
    int listed = 0;
    listing_err = listings_.Count(*kept_dir, last, listing, &listed);
    if (listing_err == 0 && listed >= 0) {
      *count = listed;
      return DosError::None;
    }
    // A directory kept as found that has gone since holds nothing.
    if (listing_err == ENOENT || listing_err == ENOTDIR) return DosError::None;
  }
  // The name as written needs no listing: a lock file in a lock directory
  // that the board's user may search but not read is still seen.
  std::string written;
  FileKind kind = FileKind::None;
  const int written_err = StatAsWritten(base, parts, &written, &kind);
  if (written_err == 0) {
    *count = 1;
    return DosError::None;
  }
  if (!IsAbsent(written_err)) return DosErrorFromErrno(written_err);
  // Not there as written, and the listing that would show another spelling
  // failed: whether the entry is there is not known.
  if (listing_err != 0) return DosErrorFromErrno(listing_err);
  std::string dir;
  if (DosError err = WalkDirectories(base, dirs, &dir);
      err != DosError::None) {
    return NoneWhenNotThere(err);
  }
  std::string path;
  int err = LookupEntry(dir, last, &path, &kind, ExactMissing(written_err, written, dir, last));
  if (err == 0) {
    *count = 1;
    return DosError::None;
  }
  return IsAbsent(err) ? DosError::None : DosErrorFromErrno(err);
}

DosError HostNames::KeptDirectoryOf(const std::string& base, std::span<const std::string_view> dirs,
                                    Listing listing, const std::string** host_dir) {
  if (listing == Listing::Fresh) {
    *host_dir = &walked_dir_;
    return WalkDirectories(base, dirs, &walked_dir_);
  }
  std::string& key = kept_key_;
  key = base;
  for (std::string_view part : dirs) {
    key += '\0';
    key.append(part);
  }
  auto kept = kept_directories_.find(key);
  if (kept == kept_directories_.end() ||
      (kept->second.dos_error != DosError::None && listing != Listing::KeptForRun)) {
    KeptDirectory found;
    found.dos_error = WalkDirectories(base, dirs, &found.host_dir);
    // A directory that is missing now may appear; only KeptForRun may
    // remember that it was not there. A refused lookup is never kept.
    if (found.dos_error != DosError::None &&
        (listing != Listing::KeptForRun || !IsNotThere(found.dos_error))) {
      return found.dos_error;
    }
    kept = kept_directories_.insert_or_assign(key, std::move(found)).first;
  }
  if (kept->second.dos_error != DosError::None) return kept->second.dos_error;
  *host_dir = &kept->second.host_dir;
  return DosError::None;
}

bool HostNames::StatusInKeptListing(std::string_view name, FileStatus* status) {
  if (name.find('\0') != std::string_view::npos) return false;
  const size_t cut = LastSeparator(name);
  if (cut == std::string_view::npos) return false;
  const std::string_view last = name.substr(cut + 1);
  if (last.empty() || HasWildcard(last) || !HasLetter(last)) return false;
  auto known = known_directories_.find(name.substr(0, cut + 1));
  if (known == known_directories_.end()) {
    // The first name of its directory: found and listed as a count would.
    int count = 0;
    if (CountMatching(name, Listing::KeptForRun, &count) != DosError::None || count == 0) {
      return false;
    }
    known = known_directories_.find(name.substr(0, cut + 1));
    if (known == known_directories_.end()) return false;
  }
  const std::string* spelling = listings_.KeptSpelling(*known->second, last);
  if (spelling == nullptr) return false;
  const std::string path = JoinHostPath(*known->second, *spelling);
  return path.size() < PATH_MAX && files_.Status(path, status) == 0;
}

bool HostNames::IsOrdinaryFile(std::string_view name) {
  std::string path;
  FileKind kind = FileKind::None;
  return Resolve(name, &path, &kind) == DosError::None && kind == FileKind::Regular;
}

DosError HostNames::CurrentDirectoryText(std::string* text) {
  std::string cwd;
  if (int err = files_.CurrentDirectory(&cwd)) return DosErrorFromErrno(err, true);
  size_t start = 0;
  while (start < cwd.size() && cwd[start] == '/') ++start;
  *text = cwd.substr(start);
  return DosError::None;
}

std::string HostNames::CurrentDirectoryText() {
  std::string text;
  CurrentDirectoryText(&text);
  return text;
}

std::string HostNames::AbsoluteDirectory(std::string_view element) {
  element = CutAtNul(element);
  std::string text(element);
  bool drive = HasDriveLetter(text);
  if (!drive && (text.empty() || !IsSeparator(text.front()))) {
    std::string cwd;
    // Without a working directory the element stays relative; opening a
    // name below it then fails with the host's own error.
    if (files_.CurrentDirectory(&cwd) == 0) text = JoinHostPath(cwd, text);
  }
  // Keep the kind of separator the element itself uses.
  char separator = drive ? '\\' : '/';
  size_t last_separator = text.find_last_of("/\\");
  if (last_separator != std::string::npos) separator = text[last_separator];
  while (EndsWithSeparator(text)) text.pop_back();
  text += separator;
  return text;
}

std::string DirectoryPart(std::string_view name) {
  name = CutAtNul(name);
  size_t last_separator = name.find_last_of("/\\");
  if (last_separator != std::string_view::npos) return std::string(name.substr(0, last_separator + 1));
  if (HasDriveLetter(name)) return std::string(name.substr(0, 2));
  return std::string(name);
}

}  // namespace passon
