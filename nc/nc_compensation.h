// Cutter-radius compensation geometry in the XY plane: the signed offset of
// G41/G42, the radius change of an arc under it, and the corner a
// compensated path makes where one move meets the next. Pure geometry; the
// motion builder keeps the corner sequence over the lines.
//
// Directions are unit vectors (first = X, second = Y); the offset w is
// applied along the right normal (dy, -dx), so w < 0 is left of the travel
// (G41) and w > 0 right of it (G42).
#pragma once

#include <numbers>

#include "nc/nc_arc.h"

namespace tarvik {

// A compensated move shorter than this in XY has no direction of its own.
inline constexpr double kNcCompMinPlaneMove = 1e-8;
// Corners turning more than 90 degrees (half angle above 45 degrees) on the
// outside are not intersected: the path goes round them with one piece.
inline constexpr double kNcCompOutsideLimit = std::numbers::pi / 4;
// On the inside the intersection runs out towards infinity as the turn
// nears 180 degrees; its half angle is held at 86.4 degrees.
inline constexpr double kNcCompInsideLimit = 1.5079644737231006;

// Signed offset w of a compensation state (NCBlock::comp_side): -amount
// for G41 and its cancel, +amount for G42 and its cancel, 0 when off.
double CompensationOffset(int comp_side, double amount);
// What compensation adds to an arc's radius: the offset points away from
// the centre for G41 with G02 and G42 with G03 (+|w|), towards it for G41
// with G03 and G42 with G02 (-|w|), for a signed offset w as above.
double ArcCompensationOffset(int motion, double w);

// p + w * right normal of d.
NCPlanePoint OffsetPoint(NCPlanePoint p, NCPlanePoint d, double w);

struct NCCorner {
  NCPlanePoint end;         // where the arriving move ends
  bool insert = false;      // a piece goes in at the start of the leaving move
  NCPlanePoint insert_end;  // that piece's end, on the leaving move's offset path
};

// The corner at the programmed point p between a move arriving in
// direction d_in and one leaving in direction d_out, both offset by w.
// Half the turn h (in (-pi/2, pi/2], a reversal counts as a left turn):
// - |h| <= 45 degrees: the intersection of the two offset paths,
//   p + w n_in + w tan(h) d_in;
// - outside corner beyond that: h is held at 45 degrees (the arriving move
//   runs on by |w| past its offset end) and one piece leads to
//   p + w n_out - |w| d_out, |w| before the leaving move's offset start;
// - inside corner beyond that: the intersection with h held at 86.4
//   degrees, or at 45 degrees when `arc` (either move is an arc, whose
//   tangent line is a poor stand-in for the arc far from the corner).
NCCorner CompensationCorner(NCPlanePoint p, NCPlanePoint d_in, NCPlanePoint d_out, double w, bool arc);

}  // namespace tarvik
