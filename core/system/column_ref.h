// Instruction-sheet column references: "B3", "AA", "(C)" and their codes.
//
// A column setting of the system parameters holds an integer code: the
// column (0 for A, 25 for Z, 26 for AA ... 701 for ZZ), plus 1000 times the
// row index (the row number minus 1), plus 1000000 when the reference is
// written in parentheses. -1 means the column is not used. The files hold
// the code as an integer; the option dialog shows and takes the text form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvik {

inline constexpr int kColumnRefParenthesised = 1000000;
inline constexpr int kColumnRefRowStep = 1000;
inline constexpr int kColumnRefMaxColumn = 26 * 27 - 1;  // ZZ

// The code of a reference, or -1 when the text is not one: one or two
// upper-case letters, then an optional row number 1 to 99 of one or two
// digits, the whole optionally in parentheses. Only the first 7 bytes of the
// text count. Anything else (lower case, a row 0, more digits, trailing
// text, an empty text) gives -1.
int ParseColumnRef(std::string_view text);

// The text of a code: "" for a negative code (not used); std::nullopt when
// the column is beyond ZZ and cannot be written. Row indexes above 98 are
// left out.
std::optional<std::string> FormatColumnRef(int value);

}  // namespace tarvik
