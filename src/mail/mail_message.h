#ifndef PASSON_MAIL_MAIL_MESSAGE_H_
#define PASSON_MAIL_MAIL_MESSAGE_H_

#include <string>
#include <string_view>

#include "mail/export_reader.h"
#include "platform/clock.h"

namespace passon {

// Whether text is a plain mail address (RFC 5322 dot-atoms around one "@":
// local@domain, no display name, no quotes, no blanks, no control bytes,
// not beginning with '-'), as sendmail is handed it and as To: shows it.
bool IsPlainAddress(std::string_view text);

// The part after the '@' of a plain address.
std::string AddressDomain(std::string_view address);

// The Message-ID of a copy, "<...@domain>": a hash of everything the copy
// holds but its forwarding stamp, so the same board message forwarded
// again gets the same identifier. occurrence tells apart copies of one file
// that hold the same (0 for the first, 1 for the next...).
std::string MessageIdentifier(const ExportCopy& copy, int occurrence, std::string_view domain);

// When the message was written, as local time: its date and time (lines 6
// and 7), or the forwarding stamp when its date is "00/00/00". The two-digit
// year is taken in the hundred years that end with current_year + 1.
LocalDateTime MessageLocalTime(const ExportCopy& copy, int current_year);

// The Date: value: "Tue, 15 Mar 1994 21:05:09 +0100" for that local time
// and a zone utc_offset seconds ahead of UTC.
std::string MailDate(const LocalDateTime& local, int utc_offset);

// What becomes of the board's screen colour in the mailed body (see
// DropColourCodes): a mail reader shows it as stray characters.
enum class ColourCodes { Drop, Keep };

struct MailHeaderValues {
  std::string from_address;  // the board's own address
  std::string message_id;    // from MessageIdentifier
  std::string date;          // from MailDate
  ColourCodes colour_codes = ColourCodes::Drop;
};

// The whole message handed to sendmail: To:, From:, Subject:, Date:,
// Message-ID:, the MIME header lines, a blank line and the body, every line
// ended by LF alone (the sendmail interface's local line end) and within
// 998 bytes (78 for header lines where they can be folded). The sender's
// name, the subject and the text are converted from code page 437 to UTF-8;
// header texts that are not plain ASCII become RFC 2047 encoded words. The
// body first loses the board's colour (DropColourCodes) unless
// values.colour_codes is Keep; the sender's name and the subject never do.
// The body's CR LF, lone CR and lone LF become LF; it is sent 7bit or 8bit
// when every line of what is sent fits, quoted-printable otherwise.
// copy.recipient must be a plain address.
std::string BuildMailMessage(const ExportCopy& copy, const MailHeaderValues& values);

}  // namespace passon

#endif  // PASSON_MAIL_MAIL_MESSAGE_H_
