// One NC coordinate: its exact count of 0.001 mm.
#pragma once

#include <cstdint>
#include <optional>

namespace tarvik {

// Units per millimetre of the count; the same everywhere in a program.
inline constexpr int kNcUnitsPerMm = 1000;
// The largest unit count a coordinate may hold (the count is 32-bit).
inline constexpr std::int64_t kNcMaxUnits = INT32_MAX;

// A coordinate is stored as its exact count of 0.001 mm; its real value is
// count / 1000. Every coordinate the reading makes is on that grid already
// (words are read to 0.001 mm, computed points are rounded to it), so the
// count alone holds it in 4 bytes, and a million-line program's pieces stay
// small. A value beyond the count's range is refused rather than held
// without units. Coordinates are summed on their counts so that a long
// incremental program ends exactly where its words say, not where the
// doubles drift.
struct NCValue {
  std::int32_t units = 0;  // 0.001 mm

  // mm
  double value() const { return static_cast<double>(units) / kNcUnitsPerMm; }

  // mm rounded to 0.001 mm, halves away from zero; none beyond the 32-bit
  // unit range (or for NaN), so that a huge coordinate is refused rather
  // than wrapped.
  static std::optional<NCValue> FromMm(double mm);
  static NCValue FromUnits(std::int32_t count) {
    NCValue result;
    result.units = count;
    return result;
  }

  // Sets the value from mm as FromMm does; false (and unchanged) when refused.
  bool Set(double mm);
};
static_assert(sizeof(NCValue) == 4);

// Sum and difference, exact on the unit counts; none beyond the range.
std::optional<NCValue> AddValues(const NCValue& a, const NCValue& b);
std::optional<NCValue> SubtractValues(const NCValue& a, const NCValue& b);

struct NCPosition {
  NCValue x, y, z;
};

}  // namespace tarvik
