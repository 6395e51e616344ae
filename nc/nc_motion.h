// Motion expansion: turns the motion of one interpreted line into the
// straight pieces of its block (arcs into chords, long feed moves into equal
// parts, canned cycles into their four moves) and applies the cutter-radius
// offset to the path.
//
// The reading (Parse) owns the modal state and calls one of the expansion
// operations per moving line, in line order. The builder keeps what spans
// lines: the compensation corner sequence (a compensated end stays pending
// until the next line's direction is known, and may then be moved in the
// block that was already written) and the first-move-after-G41/G42 state.
//
// Blocks are addressed by index: the program's extra-piece store may grow
// (and move) with every block.
#pragma once

#include <cstddef>

#include "nc/nc_value.h"

namespace tarvik {

class KtNCData;

// Results of the arc operations.
inline constexpr int kNcArcOk = 1;
inline constexpr int kNcArcRefused = -1;         // radii differ, no coordinate word, tiny R or chord
inline constexpr int kNcArcOffsetTooLarge = -2;  // the offset radius is not above 1e-6 at an end
inline constexpr int kNcTooManyPieces = -3;      // would expand beyond kNcMaxPiecesPerBlock

// Compensation states as the block stores them (NCBlock::comp_side).
inline constexpr int kNcCompOff = 0;
inline constexpr int kNcCompLeft = 1;         // G41
inline constexpr int kNcCompRight = 2;        // G42
inline constexpr int kNcCompCancelLeft = 3;   // G40 after G41
inline constexpr int kNcCompCancelRight = 4;  // G40 after G42

class NCMotionBuilder {
 public:
  // The builder reads the program's compensation amount, read diameter and
  // calculation parameters (G01 division, RAPID-F-CAM) from `data`.
  explicit NCMotionBuilder(KtNCData& data);

  // Start of a reading: no pending end, no corner sequence.
  void Reset();
  // G41/G42 seen: the next compensated line is the start-up move.
  void RestartCorners();

  // A straight move (kind 0 or 1) of block `block_index` from `from` to `to`
  // with the line's feed and its compensation state after the words
  // (kNcComp*). Writes the block's own piece and any extra pieces (G01
  // division, compensation corner piece). Returns kNcArcOk, or
  // kNcTooManyPieces (the block then has only its own piece, at `to`).
  int Straight(std::size_t block_index, const NCPosition& from, const NCPosition& to, int kind, int feed,
               int comp_side);

  // An arc (motion 2 or 3) in plane 17/18/19. Radius form: `coordinate_words`
  // is the number of coordinate words of the line. Returns kNcArcOk,
  // kNcArcRefused, kNcArcOffsetTooLarge or kNcTooManyPieces; on a refusal the
  // block holds no arc pieces (the caller decides where the position goes).
  int ArcByRadius(std::size_t block_index, int motion, int plane, int coordinate_words, const NCPosition& from,
                  const NCPosition& to, double r, int feed, int comp_side);
  // Centre form: i, j, k are the offsets from the start point as the words
  // give them (the plane picks the two that count).
  int ArcByCentre(std::size_t block_index, int motion, int plane, const NCPosition& from, const NCPosition& to,
                  double i, double j, double k, int feed, int comp_side);

  // A canned cycle that executes at this line: rapid to (hole x, hole y) at
  // from.z, rapid down to `r_level`, feed to `bottom_z`, rapid back to
  // `return_z` (the block's own piece). `r_value` is the R word's value (the
  // placeholder length of the second piece).
  int Cycle(std::size_t block_index, const NCPosition& from, const NCValue& hole_x, const NCValue& hole_y,
            const NCValue& r_level, double r_value, const NCValue& bottom_z, const NCValue& return_z, int feed);

  // A compensated line without XY movement keeps the previous offset; the
  // reading calls Straight for it as for any other line. End of the reading:
  // a pending end stays where it was placed.
  void Finish();

 private:
  KtNCData& data_;
  // Corner-sequence state (pending block, previous direction, ...) is added
  // by the implementation.
};

}  // namespace tarvik
