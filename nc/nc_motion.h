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
// How the corners are made is told at the top of nc_motion.cpp; the corner
// geometry itself is in nc_compensation.h.
//
// Blocks are addressed by index: the program's extra-piece store may grow
// (and move) with every block.
#pragma once

#include <array>
#include <cstddef>

#include "nc/nc_value.h"

namespace tarvik {

class KtNCData;

// Results of the arc operations.
inline constexpr int kNcArcOk = 1;
inline constexpr int kNcArcRefused = -1;         // radii differ, no coordinate word, tiny R or chord
inline constexpr int kNcArcOffsetTooLarge = -2;  // the offset radius is not above 1e-6 at an end
inline constexpr int kNcTooManyPieces = -3;      // would expand beyond kNcMaxPiecesPerBlock
// A piece would lie beyond the 32-bit range of 0.001 mm (about +-2147 m):
// a straight move then has only its own piece at `to`, an arc no pieces.
inline constexpr int kNcPieceOutOfRange = -4;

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
  // G41/G42 seen: a pending end stays beside its programmed point and the
  // next compensated line is the start-up move.
  void RestartCorners();

  // A straight move (kind 0 or 1) of block `block_index` from `from` to `to`
  // with the line's feed and its compensation state after the words
  // (kNcComp*). Writes the block's own piece and any extra pieces (G01
  // division, compensation corner piece). Returns kNcArcOk, or
  // kNcTooManyPieces / kNcPieceOutOfRange (the block then has only its own
  // piece, at `to`).
  int Straight(std::size_t block_index, const NCPosition& from, const NCPosition& to, int kind, int feed,
               int comp_side);

  // An arc (motion 2 or 3) in plane 17/18/19. Radius form: `coordinate_words`
  // is the number of coordinate words of the line. Returns kNcArcOk,
  // kNcArcRefused, kNcArcOffsetTooLarge, kNcTooManyPieces or
  // kNcPieceOutOfRange; on a refusal the block holds no arc pieces and its
  // own piece is left as it was (the caller decides where the position
  // goes). An arc sweeping a full circle is counted in
  // KtNCData::full_circles.
  int ArcByRadius(std::size_t block_index, int motion, int plane, int coordinate_words, const NCPosition& from,
                  const NCPosition& to, double r, int feed, int comp_side);
  // Centre form: i, j, k are the offsets from the start point as the words
  // give them (the plane picks the two that count).
  int ArcByCentre(std::size_t block_index, int motion, int plane, const NCPosition& from, const NCPosition& to,
                  double i, double j, double k, int feed, int comp_side);

  // A canned cycle that executes at this line: rapid to (hole x, hole y) at
  // from.z, rapid down to `r_level`, feed to `bottom_z`, rapid back to
  // `return_z` (the block's own piece). `r_value` is the R word's value;
  // the pieces carry their true lengths, not placeholders. Counts the hole
  // in KtNCData::holes. Returns kNcArcOk (kNcTooManyPieces only when the
  // program's piece store is full). A pending compensated end stays beside
  // its programmed point: compensation does not act in a cycle.
  int Cycle(std::size_t block_index, const NCPosition& from, const NCValue& hole_x, const NCValue& hole_y,
            const NCValue& r_level, double r_value, const NCValue& bottom_z, const NCValue& return_z, int feed);

  // A compensated line without XY movement keeps the previous offset; the
  // reading calls Straight for it as for any other line. End of the reading:
  // a pending end stays where it was placed.
  void Finish();

 private:
  // Compensated lines without XY movement that stand at a pending end.
  static constexpr std::size_t kMaxFollowers = 16;

  // A compensated move whose end waits for the next move's direction.
  struct PendingEnd {
    bool active = false;
    bool start_up = false;  // the start-up move: its end goes beside the next move's start
    bool arc = false;       // the end of an arc (already on its offset radius)
    std::size_t block = 0;
    double px = 0.0, py = 0.0;  // programmed end: the corner point
    double dx = 0.0, dy = 0.0;  // unit XY direction of travel at the end
    double w = 0.0;             // signed offset the move was made with
    double start[3] = {0.0, 0.0, 0.0};  // start of the block's own piece
    std::array<std::size_t, kMaxFollowers> followers{};
    std::size_t follower_count = 0;
  };

  double SignedOffset(int comp_side) const;
  // Holds the end of block `block` (programmed end px, py; direction of
  // travel there dx, dy; made with offset w; its own piece starting at
  // `start`) until the next move's direction is known.
  void HoldPending(std::size_t block, double px, double py, double dx, double dy, double w, const double start[3],
                   bool start_up, bool arc);
  int StraightUncompensated(std::size_t block_index, const NCPosition& from, const NCPosition& to, int kind,
                            int feed);
  int StraightCompensated(std::size_t block_index, const NCPosition& from, const NCPosition& to, int kind,
                          int feed, double w);
  int StraightWithoutPlaneMove(std::size_t block_index, const NCPosition& from, const NCPosition& to, int kind,
                               int feed);
  int CancelLine(std::size_t block_index, const NCPosition& from, const NCPosition& to, int kind, int feed);
  int ExpandArc(std::size_t block_index, int motion, int plane, const NCPosition& from, const NCPosition& to,
                double centre_first, double centre_second, double start_radius, double end_radius, int feed,
                int comp_side);
  // The block the compensated path last ended in (the pending one or its
  // last follower).
  std::size_t LastPendingBlock() const;
  // Moves the pending end (and its followers) in XY; false when the point
  // is beyond the coordinate range (nothing moved).
  bool MovePendingEnd(double x, double y);
  // Ends the corner sequence with the pending end beside its programmed
  // point (no corner with a next move); the sequence then starts afresh.
  void ClosePendingSquare();

  KtNCData& data_;
  PendingEnd pending_;
};

}  // namespace tarvik
