#include "scan/message_header.h"

#include <span>

#include "board/record_fields.h"
#include "core/run_context.h"
#include "scan/conference_scan.h"
#include "scan/recipient_match.h"
#include "services/calendar.h"
#include "services/dos_text.h"
#include "services/export_format.h"

namespace passon {
namespace {

constexpr int kFirstYear = 1900;
constexpr int32_t kSecondsPerDay = 86400;

}  // namespace

std::string FormatMessageDate(uint16_t days) {
  // The board writes both ends of the range for a message without a date.
  if (days == 0 || days == 0xFFFF) return kExportNoDate;
  int remaining = days;
  int year = kFirstYear;
  while (remaining >= (IsLeapYear(year) ? 366 : 365)) {
    remaining -= IsLeapYear(year) ? 366 : 365;
    ++year;
  }
  int month = 1;
  while (remaining >= DaysInMonth(year, month)) {
    remaining -= DaysInMonth(year, month);
    ++month;
  }
  return TwoDigitFields({month, remaining + 1, year % 100}, kExportDateSeparator);
}

std::string FormatMessageTime(int32_t seconds) {
  if (seconds < 0 || seconds >= kSecondsPerDay) return kExportNoTime;
  const int hours = seconds / 3600;
  const int minutes = (seconds - 3600 * hours) / 60;
  return TwoDigitFields({hours, minutes, seconds - 3600 * hours - 60 * minutes},
                        kExportTimeSeparator);
}

void InspectMessage(RunContext& ctx, ConferenceValues& conference) {
  const std::span<const uint8_t> header(ctx.record_buffer);
  CurrentMessage& message = ctx.message;
  message.forward = false;
  message.sender.clear();
  message.recipient.clear();
  message.local_recipient.clear();
  message.subject.clear();

  // Taken before any test: the scan steps over the text of every header,
  // also of one that is not a valid message.
  message.text_length = ReadWordField(header, kTextLengthOffset);
  if (ReadLongField(header, kIdentifierOffset) != kRecordIdentifier) return;
  message.number = ReadWordField(header, kNumberOffset);
  if (message.number == 0) return;
  // Every valid message counts for the high-water mark, also the ones that
  // are old, flagged or for nobody configured, and in a run that only
  // records the marks.
  if (message.number > conference.highest_number) {
    conference.highest_number = message.number;
  }
  if (conference.initializing) return;
  if (message.number <= conference.stored_value) return;
  if ((ReadWordField(header, kFlagsOffset) & kNotForwardedFlag) != 0) return;
  ++ctx.totals.inspected;

  message.sender = ReadTextField(header, kSenderOffset, kHeaderTextCapacity);
  message.recipient = ReadTextField(header, kRecipientOffset, kHeaderTextCapacity);
  if (message.sender.empty() || message.recipient.empty()) return;
  if (!MatchRecipient(ctx, message.recipient)) return;

  message.forward = true;
  message.subject = ReadTextField(header, kSubjectOffset, kHeaderTextCapacity);
  message.date_text = FormatMessageDate(static_cast<uint16_t>(ReadWordField(header, kDateOffset)));
  message.time_text = FormatMessageTime(ReadLongField(header, kTimeOffset));
}

}  // namespace passon
