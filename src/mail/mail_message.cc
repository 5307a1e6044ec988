#include "mail/mail_message.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>

#include "mail/mail_text.h"
#include "platform/cp437.h"
#include "services/calendar.h"
#include "services/export_format.h"
#include "services/mail_address.h"
#include "services/sha256.h"

namespace passon {
namespace {

constexpr size_t kMostAddressLength = 254;
// 128 bits of the digest: enough that two board messages never meet.
constexpr int kIdentifierHashBytes = 16;
constexpr std::string_view kIdentifierPrefix = "passon.";

// Header texts stay on their line and send no control code to a reader's
// terminal: TAB is a blank, every other byte the character the board's
// screen showed for it.
std::string HeaderUtf8(std::string_view cp437) {
  std::string out;
  for (char c : cp437) {
    out.append(c == '\t' ? std::string_view(" ") : Cp437GlyphUtf8(static_cast<uint8_t>(c)));
  }
  return out;
}

// The message text with LF line ends: the board ends its lines with CR LF
// or a lone CR, text typed on the host may hold a lone LF. TAB stays; other
// control bytes show as their glyphs, as on the board's screen, so an ESC
// left over from the colour never reaches a reader's terminal.
std::string BodyUtf8(std::string_view cp437) {
  std::string out;
  for (size_t i = 0; i < cp437.size(); ++i) {
    const char c = cp437[i];
    if (c == '\r') {
      if (i + 1 < cp437.size() && cp437[i + 1] == '\n') ++i;
      out.push_back('\n');
    } else if (c == '\n' || c == '\t') {
      out.push_back(c);
    } else {
      out.append(Cp437GlyphUtf8(static_cast<uint8_t>(c)));
    }
  }
  if (!out.empty() && out.back() != '\n') out.push_back('\n');
  return out;
}

enum class TransferEncoding { SevenBit, EightBit, QuotedPrintable };

TransferEncoding BodyEncoding(std::string_view body) {
  bool ascii = true;
  size_t line_length = 0;
  for (char c : body) {
    if (c == '\n') {
      line_length = 0;
      continue;
    }
    if (++line_length > kMailLineLimit) return TransferEncoding::QuotedPrintable;
    if (static_cast<uint8_t>(c) >= 0x80) ascii = false;
  }
  return ascii ? TransferEncoding::SevenBit : TransferEncoding::EightBit;
}

std::string_view EncodingName(TransferEncoding encoding) {
  switch (encoding) {
    case TransferEncoding::SevenBit:
      return "7bit";
    case TransferEncoding::EightBit:
      return "8bit";
    case TransferEncoding::QuotedPrintable:
      return "quoted-printable";
  }
  return "quoted-printable";
}

void AppendLengthPrefixed(std::string& out, std::string_view field) {
  const uint64_t size = field.size();
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>(size >> (8 * i)));
  out.append(field);
}

// The year of the hundred that ends with current_year + 1 whose last two
// digits are two_digits: the board keeps only those.
int FullYear(int two_digits, int current_year) {
  const int last = current_year + 1;
  return last - (((last - two_digits) % 100) + 100) % 100;
}

std::optional<LocalDateTime> DateAndTime(std::string_view date, char date_separator,
                                         std::string_view time, int current_year) {
  const auto mdy = ReadTwoDigitFields(date, date_separator);
  const auto hms = ReadTwoDigitFields(time, kExportTimeSeparator);
  if (!mdy || !hms) return std::nullopt;
  LocalDateTime local;
  local.year = FullYear((*mdy)[2], current_year);
  local.month = (*mdy)[0];
  local.day = (*mdy)[1];
  local.hour = (*hms)[0];
  local.minute = (*hms)[1];
  local.second = (*hms)[2];
  if (local.month < 1 || local.month > 12 || local.day < 1 ||
      local.day > DaysInMonth(local.year, local.month) || local.hour > 23 ||
      local.minute > 59 || local.second > 59) {
    return std::nullopt;
  }
  return local;
}

}  // namespace

bool IsPlainAddress(std::string_view text) {
  if (text.empty() || text.size() > kMostAddressLength || text.front() == '-') return false;
  const size_t at = text.find('@');
  if (at == std::string_view::npos || text.find('@', at + 1) != std::string_view::npos) {
    return false;
  }
  return IsAtomsJoinedBy(text.substr(0, at), '.') && IsAtomsJoinedBy(text.substr(at + 1), '.');
}

std::string AddressDomain(std::string_view address) {
  const size_t at = address.rfind('@');
  return at == std::string_view::npos ? std::string() : std::string(address.substr(at + 1));
}

std::string MessageIdentifier(const ExportCopy& copy, int occurrence, std::string_view domain) {
  // Each field with its length before it, so that no byte can move from
  // one field to the next and give the same hash.
  std::string hashed;
  for (const std::string* field : {&copy.recipient, &copy.sender, &copy.subject,
                                   &copy.date_text, &copy.time_text, &copy.text}) {
    AppendLengthPrefixed(hashed, *field);
  }
  const std::array<uint8_t, kSha256Size> digest = Sha256(hashed);

  std::string id = "<" + std::string(kIdentifierPrefix) +
                   LowerHex(std::span(digest).first(kIdentifierHashBytes));
  if (occurrence > 0) id += "." + std::to_string(occurrence);
  id += "@" + std::string(domain) + ">";
  return id;
}

LocalDateTime MessageLocalTime(const ExportCopy& copy, int current_year) {
  // The reader has checked both; should either not hold a time after all,
  // the forwarding stamp is the next best, and the start of the board's
  // clock the last resort.
  if (copy.date_text != kExportNoDate) {
    if (auto local = DateAndTime(copy.date_text, kExportDateSeparator, copy.time_text, current_year)) {
      return *local;
    }
  }
  if (auto local =
          DateAndTime(copy.forwarded_date, kForwardedDateSeparator, copy.forwarded_time, current_year)) {
    return *local;
  }
  return LocalDateTime{};
}

std::string MailDate(const LocalDateTime& local, int utc_offset) {
  static constexpr const char* kWeekdays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // 1970-01-01 was a Thursday.
  const int64_t days = DaysFromCivil(local.year, local.month, local.day);
  const int weekday = static_cast<int>(((days % 7) + 7) % 7);
  const int minutes = utc_offset / 60;  // toward zero
  const int whole = minutes < 0 ? -minutes : minutes;
  const int month = local.month >= 1 && local.month <= 12 ? local.month : 1;
  char text[128];
  std::snprintf(text, sizeof(text), "%s, %02d %s %04d %02d:%02d:%02d %c%02d%02d",
                kWeekdays[weekday], local.day, kMonths[month - 1], local.year, local.hour,
                local.minute, local.second, minutes < 0 ? '-' : '+', whole / 60, whole % 60);
  return text;
}

std::string BuildMailMessage(const ExportCopy& copy, const MailHeaderValues& values) {
  // Taken out before the conversion, so that the line lengths and the
  // transfer encoding are decided on what is sent.
  const std::string body = BodyUtf8(values.colour_codes == ColourCodes::Keep
                                        ? copy.text
                                        : DropColourCodes(copy.text));
  const TransferEncoding encoding = BodyEncoding(body);

  std::string message = "To: " + copy.recipient + "\n";
  message += MailboxField("From", HeaderUtf8(copy.sender), values.from_address);
  message += UnstructuredField("Subject", HeaderUtf8(copy.subject));
  message += "Date: " + values.date + "\n";
  message += "Message-ID: " + values.message_id + "\n";
  message += "MIME-Version: 1.0\n";
  message += "Content-Type: text/plain; charset=UTF-8\n";
  message += "Content-Transfer-Encoding: " + std::string(EncodingName(encoding)) + "\n";
  message += "\n";
  message += encoding == TransferEncoding::QuotedPrintable ? QuotedPrintable(body) : body;
  return message;
}

}  // namespace passon
