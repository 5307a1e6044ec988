#ifndef PASSON_MAIL_MAIL_TEXT_H_
#define PASSON_MAIL_MAIL_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace passon {

// Line limits of Internet mail: a header line should stay within 78
// characters, a line that holds encoded words within 76, an encoded word
// within 75, a quoted-printable line within 76; no line may pass 998 bytes.
inline constexpr size_t kHeaderLineLimit = 78;
inline constexpr size_t kEncodedLineLimit = 76;
inline constexpr size_t kEncodedWordLimit = 75;
inline constexpr size_t kQuotedPrintableLineLimit = 76;
inline constexpr size_t kMailLineLimit = 998;

// bytes in base64 with '=' padding and no line breaks.
std::string Base64(std::string_view bytes);

// UTF-8 text as encoded words "=?UTF-8?B?...?=", each holding whole
// characters: the first at most first_limit characters long, the others at
// most 75 (a word always holds at least one character). Empty text gives
// no word.
std::vector<std::string> EncodedWords(std::string_view utf8, size_t first_limit);

// The header field "Name:" and its pieces, each of which begins with the
// blank where the field may be folded: a line break goes before every piece
// that would take its line past limit, never before the first. Every line
// ends with LF. A piece longer than a line stays whole on its own line.
std::string FoldField(std::string_view name, const std::vector<std::string>& pieces,
                      size_t limit);

// Whether FoldField keeps every line of that field within limit.
bool FieldFits(std::string_view name, const std::vector<std::string>& pieces, size_t limit);

// An unstructured header field (Subject:) for UTF-8 text: printable ASCII
// as it is, folded at blanks; text with anything else, with "=?" (which a
// reader would take for an encoded word) or with a word too long to fold,
// as encoded words, one a line. Empty text gives "Name:" alone.
std::string UnstructuredField(std::string_view name, std::string_view utf8);

// A mailbox header field (From:) for a display name in UTF-8 and a plain
// address: "Name: JOHN DOE <address>" when the name is atoms, a quoted
// string when it is other printable ASCII, encoded words otherwise. Blanks
// around the name are dropped; a name of blanks only gives the address
// alone.
std::string MailboxField(std::string_view name, std::string_view display_utf8,
                         std::string_view address);

// The board's screen colour taken out of a code page 437 text, read left
// to right as the board reads it:
// - an ANSI sequence, ESC '[' then parameter bytes 0x30-0x3F, then
//   intermediate bytes 0x20-0x2F, then one final byte 0x40-0x7E
//   (ESC[1;33m, ESC[0m, ESC[2J), is dropped whole;
// - a colour code, '@', two hex digits of either case, '@' (@0E@, @1f@), is
//   dropped; scanning goes on after its closing '@', so "@0E@0F@" leaves
//   "0F@". "@@", "@0G@" and "user@example.org" stay, but "@ab@example" holds
//   the code "@ab@" and loses it, as the board's screen would colour it.
// An ESC that starts no complete sequence (not followed by '[', cut by the
// text's end, or broken by any other byte such as a line end) stays, and
// so does everything after it, so nothing but colour ever vanishes. Every
// other byte, line ends included, stays as it is.
std::string DropColourCodes(std::string_view cp437);

// text, whose lines end with LF, in quoted-printable: '=', control bytes
// but TAB and bytes from 0x7F on as "=XX", a blank or TAB at a line's end
// too, and soft line breaks "=" LF so that no line passes 76 characters.
// The line ends stay LF.
std::string QuotedPrintable(std::string_view text);

}  // namespace passon

#endif  // PASSON_MAIL_MAIL_TEXT_H_
