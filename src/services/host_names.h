#ifndef PASSON_SERVICES_HOST_NAMES_H_
#define PASSON_SERVICES_HOST_NAMES_H_

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "services/error_numbers.h"
#include "services/listing_cache.h"

namespace passon {

// Turns the names the program builds (DOS names such as C:\WC\MSGS\MSG7.DAT
// and host names such as /srv/bbs/msg7.dat) into host paths, at the moment
// a file is opened, tested or listed. Both separators work; a drive letter X:
// maps to $PASSON_DRIVE_X; every component is matched the DOS way (exact
// spelling first, else the first entry in byte order that matches ignoring
// the case of a..z). This is the only place that knows these rules.
class HostNames {
 public:
  // The clock tells how long ago a directory kept with its listing changed.
  HostNames(FileSystem& files, const Environment& environment, Clock& clock);
  ~HostNames();
  HostNames(const HostNames&) = delete;
  HostNames& operator=(const HostNames&) = delete;

  // For a file or directory that must exist. Returns 0 and the host path, or
  // the DOS error number: 2 when the directories exist but the last
  // component does not, 3 when a directory is missing (or is not one, or the
  // path is longer than PATH_MAX), 15 for an unmapped drive, and the error of
  // the host's answer when it refused a test or a listing (5 for a spelling
  // in another case in a directory that cannot be listed). Only "no such
  // entry" and "no such directory" mean absent.
  DosError ResolveExisting(std::string_view name, std::string* host_path);
  // For a file to be created: the directories must exist (else 3 or 15); the
  // last component is an existing entry of that name in any case, or the
  // name as written. A directory that cannot be listed fails with 5 unless
  // the name exists there as written.
  DosError ResolveForCreate(std::string_view name, std::string* host_path);
  // Number of directory entries matching the name, whose last component may
  // hold the wildcards * and ? (* any run of characters, ? one); files and
  // directories count. Without wildcards the count is 0 or 1. Returns 0 and
  // the count (0 for a missing directory, an unmapped drive or an empty
  // name), or the DOS error of a lookup the host refused (5 for a directory
  // that must be listed but cannot be, 4 when it is out of handles...); the
  // count is then 0. A name that exists as written is found without a
  // listing. Wildcard counts always list afresh.
  DosError CountMatching(std::string_view name, Listing listing, int* count);
  // The status of a name without wildcards, as the listing kept for the
  // run (Listing::KeptForRun) of a directory found for the same text by an
  // earlier CountMatching names it: one test of that entry, nothing listed
  // (for the first name of a directory, that CountMatching first). False
  // when that listing cannot tell (no such entry listed, a wildcard, a
  // lookup the host refused) or the test fails; the caller then asks
  // CountMatching.
  bool StatusInKeptListing(std::string_view name, FileStatus* status);
  // True only for an ordinary file found by the rules of ResolveExisting;
  // false for anything else, also when the lookup fails.
  bool IsOrdinaryFile(std::string_view name);
  // The working directory as DirectoryService reports it: without its
  // leading '/', empty for the root (also when the host cannot tell).
  std::string CurrentDirectoryText();
  // The same; returns 0, or the DOS error when the host cannot tell.
  DosError CurrentDirectoryText(std::string* text);
  // A directory text (a PATH element, "" for the current directory) made
  // absolute against the working directory unless it is absolute or
  // drive-qualified already, ending in exactly one separator. The text is
  // kept as a name; it is resolved only when a file below it is used.
  std::string AbsoluteDirectory(std::string_view element);

 private:
  // The host directory a name starts from (drive root, "/" or the working
  // directory) and its components; 0 or a DOS error.
  DosError Split(std::string_view name, std::string* base,
                 std::vector<std::string_view>* parts);
  // One component in a host directory, exact spelling first (unless the
  // caller has just found it missing), then the case-insensitive match. 0,
  // ENOENT (no such entry), ENOTDIR (dir itself missing), ENAMETOOLONG, or
  // the errno of a test or listing the host refused.
  enum class Exact { Unknown, Missing };
  int LookupEntry(const std::string& dir, std::string_view entry,
                  std::string* path, FileKind* kind, Exact exact = Exact::Unknown);
  // The host path of the name with every component spelled as written, and
  // the answer of Stat for it (0, an errno, or ENAMETOOLONG past PATH_MAX).
  int StatAsWritten(const std::string& base, std::span<const std::string_view> parts,
                    std::string* path, FileKind* kind);
  static Exact ExactMissing(int written_err, const std::string& written,
                            const std::string& dir, std::string_view last);
  // The common start of both resolves, for a name of at least one
  // component: the name as written when every component is there so
  // (*host_path and *kind set, found_as_written), else the host directory of
  // the last component and whether its spelling as written is known
  // missing. A DOS error when a directory is missing or the host refused.
  struct LastComponent {
    bool found_as_written = false;
    std::string dir;
    Exact exact = Exact::Unknown;
  };
  DosError LocateLastComponent(const std::string& base, std::span<const std::string_view> parts,
                               std::string* host_path, FileKind* kind, LastComponent* last);
  // The host directory of the directory parts of a name, kept for the run
  // as the listing allows (a failure is never kept); 0 or a DOS error.
  // *host_dir stays valid until the next lookup.
  DosError KeptDirectoryOf(const std::string& base, std::span<const std::string_view> dirs,
                           Listing listing, const std::string** host_dir);
  // The count of a name in a directory found before by the same text
  // (the drive's mapping and the working directory are those of the run),
  // from its listing: the listing's answer (0 with *count set, or the
  // errno of a listing the host refused, which the slow way then takes as
  // its own), or nothing when the slow way must ask.
  std::optional<int> CountInKnownDirectory(std::string_view name, Listing listing, int* count);
  // The count of a name without wildcards; 0 or a DOS error.
  DosError CountName(const std::string& base, std::span<const std::string_view> parts,
                     Listing listing, int* count, const std::string** found_dir,
                     std::optional<int> listing_done = std::nullopt);
  // Follows directory components from dir; 0 or a DOS error.
  DosError WalkDirectories(std::string dir, std::span<const std::string_view> parts,
                           std::string* host_dir);
  DosError Resolve(std::string_view name, std::string* host_path, FileKind* kind);

  FileSystem& files_;
  const Environment& environment_;
  ListingCache listings_;

  // Kept for the run: the host directory (or, for Listing::KeptForRun, the
  // DOS error) of each directory part of a name, by base and components.
  struct KeptDirectory {
    DosError dos_error = DosError::None;
    std::string host_dir;
  };
  std::map<std::string, KeptDirectory> kept_directories_;
  // Buffers of CountMatching, kept so that a lookup allocates nothing once
  // the first ones have been made.
  std::string count_base_;
  std::vector<std::string_view> count_parts_;
  std::string kept_key_;
  // Directories found, by a name's text up to its last separator.
  std::map<std::string, const std::string*, std::less<>> known_directories_;
  std::string walked_dir_;
};

// The directory a name was built with, for the operator's messages: the
// name up to and including its last '\' or '/' ("C:\WC\MSGLOCK\" for
// C:\WC\MSGLOCK\7.LCK), or its drive ("C:") for a drive-relative name. A
// name of the current directory has none and is given whole.
std::string DirectoryPart(std::string_view name);

}  // namespace passon

#endif  // PASSON_SERVICES_HOST_NAMES_H_
