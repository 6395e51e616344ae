/*
 * Turns the value text of NC words into numbers, working on the digit string itself.
 * ReadCoordinate scales digits to a 0.001 mm count and rounds. ReadIntegerWord reads a plain
 * integer and stops at the first non-digit.
 */
#include "nc/nc_number.h"

#include <cstdint>
#include <string>

namespace tarvik {

NCCoordinate ReadCoordinate(std::string_view text, int decimal_type) {
  NCCoordinate invalid;
  bool negative = false;
  bool point = false;
  std::string digits;  // significant digits, leading zeros dropped
  int fraction_digits = 0;
  bool any_digit = false;
  for (char c : text) {
    if (c == ' ' || c == '+') continue;
    if (c == '-') {
      negative = true;
    } else if (c == '.') {
      if (point) return invalid;  // "1.2.3" is no number a controller takes
      point = true;
    } else if (c >= '0' && c <= '9') {
      any_digit = true;
      if (point) ++fraction_digits;
      if (!digits.empty() || c != '0') digits.push_back(c);
    } else {
      return invalid;
    }
  }
  if (!any_digit) return invalid;

  // value = digits * 10^-shift mm; units = digits * 10^(3 - shift).
  int shift = fraction_digits;
  // A point always wins over the decimal type: "10.5" is 10500 units under every type, while
  // "10500" gives 1050 (type 1), 10500000 (type 2) or 10500 (others).
  if (!point) shift = decimal_type == 1 ? 4 : decimal_type == 2 ? 0 : 3;
  const int exponent = 3 - shift;
  std::int64_t units = 0;
  if (exponent >= 0) {
    if (digits.size() + static_cast<std::size_t>(exponent) > 10) {
      // Too many digits is out of range unless every digit was a leading zero, which leaves digits
      // empty and units 0.
      if (!digits.empty()) return {NCNumberStatus::kOutOfRange, {}};
    } else {
      for (char c : digits) units = units * 10 + (c - '0');
      for (int i = 0; i < exponent; ++i) units *= 10;
    }
  } else {
    const std::size_t dropped = static_cast<std::size_t>(-exponent);
    // Example "15" under type 1: shift 4, exponent -1, one digit dropped, kept "1", dropped '5'
    // rounds it up to 2 units.
    const std::size_t kept = digits.size() > dropped ? digits.size() - dropped : 0;
    if (kept > 10) return {NCNumberStatus::kOutOfRange, {}};
    for (std::size_t i = 0; i < kept; ++i) units = units * 10 + (digits[i] - '0');
    // Halves away from zero: only the first dropped digit decides.
    const std::size_t first_dropped = digits.size() - dropped;  // may be "before" the digits
    // When no digit is kept but the digit count equals the dropped count, first_dropped is 0:
    // "0.0005" rounds up to 1 unit.
    if (digits.size() >= dropped && digits[first_dropped] >= '5') ++units;
  }
  if (units > kNcMaxUnits) return {NCNumberStatus::kOutOfRange, {}};
  return {NCNumberStatus::kValid, NCValue::FromUnits(static_cast<std::int32_t>(negative ? -units : units))};
}

std::optional<int> ReadIntegerWord(std::string_view text) {
  bool negative = false;
  bool any_digit = false;
  std::int64_t value = 0;
  for (char c : text) {
    if (c == ' ' || c == '+') continue;
    if (c == '-' && !any_digit) {
      negative = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    any_digit = true;
    value = value * 10 + (c - '0');
    // Overflow is checked after each digit, so a value past INT32_MAX is rejected before the int64
    // can wrap.
    if (value > INT32_MAX) return std::nullopt;
  }
  if (!any_digit) return std::nullopt;
  return static_cast<int>(negative ? -value : value);
}

}  // namespace tarvik
