// Placeholder expansion: every moving line becomes its own single piece.
// Replaced by the full expansion (arcs, division, cycles, compensation).
#include "nc/nc_motion.h"

#include <cmath>

#include "nc/nc_data.h"

namespace tarvik {
namespace {

void WriteOwnPiece(NCBlock& block, const NCPosition& from, const NCPosition& to, int kind, int feed) {
  block.x = to.x;
  block.y = to.y;
  block.z = to.z;
  const double dx = to.x.value - from.x.value;
  const double dy = to.y.value - from.y.value;
  const double dz = to.z.value - from.z.value;
  block.length = std::sqrt(dx * dx + dy * dy + dz * dz);
  block.feed = feed;
  block.opt_feed = feed;
  block.kind = static_cast<std::uint8_t>(kind);
  block.moved = 1;
  block.calc_flag = 1;
}

}  // namespace

NCMotionBuilder::NCMotionBuilder(KtNCData& data) : data_(data) {}

void NCMotionBuilder::Reset() {}
void NCMotionBuilder::RestartCorners() {}

int NCMotionBuilder::Straight(std::size_t block_index, const NCPosition& from, const NCPosition& to, int kind,
                              int feed, int) {
  WriteOwnPiece(data_.block(block_index), from, to, kind, feed);
  return kNcArcOk;
}

int NCMotionBuilder::ArcByRadius(std::size_t block_index, int motion, int, int, const NCPosition& from,
                                 const NCPosition& to, double, int feed, int) {
  WriteOwnPiece(data_.block(block_index), from, to, motion, feed);
  return kNcArcOk;
}

int NCMotionBuilder::ArcByCentre(std::size_t block_index, int motion, int, const NCPosition& from,
                                 const NCPosition& to, double, double, double, int feed, int) {
  WriteOwnPiece(data_.block(block_index), from, to, motion, feed);
  return kNcArcOk;
}

int NCMotionBuilder::Cycle(std::size_t block_index, const NCPosition& from, const NCValue& hole_x,
                           const NCValue& hole_y, const NCValue&, double, const NCValue&, const NCValue& return_z,
                           int) {
  NCPosition to{hole_x, hole_y, return_z};
  WriteOwnPiece(data_.block(block_index), from, to, 0, 0);
  return kNcArcOk;
}

void NCMotionBuilder::Finish() {}

}  // namespace tarvik
