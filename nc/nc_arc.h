// Arc geometry of the motion expansion: which axes a plane works in, the
// centre of an arc from its R word or from its I/J/K offsets, and the
// division of the arc into chords (angles, chord count, chord points and
// tangents). Pure geometry: nothing here touches a program.
#pragma once

#include <cstdint>

namespace tarvik {

// A point or a direction in the arc's plane: first and second plane axis.
struct NCPlanePoint {
  double first = 0.0;
  double second = 0.0;
};

// Axis indices of a position (0 X, 1 Y, 2 Z) for a plane: G17 works in
// X/Y with Z linear, G18 in Z/X with Y linear, G19 in Y/Z with X linear.
// Any other plane code is taken as G17.
struct NCPlaneAxes {
  int first = 0;
  int second = 1;
  int linear = 2;
};
NCPlaneAxes PlaneAxes(int plane);

// The two centre offsets that count in a plane, always measured from the
// start point: G17 (I, J), G18 (K, I), G19 (J, K).
NCPlanePoint PlaneOffsets(int plane, double i, double j, double k);

// Shortest R and chord an arc by radius may have.
inline constexpr double kNcArcMinRadius = 1e-4;
inline constexpr double kNcArcMinChord = 1e-6;
// An offset radius at or below this is no arc any more.
inline constexpr double kNcArcMinOffsetRadius = 1e-6;
// Chord sag the division keeps to (of the working radius).
inline constexpr double kNcArcSag = 0.01;
// A sweep above this counts as a full circle of the program (2 pi less 0.1 %).
inline constexpr double kNcFullCircleSweep = 6.276902121872407;

struct NCArcCentre {
  NCPlanePoint centre;
  double start_radius = 0.0;  // the radius the division works on
  double end_radius = 0.0;    // distance end - centre
};

// Centre from R: on the perpendicular bisector of the chord, right of the
// travel for G02 with R > 0 and G03 with R < 0, left otherwise. The radius
// is |R|, or half the chord when |R| is shorter (the centre is then the
// chord's midpoint and the arc a half circle through both ends). False when
// |R| < kNcArcMinRadius or the chord is shorter than kNcArcMinChord.
bool ArcCentreFromRadius(int motion, NCPlanePoint start, NCPlanePoint end, double r, NCArcCentre* out);

// Centre from the offsets (start + offsets); false when the radii at the two
// ends differ beyond what a rounded program may show: more than 0.005 and
// more than 10 % of either radius, or, for radii above 100, more than 0.005
// and more than 0.1 % of either.
bool ArcCentreFromOffsets(NCPlanePoint start, NCPlanePoint end, NCPlanePoint offsets, NCArcCentre* out);

struct NCArcDivision {
  NCPlanePoint centre;
  double start_angle = 0.0;     // around the centre
  double end_angle = 0.0;       // end - start is the signed sweep
  double working_radius = 0.0;  // radius + offset
  std::uint32_t chords = 2;     // n: the arc becomes n pieces
  bool full_circle = false;     // the sweep counts as a full circle

  double sweep() const { return end_angle - start_angle; }
  // Path length of one chord as the pieces store it: the arc length of one
  // step on the working radius.
  double piece_length() const;
  // End of chord i (0 < i <= chords) on the working radius.
  NCPlanePoint Point(std::uint32_t i) const;
};

// Angles and chord count of an arc (motion 2 clockwise, 3 counter-
// clockwise) around `centre` with the division radius `radius` and the
// compensation `offset` on it. An arc that ends where it starts (closer
// than kNcArcMinChord) is a full circle; any other arc keeps the sweep its
// end angle gives, however small. False (and `out` unchanged) when it would need more than
// `max_chords` chords.
bool DivideArc(int motion, NCPlanePoint centre, double radius, double offset, NCPlanePoint start,
               NCPlanePoint end, std::uint32_t max_chords, NCArcDivision* out);

// Unit direction of travel of an arc at an angle around its centre.
NCPlanePoint ArcTangent(int motion, double angle);

}  // namespace tarvik
