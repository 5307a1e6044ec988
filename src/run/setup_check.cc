/*
 * Rehearses a run step by step, calling the run's own loading and scanning functions, and turns
 * what they find or throw into report lines. SetupCheck gathers the lines, the warnings and stop_,
 * the first reason for which a run would fail. Memory, board and configuration have to succeed in
 * that order before the other checks start, while the warnings and the outcome are written in
 * every case. RunSetupCheck then closes the files, releases the string table, prints the lines and
 * returns the exit status that the outcome has set.
 */
#include "run/setup_check.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/board_setup.h"
#include "config/configuration.h"
#include "core/run_context.h"
#include "mail/hold_folder.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "platform/terminal.h"
#include "run/configuration_check.h"
#include "run/importer_check.h"
#include "run/main_run.h"
#include "run/memory_setup.h"
#include "run/run_report.h"
#include "scan/conference_scan.h"
#include "scan/data_path_lock.h"
#include "scan/forward_export.h"
#include "scan/import_run.h"
#include "scan/position_cache.h"
#include "scan/recipient_match.h"
#include "scan/outage_note.h"
#include "scan/run_holder.h"
#include "scan/run_log.h"
#include "scan/scan_report.h"
#include "scan/state_commit.h"
#include "scan/waiting_conferences.h"
#include "services/dos_name.h"
#include "services/dos_text.h"
#include "services/error_numbers.h"
#include "services/exit_status.h"
#include "services/file_services.h"
#include "services/host_names.h"
#include "services/host_settings.h"
#include "services/mail_address.h"
#include "services/run_failure.h"
#include "services/text_files.h"

namespace passon {
namespace {

constexpr char kPathLinesHeading[] = "Lines for contrib/passon.path (systemd PathModified=):";
constexpr char kPathModifiedLead[] = "PathModified=";

// None and Regular fall out of the switch to "something"; CheckLogFile asks only about what is not
// a regular file. Without a default label the compiler can warn when FileKind gains a value.
const char* KindText(FileKind kind) {
  switch (kind) {
    case FileKind::Directory: return "a directory";
    case FileKind::Link: return "a link";
    case FileKind::Other: return "a device, pipe or socket";
    case FileKind::None:
    case FileKind::Regular: break;
  }
  return "something";
}

// What the numbers of the error screens mean, for a report to be read
// without the manual.
const char* RunTimeErrorMeaning(int number) {
  // A number without an entry gives nullptr, and DescribeFailure then prints the number without a
  // meaning in brackets.
  switch (number) {
    case kRunTimeInvalidArgument: return "illegal function call";
    case kRunTimeOverflow: return "number too large";
    case kRunTimeOutOfMemory: return "out of memory";
    case kRunTimeIndexOutOfRange: return "conference number out of range";
    case kRunTimeBadFileNumber: return "bad file number";
    case kRunTimeFileNotFound: return "file not found";
    case kRunTimeBadFileMode: return "bad file mode";
    case kRunTimeDeviceIO: return "device I/O error";
    case kRunTimeDiskFull: return "disk full";
    case kRunTimeInputPastEnd: return "damaged or unreadable file";
    case kRunTimeBadFileName: return "bad file name";
    case kRunTimeTooManyFiles: return "too many open files";
    case kRunTimeDeviceUnavailable: return "drive not mapped";
    case kRunTimePermissionDenied: return "permission denied";
    case kRunTimePathNotFound: return "path not found";
    default: return nullptr;
  }
}

const char* DosErrorMeaning(int number) {
  switch (static_cast<DosError>(number)) {
    case DosError::FileNotFound: return "file not found";
    case DosError::PathNotFound: return "path not found";
    case DosError::TooManyOpenFiles: return "too many open files";
    case DosError::AccessDenied: return "access denied";
    case DosError::InvalidHandle: return "invalid handle";
    case DosError::InvalidDrive: return "drive not mapped (no PASSON_DRIVE_ variable)";
    case DosError::GeneralFailure: return "general failure";
    case DosError::None: break;
  }
  return nullptr;
}

// One failure as a sentence: the context the error screen would show and
// the number it would give, with its meaning.
std::string DescribeFailure(const ReportedFailure& reported) {
  std::string text = PrintableText(reported.context.empty() ? "(no message)" : reported.context);
  if (!reported.detail.empty()) text += " (" + PrintableText(reported.detail) + ")";
  const int number = reported.failure.error_number();
  if (reported.failure.entry() == FailureEntry::ErrorTrap) {
    // Number 0 stands for no run-time error, so the message is complete without one.
    if (number == 0) return text;
    text += ": run-time error " + std::to_string(number);
    if (const char* meaning = RunTimeErrorMeaning(number)) {
      text += std::string(" (") + meaning + ")";
    }
    return text;
  }
  text += ": ECode " + std::to_string(reported.ecode);
  // An ECode above 256 carries a DOS error number on top of 256: 259 is looked up as DOS error 3.
  // Lower codes are printed without a meaning.
  if (reported.ecode > 256) {
    if (const char* meaning = DosErrorMeaning(reported.ecode - 256)) {
      text += std::string(" (") + meaning + ")";
    }
  }
  return text;
}

std::string Quoted(std::string_view board_text) { return "\"" + PrintableText(board_text) + "\""; }

// The text is copied into a string at once, because strerror may reuse its buffer on the next
// call.
std::string HostErrorText(int err) { return std::strerror(err); }

const char* HomeReason(HomeFoundBy found_by) {
  switch (found_by) {
    case HomeFoundBy::WcHome: return "named by WCHOME";
    case HomeFoundBy::CurrentDirectory: return "MAKEWILD.DAT is in the current directory";
    case HomeFoundBy::Path: return "found along PATH (WCHOME not set or without MAKEWILD.DAT)";
  }
  return "";
}

// Why a name does not resolve, in the sysop's terms.
std::string LookupText(DosError lookup, std::string_view dos_name) {
  switch (lookup) {
    case DosError::FileNotFound: return "no such file";
    case DosError::PathNotFound: return "no such directory";
    case DosError::InvalidDrive: {
      // Names the variable to set: for a file on drive d: the text is "drive D: has no
      // PASSON_DRIVE_D".
      if (HasDriveLetter(dos_name)) {
        const char drive = UpperAscii(dos_name[0]);
        return std::string("drive ") + drive + ": has no PASSON_DRIVE_" + drive;
      }
      return "no such drive";
    }
    case DosError::AccessDenied: return "directory not readable";
    default: break;
  }
  // Errors without wording of their own here fall back to the general table, and to the bare
  // number when that has no entry either.
  const char* meaning = DosErrorMeaning(DosErrorNumber(lookup));
  return meaning != nullptr ? meaning : "DOS error " + std::to_string(DosErrorNumber(lookup));
}

class SetupCheck {
 public:
  explicit SetupCheck(RunContext& ctx) : ctx_(ctx) {}

  std::vector<std::string> Report() {
    Line("PASSON set-up check, version " + PrintableText(ctx_.version_text));
    Line("Nothing is written: no marks, no export file, no run log, no error file.");
    // The chain stops at the first step that fails, since each one needs what the step before it
    // loaded: the configuration lines, for example, are checked against the board's highest
    // conference number.
    if (Step("preparing memory", [&] { MemorySetup(ctx_); }) && CheckBoard() &&
        CheckConfiguration()) {
      // The order matters. CheckDataPath decides whether the conferences are read,
      // CheckConferences collects the message directories that PathLines prints, and the last two
      // checks count the copies found by the scan to tell a failure from a warning.
      CheckSettings();
      CheckDataPath();
      CheckLogFile();
      CheckConferences();
      PathLines();
      CheckOwnFiles();
      CheckImporter();
    }
    Warnings();
    Outcome();
    return lines_;
  }

 private:
  void Line(std::string text) { lines_.push_back(std::move(text)); }
  void Item(std::string text) { lines_.push_back("  " + std::move(text)); }
  void Heading(const char* text) {
    lines_.emplace_back();
    lines_.emplace_back(text);
  }
  void Warn(std::string text) { warnings_.push_back(std::move(text)); }

  // Runs one step of a run; a failure is what a run would stop on.
  bool Step(const std::string& step, const std::function<void()>& action) {
    try {
      action();
      return true;
    } catch (const RunFailure& failure) {
      // The context, detail and ECode are taken from the run context now, before they are cleared
      // below.
      Fail(step, ReportedFailure{failure, ctx_.error_context, ctx_.error_detail, ctx_.ecode});
    } catch (const std::bad_alloc&) {
      Fail(step, ReportedFailure{RunFailure(FailureEntry::ErrorTrap, kRunTimeOutOfMemory),
                                 ctx_.error_context, "", 0});
    }
    // Keeps a later failure from being described with this one's detail or ECode. The error
    // context is left alone here; the callers that need it empty clear it themselves.
    ctx_.error_detail.clear();
    ctx_.ecode = 0;
    return false;
  }

  // Every failure gets its own line, but only the first is kept in stop_, because a run would get
  // no further than that one.
  void Fail(const std::string& step, const ReportedFailure& failure) {
    const std::string text = "A run would stop " + step + ": " + DescribeFailure(failure);
    Item(text);
    if (!stop_.has_value()) stop_ = text;
  }

  bool CheckBoard() {
    Heading("Board");
    if (!Step("reading MAKEWILD.DAT", [&] { LoadBoardSetup(ctx_); })) return false;
    const BoardSetup& board = ctx_.board;
    std::string host;
    ctx_.names.ResolveExisting(board.home_directory + "MAKEWILD.DAT", &host);
    Item("home directory: " + PrintableText(board.home_directory) + " (" +
         HomeReason(board.found_by) + ")");
    Item("MAKEWILD.DAT: " + host);
    Item("version " + Quoted(board.version_text) + ", conferences 0 to " +
         std::to_string(board.max_conference) + ", file areas " +
         std::to_string(board.max_file_area));
    // An older board loads without a failure, so the version has to be refused here. stop_ can be
    // set without a test because any earlier failure would have ended the report before this
    // point.
    if (board.board_version < 4) {
      const std::string text =
          std::string("A run would stop: ") + kUnsupportedVersion + " (this is a version 3 board)";
      Item(text);
      stop_ = text;
      return false;
    }
    return true;
  }

  bool CheckConfiguration() {
    Heading("Configuration");
    ctx_.config.output_conference = -1;
    ctx_.config.last_user_index = -1;
    // The result is kept instead of returned at once, so that a configuration that fails to load
    // still has its location and the mistakes in its lines reported.
    const bool loaded = Step("reading PASSON.CFG", [&] { LoadConfiguration(ctx_); });
    ctx_.error_context.clear();
    const RunConfig& config = ctx_.config;
    if (!config.file_name.empty()) {
      std::string host;
      ctx_.names.ResolveExisting(config.file_name, &host);
      const bool here = config.found_by == ConfigFoundBy::CurrentDirectory;
      Item("PASSON.CFG: " + (host.empty() ? PrintableText(config.file_name) : host) +
           (here                                      ? " (in the current directory)"
            : config.found_by == ConfigFoundBy::Path ? " (found along PATH)"
                                                     : " (named by --config)"));
    }
    if (!config.file_name.empty()) CheckConfigurationLines(config.file_name);
    if (!loaded) return false;
    Item("output conference (EMAILCONF=): " + std::to_string(config.output_conference));
    // The field is an index, so -1 gives 0 users and 4 gives 5.
    Item("users (USER=): " + std::to_string(config.last_user_index + 1));
    size_t selected = 0;
    // The list has an entry for each conference, selected or not, so its size would not be the
    // answer.
    for (Selection entry : config.check_list) selected += entry == Selection::Selected ? 1 : 0;
    Item("selected conferences (CHECKCONF=): " + std::to_string(selected));
    return true;
  }

  // The mistakes in PASSON.CFG that a run takes silently (or stops on).
  void CheckConfigurationLines(const std::string& name) {
    std::string bytes;
    // Reads the raw text a second time, apart from the loaded settings, because the findings need
    // line numbers. A failure here is recorded by Step but does not change whether the
    // configuration counts as loaded.
    const bool read = Step("reading PASSON.CFG", [&] {
      const TextFiles::Id file = ctx_.text_files.OpenInput(name);
      bytes = ctx_.text_files.ReadAll(file);
      ctx_.text_files.Close(file);
    });
    if (!read) return;
    // Kept for UnmailableUsers, which goes through the USER= lines again once the importer is
    // known.
    config_bytes_ = bytes;
    for (const ConfigurationFinding& finding :
         CheckConfigurationText(bytes, ctx_.board.max_conference)) {
      Warn("PASSON.CFG line " + std::to_string(finding.line) + ": " + PrintableText(finding.text));
    }
  }

  // The settings from the environment, read as a run reads them.
  void CheckSettings() {
    // A bad setting is recorded as a failure, yet the later checks still run, so that one report
    // shows as many problems as possible.
    const bool read = Step("reading the settings", [&] { ReadTimeLimits(ctx_); });
    ctx_.error_context.clear();
    if (read) {
      Item(std::string("import time limit (") + kImportTimeoutVariable + "): " +
           std::to_string(ctx_.import_timeout_seconds) + " s");
      Item(std::string("a run holding the data path longer is reported as stuck (") +
           kStaleSecondsVariable + "): " + std::to_string(ctx_.stale_seconds) + " s");
    }
  }

  // 0 when this user may write there (a directory: make files in it).
  int WriteAccess(const std::string& host_path) {
    return ctx_.platform.file_system.CheckAccess(host_path.empty() ? "." : host_path,
                                                 FileSystem::Access::Write);
  }
  static std::string NotWritable(int err) { return "NOT writable: " + HostErrorText(err); }

  // What a run's failure would be, where the check only found the cause.
  void WouldFail(const std::string& step, int run_time_error, std::string context) {
    Fail(step, ReportedFailure{RunFailure(FailureEntry::ErrorTrap, run_time_error),
                               std::move(context), "", 0});
  }

  void CheckDataPath() {
    const std::string& data_path = ctx_.config.data_path;
    Item("data path (DATAPATH=): " + PrintableText(data_path));
    std::string directory;
    if (!Step("at the data path", [&] { directory = DataDirectory(ctx_); })) {
      // Cleared only when no directory can be had at all. One that exists but is not writable
      // leaves the flag true, and the conferences are still scanned and reported.
      data_path_ok_ = false;
      return;
    }
    const int err = WriteAccess(directory);
    Item("  -> " + (directory.empty() ? std::string(".") : directory) + " (" +
         (err == 0 ? std::string("writable") : NotWritable(err)) + ")");
    // The first file a run makes there is PASSON.RUN.
    if (err != 0) {
      WouldFail("at the data path", RunTimeErrorFromErrno(err),
                "Error writing " + data_path + kHolderFileName);
    }
    HeldCopies(directory);
    const int lock = ctx_.platform.file_system.ProbeDirectoryLock(directory);
    // Both names are tested because POSIX lets them have different values. A held lock is only
    // information and does not change the outcome; other results of the probe are not reported.
    if (lock == EWOULDBLOCK || lock == EAGAIN) {
      Item("another run holds the data path now: a run started now would exit 75 and "
           "leave everything to the next one");
    }
  }

  // Copies passon-sendmail could not mail wait beside the export file for
  // the sysop; a run goes ahead whatever is there.
  void HeldCopies(const std::string& directory) {
    const std::string folder = HoldFolderPath(directory);
    int count = 0;
    // Neither an unreadable folder nor waiting copies set stop_; they end up as warnings.
    if (const int err = CountHeldCopies(ctx_.platform.file_system, directory, &count); err != 0) {
      Warn("the hold folder " + folder + " cannot be read: " + HostErrorText(err));
      return;
    }
    if (count == 0) return;
    Warn(CountOf(count, "copy", "copies") + " held in " + folder + " (read them with mutt -f " +
         folder + "); passon-sendmail does not try them again");
  }

  void CheckLogFile() {
    const RunConfig& config = ctx_.config;
    if (!config.log_enabled) {
      Item("log file (LOGFILE=): none");
      return;
    }
    Item("log file (LOGFILE=): " + PrintableText(config.log_file_name));
    const std::string context = LogErrorContext(config.log_file_name);
    std::string host;
    // Looked up for creating, since the log need not exist before the first run.
    const DosError lookup = ctx_.names.ResolveForCreate(config.log_file_name, &host);
    // An empty name is refused whatever the lookup says, and is reported as a bad file name
    // instead of by the lookup's error.
    if (config.log_file_name.empty() || lookup != DosError::None) {
      WouldFail("opening the run log",
                config.log_file_name.empty() ? kRunTimeBadFileName
                                             : RunTimeErrorFromDosError(lookup),
                context);
      return;
    }
    FileKind kind = FileKind::None;
    const bool exists = ctx_.platform.file_system.Stat(host, &kind) == 0;
    FileKind link = FileKind::None;
    // A run opens the log only as an ordinary file, and through a link that
    // points at nothing it would have to make the file the link names.
    if (exists && kind != FileKind::Regular) {
      Item("  -> " + host + " (" + KindText(kind) + ", not a file)");
      WouldFail("opening the run log", kRunTimePermissionDenied, context);
      return;
    }
    // Stat has failed, so a link found by LinkStat is one whose target is missing. A link to an
    // ordinary file has already passed the tests above.
    if (!exists && ctx_.platform.file_system.LinkStat(host, &link) == 0 &&
        link == FileKind::Link) {
      Item("  -> " + host + " (a link that points at nothing)");
      WouldFail("opening the run log", kRunTimePathNotFound, context);
      return;
    }
    // Writing to an existing log needs access to the file itself; making a new one needs access to
    // its directory.
    const int err = WriteAccess(exists ? host : DirectoryPart(host));
    std::string state = err != 0 ? NotWritable(err)
                        : exists ? "writable"
                                 : "created by the first run; its directory is writable";
    Item("  -> " + host + " (" + state + ")");
    if (err != 0) WouldFail("opening the run log", RunTimeErrorFromErrno(err), context);
  }

  void CheckConferences() {
    Heading("Conferences");
    if (!data_path_ok_) {
      Item("not read: the data path is missing, so a run stops before the scan");
      return;
    }
    // Every configured name is looked for among the recipients of the
    // selected conferences' messages, old and new.
    const bool fetched = Step("fetching the users", [&] {
      // The set must be filled before the scan: the names still in it afterwards are the ones
      // warned about at the end. Entries with an empty name are left out, as there is nothing to
      // look for.
      for (const UserEntryParts& entry : AllUserEntries(ctx_)) {
        if (!entry.name.empty()) ctx_.report.names_unseen.insert(entry.name);
      }
    });
    if (!fetched) return;
    // When the scan fails, scanned_ stays false, and PathLines and CheckOwnFiles then add nothing.
    if (!Step("during the scan", [&] { ScanConferences(ctx_); })) return;
    const ScanReport& report = ctx_.report;
    if (report.initializing) {
      Item("no " + std::string(kMarksFileName) +
           " yet: the first run only records the marks and forwards nothing");
    }
    // Besides writing the lines, this loop fills message_directories_, which the test further down
    // relies on.
    for (const ConferenceReport& conference : report.conferences) ConferenceLines(conference);
    if (report.incomplete_record >= 0) {
      Item("conference " + std::to_string(report.incomplete_record) +
           ": its record in CONFDESC.DAT is cut short; a run ends its scan there");
    }
    scanned_ = true;
    // With a cut-short record the scan may have ended before it reached a selected conference, so
    // an empty list alone does not prove that none is selected.
    if (report.conferences.empty() && report.incomplete_record < 0) {
      Item("no conference is selected: a run looks at nothing");
      ForwardsNothing("no conference is selected (CHECKCONF=)");
      return;
    }
    bool walked = false;
    for (const ConferenceReport& conference : report.conferences) {
      walked = walked || conference.state == ConferenceState::Walked;
    }
    // Empty here means that not one listed conference has an existing message directory.
    if (message_directories_.empty() && !report.conferences.empty()) {
      ForwardsNothing("no selected conference can be read (the lines above say why)");
    }
    // Unseen names mean something only where messages were read.
    if (!walked) return;
    for (const std::string& name : report.names_unseen) {
      Warn("user " + Quoted(name) +
           " is the recipient of no message in any selected conference (names must match "
           "the board's spelling exactly)");
    }
  }

  // A set-up that runs without an error and can never forward anything.
  void ForwardsNothing(const std::string& reason) {
    const std::string text = "A run would forward nothing, ever: " + reason;
    Item(text);
    // Counts as a failure in the outcome although the run itself would end without an error.
    if (!stop_.has_value()) stop_ = text;
  }

  // The host directory of a selected, named conference's message file,
  // noted once, when it exists: the board writes new mail there.
  void NoteMessageDirectory(const ConferenceReport& conference) {
    std::string host;
    FileKind kind = FileKind::None;
    if (ctx_.names.ResolveExisting(DirectoryPart(conference.message_file), &host) !=
            DosError::None ||
        ctx_.platform.file_system.Stat(host, &kind) != 0 || kind != FileKind::Directory) {
      return;
    }
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    // Conferences that share a directory give one line. The trailing slashes are gone by now, so
    // "/bbs/mail/" and "/bbs/mail" compare equal, while a lone "/" is kept.
    if (std::find(message_directories_.begin(), message_directories_.end(), host) ==
        message_directories_.end()) {
      message_directories_.push_back(host);
    }
  }

  // One PathModified= line per message directory, for a systemd path unit
  // that starts a run when mail is posted; unindented, so that grep finds
  // them.
  void PathLines() {
    // Without a completed scan the list of directories could have gaps, so the whole section is
    // left out.
    if (!scanned_) return;
    Heading(kPathLinesHeading);
    if (message_directories_.empty()) {
      Item("(none: no selected conference's message directory exists)");
      return;
    }
    for (const std::string& directory : message_directories_) {
      Line(kPathModifiedLead + directory);
    }
  }

  // The files a run makes in the data path: something other than a file
  // under one of their names fails the run when it gets there.
  void CheckOwnFiles() {
    if (!scanned_ || !data_path_ok_) return;
    const std::string& data_path = ctx_.config.data_path;
    // Removed or written by every run, or renamed over at its end.
    for (const char* name : {kHolderFileName, kNewMarksFileName, kNewPositionCacheFileName,
                             kNewWaitingFileName, kPositionCacheFileName, kOutageFileName}) {
      // Only a directory is reported for these names; a link is let pass.
      if (OwnFileKind(data_path + name) == FileKind::Directory) {
        OwnFilesHeading();
        Item(data_path + name + ": a directory stands there");
        WouldFail("at the data path", kRunTimePermissionDenied,
                  "Error writing " + data_path + name);
      }
    }
    // Written only by a run with copies to forward.
    const bool copies = CopiesToForward(ctx_.report) > 0;
    for (const char* name : {kNewExportFileName, ctx_.export_file_name.c_str()}) {
      const FileKind kind = OwnFileKind(data_path + name);
      // A link matters only at the final export name, not at the name of the new file. The
      // comparison goes through string_view because comparing two char pointers would compare
      // addresses, not text.
      const bool link = kind == FileKind::Link && name != std::string_view(kNewExportFileName);
      if (kind != FileKind::Directory && !link) continue;
      const std::string context = "Error writing " + data_path + name;
      if (copies) {
        OwnFilesHeading();
        Item(data_path + name + ": " + (link ? "a link" : "a directory") + " stands there");
        WouldFail("writing the export file", kRunTimePermissionDenied, context);
      } else {
        Warn(std::string(link ? "a link" : "a directory") + " stands at " + data_path + name +
             "; a run with mail to forward would fail there (" + context + ")");
      }
    }
  }

  // Called before each finding, so the heading appears once, and not at all when there is nothing
  // to report.
  void OwnFilesHeading() {
    if (own_files_heading_) return;
    Heading("Files a run makes in the data path");
    own_files_heading_ = true;
  }

  // What is at a name in the data path, a link not followed; None when
  // nothing (or when the name cannot be looked up).
  FileKind OwnFileKind(const std::string& name) {
    std::string host;
    FileKind kind = FileKind::None;
    if (ctx_.names.ResolveExisting(name, &host) != DosError::None ||
        ctx_.platform.file_system.LinkStat(host, &kind) != 0) {
      return FileKind::None;
    }
    return kind;
  }

  void ConferenceLines(const ConferenceReport& conference) {
    std::string head = "conference " + std::to_string(conference.number);
    if (conference.state == ConferenceState::NoName) {
      Item(head + ": no such conference (no name in CONFDESC.DAT); a run passes it over");
      return;
    }
    // Noted before the state is looked at, so that a locked conference or one without a message
    // file still gets its PathModified= line if the directory exists.
    NoteMessageDirectory(conference);
    head += " " + Quoted(conference.name);
    // An empty host name means that the board's name for the file did not resolve; that name is
    // then shown with the reason.
    const std::string file =
        conference.host_name.empty()
            ? PrintableText(conference.message_file) + " (" +
                  LookupText(conference.lookup, conference.message_file) + ")"
            : conference.host_name;
    const std::string mark = conference.had_mark
                                 ? "mark " + std::to_string(conference.stored_mark)
                                 : std::string("no mark yet");
    const bool waits = conference.waiting;
    switch (conference.state) {
      case ConferenceState::Locked:
        Item(head + ": LOCKED by the board");
        if (waits) {
          Item(std::string("  a run passes it over; it ") + kWaitsToBeInitialized);
        } else {
          Item("  a run passes it over and keeps " +
               (conference.had_mark ? "its " + mark : std::string("no mark for it")));
        }
        Item("  message file: " + file);
        return;
      case ConferenceState::NoMessageFile:
        Item(head + ": no message file, a run passes it over: " + file);
        if (waits) Item(std::string("  it ") + kWaitsToBeInitialized);
        return;
      case ConferenceState::Failed:
        Item(head + ": " + file);
        // Relies on the scan having set failure whenever the state is Failed, since it is
        // dereferenced without a test. The failure also becomes the outcome if it is the first.
        Fail("at conference " + std::to_string(conference.number), *conference.failure);
        return;
      case ConferenceState::Walked:
      // Has returned at the top of the method; it is listed so that the switch names every state.
      case ConferenceState::NoName:
        break;
    }
    Item(head + ": " + file);
    std::string walk;
    // Waiting is tested before the missing mark because the two have opposite results: a waiting
    // conference forwards none of its old mail, while one that merely has no mark forwards all of
    // it for the configured users.
    if (waits) {
      walk = "  not locked, " + std::string(kWaitsToBeInitialized) + ", highest message " +
             std::to_string(conference.highest) + ": a run records its mark and forwards none "
             "of its old mail";
    } else if (!conference.had_mark && !ctx_.report.initializing) {
      walk = "  not locked, " + std::string(kNoMarkWholeHistory) +
             CountOf(conference.to_forward, "copy", "copies") + ", highest message " +
             std::to_string(conference.highest);
    } else {
      // The count covers only messages to forward, not the distance between the marks: with mark
      // 120 and highest message 135 it can well be 3.
      walk = "  not locked, " + mark + ", highest message " + std::to_string(conference.highest) +
             ", " + CountOf(conference.to_forward, "new message", "new messages") +
             " for configured users";
    }
    if (conference.passed_over > 0) {
      walk += " (and " + CountOf(conference.passed_over, "copy", "copies") +
              " of PASSON's own, passed over)";
    }
    Item(walk);
    if (conference.end == WalkEnd::CutShort) {
      Item("  the file ends inside a message (the board may be writing it): a run takes "
           "that message next time");
    }
  }

  void CheckImporter() {
    Heading("Importer");
    // Being found is not enough, so execute access is tested separately. The two cases lead to
    // different error numbers below.
    const std::optional<std::string> program =
        FindProgramOnPath(ctx_.platform.file_system, ctx_.platform.environment, kImportProgram);
    const int32_t copies = CopiesToForward(ctx_.report);
    std::string problem;
    if (!program) {
      problem = "UTIIMPRT: not found along PATH";
    } else if (const int err = ctx_.platform.file_system.CheckAccess(
                   *program, FileSystem::Access::Execute);
               err != 0) {
      problem = "UTIIMPRT: " + *program + " is not executable (" + HostErrorText(err) + ")";
    } else {
      Item("UTIIMPRT: " + *program);
      const std::string sendmail = SendmailImporter(ctx_.platform.file_system, *program);
      // An empty result means the importer does not end at passon-sendmail, and nothing more is
      // checked about it.
      if (!sendmail.empty()) CheckSendmail(sendmail);
      return;
    }
    Item(problem);
    // A missing importer stops only a run that has copies to import; otherwise it is a warning.
    if (copies > 0) {
      WouldFail("running the import", program ? kRunTimePermissionDenied : kRunTimeFileNotFound,
                kErrorRunningImport);
    } else {
      Warn(problem + "; a run with mail to forward would fail at the import");
    }
  }

  // passon-sendmail as the importer: its own settings decide whether a
  // run's copies are mailed, and an entry without one mail address has its
  // copies held, never mailed.
  void CheckSendmail(const std::string& program) {
    Item("  ends at " + program + "; its own check:");
    if (!data_path_ok_) {
      Item("  not run: the data path is missing, so a run stops before the import");
      return;
    }
    std::string export_file;
    // Working out the export file's path can fail as it would in a run, so it is wrapped as a
    // step.
    if (!Step("running the import", [&] { export_file = ExportHostPath(ctx_); })) return;
    const SendmailCheck check = RunSendmailCheck(ctx_.platform.processes, program, export_file);
    for (const std::string& line : check.lines) Item("    " + PrintableText(line));
    if (!check.passed) {
      // The reason is already worded by the other program, so it is added directly instead of
      // through Fail, which would append an error number. It counts as a failure even with no
      // copies to forward.
      const std::string text = "A run would stop running the import: " + PrintableText(check.reason);
      Item(text);
      if (!stop_.has_value()) stop_ = text;
    }
    UnmailableUsers();
  }

  void UnmailableUsers() {
    int line_number = 0;
    ForEachConfigurationLine(config_bytes_, [&](std::string_view line) {
      // Counted before any line is skipped, so that the number is the line's place in PASSON.CFG.
      ++line_number;
      if (!StartsWithAnyCase(line, kUserKey)) return;
      const std::string_view value = TrimBlanks(line.substr(kUserKey.size()));
      const UserEntryParts parts = SplitUserEntry(value);
      // Without an "@" passon-sendmail takes the address for a board user's
      // name and says "not mailed"; with one that is no address it holds.
      if (parts.name.empty() || !parts.has_address ||
          parts.address.find('@') == std::string::npos || IsMailAddress(parts.address)) {
        // Leaves only the lambda, so the following lines are still examined. Each bad entry gets
        // its own item, and stop_ takes the first one unless an earlier check has set it.
        return;
      }
      const std::string text =
          "A run would hold copies instead of mailing them: PASSON.CFG line " +
          std::to_string(line_number) + " " + Quoted(line) + ": " + Quoted(parts.address) +
          " is not one mail address, so " + kSendmailProgramName + " holds the copies for " +
          Quoted(parts.name) + " in " + kHoldFolderName;
      Item(text);
      if (!stop_.has_value()) stop_ = text;
    });
  }

  void Warnings() {
    if (warnings_.empty()) return;
    Heading("Warnings");
    for (const std::string& warning : warnings_) Item(warning);
  }

  void Outcome() {
    lines_.emplace_back();
    if (stop_.has_value()) {
      // The reason may already end with a full stop, so one is added only when it is missing.
      Line("Result: a run now would FAIL. " + *stop_ + (stop_->ends_with(".") ? "" : "."));
      ctx_.exit_status = kExitFailure;
      return;
    }
    const int32_t copies = CopiesToForward(ctx_.report);
    Line("Result: a run now would do its job (" +
         CountOf(copies, "copy", "copies") + " to forward" +
         (warnings_.empty() ? "" : "; see the warnings") + ").");
    // Warnings are mentioned in the result line but leave the exit status at success.
    ctx_.exit_status = kExitOk;
  }

  RunContext& ctx_;
  std::vector<std::string> lines_;
  std::vector<std::string> warnings_;
  // The first reason for a failure; the report ends in success only if this is still empty.
  std::optional<std::string> stop_;
  bool data_path_ok_ = true;
  // Set once ScanConferences has returned without a failure.
  bool scanned_ = false;
  bool own_files_heading_ = false;  // the scan ran to its end
  // Stays empty when the file could not be read, and UnmailableUsers then finds no entries.
  std::string config_bytes_;
  std::vector<std::string> message_directories_;  // host paths, in scan order
};

}  // namespace

// StartUp runs before SetupCheck exists, so a failure thrown there is not turned into a report
// line but reaches the caller.
std::vector<std::string> SetupCheckReport(RunContext& ctx) {
  StartUp(ctx);
  return SetupCheck(ctx).Report();
}

int RunSetupCheck(RunContext& ctx) {
  // The report is finished before anything is closed or released, because the checks still use the
  // open files and the loaded configuration.
  const std::vector<std::string> lines = SetupCheckReport(ctx);
  // A step that failed halfway may have left its file open; this closes such files too.
  ctx.text_files.CloseAllQuietly();
  ctx.file_services.CloseAll();
  ReleaseStringTable(ctx);
  for (const std::string& line : lines) ctx.platform.terminal.AfterScreen(line);
  ctx.platform.terminal.Leave(ctx.screen, LeaveWith::LinesOnly);
  return ctx.exit_status;
}

}  // namespace passon
