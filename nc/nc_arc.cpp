#include "nc/nc_arc.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarvik {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Angles closer than this are one angle: the arc is a full circle.
constexpr double kSameAngle = 1e-8;
// Radius difference every arc may show, however small (rounded words).
constexpr double kRadiusSlack = 0.005;

double Distance(NCPlanePoint a, NCPlanePoint b) { return std::hypot(b.first - a.first, b.second - a.second); }

// The largest angle one chord may span on radius t so that its sag stays
// within kNcArcSag: acos((t - sag) / t), written as 2 asin(sqrt(sag / 2t))
// so that it stays above zero for any radius a coordinate can have (the
// acos form rounds to acos(1) = 0 for huge radii). A radius not above the
// sag is one step of a full turn.
double StepAngle(double t) {
  if (!(t > kNcArcSag)) return kTwoPi;
  return 2.0 * std::asin(std::sqrt(kNcArcSag / (2.0 * t)));
}

}  // namespace

NCPlaneAxes PlaneAxes(int plane) {
  switch (plane) {
    case 18: return {2, 0, 1};
    case 19: return {1, 2, 0};
    default: return {0, 1, 2};
  }
}

NCPlanePoint PlaneOffsets(int plane, double i, double j, double k) {
  switch (plane) {
    case 18: return {k, i};
    case 19: return {j, k};
    default: return {i, j};
  }
}

bool ArcCentreFromRadius(int motion, NCPlanePoint start, NCPlanePoint end, double r, NCArcCentre* out) {
  const double chord = Distance(start, end);
  if (!(std::fabs(r) >= kNcArcMinRadius) || !(chord >= kNcArcMinChord)) return false;
  // A radius shorter than half the chord has no centre; the half circle
  // through both ends is the arc nearest to what the words ask for.
  const double radius = std::max(std::fabs(r), chord / 2.0);
  const double rise = std::sqrt(std::max(radius * radius - chord * chord / 4.0, 0.0));
  const NCPlanePoint right{(end.second - start.second) / chord, -(end.first - start.first) / chord};
  const bool centre_on_right = (motion == 2) == (r > 0);
  const double side = centre_on_right ? rise : -rise;
  out->centre = {(start.first + end.first) / 2.0 + side * right.first,
                 (start.second + end.second) / 2.0 + side * right.second};
  out->start_radius = radius;
  out->end_radius = radius;
  return true;
}

bool ArcCentreFromOffsets(NCPlanePoint start, NCPlanePoint end, NCPlanePoint offsets, NCArcCentre* out) {
  const NCPlanePoint centre{start.first + offsets.first, start.second + offsets.second};
  const double r0 = Distance(start, centre);
  const double r1 = Distance(end, centre);
  const double d = std::fabs(r0 - r1);
  if (d > kRadiusSlack && (d > 0.1 * r0 || d > 0.1 * r1)) return false;
  if (r0 > 100.0 && d > kRadiusSlack && (d > 0.001 * r0 || d > 0.001 * r1)) return false;
  out->centre = centre;
  out->start_radius = r0;
  out->end_radius = r1;
  return true;
}

double NCArcDivision::piece_length() const { return std::fabs(sweep() / chords * working_radius); }

NCPlanePoint NCArcDivision::Point(std::uint32_t i) const {
  const double angle = i >= chords ? end_angle : start_angle + sweep() * i / chords;
  return {centre.first + working_radius * std::cos(angle), centre.second + working_radius * std::sin(angle)};
}

bool DivideArc(int motion, NCPlanePoint centre, double radius, double offset, NCPlanePoint start,
               NCPlanePoint end, std::uint32_t max_chords, NCArcDivision* out) {
  double a0 = std::atan2(start.second - centre.second, start.first - centre.first);
  double a1 = std::atan2(end.second - centre.second, end.first - centre.first);
  // Equal angles make a full circle only when the end is the start: on a
  // large radius a short arc (0.005 mm on R 1000 m) spans less than the
  // angle tolerance and must stay short.
  const bool closed = Distance(start, end) < kNcArcMinChord;
  if (motion == 3) {
    for (int turn = 0; turn < 2 && a0 > a1; ++turn) a1 += kTwoPi;
    if (closed && std::fabs(a0 - a1) < kSameAngle) a1 += kTwoPi;
  } else {
    for (int turn = 0; turn < 2 && a0 < a1; ++turn) a0 += kTwoPi;
    if (closed && std::fabs(a0 - a1) < kSameAngle) a0 += kTwoPi;
  }
  const double t = radius + offset;
  // Counted in double: a huge radius must not overflow the count.
  const double steps = std::fabs(a1 - a0) / StepAngle(t) + 0.5;
  if (!(steps <= static_cast<double>(max_chords))) return false;
  const std::uint32_t chords = std::max<std::uint32_t>(static_cast<std::uint32_t>(steps), 2);
  if (chords > max_chords) return false;
  out->centre = centre;
  out->start_angle = a0;
  out->end_angle = a1;
  out->working_radius = t;
  out->chords = chords;
  out->full_circle = std::fabs(a1 - a0) > kNcFullCircleSweep;
  return true;
}

NCPlanePoint ArcTangent(int motion, double angle) {
  if (motion == 3) return {-std::sin(angle), std::cos(angle)};
  return {std::sin(angle), -std::cos(angle)};
}

}  // namespace tarvik
