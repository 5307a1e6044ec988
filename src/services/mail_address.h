#ifndef PASSON_SERVICES_MAIL_ADDRESS_H_
#define PASSON_SERVICES_MAIL_ADDRESS_H_

#include <string_view>

namespace passon {

// Whether c may stand in an atom of a mail address or header (letters,
// digits and !#$%&'*+-/=?^_`{|}~): what a display name without quotes and
// each dotted part of an address are made of.
bool IsAtext(char c);

// Whether text is atoms of atext, each joined to the next by one
// separator: "a.b.c" with '.', "JOHN DOE" with ' '.
bool IsAtomsJoinedBy(std::string_view text, char separator);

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
