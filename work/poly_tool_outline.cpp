/*
 * Builds holder sections that are not circles and stacks them into a KtPolyTool as outline rings.
 * Each outline function makes raw points and passes them through Normalize, which drops repeats,
 * turns them counter-clockwise and starts them at the point nearest +X of their centroid, so that
 * successive rings start at matching places. MakeOutlineRing places the vertices at tip Z plus
 * height and records that height and the centroid for a later closed top. StartWithOutline covers
 * the bottom with a fan, and AddOutlineRing joins a new ring to the top ring; both then call
 * MarkByWinding with the first new face. KtPolyToolBox and KtPolyToolLoop build only the bottom
 * cover, and the ring primitives add further rows.
 */
#include "work/poly_tool_outline.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tarvik {
namespace {

constexpr double kPi = std::numbers::pi;
// Points closer than this are one point.
constexpr double kSamePoint = 1e-9;
// Twice the area below which an outline encloses nothing.
constexpr double kNoArea = 1e-12;
// No arc is divided finer than this; far below any float resolution.
constexpr double kMaxArcSteps = 100000;

bool SamePoint(const KtOutlinePoint& a, const KtOutlinePoint& b) {
  return std::fabs(a.x - b.x) <= kSamePoint && std::fabs(a.y - b.y) <= kSamePoint;
}

// Repeats dropped, counter-clockwise, starting nearest the +X direction of
// the centre; empty when no area is left.
std::vector<KtOutlinePoint> Normalize(const std::vector<KtOutlinePoint>& points) {
  std::vector<KtOutlinePoint> out;
  out.reserve(points.size());
  for (const KtOutlinePoint& p : points) {
    if (out.empty() || !SamePoint(out.back(), p)) out.push_back(p);
  }
  while (out.size() > 1 && SamePoint(out.front(), out.back())) out.pop_back();
  // Fewer than three distinct points can enclose no area.
  if (out.size() < 3) return {};
  const double area2 = 2.0 * OutlineArea(out);
  // Also refuses NaN coordinates.
  if (!(std::fabs(area2) > kNoArea)) return {};
  // A clockwise input has negative signed area. For example, the square
  // (1,-1),(1,1),(-1,1),(-1,-1) gives area2 = 8 and is kept, while its reverse gives -8 and is
  // flipped back.
  if (area2 < 0) std::reverse(out.begin(), out.end());
  const KtOutlinePoint centre = OutlineCentroid(out);
  std::size_t start = 0;
  double best = std::numeric_limits<double>::infinity();
  // The absolute atan2 is the angle from +X on either side. The margin keeps the earlier index on
  // a tie: for the square, (1,-1) and (1,1) both lie at pi/4, so index 0 stays the start.
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double angle = std::fabs(std::atan2(out[i].y - centre.y, out[i].x - centre.x));
    if (angle < best - 1e-12) {
      best = angle;
      start = i;
    }
  }
  std::rotate(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(start), out.end());
  return out;
}

}  // namespace

int RoundedArcSegments(double radius, double tolerance) {
  // A zero or unknown tolerance would divide by zero or never end.
  const double t = tolerance > 0 ? tolerance : kFinestTolerance;
  // This also catches a NaN radius. Example for larger radii: radius 10, tolerance 0.01 gives
  // acos(0.999) ≈ 0.0447, pi / 0.0894 ≈ 35.1, so 35 + 1 = 36 segments.
  if (!(radius > t)) return 12;
  const double steps = kPi / (2.0 * std::acos(1.0 - t / radius));
  // The clamp comes before the int cast, so a tolerance tiny against the radius cannot overflow
  // the int.
  return std::max(12, static_cast<int>(std::min(steps, kMaxArcSteps)) + 1);
}

std::vector<KtOutlinePoint> CircleOutline(double radius, double tolerance, int min_count) {
  const int count = RingVertexCount(radius, tolerance, min_count);
  std::vector<KtOutlinePoint> points;
  points.reserve(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    // Vertex 0 lies on +X, and the centroid is the origin, so Normalize keeps the start there.
    const double a = 2.0 * kPi * k / count;
    points.push_back({radius * std::cos(a), radius * std::sin(a)});
  }
  return Normalize(points);
}

std::vector<KtOutlinePoint> RectangleOutline(double half_width, double half_depth,
                                             double x_offset) {
  const double a = std::fabs(half_width), d = std::fabs(half_depth);
  // fabs makes negative half sizes give the same rectangle. A zero half size leaves no area, so
  // Normalize returns empty.
  return Normalize({{x_offset + a, -d}, {x_offset + a, d}, {x_offset - a, d}, {x_offset - a, -d}});
}

std::vector<KtOutlinePoint> RoundedOutline(double half_width, double half_depth,
                                           double x_offset, double tolerance) {
  const double a = std::fabs(half_width), d = std::fabs(half_depth);
  const double end_radius = std::min(a, d);
  // This also refuses a NaN size.
  if (!(end_radius > 0)) return {};
  const int n = RoundedArcSegments(end_radius, tolerance);
  std::vector<KtOutlinePoint> points;
  points.reserve(2 * static_cast<std::size_t>(n) + 2);
  auto half_circle = [&](double cx, double cy, double from_angle) {
    // k runs to n inclusive, so each half circle has n + 1 points (2n + 2 in all, as reserved).
    // When half_width equals half_depth, straight is 0 and the two arcs share their ends;
    // Normalize drops the repeated joint and the repeated first point.
    for (int k = 0; k <= n; ++k) {
      const double t = from_angle + kPi * k / n;
      points.push_back({cx + end_radius * std::cos(t), cy + end_radius * std::sin(t)});
    }
  };
  if (d >= a) {
    // The ends at +Y and -Y; the straight sides run along Y.
    const double straight = d - end_radius;
    // The upper end runs from +X over to -X, and the lower end continues from -X back to +X,
    // keeping the outline counter-clockwise.
    half_circle(x_offset, straight, 0.0);
    half_circle(x_offset, -straight, kPi);
  } else {
    const double straight = a - end_radius;
    // Here the ends lie at ±X: the right end runs from -Y up to +Y, and the left end from +Y down
    // to -Y.
    half_circle(x_offset + straight, 0.0, -kPi / 2.0);
    half_circle(x_offset - straight, 0.0, kPi / 2.0);
  }
  return Normalize(points);
}

std::vector<KtOutlinePoint> PolygonOutline(const std::vector<std::pair<double, double>>& points) {
  std::vector<KtOutlinePoint> outline;
  outline.reserve(points.size());
  for (const auto& [x, y] : points) outline.push_back({x, y});
  return Normalize(outline);
}

double OutlineArea(const std::vector<KtOutlinePoint>& outline) {
  double sum = 0;
  for (std::size_t i = 0; i < outline.size(); ++i) {
    const KtOutlinePoint& p = outline[i];
    const KtOutlinePoint& q = outline[(i + 1) % outline.size()];
    // Shoelace term: the cross product of consecutive points, wrapping at the end.
    sum += p.x * q.y - q.x * p.y;
  }
  return sum / 2.0;
}

KtOutlinePoint OutlineCentroid(const std::vector<KtOutlinePoint>& outline) {
  if (outline.empty()) return {};
  double area2 = 0, cx = 0, cy = 0;
  for (std::size_t i = 0; i < outline.size(); ++i) {
    const KtOutlinePoint& p = outline[i];
    const KtOutlinePoint& q = outline[(i + 1) % outline.size()];
    const double cross = p.x * q.y - q.x * p.y;
    area2 += cross;
    cx += (p.x + q.x) * cross;
    cy += (p.y + q.y) * cross;
  }
  // area2 is twice the area, so dividing the summed terms by 3 * area2 equals dividing by 6A.
  if (std::fabs(area2) > kNoArea) return {cx / (3.0 * area2), cy / (3.0 * area2)};
  KtOutlinePoint mean;
  for (const KtOutlinePoint& p : outline) {
    mean.x += p.x;
    mean.y += p.y;
  }
  const double n = static_cast<double>(outline.size());
  // An empty outline returns the origin earlier, so n is never zero here.
  return {mean.x / n, mean.y / n};
}

double OutlineReach(const std::vector<KtOutlinePoint>& outline) {
  double reach = 0;
  // Measured from the tool axis, not the centroid, so x_offset adds to the reach.
  for (const KtOutlinePoint& p : outline) reach = std::max(reach, std::hypot(p.x, p.y));
  return reach;
}

void AddRectangleRing(KtPolyTool& solid, double half_width, double half_depth, double x_offset,
                      double height, int tag) {
  solid.AddOutlineRing(RectangleOutline(half_width, half_depth, x_offset), height, tag);
}

void AddRoundedRing(KtPolyTool& solid, double half_width, double half_depth, double x_offset,
                    double height, double tolerance, int tag) {
  solid.AddOutlineRing(RoundedOutline(half_width, half_depth, x_offset, tolerance), height, tag);
}

bool AddPolygonRing(KtPolyTool& solid, const std::vector<std::pair<double, double>>& polygon,
                    double height, int tag) {
  const std::vector<KtOutlinePoint> outline = PolygonOutline(polygon);
  if (outline.empty()) return false;
  solid.AddOutlineRing(outline, height, tag);
  return true;
}

// ------------------------------------------------ outline rings of the base

std::vector<int> KtPolyTool::MakeOutlineRing(const std::vector<KtOutlinePoint>& outline,
                                             double height) {
  std::vector<int> ring;
  ring.reserve(outline.size());
  // Outline points are relative to the axis, so the tool position x_, y_ is added to each.
  const double z = tip_z_ + height;
  for (const KtOutlinePoint& p : outline) ring.push_back(AddVertex(x_ + p.x, y_ + p.y, z));
  rings_.push_back(ring);
  const KtOutlinePoint centre = OutlineCentroid(outline);
  // A later CloseTop fans to this centroid at this height, taking its outside from the face order.
  top_height_ = z;
  top_cx_ = centre.x;
  top_cy_ = centre.y;
  top_by_winding_ = true;
  cap_state_ = 1;
  return ring;
}

void KtPolyTool::StartWithOutline(const std::vector<KtOutlinePoint>& outline, double height,
                                  int tag) {
  // Nothing is added, and no state changes, for an outline too small to make a face.
  if (outline.size() < 3) return;
  const std::size_t first_face = faces_.size();
  const std::vector<int> ring = MakeOutlineRing(outline, height);
  const KtOutlinePoint centre = OutlineCentroid(outline);
  // The apex shares the ring's height, so the cover is flat.
  const int apex = AddVertex(x_ + centre.x, y_ + centre.y, tip_z_ + height);
  // Against the ring's order: a bottom cover faces down.
  const std::size_t n = ring.size();
  for (std::size_t i = 0; i < n; ++i) AddFace(apex, ring[(i + 1) % n], ring[i], tag);
  top_ring_ = ring;
  MarkByWinding(first_face);
}

void KtPolyTool::AddOutlineRing(const std::vector<KtOutlinePoint>& outline, double height,
                                int tag) {
  if (outline.size() < 3) return;
  // With no top ring yet, the first outline becomes the solid's bottom cover instead of being
  // joined.
  if (top_ring_.empty()) {
    StartWithOutline(outline, height, tag);
    return;
  }
  const std::size_t first_face = faces_.size();
  const std::vector<int> ring = MakeOutlineRing(outline, height);
  // The lower ring is the current top; both rings went through Normalize's common start.
  Join(top_ring_, ring, tag);
  top_ring_ = ring;
  MarkByWinding(first_face);
}

void KtPolyTool::StartOutlineShell(const std::vector<KtOutlinePoint>& outline, double height,
                                   int tag, int cap_tag) {
  if (outline.size() < 3) return;
  // The check above keeps CloseTop from closing the top unless a new shell really starts.
  CloseTop(cap_tag);
  StartWithOutline(outline, height, tag);
}

// ------------------------------------------------------------ the shapes

KtPolyToolBox::KtPolyToolBox(double diameter, double quill, float x, float y, float z,
                             int shape_option)
    : KtPolyTool(diameter, quill > 0 ? quill : diameter, x, y, z, false) {
  shape_option_ = shape_option;
}

bool KtPolyToolBox::Build(double, double tolerance, int tag, bool close) {
  face_tag_ = tag;
  // The centre point sits 1 above the tip. RecomputeNormals uses it only for faces that are not
  // marked by winding.
  SetCentreHeight(1.0);
  // The Y extent is the quill, or the diameter when the quill is not above 0. The X half extent is
  // radius_.
  const double half_depth = second_ / 2.0;
  const std::vector<KtOutlinePoint> outline =
      shape_option_ == kBoxRectangle ? RectangleOutline(radius_, half_depth)
                                     : RoundedOutline(radius_, half_depth, 0.0, tolerance);
  if (outline.empty()) return false;
  // Height 0 puts the cover at the tip, and its outline becomes the top ring for further rows.
  StartWithOutline(outline, 0.0, tag);
  if (close) RecomputeNormals();
  return true;
}

KtPolyToolLoop::KtPolyToolLoop(double diameter, std::vector<std::pair<double, double>> polygon,
                               float x, float y, float z)
    : KtPolyTool(diameter, 0.0, x, y, z, false), polygon_(std::move(polygon)) {}

bool KtPolyToolLoop::Build(double, double, int tag, bool close) {
  // Normalizing first means an empty polygon returns false before any state, even face_tag_, is
  // set.
  const std::vector<KtOutlinePoint> outline = PolygonOutline(polygon_);
  if (outline.empty()) return false;
  face_tag_ = tag;
  SetCentreHeight(1.0);
  StartWithOutline(outline, 0.0, tag);
  if (close) RecomputeNormals();
  return true;
}

}  // namespace tarvik
