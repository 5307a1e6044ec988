#ifndef PASSON_TESTS_MAIL_MAIL_DECODING_H_
#define PASSON_TESTS_MAIL_MAIL_DECODING_H_

// Small, strict decoders for what the mail code writes, so that tests can
// check a message by reading it back the way a mail reader would.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace passon::test {

inline std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower case is not what RFC 2045 writes
}

// Undoes quoted-printable with LF line ends; a broken escape fails the test.
inline std::string DecodeQuotedPrintable(std::string_view encoded) {
  std::string out;
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '=') {
      out.push_back(encoded[i]);
    } else if (i + 1 < encoded.size() && encoded[i + 1] == '\n') {
      ++i;  // soft line break
    } else if (i + 2 < encoded.size() && HexValue(encoded[i + 1]) >= 0 &&
               HexValue(encoded[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(encoded[i + 1]) * 16 + HexValue(encoded[i + 2])));
      i += 2;
    } else {
      ADD_FAILURE() << "broken quoted-printable escape at " << i;
      return out;
    }
  }
  return out;
}

inline std::string DecodeBase64(std::string_view encoded) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (encoded.size() % 4 != 0) {
    ADD_FAILURE() << "base64 of " << encoded.size() << " characters";
    return "";
  }
  std::string out;
  for (size_t at = 0; at < encoded.size(); at += 4) {
    uint32_t group = 0;
    int pad = 0;
    for (size_t i = 0; i < 4; ++i) {
      const char c = encoded[at + i];
      size_t value = 0;
      if (c == '=' && at + 4 == encoded.size() && i >= 2) {
        ++pad;
      } else if (pad > 0 || (value = kAlphabet.find(c)) == std::string_view::npos) {
        ADD_FAILURE() << "not base64: " << encoded;
        return out;
      }
      group = (group << 6) | static_cast<uint32_t>(value);
    }
    for (int i = 0; i < 3 - pad; ++i) out.push_back(static_cast<char>(group >> (16 - 8 * i)));
  }
  return out;
}

// Whether bytes are whole UTF-8 characters, none cut.
inline bool IsWholeUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<uint8_t>(bytes[i]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length > bytes.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<uint8_t>(bytes[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// The bytes an encoded word "=?UTF-8?B?...?=" or "=?UTF-8?Q?...?=" stands
// for; anything else in that form fails the test.
inline std::string DecodeEncodedWord(std::string_view word) {
  const bool b = word.starts_with("=?UTF-8?B?");
  const bool q = word.starts_with("=?UTF-8?Q?");
  if ((!b && !q) || !word.ends_with("?=") || word.size() < 12) {
    ADD_FAILURE() << "not an encoded word: " << word;
    return "";
  }
  const std::string_view text = word.substr(10, word.size() - 12);
  if (b) return DecodeBase64(text);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_') {
      out.push_back(' ');
    } else if (text[i] == '=' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else if (text[i] > 0x20 && text[i] < 0x7F && text[i] != '?' && text[i] != '=') {
      out.push_back(text[i]);
    } else {
      ADD_FAILURE() << "bad Q text: " << word;
      return out;
    }
  }
  return out;
}

// A header field's lines joined again (RFC 5322 unfolding: a line end
// before a blank or TAB goes, the blank stays).
inline std::string Unfold(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\n' && i + 1 < field.size() && (field[i + 1] == ' ' || field[i + 1] == '\t')) {
      continue;
    }
    out.push_back(field[i]);
  }
  return out;
}

// An unfolded text of words and encoded words as a reader shows it: each
// encoded word decoded, the blanks between two encoded words dropped.
inline std::string DecodeHeaderText(std::string_view text) {
  std::string out;
  std::string pending_blanks;
  bool after_encoded = false;
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      pending_blanks.push_back(' ');
      ++at;
      continue;
    }
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    const bool encoded = word.starts_with("=?") && word.ends_with("?=");
    if (!(encoded && after_encoded)) out += pending_blanks;
    pending_blanks.clear();
    if (encoded) {
      const std::string bytes = DecodeEncodedWord(word);
      EXPECT_TRUE(IsWholeUtf8(bytes)) << "an encoded word cuts a character: " << word;
      out += bytes;
    } else {
      out += word;
    }
    after_encoded = encoded;
    at = end;
  }
  return out + pending_blanks;
}

struct MailParts {
  std::vector<std::pair<std::string, std::string>> fields;  // name, value as written
  std::string body;
};

// Splits a message at its first empty line into header fields (each with
// its folded lines) and body.
inline MailParts SplitMessage(std::string_view message) {
  MailParts parts;
  const size_t end = message.find("\n\n");
  if (end == std::string_view::npos) {
    ADD_FAILURE() << "no empty line after the header";
    return parts;
  }
  for (const std::string& line : SplitLines(message.substr(0, end))) {
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !parts.fields.empty()) {
      parts.fields.back().second += "\n" + line;
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
      ADD_FAILURE() << "header line without a colon: " << line;
      continue;
    }
    parts.fields.emplace_back(line.substr(0, colon), line.substr(colon + 1));
  }
  parts.body = std::string(message.substr(end + 2));
  return parts;
}

}  // namespace passon::test

#endif  // PASSON_TESTS_MAIL_MAIL_DECODING_H_
