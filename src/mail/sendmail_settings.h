#ifndef PASSON_MAIL_SENDMAIL_SETTINGS_H_
#define PASSON_MAIL_SENDMAIL_SETTINGS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"
#include "platform/file_system.h"

namespace passon {

// passon-sendmail's settings, from the environment passon hands on, read in
// one place for a delivery and for its check. Each reader gives the value
// it read, or the problem that keeps a delivery from starting (exit status
// 78): one line that names the variable, its value and why.

inline constexpr char kMailFromVariable[] = "PASSON_MAIL_FROM";
inline constexpr char kSendmailVariable[] = "PASSON_SENDMAIL";
inline constexpr char kDefaultSendmail[] = "/usr/sbin/sendmail";

// The problem a reader found, or nullopt when the setting is good.
using SettingProblem = std::optional<std::string>;

// The program each mail is handed to, and the arguments PASSON_SENDMAIL
// gives it before passon-sendmail's own "-oi -f FROM -- RECIPIENT".
struct SendmailCommand {
  std::string setting;                 // the value as given, or the default
  std::string program;                 // the host path it runs
  std::vector<std::string> arguments;  // in the order given
};

// PASSON_SENDMAIL's words: split at blanks and tabs, with no shell, so no
// quote, '$' or ';' has any meaning. Empty for a value of blanks.
std::vector<std::string> SplitSendmailSetting(std::string_view setting);

// PASSON_MAIL_FROM: set, and one plain mail address (user@domain).
SettingProblem ReadMailFrom(const Environment& environment, std::string* from);

// PASSON_RETURN_TO: one mail address when set; from (PASSON_MAIL_FROM)
// when not.
SettingProblem ReadReturnTo(const Environment& environment, const std::string& from,
                            std::string* to);

// PASSON_SENDMAIL (default kDefaultSendmail): its first word a path as it
// stands when it holds a '/', else the first runnable file of that name in
// a directory of PATH; a regular file this process may run.
SettingProblem ReadSendmailCommand(const Environment& environment, FileSystem& files,
                                   SendmailCommand* command);

// PASSON_SENDMAIL_TIMEOUT and PASSON_QUEUE_DAYS: a positive whole number
// when set (host_settings.h), their defaults when not.
SettingProblem ReadSendmailTimeout(const Environment& environment, int64_t* seconds);
SettingProblem ReadQueueDays(const Environment& environment, int64_t* days);

// PASSON_MAIL_CODES: unset, empty or "keep".
SettingProblem ReadMailCodes(const Environment& environment, bool* keep);

// The export file's host path: export_file as it stands, or for a DOS name
// the host name PASSON_EXPORT_FILE gives.
SettingProblem ReadExportPath(const Environment& environment, const std::string& export_file,
                              std::string* path);

}  // namespace passon

#endif  // PASSON_MAIL_SENDMAIL_SETTINGS_H_
