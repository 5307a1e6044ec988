#ifndef PASSON_SERVICES_EXPORT_FORMAT_H_
#define PASSON_SERVICES_EXPORT_FORMAT_H_

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace passon {

// The export file (PASSON.MSG), the board's text import form, as passon
// writes it and passon-sendmail reads it. One copy is thirteen lines, the
// text in lines of kExportTextPieceSize bytes, then the end line; the file
// ends with one 0x1A byte. Every line is followed by CR LF.

// Lines 1 to 3 are the recipient, the sender and the subject; then these.
inline constexpr char kExportLineOne[] = "1";   // line 4
inline constexpr char kExportLineZero[] = "0";  // line 5
// Lines 6 and 7: the message's date and time, kExportDateSeparator and
// kExportTimeSeparator between their two-digit fields.
inline constexpr char kExportPrivate[] = "PRIVATE";  // line 8
inline constexpr char kExportNo[] = "N";             // lines 9 and 10
inline constexpr char kExportText[] = "TEXT:";       // line 11
// Line 12: the forwarding line (ForwardingLine).
inline constexpr char kExportRule[] =
    "-----------------------------------------------------";  // line 13
inline constexpr int kExportHeaderLines = 13;

// The text is written in lines of this many bytes (the run's text block
// size); a longer text goes on in the next line, and an empty text is one
// empty line.
inline constexpr int kExportTextPieceSize = 1024;

// The line that ends one copy, and the byte that ends the file.
inline constexpr char kExportCopyEnd[] = "\xFF";
inline constexpr char kExportFileEnd[] = "\x1A";

// The date and time forms: MM/DD/YY and HH:MM:SS for the message,
// MM-DD-YY for the day it was forwarded. A message without a date or time
// on the board gets these.
inline constexpr char kExportDateSeparator = '/';
inline constexpr char kForwardedDateSeparator = '-';
inline constexpr char kExportTimeSeparator = ':';
inline constexpr char kExportNoDate[] = "00/00/00";
inline constexpr char kExportNoTime[] = "00:00:00";

// The forwarding line: lead, MM-DD-YY, between, HH:MM:SS, end. A text that
// begins with the lead is a copy passon made itself.
inline constexpr char kExportForwardedLead[] = "[Message forwarded by PASSON on ";
inline constexpr char kExportForwardedAt[] = " at ";
inline constexpr char kExportForwardedEnd[] = "]";

// The importer's environment names the export file's host path here.
inline constexpr char kExportFileVariable[] = "PASSON_EXPORT_FILE";

// The three numbers of "12/31/94" (separator '/'): eight bytes, two
// decimal digits, separator, two, separator, two. Nothing when text is not
// of that form; the numbers are not checked against a calendar or a clock.
std::optional<std::array<int, 3>> ReadTwoDigitFields(std::string_view text, char separator);

// Whether text is a day MM?DD?YY (? the separator) of the board's years
// 1900 to 2079. Of those only 1900 is a multiple of four without a 29
// February, and its 00 is 2000's too, so 02/29/00 counts.
bool IsExportDate(std::string_view text, char separator);

// Whether text is a time of day HH:MM:SS, 00:00:00 to 23:59:59.
bool IsExportTime(std::string_view text);

// Line 12 for a copy made at now: "[Message forwarded by PASSON on
// MM-DD-YY at HH:MM:SS]".
std::string ForwardingLine(const LocalDateTime& now);

// The date and time of a forwarding line, MM-DD-YY and HH:MM:SS as it
// holds them; nothing when line is not one (each checked as IsExportDate
// and IsExportTime).
struct ForwardingStamp {
  std::string date;
  std::string time;
};
std::optional<ForwardingStamp> ReadForwardingLine(std::string_view line);

}  // namespace passon

#endif  // PASSON_SERVICES_EXPORT_FORMAT_H_
