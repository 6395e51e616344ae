// The number rule of NC words: coordinates exact to 0.001 mm, integer words.
#pragma once

#include <optional>
#include <string_view>

#include "nc/nc_value.h"

namespace tarvik {

enum class NCNumberStatus {
  kValid,
  kInvalid,     // a character that is no part of a number, or no digit at all
  kOutOfRange,  // beyond the 32-bit count of 0.001 mm
};

struct NCCoordinate {
  NCNumberStatus status = NCNumberStatus::kInvalid;
  NCValue value;  // 0 unless valid
};

// The value text of an X, Y, Z, W, I, J, K or R word (after the letter).
// Blanks and '+' are skipped, '-' makes it negative, '.' starts the
// fraction. Without a point the digits are scaled by the machine's
// DECIMAL-TYPE: 1 -> 0.0001 mm, 2 -> 1 mm, anything else -> 0.001 mm.
// Worked on the digits, never through a double, so every value lands on the
// exact 0.001 mm count (halves away from zero).
NCCoordinate ReadCoordinate(std::string_view text, int decimal_type);

// The value text of an F, S, T, M, G, N, O, P, L or D word: a decimal
// integer that a point ends (G43.4 reads 43). None without a digit or
// beyond the int range.
std::optional<int> ReadIntegerWord(std::string_view text);

}  // namespace tarvik
