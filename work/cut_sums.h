// The fixed-point sums of a rasterisation: removal volume, side volumes and
// depth layers counted in whole units of kRemovalUnit, so that the result
// of a cut does not depend on the order in which its nodes are visited
// (a double sum does: adding the same removals in another order changes its
// last bits, and a cut split over threads visits in another order).
//
// Every node removal r (at least 1e-4 mm) is converted once to
// RemovalUnits(r) = trunc(min(r, kRemovalCap) * 1e9 + 0.5), an int64; the
// sums are 128-bit integers, exact and associative whatever the order and
// however many nodes a cut takes. A volume is double(units) / 1e9 times the
// node area. The depth layers split a removal in units: with t =
// RemovalUnits(thickness), layers 0, 1, ... take t each while the rest lasts,
// the layer after them the remainder (r mod t), nothing past layer 50.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tarvik {

__extension__ typedef __int128 KtUnitSum;

// The unit of the sums: 1e-9 mm of height per node.
inline constexpr double kRemovalUnitsPerMm = 1e9;
// A larger node removal (never seen in a real work: 9000 km) counts as this
// much, so the conversion to int64 stays defined for any height, even an
// infinite one.
inline constexpr double kRemovalCap = 9e9;

// `removal` in units, for a removal known to be above 0 (not NaN): the
// rasteriser's node removals, which are at least 1e-4.
inline std::int64_t PositiveRemovalUnits(double removal) {
  return static_cast<std::int64_t>(std::min(removal, kRemovalCap) * kRemovalUnitsPerMm + 0.5);
}

// `removal` in units; removal is > 0 or anything else, which counts as 0.
inline std::int64_t RemovalUnits(double removal) {
  if (!(removal > 0)) return 0;
  return PositiveRemovalUnits(removal);
}

// A sum of units as the volume over a node area.
inline double UnitsToVolume(KtUnitSum units, double node_area) {
  // A sum that fits 64 bits (every real one) converts in one instruction
  // instead of a library call, to the same double: both round to nearest.
  using Int64 = std::numeric_limits<std::int64_t>;
  const bool fits = units >= Int64::min() && units <= Int64::max();
  const double value = fits ? static_cast<double>(static_cast<std::int64_t>(units)) : static_cast<double>(units);
  return value / kRemovalUnitsPerMm * node_area;
}

}  // namespace tarvik
