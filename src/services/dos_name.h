#ifndef PASSON_SERVICES_DOS_NAME_H_
#define PASSON_SERVICES_DOS_NAME_H_

#include <string>
#include <string_view>

namespace passon {

// Names as the board and the sysop write them: DOS names with a drive
// letter and '\' (C:\WC\MSGS\) beside the host's own (/srv/bbs/msgs/).
// Both separators are taken wherever a name is split.

constexpr bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Whether name begins with a drive: a letter A..Z or a..z, then ':'.
bool HasDriveLetter(std::string_view name);

// Whether name is one for a DOS program: it begins with a drive letter or a
// '\' (a relative name with a '\' inside may still be a host name).
bool IsDosProgramName(std::string_view name);

// Whether text ends in '\' or '/'.
bool EndsWithSeparator(std::string_view text);

// A host path: dir, one '/' unless dir ends in one already, then entry
// ("" gives dir with its '/').
std::string JoinHostPath(std::string_view dir, std::string_view entry);

// The directory a host path lies in: the path up to its last '/', "/" for
// a name in the root, and "" for a bare name, which lies in the working
// directory (the platform's directory calls take "" so). JoinHostPath
// takes "" for the root: a caller joining a name to it tests for "" first.
std::string DirectoryOf(std::string_view host_path);

// The name up to its first NUL: names come NUL-terminated from the DOS
// calling convention, and nothing after the NUL belongs to them.
std::string_view CutAtNul(std::string_view name);

// Whether name was written for DOS: a drive letter, or a '\' in a name that
// does not start with '/'. The host's own names start at '/' and may hold a
// '\' as an ordinary character.
bool IsDosName(std::string_view name);

// directory with one separator at its end: none added when it already ends
// in '\' or '/', else '\' for a DOS name and '/' for a host name. The case
// is kept.
std::string WithTrailingSeparator(std::string_view directory);

// The directory name for a candidate of the home or configuration search,
// ending in exactly one separator. A DOS name is upper-cased and ends in
// '\'; a host name keeps its case and ends in '/'. A name that is neither
// drive-qualified nor rooted is taken below current_directory
// (DirectoryService's text: the working directory without its leading '/').
std::string CandidateDirectory(std::string_view candidate,
                               std::string_view current_directory);

}  // namespace passon

#endif  // PASSON_SERVICES_DOS_NAME_H_
