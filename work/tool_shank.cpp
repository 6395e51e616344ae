/*
 * Builds a tool's outline above its flute as (height, radius) points that never go down, and cuts
 * such outlines to a height range. ToolShank raises one running height to each section's end and
 * passes every point through Append, which drops a point equal to the one before it. ClipOutline
 * uses RadiusAt to interpolate where the outline crosses the ends of the range.
 */
#include "work/tool_shank.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarvik {
namespace {

constexpr double kGivenDiameter = 1.0;  // T_LOW_DIAM, T_UPDIAM at most this are not given
constexpr double kSamePoint = 1e-9;

double TaperTangent(const KtToolData& tool) {
  return std::tan(tool.t_ang * std::numbers::pi / 180.0);
}

void Append(std::vector<KtPtlPoint>& points, double height, double radius) {
  if (!points.empty()) {
    const KtPtlPoint& last = points.back();
    if (std::fabs(last.first - height) <= kSamePoint && std::fabs(last.second - radius) <= kSamePoint) {
      return;
    }
  }
  points.emplace_back(height, radius);
}

// Radius at `height` on the segment p-q (p below q).
double RadiusAt(const KtPtlPoint& p, const KtPtlPoint& q, double height) {
  const double span = q.first - p.first;
  // A zero, negative or NaN span is a vertical step, so the radius above the step is taken.
  if (!(span > 0)) return q.second;
  return p.second + (q.second - p.second) * (height - p.first) / span;
}

}  // namespace

bool TaperAngleUnusable(const KtToolData& tool) {
  return tool.t_type == 1 && !(TaperTangent(tool) >= kMinTaperTangent);
}

std::optional<KtToolShank> ToolShank(const KtToolData& tool, double tip_radius) {
  if (TaperAngleUnusable(tool)) return std::nullopt;
  KtToolShank shank;
  shank.shank_radius = tool.t_diam > 0 ? tool.t_diam / 2.0 : tip_radius;
  std::vector<KtPtlPoint>& points = shank.points;
  // Straight shank example: EDGE 10, tip radius 3, T_START 25, T_DIAM 8 and LENGTH 60 give (10,3),
  // (25,3), (25,4), (60,4) and a shank_start of 25.
  double height = tool.edge;
  Append(points, height, tip_radius);
  if (tool.t_type == 1) {
    const double lower = tool.t_low_diam > kGivenDiameter ? tool.t_low_diam / 2.0 : tip_radius;
    const double upper = tool.t_updiam > kGivenDiameter ? tool.t_updiam / 2.0 : shank.shank_radius;
    Append(points, height, lower);
    height = std::max(height, tool.t_start);
    Append(points, height, lower);
    // A taper that narrows upwards has no length: the radius steps.
    height += std::max(0.0, upper - lower) / TaperTangent(tool);
    // With T_ANG 5 degrees (tangent about 0.0875), a lower radius of 2 and an upper radius of 4,
    // the taper adds 2 / 0.0875, about 22.9, to the height.
    Append(points, height, upper);
    height = std::max(height, tool.tp_nose_len);
    Append(points, height, upper);
  } else {
    height = std::max(height, tool.t_start);
    Append(points, height, tip_radius);
  }
  shank.shank_start = height;
  Append(points, height, shank.shank_radius);
  Append(points, std::max(height, tool.length), shank.shank_radius);
  return shank;
}

std::vector<KtPtlPoint> ClipOutline(const std::vector<KtPtlPoint>& outline, double from, double to) {
  std::vector<KtPtlPoint> out;
  if (!(to > from)) return out;
  for (std::size_t i = 0; i < outline.size(); ++i) {
    const KtPtlPoint& p = outline[i];
    if (p.first < from) continue;
    // Clipping (10,3), (25,3), (25,4), (60,4) to 20..40 gives (20,3), (25,3), (25,4), (40,4). The
    // first point above 20 brings an interpolated point at 20, and (60,4) ends the run with one at
    // 40.
    if (out.empty() && p.first > from) {
      // The outline crosses `from` between the point before and this one.
      if (i == 0) return out;
      Append(out, from, RadiusAt(outline[i - 1], p, from));
    }
    if (p.first > to) {
      const KtPtlPoint& before = out.empty() ? p : outline[i - 1];
      Append(out, to, RadiusAt(before, p, to));
      return out;
    }
    Append(out, p.first, p.second);
  }
  return out;
}

}  // namespace tarvik
