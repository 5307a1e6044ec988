/*
 * Classifies, cuts and joins path names by their bytes alone, without asking the file system. The
 * tests feed the builders: IsDosName picks the separator that is appended, while HasDriveLetter
 * and IsSeparator tell whether a candidate is already absolute. No state is kept, and CutAtNul
 * returns a view into its caller's text, which must outlive it.
 */
#include "services/dos_name.h"

#include <cstddef>
#include <utility>

#include "services/dos_text.h"

namespace passon {
namespace {

// One separator at the end of directory, of the kind its name uses.
std::string EndWithSeparator(std::string directory, bool dos_name) {
  if (!EndsWithSeparator(directory)) directory += dos_name ? '\\' : '/';
  return directory;
}

}  // namespace

bool HasDriveLetter(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' && IsAsciiLetter(name[0]);
}

bool IsDosProgramName(std::string_view name) {
  return HasDriveLetter(name) || (!name.empty() && name[0] == '\\');
}

bool EndsWithSeparator(std::string_view text) {
  return !text.empty() && IsSeparator(text.back());
}

std::string JoinHostPath(std::string_view dir, std::string_view entry) {
  std::string path(dir);
  // Only '/' counts as an ending here, since '\' can be an ordinary byte of a host name. An empty
  // dir gives "/entry".
  if (path.empty() || path.back() != '/') path += '/';
  path.append(entry);
  return path;
}

std::string DirectoryOf(std::string_view host_path) {
  const size_t slash = host_path.rfind('/');
  if (slash == std::string_view::npos) return "";
  // For "/name" the cut would be empty, which means the working directory, so the root is answered
  // apart.
  return slash == 0 ? "/" : std::string(host_path.substr(0, slash));
}

std::string_view CutAtNul(std::string_view name) {
  const size_t nul = name.find('\0');
  return nul == std::string_view::npos ? name : name.substr(0, nul);
}

bool IsDosName(std::string_view name) {
  if (!name.empty() && name[0] == '/') return false;
  return HasDriveLetter(name) || name.find('\\') != std::string_view::npos;
}

std::string WithTrailingSeparator(std::string_view directory) {
  return EndWithSeparator(std::string(directory), IsDosName(directory));
}

std::string CandidateDirectory(std::string_view candidate,
                               std::string_view current_directory) {
  // Decided before the base goes in front: the joined name begins with '/' and would no longer
  // count as a DOS name. With srv/bbs as current directory, msgs\in becomes /srv/bbs/MSGS\IN\.
  const bool dos_name = IsDosName(candidate);
  std::string name = dos_name ? UpperAscii(candidate) : std::string(candidate);
  const bool rooted = !name.empty() && IsSeparator(name[0]);
  if (!rooted && !HasDriveLetter(name)) {
    // A relative PATH element was searched below the current directory, so
    // that is where the file was found.
    std::string base(1, '/');
    base += current_directory;
    if (!EndsWithSeparator(base)) base += '/';
    name = base + name;
  }
  return EndWithSeparator(std::move(name), dos_name);
}

}  // namespace passon
