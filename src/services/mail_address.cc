/*
 * Decides by text tests alone whether a string is one mail address. IsMailAddress checks the whole
 * length, splits the text at its last '@', and gives the left side to IsAtomsJoinedBy or
 * IsQuotedString and the right side to IsDomainName or, when it begins with '[', to
 * IsAddressLiteral. A literal is then tried as IPv4, as IPv6 or as a general tag with text. The
 * functions share no state and work on views into the caller's text, so nothing is copied.
 */
#include "services/mail_address.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace passon {
namespace {

constexpr size_t kMostLocalPartBytes = 64;
constexpr size_t kMostDomainBytes = 255;
constexpr size_t kMostAddressBytes = 254;
constexpr size_t kMostLabelBytes = 63;

bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// '"', printable ASCII and blanks with '"' and '\' only after a '\', '"'.
bool IsQuotedString(std::string_view text) {
  // The size test keeps a lone '"' from serving as both the opening and the closing quote.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      // With "a\" (quotes included, four characters) the backslash is at i = 2, and 2 + 2 >= 4
      // refuses it.
      if (i + 2 >= text.size()) return false;  // would quote the closing '"'
      const char quoted = text[++i];
      // A byte above 127 is refused whether char is signed (negative, so below 32) or unsigned
      // (above 126).
      if (quoted < 32 || quoted > 126) return false;
    } else if (c < 32 || c > 126 || c == '"') {
      return false;
    }
  }
  return true;
}

bool IsLabel(std::string_view label) {
  if (label.empty() || label.size() > kMostLabelBytes) return false;
  if (label.front() == '-' || label.back() == '-') return false;
  for (char c : label) {
    if (!IsAlpha(c) && !IsDigit(c) && c != '-') return false;
  }
  return true;
}

bool IsDomainName(std::string_view domain) {
  size_t start = 0;
  for (;;) {
    const size_t dot = domain.find('.', start);
    // At the last label dot is npos, and substr cuts the oversized count to what is left. A
    // leading, doubled or trailing dot yields an empty label, which IsLabel refuses.
    if (!IsLabel(domain.substr(start, dot - start))) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// Four decimal numbers 0 to 255, each of one to three digits.
bool IsIpv4(std::string_view text) {
  int parts = 0;
  size_t start = 0;
  for (;;) {
    const size_t dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot - start);
    // Three digits at most also keep value at 999 or less; leading zeros, as in "001", pass.
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (char c : part) {
      if (!IsDigit(c)) return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

// Groups of one to four hex digits joined by ':', counted into *groups.
bool HexGroups(std::string_view text, int* groups) {
  *groups = 0;
  // Nothing at all counts as zero groups, which lets "::" stand at the start or end of an address.
  if (text.empty()) return true;
  size_t start = 0;
  for (;;) {
    const size_t colon = text.find(':', start);
    const std::string_view group = text.substr(start, colon - start);
    if (group.empty() || group.size() > 4) return false;
    for (char c : group) {
      if (!IsHex(c)) return false;
    }
    ++*groups;
    if (colon == std::string_view::npos) return true;
    start = colon + 1;
  }
}

// Eight groups, or fewer around one "::" (which stands for at least two),
// the last two of them optionally written as an IPv4 address.
bool IsIpv6(std::string_view text) {
  int ipv4_groups = 0;
  const size_t last_colon = text.rfind(':');
  // A dot after the last colon marks an IPv4 tail. It is checked and cut off here, and counts as
  // two of the eight groups.
  if (last_colon != std::string_view::npos && text.find('.', last_colon) != std::string_view::npos) {
    if (!IsIpv4(text.substr(last_colon + 1))) return false;
    ipv4_groups = 2;
    // "::1.2.3.4" keeps its "::"; "a:b:1.2.3.4" loses the colon before it.
    text = text.substr(0, last_colon > 0 && text[last_colon - 1] == ':' ? last_colon + 1
                                                                        : last_colon);
  }
  const size_t gap = text.find("::");
  if (gap == std::string_view::npos) {
    int groups = 0;
    return !text.empty() && HexGroups(text, &groups) && groups + ipv4_groups == 8;
  }
  // Searching from gap + 1 rather than gap + 2 also refuses ":::", where the second pair overlaps
  // the first.
  if (text.find("::", gap + 1) != std::string_view::npos) return false;
  int before = 0;
  int after = 0;
  if (!HexGroups(text.substr(0, gap), &before) || !HexGroups(text.substr(gap + 2), &after)) {
    return false;
  }
  // "2001:db8::1" has 2 + 1 = 3 groups and passes; seven groups around "::" would leave it only
  // one to stand for.
  return before + after + ipv4_groups <= 6;
}

bool IsAddressLiteral(std::string_view literal) {
  if (literal.size() < 3 || literal.front() != '[' || literal.back() != ']') return false;
  const std::string_view inner = literal.substr(1, literal.size() - 2);
  if (IsIpv4(inner)) return true;
  const size_t colon = inner.find(':');
  // A colon at 0 would leave the tag empty, and tag.back() below needs at least one character.
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view tag = inner.substr(0, colon);
  const std::string_view content = inner.substr(colon + 1);
  // Final for this tag: content that is no IPv6 address is not tried again as general text.
  if (tag == "IPv6") return IsIpv6(content);
  // A tag of letters, digits and inner hyphens, then printable ASCII but
  // the brackets and '\'.
  if (tag.back() == '-') return false;
  for (char c : tag) {
    if (!IsAlpha(c) && !IsDigit(c) && c != '-') return false;
  }
  if (content.empty()) return false;
  for (char c : content) {
    if (c < 33 || c > 126 || c == '[' || c == '\\' || c == ']') return false;
  }
  return true;
}

}  // namespace

bool IsAtext(char c) {
  if (IsAlpha(c) || IsDigit(c)) return true;
  // The view ends before the literal's terminating NUL, so a NUL byte in the text is not taken for
  // atext.
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

bool IsAtomsJoinedBy(std::string_view text, char separator) {
  if (text.empty() || text.front() == separator || text.back() == separator) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == separator) {
      // Reading text[i + 1] stays in range because the last character was found above not to be a
      // separator.
      if (text[i + 1] == separator) return false;
    } else if (!IsAtext(text[i])) {
      return false;
    }
  }
  return true;
}

bool IsMailAddress(std::string_view text) {
  if (text.size() > kMostAddressBytes) return false;
  // The last '@' is the one that splits, since a quoted local part may hold others:
  // "a@b"@example.org gives "a@b" and example.org.
  const size_t at = text.rfind('@');
  if (at == std::string_view::npos) return false;
  const std::string_view local = text.substr(0, at);
  const std::string_view domain = text.substr(at + 1);
  if (local.empty() || local.size() > kMostLocalPartBytes) return false;
  if (domain.empty() || domain.size() > kMostDomainBytes) return false;
  if (!IsAtomsJoinedBy(local, '.') && !IsQuotedString(local)) return false;
  return domain.front() == '[' ? IsAddressLiteral(domain) : IsDomainName(domain);
}

}  // namespace passon
