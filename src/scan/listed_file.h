#ifndef PASSON_SCAN_LISTED_FILE_H_
#define PASSON_SCAN_LISTED_FILE_H_

#include <string>

#include "services/listing_cache.h"

namespace passon {

struct RunContext;

// Whether the directory listing shows a file of the name (wildcards count).
// A directory that cannot be read ends the run there, on the ECode screen
// with "Error reading " + its directory: taken for empty, a locked
// conference would be walked, or a conference passed over and its mail sent
// again next run.
bool ListedOrEndRun(RunContext& ctx, const std::string& name, Listing listing = Listing::Fresh);

}  // namespace passon

#endif  // PASSON_SCAN_LISTED_FILE_H_
