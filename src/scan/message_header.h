#ifndef PASSON_SCAN_MESSAGE_HEADER_H_
#define PASSON_SCAN_MESSAGE_HEADER_H_

#include <cstdint>
#include <string>

namespace passon {

struct RunContext;

// The message being inspected; overwritten for every header.
struct CurrentMessage {
  bool forward = false;
  int32_t number = 0;
  int32_t text_length = 0;
  std::string sender;
  std::string recipient;        // after a match: the outside address
  std::string local_recipient;  // the name as read, when replaced by an address
  std::string subject;
  std::string date_text;        // MM/DD/YY
  std::string time_text;        // HH:MM:SS
};

// The fixed header in front of every message text in a conference's message
// file, and the value its first four bytes hold (bytes 1B 1A 1A 00).
inline constexpr int kHeaderSize = 348;
inline constexpr int32_t kRecordIdentifier = 0x001A1A1B;

// Offsets of the fields this program reads, and the room read for texts.
inline constexpr int kIdentifierOffset = 0;
inline constexpr int kNumberOffset = 4;
inline constexpr int kSenderOffset = 6;
inline constexpr int kRecipientOffset = 92;
inline constexpr int kSubjectOffset = 178;
inline constexpr int kDateOffset = 258;
inline constexpr int kTimeOffset = 260;
inline constexpr int kFlagsOffset = 270;
inline constexpr int kTextLengthOffset = 290;
inline constexpr int kHeaderTextCapacity = 65;
// A message carrying this flag bit is never forwarded.
inline constexpr int32_t kNotForwardedFlag = 0x0200;

// What the scan keeps about the conference being walked. highest_number is
// raised by InspectMessage; the rest is read.
struct ConferenceValues {
  int32_t current_conference = 0;
  int32_t stored_value = 0;
  bool initializing = false;
  int32_t highest_number = 0;
};

// Decodes the complete header in ctx.record_buffer and decides whether the
// message is new, countable and for a configured user. Always sets
// ctx.message.text_length; sets ctx.message.forward only for a message to
// forward (then with its sender, recipient, subject, date and time texts)
// and counts ctx.totals.inspected. Whether the copy goes out (its text whole
// in the file, not a copy of this program's own) is the scan's to decide.
void InspectMessage(RunContext& ctx, ConferenceValues& conference);

// A header's day count (day 0 = 1 January 1900) as MM/DD/YY; "00/00/00" for
// 0 and 65535, which the board writes for no date.
std::string FormatMessageDate(uint16_t days);

// A header's seconds since midnight as HH:MM:SS; "00:00:00" outside 0..86399.
std::string FormatMessageTime(int32_t seconds);

}  // namespace passon

#endif  // PASSON_SCAN_MESSAGE_HEADER_H_
