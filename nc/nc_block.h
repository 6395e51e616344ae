// One line of an NC program: its own (last) motion piece, the modal state,
// and the extra pieces that come before it.
#pragma once

#include <cstdint>

#include "nc/nc_move.h"

namespace tarvik {

// Distance modes as the block stores them.
inline constexpr std::uint8_t kNcDistAbsolute = 'Z';       // G90
inline constexpr std::uint8_t kNcDistIncremental = '[';    // G91
inline constexpr std::uint8_t kNcDistZeroOrigin = '\\';    // G92: incremental from a zero origin

inline constexpr std::uint8_t kNcMotionCoordinateSet = 92;
inline constexpr std::uint8_t kNcMotionNone = 255;
inline constexpr std::int8_t kNcMoveClassNone = -1;
inline constexpr std::uint8_t kNcEndFlagProgramEnd = 1;  // M02 or M30
inline constexpr float kNcNoTopZ = -1e10f;

// The pieces of a block run extra[0] .. extra[more_count-1], then the block
// itself. The extra pieces live in the program's one piece store (KtNCData),
// addressed by more_offset, so that a million lines are not a million
// allocations.
// The byte fields come first: they fill the tail of the piece before it.
struct NCBlock : NCMove {
  std::uint8_t dist_mode = 0;     // kNcDist*; 0 until read
  std::uint8_t motion = kNcMotionNone;  // 0-3, a canned cycle, 92, 255
  std::int8_t move_class = kNcMoveClassNone;
  std::uint8_t abs_axes = 0;      // bit 0 X, 1 Y, 2 Z: not shifted by the display origin
  std::uint8_t comp_side = 0;     // 0 off, 1 G41, 2 G42, 3/4 cancelling
  std::uint8_t plane = 17;        // 17, 18, 19
  std::uint8_t end_flags = 0;
  std::uint8_t small_area = 0;
  std::uint32_t text_offset = 0;  // the line in the program's text buffer
  std::uint32_t text_length = 0;  // bytes, without the line end
  std::uint32_t source_line = 0;  // line of the file (from 1), for messages
  std::int32_t error_flags = 0;
  float rapid_top_z = 0.0f;
  float top_z = kNcNoTopZ;
  std::int32_t line_no = 0;       // N number, 0 when none
  std::uint32_t more_offset = 0;
  std::uint32_t more_count = 0;
  std::uint32_t more_capacity = 0;

  // The state of a freshly loaded line (the piece as NCMove::ResetForLoad);
  // it owns no extra pieces yet.
  void ResetForLoad();
};
#if defined(__x86_64__) || defined(__aarch64__)
static_assert(sizeof(NCBlock) <= 112, "a million-line program holds a million blocks");
#endif

inline void NCBlock::ResetForLoad() {
  NCMove::ResetForLoad();
  dist_mode = 0;
  motion = kNcMotionNone;
  move_class = kNcMoveClassNone;
  abs_axes = 0;
  comp_side = 0;
  plane = 17;
  end_flags = 0;
  small_area = 0;
  error_flags = 0;
  rapid_top_z = 0.0f;
  top_z = kNcNoTopZ;
  line_no = 0;
  more_offset = 0;
  more_count = 0;
  more_capacity = 0;
}

}  // namespace tarvik
