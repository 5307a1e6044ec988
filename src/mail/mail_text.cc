/*
 * Shapes text into the parts of a mail: folded header fields, base64 encoded words and
 * quoted-printable body lines. A field builder cuts its value into pieces that begin with a blank,
 * asks FieldFits whether they fit as plain text and hands them to FoldField; text that is not
 * printable ASCII or does not fit goes through EncodedPieces instead. DropColourCodes stands apart
 * and reads code page 437 bytes. No state is kept between calls.
 */
#include "mail/mail_text.h"

#include <algorithm>
#include <cstdint>

#include "services/mail_address.h"

namespace passon {
namespace {

constexpr std::string_view kEncodedWordStart = "=?UTF-8?B?";
constexpr std::string_view kEncodedWordEnd = "?=";
constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsPrintableAscii(std::string_view text) {
  for (char c : text) {
    // Holds whether char is signed or not: the UTF-8 byte 0xC3 is either negative and below 0x20,
    // or 195 and above 0x7E. CR and LF fail too.
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

size_t Utf8CharLength(std::string_view text, size_t at) {
  const auto lead = static_cast<uint8_t>(text[at]);
  size_t length = 1;
  if (lead >= 0xF0) {
    length = 4;
  } else if (lead >= 0xE0) {
    length = 3;
  } else if (lead >= 0xC0) {
    length = 2;
  }
  // A character cut off by the text's end counts only the bytes that are there, so callers never
  // step past it.
  return std::min(length, text.size() - at);
}

// Each started group of 3 bytes takes 4 characters: 45 bytes give 10 + 60 + 2 = 72, while 46 give
// 76 and pass kEncodedWordLimit.
size_t EncodedWordLength(size_t bytes) {
  return kEncodedWordStart.size() + 4 * ((bytes + 2) / 3) + kEncodedWordEnd.size();
}

// The pieces of a plain unstructured text: each word with the blanks before
// it, blanks at the very end with the last word, so that no fold leaves a
// line of blanks only.
std::vector<std::string> BlankPieces(std::string_view text) {
  std::vector<std::string> pieces;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = at;
    while (end < text.size() && text[end] == ' ') ++end;
    while (end < text.size() && text[end] != ' ') ++end;
    if (text.find_first_not_of(' ', end) == std::string_view::npos) end = text.size();
    pieces.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return pieces;
}

std::vector<std::string> EncodedPieces(std::string_view name, std::string_view utf8) {
  // The first word shares its line with "Name: ".
  std::vector<std::string> pieces;
  // "Subject: " takes 9 columns, which leaves 76 - 7 - 2 = 67 for its first word; a later word of
  // 75 and its blank fill 76. The subtraction is unsigned, so name may be at most 74 characters
  // long.
  for (std::string& word : EncodedWords(utf8, kEncodedLineLimit - name.size() - 2)) {
    pieces.push_back(" " + word);
  }
  return pieces;
}

std::string QuotedString(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

void AppendHex(std::string& out, uint8_t byte) {
  out.push_back('=');
  out.push_back(kHexDigits[byte >> 4]);
  out.push_back(kHexDigits[byte & 0x0F]);
}

void AppendQuotedPrintableLine(std::string& out, std::string_view line) {
  size_t column = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const auto byte = static_cast<uint8_t>(line[i]);
    const bool last = i + 1 == line.size();
    const bool blank = byte == ' ' || byte == '\t';
    std::string token;
    // A blank is encoded only as the line's last byte, where mail transports may strip it; one
    // before a soft break is followed by "=" and can stay.
    if (byte == '=' || byte >= 0x7F || (byte < 0x20 && byte != '\t') || (blank && last)) {
      AppendHex(token, byte);
    } else {
      token.push_back(static_cast<char>(byte));
    }
    // A soft break takes one column, except after the line's last token.
    const size_t room = last ? kQuotedPrintableLineLimit : kQuotedPrintableLineLimit - 1;
    // Tokens are never split, so "=3D" moves whole to the next line. Of 77 plain characters the
    // 76th is not the last and 75 + 1 passes 75, so the break comes after 75, with "=" as the
    // 76th.
    if (column + token.size() > room) {
      out.append("=\n");
      column = 0;
    }
    out.append(token);
    column += token.size();
  }
}

constexpr char kEscape = '\x1B';
constexpr char kColourCodeMark = '@';
// '@', two hex digits, '@'.
constexpr size_t kColourCodeSize = 4;

bool InRange(char c, uint8_t low, uint8_t high) {
  const auto byte = static_cast<uint8_t>(c);
  return byte >= low && byte <= high;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The length of the ANSI sequence that starts at text[at] (an ESC), or 0
// when no complete one does.
size_t AnsiSequenceLength(std::string_view text, size_t at) {
  // For ESC[1;33m the scan stops on the "m" at at + 6, and the length is 7.
  size_t i = at + 1;
  if (i == text.size() || text[i] != '[') return 0;
  ++i;
  while (i < text.size() && InRange(text[i], 0x30, 0x3F)) ++i;
  while (i < text.size() && InRange(text[i], 0x20, 0x2F)) ++i;
  if (i == text.size() || !InRange(text[i], 0x40, 0x7E)) return 0;
  return i + 1 - at;
}

// Whether a colour code starts at text[at] (an '@').
bool IsColourCode(std::string_view text, size_t at) {
  return at + kColourCodeSize <= text.size() && IsHexDigit(text[at + 1]) &&
         IsHexDigit(text[at + 2]) && text[at + 3] == kColourCodeMark;
}

}  // namespace

std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t at = 0; at < bytes.size(); at += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - at);
    uint32_t group = 0;
    for (size_t i = 0; i < 3; ++i) {
      group = (group << 8) | (i < n ? static_cast<uint8_t>(bytes[at + i]) : 0u);
    }
    for (size_t i = 0; i < 4; ++i) {
      // n bytes fill n + 1 characters and "=" the rest: the single byte "M" (0x4D) makes the group
      // 0x4D0000 and gives "TQ==".
      out.push_back(i <= n ? kAlphabet[(group >> (18 - 6 * i)) & 0x3F] : '=');
    }
  }
  return out;
}

std::vector<std::string> EncodedWords(std::string_view utf8, size_t first_limit) {
  std::vector<std::string> words;
  size_t limit = first_limit;
  size_t at = 0;
  while (at < utf8.size()) {
    // One character is taken before the limit is looked at, so each round moves on even when
    // first_limit is too small.
    size_t end = at + Utf8CharLength(utf8, at);
    while (end < utf8.size()) {
      const size_t next = end + Utf8CharLength(utf8, end);
      if (EncodedWordLength(next - at) > limit) break;
      end = next;
    }
    words.push_back(std::string(kEncodedWordStart) + Base64(utf8.substr(at, end - at)) +
                    std::string(kEncodedWordEnd));
    at = end;
    limit = kEncodedWordLimit;
  }
  return words;
}

std::string FoldField(std::string_view name, const std::vector<std::string>& pieces,
                      size_t limit) {
  std::string field = std::string(name) + ":";
  size_t column = field.size();
  for (size_t i = 0; i < pieces.size(); ++i) {
    // The blank that a later piece begins with is what marks its new line as a continuation of the
    // field.
    if (i > 0 && column + pieces[i].size() > limit) {
      field.push_back('\n');
      column = 0;
    }
    field.append(pieces[i]);
    column += pieces[i].size();
  }
  field.push_back('\n');
  return field;
}

bool FieldFits(std::string_view name, const std::vector<std::string>& pieces, size_t limit) {
  // Only the first piece has to share a line with the name; FoldField can give each later one its
  // own line, so there its size alone counts.
  if (!pieces.empty() && name.size() + 1 + pieces.front().size() > limit) return false;
  for (const std::string& piece : pieces) {
    if (piece.size() > limit) return false;
  }
  return true;
}

std::string UnstructuredField(std::string_view name, std::string_view utf8) {
  if (IsPrintableAscii(utf8) && utf8.find("=?") == std::string_view::npos) {
    std::vector<std::string> pieces = BlankPieces(utf8);
    if (!pieces.empty()) pieces.front().insert(0, " ");
    // A word too long for its line fails here and falls through to encoded words, which can be cut
    // between characters.
    if (FieldFits(name, pieces, kHeaderLineLimit)) {
      return FoldField(name, pieces, kHeaderLineLimit);
    }
  }
  return FoldField(name, EncodedPieces(name, utf8), kEncodedLineLimit);
}

std::string MailboxField(std::string_view name, std::string_view display_utf8,
                         std::string_view address) {
  const size_t first = display_utf8.find_first_not_of(' ');
  const std::string angle_address = " <" + std::string(address) + ">";
  if (first == std::string_view::npos) {
    return FoldField(name, {" " + std::string(address)}, kHeaderLineLimit);
  }
  const std::string_view display =
      display_utf8.substr(first, display_utf8.find_last_not_of(' ') + 1 - first);

  // The address may need a line of its own, but never makes the name
  // encoded: only the name's own pieces must fit.
  if (IsPrintableAscii(display) && display.find("=?") == std::string_view::npos) {
    std::vector<std::string> pieces;
    if (IsAtomsJoinedBy(display, ' ')) {
      for (const std::string& word : BlankPieces(display)) {
        pieces.push_back(word.front() == ' ' ? word : " " + word);
      }
    } else {
      // A quoted string is one piece and is never folded inside; after "From:" and the blank it
      // may take 72 characters, quotes and backslashes included.
      pieces.push_back(" " + QuotedString(display));
    }
    if (FieldFits(name, pieces, kHeaderLineLimit)) {
      pieces.push_back(angle_address);
      return FoldField(name, pieces, kHeaderLineLimit);
    }
  }
  std::vector<std::string> pieces = EncodedPieces(name, display);
  pieces.push_back(angle_address);
  return FoldField(name, pieces, kEncodedLineLimit);
}

std::string QuotedPrintable(std::string_view text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    // The LF is cut off first and put back afterwards, since AppendQuotedPrintableLine would turn
    // it into "=0A".
    const size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      AppendQuotedPrintableLine(out, text.substr(at));
      break;
    }
    AppendQuotedPrintableLine(out, text.substr(at, end - at));
    out.push_back('\n');
    at = end + 1;
  }
  return out;
}

std::string DropColourCodes(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  size_t at = 0;
  while (at < cp437.size()) {
    const char c = cp437[at];
    size_t dropped = 0;
    if (c == kEscape) {
      dropped = AnsiSequenceLength(cp437, at);
    } else if (c == kColourCodeMark && IsColourCode(cp437, at)) {
      dropped = kColourCodeSize;
    }
    if (dropped == 0) {
      out.push_back(c);
      ++at;
    } else {
      // The scan goes on in the input and never looks at out again, so parts that meet after a
      // removal stay: "@0@0E@E@" gives "@0E@".
      at += dropped;
    }
  }
  return out;
}

}  // namespace passon
