#include "board/board_setup.h"

#include <cstdint>
#include <span>
#include <utility>

#include "board/record_fields.h"
#include "core/run_context.h"
#include "services/host_names.h"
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

constexpr int16_t kCurrentDirectoryFunction = 1;
constexpr int16_t kOpenFunction = 0;
constexpr int16_t kReadFunction = 0;
// MAKEWILD.DAT is opened before the DOS version test sets the share mode:
// read only, compatibility mode.
constexpr int16_t kMakewildOpenMode = 0x00;
// Ordinary files only: a hidden or system file, or a directory, of that
// name in a PATH directory does not count.
constexpr int16_t kOrdinaryFiles = 0;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDriveLetter(std::string_view name) {
  if (name.size() < 2 || name[1] != ':') return false;
  const char c = name[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The host's own names start at '/' and may hold a '\' as an ordinary
// character; anything else written with a drive or a '\' came from DOS.
bool IsDosName(std::string_view name) {
  if (!name.empty() && name[0] == '/') return false;
  return HasDriveLetter(name) || name.find('\\') != std::string_view::npos;
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// One separator at the end of directory, of the kind its name uses.
std::string EndWithSeparator(std::string directory, bool dos_name) {
  if (directory.empty() || !IsSeparator(directory.back())) {
    directory += dos_name ? '\\' : '/';
  }
  return directory;
}

bool IsBlankText(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

// Number of directory entries matching name: the existence test. A
// directory that cannot be read ends the run naming it; taken for empty, it
// would send the search for the board elsewhere.
int16_t Count(RunContext& ctx, const std::string& name) {
  int16_t count = 0;
  ctx.file_services.CountMatchingFiles(name, count, Listing::Fresh, ctx.ecode);
  if (ctx.ecode > 0) {
    ctx.error_context = "Error reading " + DirectoryPart(name);
    EnterECodeScreen();
  }
  return count;
}

[[noreturn]] void FailWith(RunContext& ctx, std::string message) {
  ctx.error_context = std::move(message);
  EnterErrorTrap();
}

std::string FindHomeDirectory(RunContext& ctx) {
  // WCHOME is taken as the sysop wrote it; only the separator is added.
  const std::string home =
      ctx.platform.environment.Get(kHomeVariable).value_or("");
  if (!home.empty()) {
    std::string directory = WithTrailingSeparator(home);
    if (Count(ctx, directory + kMakewildName) > 0) return directory;
  }

  ctx.error_context = kNotLocatedMessage;
  int16_t drive = 0;
  std::string current;
  ctx.file_services.DirectoryService(kCurrentDirectoryFunction, drive, current,
                             ctx.ecode);

  std::string candidate;
  if (Count(ctx, kMakewildName) != 0) {
    // The working directory is a host path; its leading '/' was left off.
    candidate = CandidateDirectory("/" + current, current);
  } else {
    std::string found;
    ctx.file_services.FindOnPath(kMakewildName, kOrdinaryFiles, found, ctx.ecode);
    // The search's ECode is not looked at: a fruitless search leaves the
    // text empty, and its 258 stays for the error report.
    if (IsBlankText(found)) EnterErrorTrap();
    candidate = CandidateDirectory(found, current);
  }
  if (Count(ctx, candidate + kMakewildName) < 1) EnterErrorTrap();
  return candidate;
}

}  // namespace

std::string WithTrailingSeparator(std::string_view directory) {
  return EndWithSeparator(std::string(directory), IsDosName(directory));
}

std::string CandidateDirectory(std::string_view candidate,
                               std::string_view current_directory) {
  const bool dos_name = IsDosName(candidate);
  std::string name = dos_name ? UpperCase(candidate) : std::string(candidate);
  const bool rooted = !name.empty() && IsSeparator(name[0]);
  if (!rooted && !HasDriveLetter(name)) {
    // A relative PATH element was searched below the current directory, so
    // that is where the file was found.
    std::string base(1, '/');
    base += current_directory;
    if (!IsSeparator(base.back())) base += '/';
    name = base + name;
  }
  return EndWithSeparator(std::move(name), dos_name);
}

void LoadBoardSetup(RunContext& ctx) {
  const std::string home = FindHomeDirectory(ctx);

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

  ctx.file_services.OpenOrCloseFile(kOpenFunction, "", 0, 0, ctx.message_file_handle,
                            ctx.ecode);
  if (ctx.ecode > 0) EnterECodeScreen();
  ctx.message_file_handle = 0;

  const std::span<const uint8_t> head(ctx.record_buffer);
  const std::string version =
      ReadTextField(head, kVersionOffset, kVersionCapacity);
  int16_t board_version = 0;
  if (!version.empty() && version[0] == '4') {
    board_version = 4;
  } else if (version.find("3.") != std::string::npos) {
    board_version = 3;
  } else {
    FailWith(ctx, kUnsupportedVersionMessage + version);
  }

  const bool v4 = board_version == 4;
  int32_t file_areas = ReadWordField(
      head, v4 ? kVersion4FileAreasOffset : kVersion3FileAreasOffset);
  int32_t conferences = ReadWordField(
      head, v4 ? kVersion4ConferencesOffset : kVersion3ConferencesOffset);
  const int32_t limit = v4 ? kVersion4Limit : kVersion3Limit;
  if (file_areas > limit) file_areas = 0;
  if (conferences > limit) conferences = 0;
  if (conferences == 0) FailWith(ctx, kNoMaxConferenceMessage);
  if (file_areas == 0) FailWith(ctx, kNoMaxFileAreaMessage);

  ctx.board.home_directory = home;
  ctx.board.board_version = board_version;
  ctx.board.max_conference = conferences;
  ctx.board.max_file_area = file_areas;
  ctx.error_context.clear();
}

}  // namespace passon
