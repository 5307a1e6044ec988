#ifndef PASSON_PLATFORM_HOST_NAMES_H_
#define PASSON_PLATFORM_HOST_NAMES_H_

#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/file_system.h"

namespace passon {

// Turns the names the program builds (DOS names such as C:\WC\MSGS\MSG7.DAT
// and host names such as /srv/bbs/msg7.dat) into host paths, at the moment
// a file is opened, tested or listed. Both separators work; a drive letter X:
// maps to $PASSON_DRIVE_X; every component is matched the DOS way (exact
// spelling first, else the first entry in byte order that matches ignoring
// the case of a..z). This is the only place that knows these rules.
class HostNames {
 public:
  HostNames(FileSystem& files, const Environment& environment);

  // For a file or directory that must exist. Returns 0 and the host path, or
  // the DOS error number: 2 when the directories exist but the last
  // component does not, 3 when a directory is missing (or is not one, or the
  // path is longer than PATH_MAX), 15 for an unmapped drive.
  int ResolveExisting(std::string_view name, std::string* host_path);
  // For a file to be created: the directories must exist (else 3 or 15); the
  // last component is an existing entry of that name in any case, or the
  // name as written.
  int ResolveForCreate(std::string_view name, std::string* host_path);
  // Number of directory entries matching the name, whose last component may
  // hold the wildcards * and ?; files and directories count. 0 for a missing
  // directory, an unmapped drive or an empty name.
  int CountMatching(std::string_view name);
  // Like CountMatching without wildcards, but true only for an ordinary file.
  bool IsOrdinaryFile(std::string_view name);
  // The working directory as DirectoryService reports it: without its
  // leading '/', empty for the root.
  std::string CurrentDirectoryText();

  FileSystem& files() { return files_; }

 private:
  FileSystem& files_;
  const Environment& environment_;
};

// Host errno onto the DOS error number of the same meaning (so that an
// ECode stays 256 + n). ENOENT gives 2, or 3 when path_missing is true.
int DosErrorFromErrno(int err, bool path_missing = false);

// Host errno onto the run-time error numbers of text-file operations:
// 53 file not found, 76 path not found, 70 permission denied, 61 disk full,
// 67 too many files, 57 device I/O error, 64 bad file name.
int RunTimeErrorFromErrno(int err, bool path_missing = false);

}  // namespace passon

#endif  // PASSON_PLATFORM_HOST_NAMES_H_
