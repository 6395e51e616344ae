#include "nc/nc_value.h"

#include <cmath>

namespace tarvik {

NCValue::NCValue(const NCValue& other) {
  if (other.has_units != 0 && other.exact == 0) {
    *this = other.Rounded();
    return;
  }
  value = other.value;
  units = other.units;
  has_units = other.has_units;
  exact = other.exact;
}

NCValue& NCValue::operator=(const NCValue& other) {
  if (this == &other) return *this;
  const NCValue& source = (other.has_units != 0 && other.exact == 0) ? other.Rounded() : other;
  value = source.value;
  units = source.units;
  has_units = source.has_units;
  exact = source.exact;
  return *this;
}

std::optional<NCValue> NCValue::FromMm(double mm) {
  if (!std::isfinite(mm)) return std::nullopt;
  const double scaled = mm * kNcUnitsPerMm;
  const double rounded = std::trunc(scaled >= 0 ? scaled + 0.5 : scaled - 0.5);
  if (rounded > static_cast<double>(kNcMaxUnits) || rounded < -static_cast<double>(kNcMaxUnits)) {
    return std::nullopt;
  }
  return FromUnits(static_cast<std::int32_t>(rounded));
}

NCValue NCValue::FromUnits(std::int32_t count) {
  NCValue result;
  result.units = count;
  result.value = static_cast<double>(count) / kNcUnitsPerMm;
  result.has_units = 1;
  result.exact = 1;
  return result;
}

bool NCValue::Set(double mm) {
  const std::optional<NCValue> set = FromMm(mm);
  if (!set) return false;
  *this = *set;
  return true;
}

NCValue NCValue::Rounded() const {
  if (has_units == 0 || exact != 0) {
    NCValue same;
    same.value = value;
    same.units = units;
    same.has_units = has_units;
    same.exact = exact;
    return same;
  }
  if (const std::optional<NCValue> rounded = FromMm(value)) return *rounded;
  NCValue without_units;
  without_units.value = value;
  return without_units;
}

namespace {

std::optional<NCValue> Combine(const NCValue& a, const NCValue& b, int sign) {
  if (a.exact != 0 && b.exact != 0) {
    const std::int64_t sum = static_cast<std::int64_t>(a.units) + sign * static_cast<std::int64_t>(b.units);
    if (sum > kNcMaxUnits || sum < -kNcMaxUnits) return std::nullopt;
    return NCValue::FromUnits(static_cast<std::int32_t>(sum));
  }
  return NCValue::FromMm(a.value + sign * b.value);
}

}  // namespace

std::optional<NCValue> AddValues(const NCValue& a, const NCValue& b) { return Combine(a, b, 1); }
std::optional<NCValue> SubtractValues(const NCValue& a, const NCValue& b) { return Combine(a, b, -1); }

}  // namespace tarvik
