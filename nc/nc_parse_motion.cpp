// The motion of one interpreted line: its target, the kind of move (arc,
// coordinate set, straight move, canned cycle) handed to the motion builder,
// the move class for air-cut handling, and the sub-program calls it makes.
#include <cmath>

#include "core/printf_format.h"
#include "nc/nc_parser.h"
#include "nc/nc_subprogram.h"
#include "tooling/machine.h"

namespace tarvik {
namespace {

NCValue& Axis(NCPosition& position, int axis) {
  return axis == 0 ? position.x : axis == 1 ? position.y : position.z;
}

constexpr double kSameCoordinate = 1e-6;

}  // namespace

bool NCParser::ComputeTarget(NCPosition& target) {
  target = position_;
  // G92 values are the new coordinates as written, in any distance mode.
  const bool absolute = dist_mode_ == 90 || line_.sets_coordinates;
  const bool z_is_bottom = IsCycleCode(motion_) && !line_.sets_coordinates;
  for (int axis = 0; axis < 3; ++axis) {
    const auto slot = static_cast<std::size_t>(axis);
    if (!line_.axis_given[slot] || (axis == 2 && z_is_bottom)) continue;
    if (absolute) {
      Axis(target, axis) = line_.axis_value[slot];
      continue;
    }
    const std::optional<NCValue> sum = AddValues(Axis(position_, axis), line_.axis_value[slot]);
    if (!sum) {
      Warn("座標値の合計が範囲を超えています。この行は移動しません。");
      return false;
    }
    Axis(target, axis) = *sum;
  }
  return true;
}

void NCParser::BuildMotion(NCBlock& block) {
  block.motion = static_cast<std::uint8_t>(motion_);
  // The level the cycle started from, kept for all its holes.
  if (IsCycleCode(motion_) && !IsCycleCode(motion_at_line_start_)) cycle_initial_z_ = position_.z;
  const bool moves = !line_.cut_off && !line_.refused && !line_.parameter_line;
  NCPosition target;
  if (moves && ComputeTarget(target)) {
    if (line_.has_r && IsCycleCode(motion_)) cycle_r_ = line_.r;
    if (line_.has_r && motion_ == 60) g60_r_ = line_.r;
    if ((motion_ == 2 || motion_ == 3) && (line_.centre_words > 0 || line_.has_r)) {
      BuildArc(block, target);
    } else if (line_.sets_coordinates && line_.coordinate_words > 0) {
      BuildCoordinateSet(block, target);
    } else if (motion_ <= 72) {
      if (line_.coordinate_words > 0) BuildStraight(block, target);
    } else if (IsCycleCode(motion_)) {
      BuildCycle(block, target);
    }
  }
  MakeCalls(block);
}

void NCParser::BuildArc(NCBlock& block, const NCPosition& target) {
  const NCPosition from = position_;
  const int result =
      line_.has_r
          ? builder_.ArcByRadius(index_, motion_, plane_, line_.coordinate_words, from, target, line_.r.value(), feed_,
                                 comp_)
          : builder_.ArcByCentre(index_, motion_, plane_, from, target, line_.centre[0], line_.centre[1],
                                 line_.centre[2], feed_, comp_);
  if (result != kNcArcOk) {
    if (result == kNcArcRefused) {
      data_.arc_radius_warning = true;
      WarnArc(line_.has_r ? "円弧の半径 R か終点が正しくありません。直線で移動します。"
                          : "円弧の始終点での半径が違います。直線で移動します。");
    } else if (result == kNcArcOffsetTooLarge) {
      data_.arc_offset_warning = true;
      WarnArc("円弧半径より大きい径補正量が指定されました。直線で移動します。");
    } else if (result == kNcTooManyPieces) {
      Warn("円弧の分割数が多すぎます。直線で移動します。");
    } else {
      Warn("円弧が座標の範囲を超えます。直線で移動します。");
    }
    // The controller ends the block at its end point; a straight piece keeps
    // the path continuous (every later piece starts where this one ends).
    builder_.Straight(index_, from, target, kNcLinear, feed_, comp_);
  }
  position_ = target;
  ForgetMoveBefore();
}

void NCParser::BuildCoordinateSet(NCBlock& block, const NCPosition& target) {
  // A piece without motion at the new coordinates: walkers take its point
  // as the new start without drawing or cutting up to it.
  block.motion = kNcMotionCoordinateSet;
  block.x = target.x;
  block.y = target.y;
  block.z = target.z;
  block.kind = kNcNoMotion;
  block.moved = 1;
  block.length = 0.0;
  block.feed = feed_;
  block.opt_feed = feed_;
  position_ = target;
  if (dist_mode_ == 92) dist_mode_ = 91;
}

bool NCParser::RapidLike() const {
  // G60 is a positioning, made at rapid like G00.
  if (motion_ == 0 || motion_ == 60) return true;
  const int rapid_feed = data_.calc.rapid_f_cam;
  return motion_ == 1 && rapid_feed >= 1 && feed_ >= rapid_feed;
}

void NCParser::BuildStraight(NCBlock& block, const NCPosition& target) {
  const NCPosition from = position_;
  // G02/G03 without centre or radius runs straight, as a feed move.
  const int kind = motion_ == 0 || motion_ == 60 ? kNcRapid : kNcLinear;
  const int result = builder_.Straight(index_, from, target, kind, feed_, comp_);
  if (result == kNcTooManyPieces) {
    Warn("分割数が多すぎるため、この行は分割しません。");
  } else if (result == kNcPieceOutOfRange) {
    Warn("補正後の座標が範囲を超えるため、この行は分割・補正しません。");
  }
  position_ = target;
  Classify(block, from, target);
}

void NCParser::Classify(NCBlock& block, const NCPosition& from, const NCPosition& to) {
  const double dx = std::fabs(to.x.value() - from.x.value());
  const double dy = std::fabs(to.y.value() - from.y.value());
  const double dz = to.z.value() - from.z.value();
  const bool rapid = RapidLike();
  std::int8_t move_class = kNcMoveClassNone;
  if (dx < kSameCoordinate && dy < kSameCoordinate) {
    if (dz <= -kSameCoordinate) {
      move_class = rapid ? 3 : 13;
      // A traverse right after a lift that ends in a plunge.
      if (move_before_class_ == 22) data_.block(move_before_index_).move_class = 32;
    } else {
      move_class = rapid ? 1 : 11;
    }
  } else if (std::fabs(dz) < kSameCoordinate) {
    move_class = !rapid ? 12 : (move_before_class_ == 1 || move_before_class_ == 11) ? 22 : 2;
  }
  block.move_class = move_class;
  move_before_class_ = move_class;
  move_before_index_ = index_;
}

bool NCParser::CycleExecutes() const {
  // Every line of the cycle mode that names a hole drills it, not only the
  // one with the G code; L0 only stores the values.
  return !line_.repeat_zero && (line_.cycle_word || line_.coordinate_words > 0 || line_.has_r);
}

void NCParser::BuildCycle(NCBlock& block, const NCPosition& target) {
  if (line_.axis_given[2]) {
    const NCValue& z = line_.axis_value[2];
    const std::optional<NCValue> bottom = dist_mode_ == 90 ? std::optional<NCValue>(z) : AddValues(position_.z, z);
    if (!bottom) {
      Warn("座標値の合計が範囲を超えています。この行は移動しません。");
      return;
    }
    cycle_bottom_ = *bottom;
  }
  if (!CycleExecutes()) return;
  const std::optional<NCValue> r_level =
      machine_.inc_ref != 0 ? AddValues(cycle_initial_z_, cycle_r_) : std::optional<NCValue>(cycle_r_);
  if (!r_level) {
    Warn("座標値の合計が範囲を超えています。この行は移動しません。");
    return;
  }
  if (move_before_class_ == 22 && (data_.calc.auto_clear_mode != 0 || data_.calc.cycle_mode != 0)) {
    data_.block(move_before_index_).move_class = 32;
  }
  ForgetMoveBefore();
  const NCValue return_z = return_level_ == 99 ? *r_level : cycle_initial_z_;
  builder_.Cycle(index_, position_, target.x, target.y, *r_level, cycle_r_.value(), cycle_bottom_, return_z, feed_);
  position_ = NCPosition{target.x, target.y, return_z};
  block.move_class = 'F';
}

void NCParser::MakeCalls(NCBlock& block) {
  // Made from where the line's move ended: that is where the sub-program starts.
  const int mode = dist_mode_ == 90 ? kNcCallAbsolute : kNcCallIncremental;
  for (int i = 0; i < line_.call_count; ++i) {
    const int program = line_.calls[static_cast<std::size_t>(i)];
    block.events.Append(kNcEventSubCall, program, dist_mode_, data_.tool_no);
    if (settings_.registry != nullptr) {
      settings_.registry->RegisterCall(current_o_, program, mode, data_.tool_no, position_);
    }
  }
}

}  // namespace tarvik
