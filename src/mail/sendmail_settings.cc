/*
 * Reads the settings of passon-sendmail from the environment and checks each one before a delivery
 * relies on it. Each reader returns no value when all is well, else a text naming the variable and
 * what is wrong with it, which the run prints before it stops. The readers keep no state between
 * them, but ReadReturnTo needs the address that ReadMailFrom gave, so that one goes first. Only
 * ReadSendmailCommand looks at the file system, to find the program.
 */
#include "mail/sendmail_settings.h"

#include "mail/mail_message.h"
#include "services/dos_name.h"
#include "services/export_format.h"
#include "services/host_settings.h"
#include "services/mail_address.h"

namespace passon {
namespace {

// The kind is tested too because a directory can carry execute permission as well.
bool IsRunnable(FileSystem& files, const std::string& path) {
  FileKind kind = FileKind::None;
  return files.Stat(path, &kind) == 0 && kind == FileKind::Regular &&
         files.CheckAccess(path, FileSystem::Access::Execute) == 0;
}

// A name with a '/' as it stands, otherwise the first runnable file of that
// name in a directory of PATH. An empty element of PATH is passed over
// rather than taken for the working directory: the mail must not go to a
// program that happens to lie where the run starts.
std::optional<std::string> FindSendmail(const Environment& environment, FileSystem& files,
                                        const std::string& name) {
  // A name with a slash is never looked for along PATH, even when nothing runnable is there.
  if (name.find('/') != std::string::npos) {
    if (IsRunnable(files, name)) return name;
    return std::nullopt;
  }
  const std::string path = environment.Get("PATH").value_or("");
  size_t start = 0;
  // For "/bin:/usr/bin" (13 characters) start goes 0, 5, 14: the last element ends at path.size(),
  // so start passes it and the loop ends.
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string dir = path.substr(start, end - start);
    // Moved on before the test for an empty element, whose continue would otherwise repeat the
    // same element forever.
    start = end + 1;
    if (dir.empty()) continue;
    const std::string candidate = dir.back() == '/' ? dir + name : dir + "/" + name;
    if (IsRunnable(files, candidate)) return candidate;
  }
  return std::nullopt;
}

// Only an unset variable takes the fallback. One that is set, even to nothing, has to pass
// PositiveWholeNumber, so a bad value is reported and not replaced by the default.
SettingProblem WholeNumberSetting(const Environment& environment, const char* name,
                                  int64_t fallback, int64_t* value) {
  const std::optional<std::string> text = environment.Get(name);
  if (!text) {
    *value = fallback;
    return std::nullopt;
  }
  const std::optional<int64_t> number = PositiveWholeNumber(*text);
  if (!number) return std::string(name) + " is not a positive whole number: \"" + *text + "\"";
  *value = *number;
  return std::nullopt;
}

}  // namespace

// Cuts at blanks and tabs only and knows no quoting: a quote mark stays part of its word, and no
// argument can contain a blank.
std::vector<std::string> SplitSendmailSetting(std::string_view setting) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start < setting.size()) {
    const size_t end = setting.find_first_of(" \t", start);
    const size_t stop = end == std::string_view::npos ? setting.size() : end;
    // A leading or doubled blank gives stop == start, and no empty word is made of it: "msmtp  -a
    // board" is still three words.
    if (stop > start) words.emplace_back(setting.substr(start, stop - start));
    start = stop + 1;
  }
  return words;
}

// There is no default: unset and empty are both problems, and the text tells which it was.
SettingProblem ReadMailFrom(const Environment& environment, std::string* from) {
  const std::optional<std::string> value = environment.Get(kMailFromVariable);
  if (!value || value->empty()) {
    return std::string(kMailFromVariable) + (value ? " is empty" : " is not set") +
           ": it must hold the board's own address, for example bbs@example.org";
  }
  if (!IsPlainAddress(*value)) {
    return std::string(kMailFromVariable) +
           " is not a plain mail address (user@domain): " + *value;
  }
  *from = *value;
  return std::nullopt;
}

// from is taken as ReadMailFrom left it and not tested again. It stands in only when the variable
// is unset; a value that is set is tested even when empty.
SettingProblem ReadReturnTo(const Environment& environment, const std::string& from,
                            std::string* to) {
  const std::optional<std::string> value = environment.Get(kReturnToVariable);
  if (value && !IsMailAddress(*value)) {
    return std::string(kReturnToVariable) + " is not one mail address (user@domain): \"" +
           *value + "\"";
  }
  *to = value.value_or(from);
  return std::nullopt;
}

// command->setting is filled before the tests and so holds the text even when a problem is
// returned; program and arguments are written only on success. With msmtp found in /usr/bin,
// "msmtp -a board" gives the program /usr/bin/msmtp and the arguments -a and board.
SettingProblem ReadSendmailCommand(const Environment& environment, FileSystem& files,
                                   SendmailCommand* command) {
  command->setting = environment.Get(kSendmailVariable).value_or(kDefaultSendmail);
  const std::string& setting = command->setting;
  if (setting.empty()) {
    return std::string(kSendmailVariable) + " is empty: it must name the sendmail program";
  }
  std::vector<std::string> words = SplitSendmailSetting(setting);
  // A setting of blanks alone is not empty but yields no words, and words.front() needs one.
  if (words.empty()) {
    return std::string(kSendmailVariable) + "=\"" + setting +
           "\" holds only blanks: it must name the sendmail program";
  }
  const std::string& name = words.front();
  const std::optional<std::string> program = FindSendmail(environment, files, name);
  if (!program) {
    return std::string(kSendmailVariable) + " names no program that can be run: " + name +
           (name.find('/') == std::string::npos ? " (looked for along PATH)" : "");
  }
  command->program = *program;
  // The first word is left out because the run passes the program separately; its own options
  // follow these.
  command->arguments.assign(words.begin() + 1, words.end());
  return std::nullopt;
}

SettingProblem ReadSendmailTimeout(const Environment& environment, int64_t* seconds) {
  return WholeNumberSetting(environment, kSendmailTimeoutVariable, kDefaultSendmailTimeoutSeconds,
                            seconds);
}

// The run holds a copy only when it has failed for more than this: with 5 days, at 432000 seconds
// it is still left for the next run, at 432001 it is held.
SettingProblem ReadQueueDays(const Environment& environment, int64_t* days) {
  return WholeNumberSetting(environment, kQueueDaysVariable, kDefaultQueueDays, days);
}

// Unset and empty both mean that the codes are dropped; any other value but kMailCodesKeep is a
// problem.
SettingProblem ReadMailCodes(const Environment& environment, bool* keep) {
  const std::string codes = environment.Get(kMailCodesVariable).value_or("");
  if (!codes.empty() && codes != kMailCodesKeep) {
    return std::string(kMailCodesVariable) + " is \"" + codes + "\": it may only be " +
           kMailCodesKeep + " (keep the board's colour codes) or unset";
  }
  *keep = codes == kMailCodesKeep;
  return std::nullopt;
}

// Does not test that the file exists; a delivery learns that when it opens the path.
SettingProblem ReadExportPath(const Environment& environment, const std::string& export_file,
                              std::string* path) {
  if (!IsDosProgramName(export_file)) {
    *path = export_file;
    return std::nullopt;
  }
  const std::optional<std::string> host_name = environment.Get(kExportFileVariable);
  // The DOS name is no substitute here, since it does not tell where the file lies on the host.
  if (!host_name || host_name->empty()) {
    return export_file + " is a DOS name and " + kExportFileVariable +
           " does not name the host's file";
  }
  *path = *host_name;
  return std::nullopt;
}

}  // namespace passon
