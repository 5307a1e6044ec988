#include "board/board_setup.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "board/record_fields.h"
#include "board/search_places.h"
#include "core/run_context.h"
#include "platform/environment.h"
#include "platform/platform.h"
#include "services/dos_name.h"
#include "services/dos_text.h"
#include "services/file_services.h"
#include "services/host_names.h"
#include "services/listing_cache.h"
#include "services/run_failure.h"

namespace passon {

namespace {

constexpr char kMakewildName[] = "MAKEWILD.DAT";
constexpr char kErrorReading[] = "Error reading ";
constexpr char kHomeVariable[] = "WCHOME";

constexpr char kNotLocatedMessage[] =
    "Unable to locate MAKEWILD.DAT in the DOS path.";
constexpr char kUnsupportedVersionMessage[] = "Unsupported MAKEWILD version: ";
constexpr char kNoMaxConferenceMessage[] =
    "Unable to determine maximum conference number.";
constexpr char kNoMaxFileAreaMessage[] =
    "Unable to determine maximum file areas number.";

// The head of MAKEWILD.DAT that holds everything the program reads.
constexpr int kMakewildReadSize = 1280;
constexpr int kVersionOffset = 0;
constexpr int kVersionCapacity = 5;
constexpr int kVersion4FileAreasOffset = 1105;
constexpr int kVersion4ConferencesOffset = 1107;
constexpr int kVersion3FileAreasOffset = 801;
constexpr int kVersion3ConferencesOffset = 803;
constexpr int32_t kVersion4Limit = 32760;
constexpr int32_t kVersion3Limit = 1000;

// MAKEWILD.DAT is opened before the DOS version test sets the share mode:
// read only, compatibility mode.
constexpr int16_t kMakewildOpenMode = 0x00;

// Where the search looked, in order, and why each place did not do.
std::string SearchedPlaces(RunContext& ctx, const std::string& home) {
  std::vector<std::string> places;
  if (home.empty()) {
    places.push_back(std::string(kHomeVariable) + " not set");
  } else {
    places.push_back(std::string(kHomeVariable) + "=" + home + " (" +
                     WhyNotFound(ctx, WithTrailingSeparator(home) + kMakewildName, kMakewildName) +
                     ")");
  }
  places.push_back(CurrentDirectoryPlace(ctx, kMakewildName));
  places.push_back(PathPlaces(ctx, kMakewildName));
  return PlacesTried(places);
}

// The search found nothing: row 20 keeps the system's message, the detail
// says where it looked.
[[noreturn]] void NotLocated(RunContext& ctx, const std::string& home) {
  ctx.error_detail = SearchedPlaces(ctx, home);
  EnterErrorTrap();
}

std::string FindHomeDirectory(RunContext& ctx, HomeFoundBy& found_by) {
  // WCHOME is taken as the sysop wrote it; only the separator is added.
  const std::string home =
      ctx.platform.environment.Get(kHomeVariable).value_or("");
  if (!home.empty()) {
    std::string directory = WithTrailingSeparator(home);
    found_by = HomeFoundBy::WcHome;
    if (CountExisting(ctx, directory + kMakewildName) > 0) return directory;
  }

  ctx.error_context = kNotLocatedMessage;
  std::string candidate;
  if (CountExisting(ctx, kMakewildName) != 0) {
    int16_t drive = 0;
    std::string current;
    ctx.file_services.DirectoryService(kCurrentDirectoryFunction, drive, current, ctx.ecode);
    // The working directory is a host path; its leading '/' was left off.
    candidate = CandidateDirectory("/" + current, current);
    found_by = HomeFoundBy::CurrentDirectory;
  } else {
    candidate = FindDirectoryOnPath(ctx, kMakewildName);
    found_by = HomeFoundBy::Path;
    if (candidate.empty()) NotLocated(ctx, home);
  }
  if (CountExisting(ctx, candidate + kMakewildName) < 1) NotLocated(ctx, home);
  return candidate;
}

}  // namespace

int16_t CountExisting(RunContext& ctx, const std::string& name) {
  int16_t count = 0;
  ctx.file_services.CountMatchingFiles(name, count, Listing::Fresh, ctx.ecode);
  if (ctx.ecode > 0) {
    ctx.error_context = kErrorReading + DirectoryPart(name);
    EnterECodeScreen();
  }
  return count;
}

std::string FindDirectoryOnPath(RunContext& ctx, std::string_view name) {
  int16_t drive = 0;
  std::string current;
  ctx.file_services.DirectoryService(kCurrentDirectoryFunction, drive, current, ctx.ecode);
  std::string found;
  ctx.file_services.FindOnPath(std::string(name), kOrdinaryFiles, found, ctx.ecode);
  // The search's ECode is not looked at: a fruitless search leaves the text
  // empty, and its 258 stays for the error report.
  if (TrimBlanks(found).empty()) return {};
  return CandidateDirectory(found, current);
}

void LoadBoardSetup(RunContext& ctx) {
  HomeFoundBy found_by = HomeFoundBy::WcHome;
  const std::string home = FindHomeDirectory(ctx, found_by);

  // A file that is there but cannot be opened or read ends on the ECode
  // screen, which shows this line above the code.
  ctx.error_context = kErrorReading + home + kMakewildName;
  ctx.file_services.OpenOrCloseFile(kOpenFunction, home + kMakewildName,
                            kMakewildOpenMode, 0, ctx.message_file_handle,
                            ctx.ecode);
  if (ctx.ecode > 0) EnterECodeScreen();

  // A file shorter than the head leaves the rest of the buffer blank; the
  // limits of such a file then read as 0x2020.
  ctx.record_buffer.assign(kMakewildReadSize, ' ');
  uint16_t count = kMakewildReadSize;
  ctx.file_services.TransferBlock(ctx.message_file_handle, kReadFunction, 0,
                          std::span<uint8_t>(ctx.record_buffer), count,
                          ctx.ecode);
  if (ctx.ecode > 0) EnterECodeScreen();

  CloseHandle(ctx.file_services, ctx.message_file_handle, ctx.ecode);

  const std::span<const uint8_t> head(ctx.record_buffer);
  const std::string version =
      ReadTextField(head, kVersionOffset, kVersionCapacity);
  int16_t board_version = 0;
  if (!version.empty() && version[0] == '4') {
    board_version = 4;
  } else if (version.find("3.") != std::string::npos) {
    board_version = 3;
  } else {
    EnterErrorTrap(ctx.error_context, kUnsupportedVersionMessage + version);
  }

  const bool v4 = board_version == 4;
  int32_t file_areas = ReadWordField(
      head, v4 ? kVersion4FileAreasOffset : kVersion3FileAreasOffset);
  int32_t conferences = ReadWordField(
      head, v4 ? kVersion4ConferencesOffset : kVersion3ConferencesOffset);
  const int32_t limit = v4 ? kVersion4Limit : kVersion3Limit;
  if (file_areas > limit) file_areas = 0;
  if (conferences > limit) conferences = 0;
  if (conferences == 0) EnterErrorTrap(ctx.error_context, kNoMaxConferenceMessage);
  if (file_areas == 0) EnterErrorTrap(ctx.error_context, kNoMaxFileAreaMessage);

  ctx.board.home_directory = home;
  ctx.board.found_by = found_by;
  ctx.board.version_text = version;
  ctx.board.board_version = board_version;
  ctx.board.max_conference = conferences;
  ctx.board.max_file_area = file_areas;
  ctx.error_context.clear();
}

}  // namespace passon
