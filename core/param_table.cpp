/*
 * Brings values read from a file into their limits; a limit kind that does not fit the value type
 * leaves the value unchanged.
 */
#include "core/param_table.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

int ParamLimit::Apply(int value) const {
  switch (kind) {
    case kRange:
      // Fractional bounds are rounded inward: with Range(0.5, 9.7), 0 becomes 1 and 12 becomes 9.
      if (value < low) return static_cast<int>(std::ceil(low));
      if (value > high) return static_cast<int>(std::floor(high));
      return value;
    case kFlag:
      return value != 0 ? 1 : 0;
    default:
      return value;
  }
}

double ParamLimit::Apply(double value) const {
  if (kind == kRange) return std::clamp(value, low, high);
  if (kind == kFlag) return value != 0 ? 1.0 : 0.0;
  return value;
}

std::string ParamLimit::Apply(std::string value) const {
  if (kind == kMaxBytes && value.size() > max_bytes) return text::TruncateToBytes(value, max_bytes);
  return value;
}

}  // namespace tarvik
