// What the reference rasteriser and the fast one share: the thresholds of a
// cut, the test that a map can be cut, the flat-triangle test and the
// outputs of a call that cuts nothing. One copy, so the two give the same.
#pragma once

#include <algorithm>
#include <cmath>
#include <iterator>

#include "work/triangle_list.h"
#include "work/zmap.h"
#include "work/zmap_cut.h"

namespace tarvik::cut_rules {

inline constexpr double kNoValue = -1000000.0;
inline constexpr double kTouchedDiff = 1e-6;
inline constexpr double kSmallestRemoval = 1e-4;
inline constexpr double kDefaultThreshold = 1e-4;
inline constexpr double kFlatSpread = 1e-6;  // |z0 - z1| + |z1 - z2| below it: flat
// A flat triangle's node differences outside this window count as 0.
inline constexpr double kFlatDiffHigh = 10000.0;
inline constexpr double kFlatDiffLow = -1000.0;
inline constexpr double kFlatHeightLimit = 10000.0;

inline bool Usable(const KtZmap2& zmap) {
  const double px = zmap.pitch_x(), py = zmap.pitch_y();
  return zmap.nx() > 0 && zmap.ny() > 0 && zmap.HasArrays() && zmap.node_count() > 0 && std::isfinite(px) &&
         std::isfinite(py) && px > 0 && py > 0 && std::isfinite(double{zmap.origin_x()}) &&
         std::isfinite(double{zmap.origin_y()});
}

inline double LowestZ(const KtTriangle& t) {
  return std::min({double{t.v[0][2]}, double{t.v[1][2]}, double{t.v[2][2]}});
}

inline bool LiesFlat(const KtTriangle& t) {
  return std::fabs(double{t.v[0][2]} - t.v[1][2]) + std::fabs(double{t.v[1][2]} - t.v[2][2]) < kFlatSpread;
}

// Cleared outputs for a call that cuts nothing.
inline double NothingCut(KtDirectionRecord* direction, double* largest_removal, double* highest_material_z,
                         bool* touched) {
  if (largest_removal != nullptr) *largest_removal = kNoValue;
  if (highest_material_z != nullptr) *highest_material_z = kNoValue;
  if (touched != nullptr) *touched = false;
  if (direction != nullptr) {
    direction->right_volume = direction->band_volume = direction->left_volume = 0;
    std::fill(std::begin(direction->layers), std::end(direction->layers), 0.0F);
    direction->largest_removal = 0;
  }
  return 0.0;
}

}  // namespace tarvik::cut_rules
