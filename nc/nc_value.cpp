/*
 * Rounds millimetre doubles onto the 0.001 mm count and adds or subtracts counts; any result
 * beyond ±INT32_MAX units, and NaN or infinity, comes back empty.
 */
#include "nc/nc_value.h"

#include <cmath>

namespace tarvik {

std::optional<NCValue> NCValue::FromMm(double mm) {
  if (!std::isfinite(mm)) return std::nullopt;
  const double scaled = mm * kNcUnitsPerMm;
  // Adding or taking 0.5 before truncating sends halves away from zero: a scaled 2.5 becomes 3 and
  // -2.5 becomes -3.
  const double rounded = std::trunc(scaled >= 0 ? scaled + 0.5 : scaled - 0.5);
  if (rounded > static_cast<double>(kNcMaxUnits) || rounded < -static_cast<double>(kNcMaxUnits)) {
    return std::nullopt;
  }
  return FromUnits(static_cast<std::int32_t>(rounded));
}

bool NCValue::Set(double mm) {
  const std::optional<NCValue> set = FromMm(mm);
  if (!set) return false;
  *this = *set;
  return true;
}

namespace {

std::optional<NCValue> Combine(const NCValue& a, const NCValue& b, int sign) {
  // The sum is 64-bit, so INT32_MAX + 1 is seen and refused instead of wrapping.
  const std::int64_t sum = static_cast<std::int64_t>(a.units) + sign * static_cast<std::int64_t>(b.units);
  if (sum > kNcMaxUnits || sum < -kNcMaxUnits) return std::nullopt;
  return NCValue::FromUnits(static_cast<std::int32_t>(sum));
}

}  // namespace

std::optional<NCValue> AddValues(const NCValue& a, const NCValue& b) { return Combine(a, b, 1); }
std::optional<NCValue> SubtractValues(const NCValue& a, const NCValue& b) { return Combine(a, b, -1); }

}  // namespace tarvik
