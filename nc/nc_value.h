// One NC coordinate: a real value in mm beside an exact count of 0.001 mm.
#pragma once

#include <cstdint>
#include <optional>

namespace tarvik {

// Units per millimetre of the exact count; the same everywhere in a program.
inline constexpr int kNcUnitsPerMm = 1000;
// The largest unit count a coordinate may hold (the count is 32-bit).
inline constexpr std::int64_t kNcMaxUnits = INT32_MAX;

// Coordinates are summed on their unit counts so that a long incremental
// program ends exactly where its words say, not where the doubles drift.
struct NCValue {
  double value = 0.0;       // mm
  std::int32_t units = 0;   // 0.001 mm
  std::uint8_t has_units = 0;
  std::uint8_t exact = 0;   // value == units / 1000

  NCValue() = default;
  // A copy of a value whose units no longer match its real value is rounded
  // again, so that no inexact coordinate spreads further.
  NCValue(const NCValue& other);
  NCValue& operator=(const NCValue& other);

  // x rounded to 0.001 mm, halves away from zero; none beyond the 32-bit
  // unit range (or for NaN), so that a huge coordinate is refused rather
  // than wrapped.
  static std::optional<NCValue> FromMm(double mm);
  static NCValue FromUnits(std::int32_t units);

  // Sets the value from x as FromMm does; false (and unchanged) when refused.
  bool Set(double mm);

  // The value as a copy would give it: rounded when it has units that are
  // not exact. A value beyond the range keeps its real value without units.
  NCValue Rounded() const;
};

// Sum and difference: exact on the unit counts when both sides are exact,
// otherwise on the real values and then rounded. None beyond the range.
std::optional<NCValue> AddValues(const NCValue& a, const NCValue& b);
std::optional<NCValue> SubtractValues(const NCValue& a, const NCValue& b);

struct NCPosition {
  NCValue x, y, z;
};

}  // namespace tarvik
