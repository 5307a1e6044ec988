#ifndef PASSON_MAIL_HELD_NOTICE_H_
#define PASSON_MAIL_HELD_NOTICE_H_

#include <string>
#include <vector>

namespace passon {

// One copy put into the hold folder in this run.
struct HeldCopyNote {
  std::string reason;     // why it was held, one line
  std::string recipient;  // the copy's recipient as the export file gave it (code page 437)
  std::string sender;     // code page 437
  std::string subject;    // code page 437
  std::string date;       // the copy's Date: value (MailDate form)
  std::string mail;       // the held mail as the folder keeps it: HeldMailText, reason line first
  std::string path;       // where it is kept
};

struct HeldNoticeValues {
  std::string from_address;  // PASSON_MAIL_FROM
  std::string to_address;    // PASSON_RETURN_TO (default from_address)
  std::string message_id;    // a Message-ID for the notice ("<...@domain>")
  std::string date;          // MailDate of now
  std::string folder;        // the hold folder's path, for the text
};

// The one mail of a run that tells the sysop which copies were held: From:
// PASSON <from>, To:, Subject: "PASSON: 1 copy held" / "PASSON: N copies
// held", Date:, Message-ID:, and a multipart/mixed body of a text/plain
// UTF-8 part that lists each copy (reason, recipient, sender, subject,
// date, file) and says how to send one again, then each held mail byte for
// byte as a message/rfc822 part. Every line ends with LF alone and stays
// within 998 bytes (where the held mails' lines do, as BuildMailMessage
// makes them); the boundary occurs in no part.
std::string BuildHeldNotice(const std::vector<HeldCopyNote>& held, const HeldNoticeValues& values);

}  // namespace passon

#endif  // PASSON_MAIL_HELD_NOTICE_H_
