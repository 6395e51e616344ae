// Locale-independent number formatting and parsing with the rules of the
// data files. The process locale (set by Qt to the user's) never changes a
// written or read number: a German desktop still writes 0.001100.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvik::text {

// A real as the data files hold it: six decimals ("%lf", 12.500000) when its
// magnitude is above 0.001 or it is exactly 0, else the exponent form ("%le",
// 1.000000e-03).
std::string FormatReal(double value);

// "%.Nf" in the C locale.
std::string FormatFixed(double value, int decimals);

// "%.Ne" in the C locale.
std::string FormatExponent(double value, int decimals);

// "%d".
std::string FormatInt(long long value);

// Reads an integer the way "%d" does: leading white space skipped, an
// optional sign, then decimal digits up to the first other byte ("12abc"
// reads 12). std::nullopt when no digit follows or the value does not fit
// in an int; the caller then leaves its field unchanged.
std::optional<int> ParseIntPrefix(std::string_view text);

// Reads a real the way "%lf" does: leading white space, optional sign,
// decimal or exponent form, or a hexadecimal form after "0x"; reading stops at
// the first byte that does not belong to the number. Infinity and NaN, which
// no writer of ours produces, are refused like any unreadable text.
std::optional<double> ParseRealPrefix(std::string_view text);

}  // namespace tarvik::text
