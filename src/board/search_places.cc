/*
 * Turns a file search that found nothing into text that gives a reason for each place. WhyNotFound
 * resolves one name again and maps the outcome to a short phrase; CurrentDirectoryPlace and
 * PathPlaces put that phrase beside the place it belongs to. The caller collects these texts, and
 * PlacesTried joins them into one detail line.
 */
#include "board/search_places.h"

#include <string>

#include "core/run_context.h"
#include "platform/file_system.h"
#include "services/dos_name.h"
#include "services/dos_text.h"
#include "services/error_numbers.h"
#include "services/file_services.h"
#include "services/host_names.h"

namespace passon {
namespace {

constexpr char kDriveVariable[] = "PASSON_DRIVE_";
constexpr char kTriedLabel[] = "Tried: ";
constexpr char kPlaceSeparator[] = "; ";

std::string DriveReason(RunContext& ctx, std::string_view name) {
  if (!HasDriveLetter(name)) return "no such drive";
  const char upper = UpperAscii(name[0]);
  const std::string variable = kDriveVariable + std::string(1, upper);
  std::string reason = "drive " + std::string(1, upper) + ": has no " + variable;
  // The variable's letter is always a capital; a sysop who wrote it small
  // has set another variable.
  const char lower = static_cast<char>(upper - 'A' + 'a');
  const std::string small = kDriveVariable + std::string(1, lower);
  if (ctx.platform.environment.Get(small).has_value()) {
    reason += "; " + small + " is set; the variable is " + variable;
  }
  return reason;
}

}  // namespace

std::string WhyNotFound(RunContext& ctx, std::string_view name, std::string_view file) {
  std::string host;
  switch (ctx.names.ResolveExisting(name, &host)) {
    case DosError::None: {
      FileKind kind = FileKind::None;
      // The name resolves, so something may stand there that is no regular file, such as a
      // directory. If the status query fails, kind is not consulted and the answer falls back to
      // the plain "no" text.
      if (ctx.platform.file_system.Stat(host, &kind) == 0 && kind != FileKind::Regular) {
        return "not an ordinary file";
      }
      return "no " + std::string(file);
    }
    case DosError::FileNotFound:
      return "no " + std::string(file);
    case DosError::PathNotFound:
      // The shell expands a ~ only at the start of a word it parses; in a
      // unit file or a crontab's variable it stays as written.
      return name.starts_with('~') ? "no such directory; a ~ is not expanded"
                                   : "no such directory";
    case DosError::InvalidDrive:
      // The whole name is passed on because the reason depends on its drive letter.
      return DriveReason(ctx, name);
    case DosError::AccessDenied:
      return "access denied";
    case DosError::TooManyOpenFiles:
      return "too many open files";
    default:
      break;
  }
  return "general failure";
}

std::string CurrentDirectoryPlace(RunContext& ctx, std::string_view file) {
  // DirectoryService's text lacks the leading '/' of the host path.
  return "current directory /" + ctx.names.CurrentDirectoryText() + " (" +
         WhyNotFound(ctx, file, file) + ")";
}

std::string PathPlaces(RunContext& ctx, std::string_view file) {
  const PathSearchList list = PathSearchElements(ctx.platform.environment);
  if (list.end == PathSearchList::End::Unset) return "PATH not set";
  const std::string missing = "no " + std::string(file);
  std::string text = "PATH:";
  int plain = 0;
  int other = 0;
  for (const std::string& element : list.elements) {
    text += ' ' + element;
    const std::string why = WhyNotFound(ctx, PathCandidate(element, file), file);
    // Plain absences are recognised by comparing text, so missing must stay worded exactly as
    // WhyNotFound words it; otherwise each element would carry its own reason and the shared note
    // below would vanish.
    if (why == missing) {
      ++plain;
    } else {
      text += " (" + why + ")";
      ++other;
    }
  }
  // The shared reason is written once, after the last element. With /usr/bin lacking X.DAT and
  // /old not existing, the text is "PATH: /usr/bin /old (no such directory) (no X.DAT in the
  // others)".
  if (plain > 0) text += other > 0 ? " (" + missing + " in the others)" : " (" + missing + ")";
  if (list.end == PathSearchList::End::EmptyElement) {
    // With no elements the loop added nothing, so this wording follows "PATH:" directly.
    text += list.elements.empty() ? " its first element is empty, which ends the search"
                                  : ", then an empty element, which ends the search";
    if (!list.skipped.empty()) text += " (not searched: " + list.skipped + ")";
  }
  return text;
}

std::string PlacesTried(const std::vector<std::string>& places) {
  std::string text = kTriedLabel;
  for (size_t i = 0; i < places.size(); ++i) {
    if (i > 0) text += kPlaceSeparator;
    text += places[i];
  }
  return text;
}

}  // namespace passon
