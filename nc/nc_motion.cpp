// Motion expansion of the lines the reading interprets.
//
// Cutter-radius compensation works in XY as a machine controller's
// look-ahead does, one corner at a time:
// - start-up: the first compensated move after G41/G42 runs from the
//   uncompensated point to the offset point beside the start of the move
//   after it (programmed end + w * that move's normal); until that move is
//   known it ends at its programmed point;
// - every later move ends beside its programmed end (+ w * its normal) and
//   that end stays pending: the next move moves it to the corner point
//   (CompensationCorner), inserting one piece at its own start on a sharp
//   outside corner;
// - a compensated line without XY movement (a plunge or a lift) stands at
//   the pending end and follows it when the corner is made, so it stays a
//   pure Z move (up to 16 in a row; a 17th takes over the pending end
//   beside the programmed point);
// - cancel (G40, states 3/4), another G41/G42, a canned cycle, an arc
//   outside G17, or compensation switched off without a cancel line: the
//   pending end goes beside its programmed point (+ w * its own normal) and
//   the cancel line runs from there to its programmed end;
// - arcs in G17 join the sequence with their start and end tangents and are
//   divided on their offset radius; a helical arc keeps its Z movement;
//   arcs in G18/G19 and arcs on a cancel line are not offset (controllers
//   refuse them).
// Compensated pieces store their true lengths as placed.
#include "nc/nc_motion.h"

#include <cmath>

#include "nc/nc_arc.h"
#include "nc/nc_compensation.h"
#include "nc/nc_data.h"

namespace tarvik {
namespace {

// Shortest G01 division length; a shorter one (0 included) divides nothing.
constexpr double kMinDivideLength = 0.001;
// Below this an arc's compensation leaves its end at the programmed point.
constexpr double kMinArcOffset = 1e-6;
// Every point within this many mm of the origin on both plane axes is in
// the coordinate range, so an arc inside it needs no point-by-point check.
constexpr double kSafeRangeMm = 2147483.0;

struct Point3 {
  double v[3] = {0.0, 0.0, 0.0};
};

Point3 Of(const NCPosition& p) { return {{p.x.value(), p.y.value(), p.z.value()}}; }
Point3 Of(const NCMove& m) { return {{m.x.value(), m.y.value(), m.z.value()}}; }

double Distance(const Point3& a, const Point3& b) {
  const double dx = b.v[0] - a.v[0];
  const double dy = b.v[1] - a.v[1];
  const double dz = b.v[2] - a.v[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double PlaneLength(const NCPosition& from, const NCPosition& to) {
  return std::hypot(to.x.value() - from.x.value(), to.y.value() - from.y.value());
}

bool InRange(double mm) { return NCValue::FromMm(mm).has_value(); }

// Sets the piece's end from rounded coordinates; false (and the piece
// unchanged) when one of them is beyond the unit range.
bool SetEnd(NCMove& piece, const Point3& p) {
  const auto x = NCValue::FromMm(p.v[0]);
  const auto y = NCValue::FromMm(p.v[1]);
  const auto z = NCValue::FromMm(p.v[2]);
  if (!x || !y || !z) return false;
  piece.x = *x;
  piece.y = *y;
  piece.z = *z;
  return true;
}

// What every piece of an expanded line carries besides its end. Events of
// the block's own piece come from the line's words and stay.
void SetMotion(NCMove& piece, int kind, double length, int feed) {
  piece.length = length;
  piece.cut_volume = 0.0f;
  piece.opt_volume = 0.0f;
  piece.out_length = 0.0f;
  piece.feed = feed;
  piece.opt_feed = feed;
  piece.kind = static_cast<std::uint8_t>(kind);
  piece.moved = 1;
  piece.calc_flag = 1;
  piece.edge_class = 0;
  piece.spare = 0;
  piece.profile.reset();
}

void WriteOwnAt(NCBlock& block, const NCPosition& to, int kind, double length, int feed) {
  block.x = to.x;
  block.y = to.y;
  block.z = to.z;
  SetMotion(block, kind, length, feed);
}

// Extra piece i of a block, freshly written: a re-read may reuse a piece
// that carried events of its own.
NCMove& NewExtra(KtNCData& data, NCBlock& block, std::uint32_t i) {
  NCMove& piece = data.WriteExtra(block, i);
  piece.events.Clear(/*forced=*/true);
  return piece;
}

}  // namespace

NCMotionBuilder::NCMotionBuilder(KtNCData& data) : data_(data) {}

void NCMotionBuilder::Reset() { pending_ = PendingEnd{}; }

void NCMotionBuilder::RestartCorners() { ClosePendingSquare(); }

void NCMotionBuilder::Finish() { pending_ = PendingEnd{}; }

void NCMotionBuilder::HoldPending(std::size_t block, double px, double py, double dx, double dy, double w,
                                  const double start[3], bool start_up, bool arc) {
  pending_ = PendingEnd{};
  pending_.active = true;
  pending_.start_up = start_up;
  pending_.arc = arc;
  pending_.block = block;
  pending_.px = px;
  pending_.py = py;
  pending_.dx = dx;
  pending_.dy = dy;
  pending_.w = w;
  for (int axis = 0; axis < 3; ++axis) pending_.start[axis] = start[axis];
}

double NCMotionBuilder::SignedOffset(int comp_side) const {
  return CompensationOffset(comp_side, data_.comp_amount);
}

std::size_t NCMotionBuilder::LastPendingBlock() const {
  return pending_.follower_count == 0 ? pending_.block : pending_.followers[pending_.follower_count - 1];
}

bool NCMotionBuilder::MovePendingEnd(double x, double y) {
  const auto vx = NCValue::FromMm(x);
  const auto vy = NCValue::FromMm(y);
  if (!vx || !vy) return false;
  NCBlock& block = data_.block(pending_.block);
  block.x = *vx;
  block.y = *vy;
  Point3 start;
  for (int axis = 0; axis < 3; ++axis) start.v[axis] = pending_.start[axis];
  block.length = Distance(start, Of(block));
  // Followers only move in Z, so their lengths stay.
  for (std::size_t i = 0; i < pending_.follower_count; ++i) {
    NCBlock& follower = data_.block(pending_.followers[i]);
    follower.x = *vx;
    follower.y = *vy;
  }
  return true;
}

void NCMotionBuilder::ClosePendingSquare() {
  if (!pending_.active) return;
  // An arc already ends on its offset radius, beside its programmed end.
  if (!pending_.arc) {
    const NCPlanePoint end = OffsetPoint({pending_.px, pending_.py}, {pending_.dx, pending_.dy}, pending_.w);
    MovePendingEnd(end.first, end.second);  // out of range: the end stays where it was placed
  }
  pending_ = PendingEnd{};
}

// --- straight moves ---------------------------------------------------------

int NCMotionBuilder::Straight(std::size_t block_index, const NCPosition& from, const NCPosition& to, int kind,
                              int feed, int comp_side) {
  switch (comp_side) {
    case kNcCompLeft:
    case kNcCompRight:
      if (PlaneLength(from, to) < kNcCompMinPlaneMove) {
        return StraightWithoutPlaneMove(block_index, from, to, kind, feed);
      }
      return StraightCompensated(block_index, from, to, kind, feed, SignedOffset(comp_side));
    case kNcCompCancelLeft:
    case kNcCompCancelRight:
      return CancelLine(block_index, from, to, kind, feed);
    default:
      // Compensation switched off without a cancel line: the last offset
      // end stays beside its programmed point.
      ClosePendingSquare();
      return StraightUncompensated(block_index, from, to, kind, feed);
  }
}

int NCMotionBuilder::StraightUncompensated(std::size_t block_index, const NCPosition& from, const NCPosition& to,
                                           int kind, int feed) {
  NCBlock& block = data_.block(block_index);
  const Point3 a = Of(from);
  const Point3 b = Of(to);
  const double length = Distance(a, b);
  std::uint32_t parts = 1;
  const int rapid_feed = data_.calc.rapid_f_cam;
  const bool rapid_like = rapid_feed >= 1 && feed >= rapid_feed;
  if (kind == kNcLinear && !rapid_like) {
    const double divide = data_.calc.GetDivideLength(data_.read_diameter);
    if (divide >= kMinDivideLength && length > divide) {
      const double count = std::floor(length / divide + 0.999);
      if (!(count <= static_cast<double>(kNcMaxPiecesPerBlock))) {
        data_.ReserveExtra(block, 0);
        WriteOwnAt(block, to, kind, length, feed);
        return kNcTooManyPieces;
      }
      parts = static_cast<std::uint32_t>(count);
    }
  }
  if (!data_.ReserveExtra(block, parts - 1)) {
    data_.ReserveExtra(block, 0);
    WriteOwnAt(block, to, kind, length, feed);
    return kNcTooManyPieces;
  }
  const double piece_length = length / parts;
  for (std::uint32_t k = 1; k < parts; ++k) {
    Point3 p;
    for (int axis = 0; axis < 3; ++axis) p.v[axis] = a.v[axis] + (b.v[axis] - a.v[axis]) * k / parts;
    // Between two points in range, so always in range itself.
    NCMove& piece = NewExtra(data_, block, k - 1);
    SetEnd(piece, p);
    SetMotion(piece, kind, piece_length, feed);
  }
  WriteOwnAt(block, to, kind, piece_length, feed);
  return kNcArcOk;
}

int NCMotionBuilder::StraightCompensated(std::size_t block_index, const NCPosition& from, const NCPosition& to,
                                         int kind, int feed, double w) {
  NCBlock& block = data_.block(block_index);
  data_.ReserveExtra(block, 0);
  const double plane_length = PlaneLength(from, to);
  const NCPlanePoint direction{(to.x.value() - from.x.value()) / plane_length,
                               (to.y.value() - from.y.value()) / plane_length};
  const NCPlanePoint target{to.x.value(), to.y.value()};

  if (!pending_.active) {
    // Start-up: ends at its programmed point until the next move is known.
    WriteOwnAt(block, to, kind, Distance(Of(from), Of(to)), feed);
    HoldPending(block_index, target.first, target.second, direction.first, direction.second, w, Of(from).v,
                /*start_up=*/true, /*arc=*/false);
    return kNcArcOk;
  }

  const NCPlanePoint corner_point{pending_.px, pending_.py};
  NCCorner corner;
  if (pending_.start_up) {
    corner.end = OffsetPoint(corner_point, direction, w);
  } else {
    corner = CompensationCorner(corner_point, {pending_.dx, pending_.dy}, direction, w, pending_.arc);
  }
  const NCPlanePoint end = OffsetPoint(target, direction, w);
  const bool in_range =
      InRange(corner.end.first) && InRange(corner.end.second) && InRange(end.first) && InRange(end.second) &&
      (!corner.insert || (InRange(corner.insert_end.first) && InRange(corner.insert_end.second)));
  if (!in_range || !data_.ReserveExtra(block, corner.insert ? 1 : 0)) {
    // The previous end stays where it was placed; the sequence starts afresh.
    pending_ = PendingEnd{};
    WriteOwnAt(block, to, kind, Distance(Of(from), Of(to)), feed);
    return in_range ? kNcTooManyPieces : kNcPieceOutOfRange;
  }
  MovePendingEnd(corner.end.first, corner.end.second);
  Point3 start = Of(data_.block(LastPendingBlock()));

  if (corner.insert) {
    NCMove& piece = NewExtra(data_, block, 0);
    const Point3 around{{corner.insert_end.first, corner.insert_end.second, start.v[2]}};
    SetEnd(piece, around);
    SetMotion(piece, kind, Distance(start, Of(piece)), feed);
    start = Of(piece);
  }
  SetEnd(block, Point3{{end.first, end.second, to.z.value()}});
  SetMotion(block, kind, Distance(start, Of(block)), feed);

  HoldPending(block_index, target.first, target.second, direction.first, direction.second, w, start.v,
              /*start_up=*/false, /*arc=*/false);
  return kNcArcOk;
}

int NCMotionBuilder::StraightWithoutPlaneMove(std::size_t block_index, const NCPosition& from,
                                              const NCPosition& to, int kind, int feed) {
  NCBlock& block = data_.block(block_index);
  data_.ReserveExtra(block, 0);
  if (!pending_.active) {
    // No direction yet to offset from: the next XY move is the start-up.
    WriteOwnAt(block, to, kind, Distance(Of(from), Of(to)), feed);
    return kNcArcOk;
  }
  const std::size_t last = LastPendingBlock();
  if (pending_.follower_count < kMaxFollowers) {
    const NCBlock& at = data_.block(last);
    block.x = at.x;
    block.y = at.y;
    block.z = to.z;
    SetMotion(block, kind, std::fabs(to.z.value() - at.z.value()), feed);
    pending_.followers[pending_.follower_count++] = block_index;
    return kNcArcOk;
  }
  // Too many in a row to carry along: the ends so far stay beside their
  // programmed point, and this line takes over as the pending end there
  // (the corner then gives it a short XY component, never a jump).
  const PendingEnd carried = pending_;
  ClosePendingSquare();
  const NCBlock& at = data_.block(last);
  block.x = at.x;
  block.y = at.y;
  block.z = to.z;
  SetMotion(block, kind, std::fabs(to.z.value() - at.z.value()), feed);
  pending_ = carried;
  pending_.start_up = false;
  pending_.block = block_index;
  pending_.follower_count = 0;
  const Point3 start = Of(at);
  for (int axis = 0; axis < 3; ++axis) pending_.start[axis] = start.v[axis];
  return kNcArcOk;
}

int NCMotionBuilder::CancelLine(std::size_t block_index, const NCPosition& from, const NCPosition& to, int kind,
                                int feed) {
  Point3 start = Of(from);
  if (pending_.active) {
    const std::size_t last = LastPendingBlock();
    ClosePendingSquare();
    start = Of(data_.block(last));
  }
  NCBlock& block = data_.block(block_index);
  data_.ReserveExtra(block, 0);
  WriteOwnAt(block, to, kind, Distance(start, Of(to)), feed);
  return kNcArcOk;
}

// --- arcs --------------------------------------------------------------------

int NCMotionBuilder::ArcByRadius(std::size_t block_index, int motion, int plane, int coordinate_words,
                                 const NCPosition& from, const NCPosition& to, double r, int feed, int comp_side) {
  const NCPlaneAxes axes = PlaneAxes(plane);
  const Point3 a = Of(from);
  const Point3 b = Of(to);
  NCArcCentre centre;
  if (coordinate_words <= 0 ||
      !ArcCentreFromRadius(motion, {a.v[axes.first], a.v[axes.second]}, {b.v[axes.first], b.v[axes.second]}, r,
                           &centre)) {
    data_.ReserveExtra(data_.block(block_index), 0);
    return kNcArcRefused;
  }
  return ExpandArc(block_index, motion, plane, from, to, centre.centre.first, centre.centre.second,
                   centre.start_radius, centre.end_radius, feed, comp_side);
}

int NCMotionBuilder::ArcByCentre(std::size_t block_index, int motion, int plane, const NCPosition& from,
                                 const NCPosition& to, double i, double j, double k, int feed, int comp_side) {
  const NCPlaneAxes axes = PlaneAxes(plane);
  const Point3 a = Of(from);
  const Point3 b = Of(to);
  NCArcCentre centre;
  if (!ArcCentreFromOffsets({a.v[axes.first], a.v[axes.second]}, {b.v[axes.first], b.v[axes.second]},
                            PlaneOffsets(plane, i, j, k), &centre)) {
    data_.ReserveExtra(data_.block(block_index), 0);
    return kNcArcRefused;
  }
  return ExpandArc(block_index, motion, plane, from, to, centre.centre.first, centre.centre.second,
                   centre.start_radius, centre.end_radius, feed, comp_side);
}

int NCMotionBuilder::ExpandArc(std::size_t block_index, int motion, int plane, const NCPosition& from,
                               const NCPosition& to, double centre_first, double centre_second,
                               double start_radius, double end_radius, int feed, int comp_side) {
  NCBlock& block = data_.block(block_index);
  const NCPlaneAxes axes = PlaneAxes(plane);
  const Point3 a = Of(from);
  const Point3 b = Of(to);
  const NCPlanePoint start{a.v[axes.first], a.v[axes.second]};
  const NCPlanePoint end{b.v[axes.first], b.v[axes.second]};
  const NCPlanePoint centre{centre_first, centre_second};

  const bool on = comp_side == kNcCompLeft || comp_side == kNcCompRight;
  const bool compensated = on && axes.linear == 2;
  const double w = compensated ? SignedOffset(comp_side) : 0.0;
  const double offset = compensated ? ArcCompensationOffset(motion, w) : 0.0;
  const auto refuse = [&](int result) {
    data_.ReserveExtra(block, 0);
    return result;
  };
  if (!(start_radius + offset > kNcArcMinOffsetRadius) || !(end_radius + offset > kNcArcMinOffsetRadius)) {
    return refuse(kNcArcOffsetTooLarge);
  }

  // A compensated arc may get one corner piece in front of its chords.
  const std::uint32_t corner_room = compensated ? 1 : 0;
  NCArcDivision division;
  if (!DivideArc(motion, centre, start_radius, offset, start, end, kNcMaxPiecesPerBlock - corner_room,
                 &division)) {
    return refuse(kNcTooManyPieces);
  }
  const bool offset_end = std::fabs(offset) >= kMinArcOffset;
  const double reach = division.working_radius;
  if (!(std::fabs(centre.first) + reach <= kSafeRangeMm && std::fabs(centre.second) + reach <= kSafeRangeMm)) {
    for (std::uint32_t i = 1; i <= division.chords; ++i) {
      if (i == division.chords && !offset_end) break;
      const NCPlanePoint p = division.Point(i);
      if (!InRange(p.first) || !InRange(p.second)) return refuse(kNcPieceOutOfRange);
    }
  }

  NCCorner corner;
  bool corner_made = false;
  if (compensated && pending_.active) {
    const NCPlanePoint corner_point{pending_.px, pending_.py};
    const NCPlanePoint tangent = ArcTangent(motion, division.start_angle);
    if (pending_.start_up) {
      corner.end = OffsetPoint(corner_point, tangent, w);
    } else {
      corner = CompensationCorner(corner_point, {pending_.dx, pending_.dy}, tangent, w, /*arc=*/true);
    }
    if (!InRange(corner.end.first) || !InRange(corner.end.second) ||
        (corner.insert && (!InRange(corner.insert_end.first) || !InRange(corner.insert_end.second)))) {
      return refuse(kNcPieceOutOfRange);
    }
    corner_made = true;
  }

  const std::uint32_t inserted = corner.insert ? 1 : 0;
  if (!data_.ReserveExtra(block, division.chords - 1 + inserted)) return refuse(kNcTooManyPieces);

  // From here on nothing is refused.
  Point3 previous = a;
  if (corner_made) {
    MovePendingEnd(corner.end.first, corner.end.second);
    previous = Of(data_.block(LastPendingBlock()));
  } else if (pending_.active) {
    const std::size_t last = LastPendingBlock();
    ClosePendingSquare();
    previous = Of(data_.block(last));
  }
  if (corner.insert) {
    NCMove& piece = NewExtra(data_, block, 0);
    SetEnd(piece, Point3{{corner.insert_end.first, corner.insert_end.second, previous.v[2]}});
    SetMotion(piece, kNcLinear, Distance(previous, Of(piece)), feed);
    previous = Of(piece);
  }
  const double piece_length = division.piece_length();
  Point3 p;
  for (std::uint32_t i = 1; i < division.chords; ++i) {
    const NCPlanePoint on_arc = division.Point(i);
    p.v[axes.first] = on_arc.first;
    p.v[axes.second] = on_arc.second;
    p.v[axes.linear] = a.v[axes.linear] + (b.v[axes.linear] - a.v[axes.linear]) * i / division.chords;
    NCMove& piece = NewExtra(data_, block, inserted + i - 1);
    SetEnd(piece, p);
    SetMotion(piece, kNcLinear, piece_length, feed);
    previous = Of(piece);
  }
  if (offset_end) {
    const NCPlanePoint on_arc = division.Point(division.chords);
    p.v[axes.first] = on_arc.first;
    p.v[axes.second] = on_arc.second;
    p.v[axes.linear] = b.v[axes.linear];
    SetEnd(block, p);
  } else {
    block.x = to.x;
    block.y = to.y;
    block.z = to.z;
  }
  SetMotion(block, motion, piece_length, feed);
  if (division.full_circle) ++data_.full_circles;

  if (compensated) {
    const NCPlanePoint tangent = ArcTangent(motion, division.end_angle);
    HoldPending(block_index, end.first, end.second, tangent.first, tangent.second, w, previous.v,
                /*start_up=*/false, /*arc=*/true);
  }
  return kNcArcOk;
}

// --- canned cycles ----------------------------------------------------------

int NCMotionBuilder::Cycle(std::size_t block_index, const NCPosition& from, const NCValue& hole_x,
                           const NCValue& hole_y, const NCValue& r_level, double, const NCValue& bottom_z,
                           const NCValue& return_z, int feed) {
  // Compensation does not act in a drilling cycle.
  ClosePendingSquare();
  ++data_.holes;
  NCBlock& block = data_.block(block_index);
  if (!data_.ReserveExtra(block, 3)) {
    data_.ReserveExtra(block, 0);
    return kNcTooManyPieces;
  }
  const NCValue* levels[3] = {&from.z, &r_level, &bottom_z};
  const int kinds[3] = {kNcRapid, kNcRapid, kNcLinear};
  Point3 previous = Of(from);
  for (std::uint32_t i = 0; i < 3; ++i) {
    NCMove& piece = NewExtra(data_, block, i);
    piece.x = hole_x;
    piece.y = hole_y;
    piece.z = *levels[i];
    SetMotion(piece, kinds[i], Distance(previous, Of(piece)), feed);
    previous = Of(piece);
  }
  block.x = hole_x;
  block.y = hole_y;
  block.z = return_z;
  SetMotion(block, kNcRapid, Distance(previous, Of(block)), feed);
  return kNcArcOk;
}

}  // namespace tarvik
