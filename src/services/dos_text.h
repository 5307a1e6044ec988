#ifndef PASSON_SERVICES_DOS_TEXT_H_
#define PASSON_SERVICES_DOS_TEXT_H_

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace passon {

// The board's texts are code page 437 bytes. Only a..z have another case
// here: a letter beyond ASCII keeps its case, as the board's own
// comparisons of names leave it.

constexpr bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// c with a..z made A..Z; every other byte as it is.
constexpr char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
// text with a..z made A..Z.
std::string UpperAscii(std::string_view text);
// Whether a and b are the same text when a..z are taken for A..Z.
bool EqualIgnoringCase(std::string_view a, std::string_view b);
// Whether text begins with key in any case of a..z; key is written in
// capitals.
bool StartsWithAnyCase(std::string_view text, std::string_view key);

// text without its leading and trailing blanks (spaces only: a tab is text).
std::string_view TrimBlanks(std::string_view text);

// The last two decimal digits of value (0..99 as written, with a leading
// 0 below 10), appended to text.
void AppendTwoDigits(std::string& text, int value);
// The fields in two digits each with separator between them: a date or a
// time of the screen, the log and the files ({12, 24, 26} and '/' give
// "12/24/26").
std::string TwoDigitFields(std::initializer_list<int> fields, char separator);

// The first position at or after from that holds one of the bytes of set,
// or npos. One pass over the text: the library's find_first_of searches
// the set once for every byte, which costs a line end search of a marks
// file of 32,761 lines more than reading it.
size_t FindFirstOf(std::string_view text, size_t from, std::string_view set);

}  // namespace passon

#endif  // PASSON_SERVICES_DOS_TEXT_H_
