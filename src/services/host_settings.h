#ifndef PASSON_SERVICES_HOST_SETTINGS_H_
#define PASSON_SERVICES_HOST_SETTINGS_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace passon {

// Settings that come from the environment of passon and of passon-sendmail
// (which passon hands its own on to), with their defaults.

// How long passon waits for its importer, in seconds.
inline constexpr char kImportTimeoutVariable[] = "PASSON_IMPORT_TIMEOUT";
inline constexpr int64_t kDefaultImportTimeoutSeconds = 3600;
// How long a run may hold the data path before a refused run reports it as
// possibly stuck; by default the import limit and ten minutes more.
inline constexpr char kStaleSecondsVariable[] = "PASSON_STALE_SECONDS";
inline constexpr int64_t kStaleMarginSeconds = 600;
// How long passon-sendmail waits for one sendmail call, in seconds.
inline constexpr char kSendmailTimeoutVariable[] = "PASSON_SENDMAIL_TIMEOUT";
inline constexpr int64_t kDefaultSendmailTimeoutSeconds = 300;
// How many days a copy may fail for now before it is held.
inline constexpr char kQueueDaysVariable[] = "PASSON_QUEUE_DAYS";
inline constexpr int64_t kDefaultQueueDays = 5;
// Where the notice of held copies goes (default PASSON_MAIL_FROM).
inline constexpr char kReturnToVariable[] = "PASSON_RETURN_TO";
// "keep" keeps the board's colour codes in the mailed body.
inline constexpr char kMailCodesVariable[] = "PASSON_MAIL_CODES";
inline constexpr char kMailCodesKeep[] = "keep";

// The most seconds or days a setting may hold: far beyond any use, and
// small enough that adding one to another or to a clock reading cannot
// overflow.
inline constexpr int64_t kMostSettingValue = int64_t{1} << 40;

// A setting that must be a positive whole number: decimal digits only (no
// sign, blank or other character), not 0, at most kMostSettingValue.
// nullopt for anything else.
std::optional<int64_t> PositiveWholeNumber(std::string_view text);

}  // namespace passon

#endif  // PASSON_SERVICES_HOST_SETTINGS_H_
