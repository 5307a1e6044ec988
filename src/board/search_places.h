#ifndef PASSON_BOARD_SEARCH_PLACES_H_
#define PASSON_BOARD_SEARCH_PLACES_H_

#include <string>
#include <string_view>
#include <vector>

namespace passon {

struct RunContext;

// The places a start-up search (MAKEWILD.DAT, PASSON.CFG) looked in and why
// each did not do, for the detail row and the error record of a search that
// found nothing. Each describes the place as it stands now, so call them
// right after the search; none changes ctx.ecode or ctx.error_context.

// Why name, a file the search looked for, is not there: "no MAKEWILD.DAT"
// (file is the bare name shown), "no such directory" (with a note when name
// starts with a ~, which is not expanded), "drive C: has no PASSON_DRIVE_C"
// (with a note when only PASSON_DRIVE_c is set), "not an ordinary file",
// "access denied", or the DOS error.
std::string WhyNotFound(RunContext& ctx, std::string_view name, std::string_view file);

// "current directory /srv/bbs (no MAKEWILD.DAT)".
std::string CurrentDirectoryPlace(RunContext& ctx, std::string_view file);

// The PATH search as FindOnPath made it: "PATH: /usr/bin /bin (no
// MAKEWILD.DAT)", an element that failed otherwise with its own reason, an
// empty element that ended the search, or "PATH not set".
std::string PathPlaces(RunContext& ctx, std::string_view file);

// The detail text of a failed search: "Tried: " and the places, in order,
// separated by "; ".
std::string PlacesTried(const std::vector<std::string>& places);

}  // namespace passon

#endif  // PASSON_BOARD_SEARCH_PLACES_H_
