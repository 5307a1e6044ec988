#include "mail/held_notice.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "mail/mail_text.h"
#include "platform/cp437.h"
#include "services/sha256.h"

namespace passon {
namespace {

constexpr std::string_view kNoticeSender = "PASSON";
constexpr std::string_view kSubjectStart = "PASSON: ";
constexpr std::string_view kBoundaryStart = "=_passon_held_";

constexpr std::string_view kOpening =
    "passon-sendmail could not mail the copies of board messages listed below.\n"
    "Each is kept whole in the hold folder\n";
constexpr std::string_view kAfterFolder =
    "and attached to this mail; passon-sendmail does not try them again.\n";
constexpr std::string_view kHowToResend =
    "To send a copy again, resend the attached mail to the right address with\n"
    "your mail reader (bounce or resend), or open the folder with\n";
constexpr std::string_view kMuttCommand = "  mutt -f ";
constexpr std::string_view kAfterMutt =
    "pick the mail and bounce it (key b) to the corrected address. Mend the\n"
    "USER= line in PASSON.CFG too, for the copies still to come, and delete\n"
    "the file from the folder once it is dealt with.\n";

enum class TransferEncoding { SevenBit, EightBit, QuotedPrintable, Binary };

// How text with LF line ends may travel: 7bit or 8bit while every line is
// within 998 bytes.
TransferEncoding EncodingFor(std::string_view text, TransferEncoding too_long) {
  bool ascii = true;
  size_t line_length = 0;
  for (char c : text) {
    if (c == '\n') {
      line_length = 0;
      continue;
    }
    if (++line_length > kMailLineLimit) return too_long;
    if (static_cast<uint8_t>(c) >= 0x80) ascii = false;
  }
  return ascii ? TransferEncoding::SevenBit : TransferEncoding::EightBit;
}

std::string_view EncodingName(TransferEncoding encoding) {
  switch (encoding) {
    case TransferEncoding::SevenBit: return "7bit";
    case TransferEncoding::EightBit: return "8bit";
    case TransferEncoding::QuotedPrintable: return "quoted-printable";
    case TransferEncoding::Binary: return "binary";
  }
  return "binary";
}

// A board text on one line of the notice: TAB a blank, every other byte
// the character the board's screen showed for it.
std::string BoardText(std::string_view cp437) {
  std::string out;
  for (char c : cp437) {
    out.append(c == '\t' ? std::string_view(" ") : Cp437GlyphUtf8(static_cast<uint8_t>(c)));
  }
  return out;
}

// A host text (a reason, a path) on one line of the notice: its control
// bytes would break the line or reach the reader's terminal.
std::string HostText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return out;
}

std::string CountText(size_t n) {
  return std::to_string(n) + (n == 1 ? " copy" : " copies");
}

std::string ListText(const std::vector<HeldCopyNote>& held, const HeldNoticeValues& values) {
  const std::string folder = HostText(values.folder);
  std::string text(kOpening);
  text += "  " + folder + "\n";
  text += kAfterFolder;
  for (size_t i = 0; i < held.size(); ++i) {
    const HeldCopyNote& copy = held[i];
    text += "\nCopy " + std::to_string(i + 1) + "\n";
    text += "  held:    " + HostText(copy.reason) + "\n";
    text += "  to:      " + BoardText(copy.recipient) + "\n";
    text += "  from:    " + BoardText(copy.sender) + "\n";
    text += "  subject: " + BoardText(copy.subject) + "\n";
    text += "  date:    " + HostText(copy.date) + "\n";
    text += "  kept in: " + HostText(copy.path) + "\n";
  }
  text += "\n";
  text += kHowToResend;
  text += std::string(kMuttCommand) + folder + "\n";
  text += kAfterMutt;
  return text;
}

// A boundary that no part holds, so that no line of a part can end it.
std::string BoundaryFor(const std::string& text, const std::vector<HeldCopyNote>& held,
                        const HeldNoticeValues& values) {
  const std::array<uint8_t, kSha256Size> digest = Sha256(values.message_id);
  const std::string base = std::string(kBoundaryStart) + LowerHex(std::span(digest).first(8));
  const auto unused = [&](const std::string& boundary) {
    if (text.find(boundary) != std::string::npos) return false;
    for (const HeldCopyNote& copy : held) {
      if (copy.mail.find(boundary) != std::string::npos) return false;
    }
    return true;
  };
  std::string boundary = base;
  for (int n = 1; !unused(boundary); ++n) boundary = base + "_" + std::to_string(n);
  return boundary;
}

}  // namespace

std::string BuildHeldNotice(const std::vector<HeldCopyNote>& held, const HeldNoticeValues& values) {
  const std::string text = ListText(held, values);
  const std::string boundary = BoundaryFor(text, held, values);

  std::string notice = MailboxField("From", kNoticeSender, values.from_address);
  notice += "To: " + values.to_address + "\n";
  notice += UnstructuredField("Subject", std::string(kSubjectStart) + CountText(held.size()) +
                                             " held");
  notice += "Date: " + values.date + "\n";
  notice += "Message-ID: " + values.message_id + "\n";
  notice += "MIME-Version: 1.0\n";
  notice += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\n";
  notice += "\n";

  // The line end before each delimiter belongs to the delimiter, not to
  // the part before it.
  const TransferEncoding text_encoding = EncodingFor(text, TransferEncoding::QuotedPrintable);
  notice += "--" + boundary + "\n";
  notice += "Content-Type: text/plain; charset=UTF-8\n";
  notice += "Content-Transfer-Encoding: " + std::string(EncodingName(text_encoding)) + "\n";
  notice += "\n";
  notice += text_encoding == TransferEncoding::QuotedPrintable ? QuotedPrintable(text) : text;
  for (const HeldCopyNote& copy : held) {
    // An attached message may not be encoded again; BuildMailMessage keeps
    // every line within bounds, so "binary" only ever names a mail made
    // some other way.
    notice += "\n--" + boundary + "\n";
    notice += "Content-Type: message/rfc822\n";
    notice += "Content-Disposition: attachment\n";
    notice += "Content-Transfer-Encoding: " +
              std::string(EncodingName(EncodingFor(copy.mail, TransferEncoding::Binary))) + "\n";
    notice += "\n";
    notice += copy.mail;
  }
  notice += "\n--" + boundary + "--\n";
  return notice;
}

}  // namespace passon
