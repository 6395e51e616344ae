/*
 * Works out the signed offsets of cutter compensation and the corner between two offset moves. The
 * corner is found from the turn angle between two unit directions: it is either the intersection
 * of the two offset paths with its half angle held in range, or, on a wide outside turn, a
 * shortened run-on plus one inserted piece.
 */
#include "nc/nc_compensation.h"

#include <algorithm>
#include <cmath>

#include "nc/nc_motion.h"

namespace tarvik {

double CompensationOffset(int comp_side, double amount) {
  switch (comp_side) {
    case kNcCompLeft:
    case kNcCompCancelLeft: return -amount;
    case kNcCompRight:
    case kNcCompCancelRight: return amount;
    default: return 0.0;
  }
}

// G02 flips the sign, so G41 (w = -5) with G02 gives +5, a larger radius.
double ArcCompensationOffset(int motion, double w) { return motion == 2 ? -w : w; }

NCPlanePoint OffsetPoint(NCPlanePoint p, NCPlanePoint d, double w) {
  return {p.first + w * d.second, p.second - w * d.first};
}

NCCorner CompensationCorner(NCPlanePoint p, NCPlanePoint d_in, NCPlanePoint d_out, double w, bool arc) {
  const double cross = d_in.first * d_out.second - d_in.second * d_out.first;
  const double dot = d_in.first * d_out.first + d_in.second * d_out.second;
  // Signed turn from d_in to d_out, positive to the left: +X then +Y gives cross 1, dot 0, turn
  // pi/2.
  double turn = std::atan2(cross, dot);
  if (turn <= -std::numbers::pi) turn = std::numbers::pi;  // atan2(-0, -1): a reversal is one turn
  double half = turn / 2.0;

  NCCorner corner;
  // A square corner stays an intersection however the directions round
  // (the piece would have no length there anyway).
  constexpr double kSquareSlack = 1e-9;
  const double outside_limit = kNcCompOutsideLimit + kSquareSlack;
  // A positive w lies right of the travel, so a left turn puts it on the outside; w = 0 falls in
  // with right turns but then inserts nothing.
  const bool outside = (half > outside_limit && w > 0) || (half < -outside_limit && w <= 0);
  if (outside) {
    half = std::copysign(kNcCompOutsideLimit, half);
    // With no offset the piece would have no length.
    corner.insert = w != 0.0;
    const NCPlanePoint start_out = OffsetPoint(p, d_out, w);
    // For 135 degrees left with w = 5 this gives (7.07, 0), 5 before the leaving path's offset
    // start.
    corner.insert_end = {start_out.first - std::fabs(w) * d_out.first,
                         start_out.second - std::fabs(w) * d_out.second};
  } else {
    const double limit = arc ? kNcCompOutsideLimit : kNcCompInsideLimit;
    // An inside corner is only clamped, never given a piece.
    half = std::clamp(half, -limit, limit);
  }
  const NCPlanePoint end_in = OffsetPoint(p, d_in, w);
  const double along = w * std::tan(half);
  // For 90 degrees left with w = 5: the offset end (0, -5) moves 5 tan 45 = 5 along +X to (5, -5).
  corner.end = {end_in.first + along * d_in.first, end_in.second + along * d_in.second};
  return corner;
}

}  // namespace tarvik
