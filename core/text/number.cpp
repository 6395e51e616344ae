/*
 * Formats and parses numbers without consulting the C locale. Formatting goes through
 * std::to_chars in fixed or scientific form. Parsing uses prefix readers that share
 * SkipSpaceAndSign and then read the digits with an explicit loop or with std::from_chars.
 */
#include "core/text/number.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tarvik::text {
namespace {

bool IsCSpace(char c) {
  // The C-locale white-space set, spelled out so no locale is consulted.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string ToChars(double value, std::chars_format format, int precision) {
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, format, precision);
  // On failure, such as a result too long for the buffer, the text becomes "0".
  if (result.ec != std::errc()) return "0";
  return std::string(buffer, result.ptr);
}

// Skips white space and one sign; returns the position of the first digit
// and whether the number is negative.
std::size_t SkipSpaceAndSign(std::string_view text, bool& negative) {
  std::size_t at = 0;
  while (at < text.size() && IsCSpace(text[at])) ++at;
  negative = false;
  // Only one sign is taken, so "- 5" meets a blank where a digit must be and fails.
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  return at;
}

}  // namespace

std::string FormatReal(double value) {
  // The test is strict: 0.001 itself goes to exponent form, while 0.0011 is written fixed.
  if (value == 0.0 || std::fabs(value) > 0.001) return FormatFixed(value, 6);
  return FormatExponent(value, 6);
}

std::string FormatFixed(double value, int decimals) {
  return ToChars(value, std::chars_format::fixed, decimals);
}

std::string FormatExponent(double value, int decimals) {
  return ToChars(value, std::chars_format::scientific, decimals);
}

std::string FormatInt(long long value) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string(buffer, result.ptr);
}

std::optional<int> ParseIntPrefix(std::string_view text) {
  bool negative = false;
  std::size_t at = SkipSpaceAndSign(text, negative);
  long long magnitude = 0;
  std::size_t digits = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
    magnitude = magnitude * 10 + (text[at] - '0');
    // Stops as soon as the magnitude exceeds INT_MAX + 1. That keeps "-2147483648" readable and
    // stops long digit runs from overflowing long long.
    if (magnitude > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return std::nullopt;
  }
  if (digits == 0) return std::nullopt;
  long long value = negative ? -magnitude : magnitude;
  // Only the positive side can be out of range here: 2147483648 passes the digit loop but is
  // refused at this point.
  if (value > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(value);
}

std::optional<double> ParseRealPrefix(std::string_view text) {
  bool negative = false;
  std::size_t at = SkipSpaceAndSign(text, negative);
  std::string_view rest = text.substr(at);
  double value = 0.0;
  std::from_chars_result result{};
  // Requires a byte after "0x", so "0x" alone takes the decimal path and reads the 0.
  bool hex = rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X');
  if (hex) {
    // The hex form of from_chars takes no "0x" prefix, so those two bytes are skipped.
    result = std::from_chars(rest.data() + 2, rest.data() + rest.size(), value, std::chars_format::hex);
    if (result.ec == std::errc::invalid_argument) {
      value = 0.0;  // "0x" followed by no hex digit reads as the 0 before it
      result.ec = std::errc();
    }
  } else {
    // from_chars would read "inf" and "nan"; the leading byte check keeps
    // them out together with every other non-number.
    if (rest.empty() || !((rest[0] >= '0' && rest[0] <= '9') || rest[0] == '.')) return std::nullopt;
    result = std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
  }
  // An exponent out of range, such as "1e999", fails here through the error code or a non-finite
  // value.
  if (result.ec != std::errc() || !std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace tarvik::text
