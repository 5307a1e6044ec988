/*
 * Reduces a count of directory matches to yes or no, once ctx.ecode shows the listing worked.
 */
#include "scan/listed_file.h"

#include <cstdint>

#include "core/run_context.h"
#include "services/file_services.h"
#include "services/host_names.h"
#include "services/run_failure.h"

namespace passon {

bool ListedOrEndRun(RunContext& ctx, const std::string& name, Listing listing) {
  int16_t count = 0;
  ctx.file_services.CountMatchingFiles(name, count, listing, ctx.ecode);
  // Tested before count, since a 0 after a failed listing would pass for no match.
  if (ctx.ecode > 0) {
    ctx.error_context = "Error reading " + DirectoryPart(name);
    EnterECodeScreen();
  }
  return count > 0;
}

}  // namespace passon
