// The part of a tool above its cutting edge: neck, taper and shank, as an
// outline of (height above the tip, radius) points from the top of the
// flute (EDGE) up to the tool's length. The cutter set turns it into the
// shank rows under the holder; the sample profile writer writes it as the
// shank section of a ".ptl" file.
//
// Straight shank (T_TYPE 0): the tip radius up to the neck length T_START,
// then the shank radius up to LENGTH.
// Taper shank (T_TYPE 1): at the top of the flute the radius steps to the
// taper's lower radius, which runs up to T_START; from there the taper rises
// at T_ANG (per side) to its upper radius; a neck at the upper radius runs up
// to TP_NOSE_LEN; then the shank radius up to LENGTH.
//
// A diameter field not above 1 mm (T_LOW_DIAM, T_UPDIAM) or not above 0
// (T_DIAM) is taken as not given: the lower radius is then the tip radius,
// the upper radius the shank radius and the shank radius the tip radius.
// Points never go down: a neck or taper length that ends below the point
// before it adds nothing.
#pragma once

#include <optional>
#include <vector>

#include "tooling/ptl_file.h"
#include "tooling/tool.h"

namespace tarvik {

// tan(T_ANG) below this is no taper: the taper would never reach its upper
// diameter.
inline constexpr double kMinTaperTangent = 1e-6;

struct KtToolShank {
  std::vector<KtPtlPoint> points;  // (height above the tip, radius), EDGE upwards
  double shank_start = 0;          // where the shank radius begins (end of the taper part)
  double shank_radius = 0;
};

// True for a taper shank whose tan(T_ANG) is below kMinTaperTangent (or not
// a number).
bool TaperAngleUnusable(const KtToolData& tool);

// The outline above the flute for a tool whose radius at the top of the
// flute is `tip_radius`. None for an unusable taper angle.
std::optional<KtToolShank> ToolShank(const KtToolData& tool, double tip_radius);

// The part of a (height, radius) outline between heights `from` and `to`:
// a point interpolated at `from` when the outline starts below it, the
// points between, and one interpolated at `to` when the outline goes on
// above it. Empty when `to` is not above `from` or the outline does not
// reach `from`.
std::vector<KtPtlPoint> ClipOutline(const std::vector<KtPtlPoint>& outline, double from, double to);

}  // namespace tarvik
