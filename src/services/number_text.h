#ifndef PASSON_SERVICES_NUMBER_TEXT_H_
#define PASSON_SERVICES_NUMBER_TEXT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace passon {

// The decimal text of n: one leading blank for zero or a positive value, "-"
// for a negative one, then the digits; no trailing blank.
std::string NumberText(int64_t n);

// A number item as the screen and the text files write it: NumberText(n)
// followed by one blank.
std::string PrintedNumber(int64_t n);
// The same, appended to text (a file of 32,761 lines is made without a
// string for each number).
void AppendPrintedNumber(std::string& text, int64_t n);

// The six-character number form of the status screen and the run log: n
// right-aligned in 6 places with a comma between each group of three digits
// and "-" directly before the first digit of a negative value. A value that
// needs more than 6 places is written in full with "%" in front.
std::string SixCharacterNumber(int64_t n);

// The value of text when it is plain decimal digits, at most 18 of them
// (so that no value overflows); nullopt for anything else. For the numbers
// PASSON writes into its own state files.
std::optional<int64_t> PlainDecimal(std::string_view text);

}  // namespace passon

#endif  // PASSON_SERVICES_NUMBER_TEXT_H_
