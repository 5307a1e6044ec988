#ifndef PASSON_SERVICES_MAIL_ADDRESS_H_
#define PASSON_SERVICES_MAIL_ADDRESS_H_

#include <string_view>

namespace passon {

// Whether text is exactly one mail address as an SMTP server takes it in
// RCPT TO: a local part of dot-separated atoms or one quoted string, "@",
// and a domain of dot-separated labels (letters, digits and inner hyphens,
// at most 63 each) or an address literal ([192.0.2.1], [IPv6:2001:db8::1],
// [tag:text]). At most 64 bytes before the "@", 255 after, 254 in all;
// ASCII only. A display name, angle brackets, a list, a comment or a blank
// outside quotes make it no address: the mail system would never take it
// for one recipient.
bool IsMailAddress(std::string_view text);

}  // namespace passon

#endif  // PASSON_SERVICES_MAIL_ADDRESS_H_
