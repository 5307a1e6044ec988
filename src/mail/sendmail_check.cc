/*
 * Checks in advance what a delivery needs: it reads the settings, looks at the export file, its
 * directory, the journal and the hold folder, writes a good or problem line for what it finds, and
 * closes with a result line and an exit status. Run keeps a fixed order, because from_ and
 * dir_problem_ are filled by one check and read by later ones. A problem does not end the run;
 * only when the export path cannot be told are the directory, journal and hold folder left out.
 */
#include "mail/sendmail_check.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "mail/hold_folder.h"
#include "mail/sendmail_settings.h"
#include "mail/sent_journal.h"
#include "services/dos_name.h"
#include "services/exit_status.h"
#include "services/export_format.h"
#include "services/host_settings.h"

namespace passon {
namespace {

constexpr char kDefaultExportName[] = "PASSON.MSG";

// Copies the text at once, as a later strerror call may overwrite the buffer it points to.
std::string ErrnoText(int err) { return std::strerror(err); }

// "NAME=value" for a variable that is set, "NAME not set" for one that is
// not: how each setting's line begins.
std::string Given(const Environment& environment, const char* name) {
  // A variable set to nothing still counts as set and gives "NAME=", so the line shows that it is
  // there but empty.
  const std::optional<std::string> value = environment.Get(name);
  return value ? std::string(name) + "=" + *value : std::string(name) + " not set";
}

// One check: each setting and file a delivery needs, its line, and the
// first problem, which the Result line repeats.
class SendmailCheck {
 public:
  SendmailCheck(FileSystem& files, const Environment& environment, StandardStreams& streams)
      : files_(files), environment_(environment), streams_(streams) {}

  int Run(const std::string& export_file) {
    // Has to come first: CheckSendmail and CheckReturnTo use the from_ it fills.
    CheckMailFrom();
    CheckSendmail();
    CheckTimeLimits();
    CheckReturnTo();
    CheckMailCodes();
    if (std::optional<std::string> dir = CheckExportFile(export_file)) {
      // Goes before the journal and the hold folder: its answer and dir_problem_ decide what
      // NotThereYet says when either of them is missing.
      const bool writable = CheckDirectory(*dir);
      CheckJournal(*dir, writable);
      CheckHoldFolder(*dir, writable);
    }
    if (!first_problem_) {
      streams_.Out(kSendmailCheckGood);
      return kExitOk;
    }
    const std::string& problem = *first_problem_;
    streams_.Out(kSendmailCheckBad + problem + (problem.ends_with(".") ? "" : "."));
    return kExitFailure;
  }

 private:
  void Good(const std::string& text) { streams_.Out(kCheckGoodMark + text); }
  void Problem(const std::string& text) {
    streams_.Out(kCheckProblemMark + text);
    // Later problems get their own line but do not replace the first; a single one is enough for
    // Run to return kExitFailure.
    if (!first_problem_) first_problem_ = text;
  }
  // A reader's answer: the problem, or the line for the good value.
  void Report(const SettingProblem& problem, const std::string& good) {
    // Callers build the good text whatever the reader answered, so after a problem it may hold
    // values that mean nothing; it is then dropped.
    problem ? Problem(*problem) : Good(good);
  }

  void CheckMailFrom() {
    const SettingProblem problem = ReadMailFrom(environment_, &from_);
    Report(problem, Given(environment_, kMailFromVariable) +
                        ": the envelope sender and the address in From:");
  }

  void CheckSendmail() {
    SendmailCommand command;
    const SettingProblem problem = ReadSendmailCommand(environment_, files_, &command);
    // A line for people to read, not a command that is run: arguments are joined by blanks without
    // quoting. With from_ empty, "$" and the variable's name stand after -f.
    std::string call = command.program;
    for (const std::string& argument : command.arguments) call += " " + argument;
    call += " -oi -f " + (from_.empty() ? std::string("$") + kMailFromVariable : from_) +
            " -- RECIPIENT";
    Report(problem, Given(environment_, kSendmailVariable) + ": each mail runs " + call);
  }

  void CheckTimeLimits() {
    // The reader hands back only a number, so whether that is the default has to be asked of the
    // environment.
    const bool timeout_set = environment_.Get(kSendmailTimeoutVariable).has_value();
    int64_t seconds = 0;
    const SettingProblem timeout = ReadSendmailTimeout(environment_, &seconds);
    Report(timeout, Given(environment_, kSendmailTimeoutVariable) + ": each call may take " +
                        std::to_string(seconds) + " s" + (timeout_set ? "" : " (the default)"));
    const bool days_set = environment_.Get(kQueueDaysVariable).has_value();
    int64_t days = 0;
    const SettingProblem queue = ReadQueueDays(environment_, &days);
    Report(queue, Given(environment_, kQueueDaysVariable) +
                      ": a copy failing for longer than " + std::to_string(days) +
                      (days == 1 ? " day" : " days") + " is held" +
                      (days_set ? "" : " (the default)"));
  }

  void CheckReturnTo() {
    std::string to;
    const SettingProblem problem = ReadReturnTo(environment_, from_, &to);
    // When the variable is not set, the line names the sender's variable instead, with the address
    // in brackets if from_ is known.
    const bool set = environment_.Get(kReturnToVariable).has_value();
    Report(problem, Given(environment_, kReturnToVariable) + ": notices of held copies go to " +
                        (set ? to : std::string(kMailFromVariable) +
                                        (from_.empty() ? "" : " (" + from_ + ")")));
  }

  void CheckMailCodes() {
    bool keep = false;
    const SettingProblem problem = ReadMailCodes(environment_, &keep);
    Report(problem, Given(environment_, kMailCodesVariable) +
                        (keep ? ": the board's colour codes are mailed as they are"
                              : ": the board's colour codes are dropped"));
  }

  // The export file's host path as a delivery takes it, made absolute so
  // the lines say where; its directory, or nullopt when it cannot be told.
  std::optional<std::string> CheckExportFile(const std::string& export_file) {
    std::string name = export_file;
    if (name.empty()) {
      // An empty variable is treated like one that is not set: with an empty argument too, the
      // name becomes PASSON.MSG.
      const std::optional<std::string> exported = environment_.Get(kExportFileVariable);
      name = exported && !exported->empty() ? *exported : kDefaultExportName;
    }
    std::string path;
    if (const SettingProblem problem = ReadExportPath(environment_, name, &path)) {
      // Without a path there is no directory to look at, so nullopt makes Run skip the checks that
      // need one.
      Problem(*problem);
      return std::nullopt;
    }
    if (!path.starts_with('/')) {
      std::string cwd;
      if (const int err = files_.CurrentDirectory(&cwd); err != 0) {
        Problem("export file " + path + ": the working directory cannot be told: " +
                ErrnoText(err));
        return std::nullopt;
      }
      path = JoinHostPath(cwd, path);
    }
    FileKind kind = FileKind::None;
    const int err = files_.Stat(path, &kind);
    // ENOTDIR means that a part of the path before the name is not a directory. Both errors count
    // as good for the file itself; a missing or wrong directory is reported by CheckDirectory.
    if (err == ENOENT || err == ENOTDIR) {
      Good("export file " + path + ": not there now (passon writes it before each delivery)");
    } else if (err != 0) {
      Problem("export file " + path + " cannot be looked at: " + ErrnoText(err));
    } else if (kind != FileKind::Regular) {
      Problem("export file " + path + " is not a file");
    } else if (const int unread = CanRead(path); unread != 0) {
      Problem("export file " + path + " cannot be read: " + ErrnoText(unread));
    } else {
      Good("export file " + path + ": there now, readable");
    }
    // Returned after a problem with the file as well, so that the directory, journal and hold
    // folder are still checked.
    return DirectoryOf(path);
  }

  // Opening for reading only, and closing again, changes nothing.
  int CanRead(const std::string& path) {
    int handle = -1;
    // A real open answers for this process and this file; the result is 0 or the errno value, and
    // only a successful open leaves a handle to close.
    if (const int err = files_.Open(path, OpenMode::Read, &handle); err != 0) return err;
    files_.Close(handle);
    return 0;
  }

  // Whether the directory takes new entries: each mail's input file is
  // made there for the sendmail program, the journal is written anew
  // there, and the hold folder is made there.
  bool CheckDirectory(const std::string& dir) {
    const std::string shown = JoinHostPath(dir, "");
    FileKind kind = FileKind::None;
    if (const int err = files_.Stat(dir, &kind); err != 0 || kind != FileKind::Directory) {
      // The text has to begin with "directory", because NotThereYet puts "the " before it to
      // finish its own sentence. kind counts only when err is 0.
      dir_problem_ = "directory " + shown + " of the export file " +
                     (err == ENOENT   ? std::string("does not exist")
                      : err != 0      ? "cannot be looked at: " + ErrnoText(err)
                                      : std::string("is not a directory"));
      Problem(dir_problem_);
      return false;
    }
    if (const int err = files_.CheckAccess(dir, FileSystem::Access::Write); err != 0) {
      // Kept without the bracketed words added to the line below, so that a later line can read
      // "cannot be made: the directory ... cannot be written: ...".
      dir_problem_ = "directory " + shown + " cannot be written: " + ErrnoText(err);
      Problem(dir_problem_ + " (each mail's input file, the journal and the hold folder are "
                             "made there)");
      return false;
    }
    Good("directory " + shown + ": writable (each mail's input file is made there)");
    return true;
  }

  // What is not there yet is made later, where the directory lets it be.
  bool NotThereYet(int err, const std::string& name, const char* made, bool dir_writable) {
    // False means that no line was written and the caller goes on with err, which may be 0; true
    // means that the entry is dealt with and the caller returns.
    if (err != ENOENT && err != ENOTDIR) return false;
    if (dir_writable) {
      Good(name + ": not there yet, " + made);
    } else {
      Problem(name + " cannot be made: the " + dir_problem_);
    }
    return true;
  }

  void CheckJournal(const std::string& dir, bool dir_writable) {
    const std::string path = JoinHostPath(dir, kJournalName);
    const std::string name = "journal " + path;
    FileKind kind = FileKind::None;
    // LinkStat rather than Stat, since the test for a link below needs the entry itself and not
    // what it points to.
    const int err = files_.LinkStat(path, &kind);
    if (NotThereYet(err, name, "made by the first delivery", dir_writable)) return;
    if (err != 0) {
      Problem(name + " cannot be looked at: " + ErrnoText(err));
    } else if (kind == FileKind::Link) {
      Problem(name + " is a symbolic link: the journal is never written through one");
    } else if (kind != FileKind::Regular) {
      Problem(name + " is not a file");
    } else if (const int unwritable = files_.CheckAccess(path, FileSystem::Access::Write);
               unwritable != 0) {
      Problem(name + " cannot be written: " + ErrnoText(unwritable));
    } else if (const int unread = CanRead(path); unread != 0) {
      Problem(name + " cannot be read: " + ErrnoText(unread));
    } else {
      Good(name + ": readable and writable");
    }
  }

  // The folder and its tmp/, new/ and cur/ as HoldFolder makes and uses
  // them: never through a link; a copy is written in tmp/ and moved into
  // new/, and every copy looks for itself in new/ and cur/.
  void CheckHoldFolder(const std::string& dir, bool dir_writable) {
    const std::string folder = HoldFolderPath(dir);
    const std::string name = "hold folder " + folder + "/";
    FileKind kind = FileKind::None;
    const int err = files_.LinkStat(folder, &kind);
    if (NotThereYet(err, name, "made when a copy is first held", dir_writable)) return;
    // From here on the first problem ends the check, so the hold folder gets a single line, good
    // or bad.
    if (err != 0) return Problem(name + " cannot be looked at: " + ErrnoText(err));
    if (kind == FileKind::Link) {
      return Problem(name + " is a symbolic link: held copies are never written through one");
    }
    if (kind != FileKind::Directory) return Problem(name + " is not a directory");
    if (const int unwritable = files_.CheckAccess(folder, FileSystem::Access::Write);
        unwritable != 0) {
      return Problem(name + " cannot be written: " + ErrnoText(unwritable));
    }
    // Says which of the two tests below a folder gets: tmp/ write access, cur/ a listing, new/
    // both.
    struct Sub {
      std::string_view name;
      bool written;
      bool listed;
    };
    for (const Sub sub : {Sub{"tmp", true, false}, Sub{"new", true, true},
                          Sub{"cur", false, true}}) {
      const std::string path = JoinHostPath(folder, sub.name);
      const std::string shown = name + " (" + std::string(sub.name) + "/)";
      const int sub_err = files_.LinkStat(path, &kind);
      if (sub_err == ENOENT) continue;  // made with the first held copy
      if (sub_err != 0) return Problem(shown + " cannot be looked at: " + ErrnoText(sub_err));
      if (kind == FileKind::Link) {
        return Problem(shown + " is a symbolic link: held copies are never written through one");
      }
      if (kind != FileKind::Directory) return Problem(shown + " is not a directory");
      if (sub.written) {
        if (const int e = files_.CheckAccess(path, FileSystem::Access::Write); e != 0) {
          return Problem(shown + " cannot be written: " + ErrnoText(e));
        }
      }
      if (sub.listed) {
        std::vector<DirEntry> entries;
        // The entries are thrown away; what counts is whether the listing works.
        if (const int e = files_.ListDirectory(path, &entries); e != 0) {
          return Problem(shown + " cannot be listed: " + ErrnoText(e));
        }
      }
    }
    // Reached when each of the three folders passed its tests or is not there yet.
    Good(name + ": writable");
  }

  FileSystem& files_;
  const Environment& environment_;
  StandardStreams& streams_;
  std::string from_;         // PASSON_MAIL_FROM when it is good
  std::string dir_problem_;  // why the export file's directory cannot be written
  // Empty until Problem is first called; Run takes the verdict from it.
  std::optional<std::string> first_problem_;
};

}  // namespace

int RunSendmailCheck(FileSystem& files, const Environment& environment, StandardStreams& streams,
                     const std::string& export_file) {
  // Each call gets a fresh object, since first_problem_ and dir_problem_ are never reset.
  return SendmailCheck(files, environment, streams).Run(export_file);
}

}  // namespace passon
