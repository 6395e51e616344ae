// KtCutRun: a plain material-removal simulation. The cutter set of one tool
// is moved along every motion piece of NC programs, in motion order, and
// cuts the work as it goes; each piece's result is handed to a visitor.
//
// Per program (and per sub-program it calls), block by block:
// - events first (at most 10 per block): a work offset (G54-G59) selects
//   the machine's offset; a sub-program call cuts the called program where
//   the call stands (found through the lookup; each program is cut once per
//   run, which also stops recursion; at most 10 levels deep); a block with
//   a call or a tool change contributes no motion of its own;
// - a G92 block names the present point anew: the position moves there
//   without a cut, as the view data draws it;
// - a block that moved is walked piece by piece, its extra pieces first; a
//   marker piece ends the block's walk. Each piece is cut with CutSegment
//   from the current position to its machine point (piece + selected work
//   offset, + the program's origin on axes without the absolute flag); the
//   current position then moves to the piece.
// Feed pieces are cut (rapid mode 0). Rapid pieces take the rapid rules of
// the cutting geometry: marks only (0x100 in the nodes met and in the
// piece's flags), no height lowered; the rapid mode is the caller's: the
// box check when the machine's rapid path is not defined (G00-TYPE 0), else
// the straight rapid. The holder mode is 1 for a program that uses canned
// cycles or G60, else 0, or 10 when the caller switches the holder checks
// off; threshold 0; the box flag on.
//
// Progress: after each block of a top-level program the UI port gets the
// run's progress in per mille (only when it changed); the port is polled
// for cancel once per block, also inside called programs.
//
// Choices made here, where the calculation loop describes more:
// - Nothing is written back into the program (volumes, classes, error
//   bits): this is a simulation of the work, the visitor receives what a
//   calculation would store. No rapid-to-feed conversion, tolerance
//   re-cuts, depth or edge-length checks, automatic clearances, air
//   sequences, depth histograms or start checks.
// - A piece whose end lies closer than 1e-5 mm to the current position is
//   reported but not cut; a piece of kind "no motion" only moves the
//   position, as the view data does.
// - A segment that cannot be cut (its triangle list overflowed) stops the
//   run with that failure: the work would otherwise be missing a cut.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "nc/nc_data.h"
#include "nc/nc_view.h"
#include "platform/status.h"
#include "tooling/machine.h"
#include "work/cut_segment.h"
#include "work/cutter_set.h"
#include "work/zmap.h"

namespace tarvik {

// Edge classes of a cutting piece, as the calculation stores them.
inline constexpr int kEdgeRight = 0;
inline constexpr int kEdgeLeft = 2;
inline constexpr int kEdgeAcross = 3;
inline constexpr int kEdgePlunge = 4;
inline constexpr int kEdgeSteepWall = 5;

// Sub-program calls are followed at most this many levels deep.
inline constexpr int kMaxCutCallDepth = 10;
// A piece shorter than this is not cut.
inline constexpr double kShortestCutPiece = 1e-5;
// A piece removed material when its volume reaches this.
inline constexpr double kLeastCutVolume = 1e-6;

struct KtCutOptions {
  // For rapid pieces: kRapidBox (G00-TYPE 0, the path is not defined) or
  // kRapidStraight.
  int rapid_mode = kRapidBox;
  // False runs every piece with the holder checks off (holder mode 10).
  bool holder_checks = true;
  // G54 .. G59 of the machine.
  std::array<KtWorkOffset, kWorkOffsetCount> work_offsets{};
  // Finds a called program by its O number; empty: calls are not followed.
  NCProgramLookup lookup;
};

// One motion piece as it was cut.
struct KtPieceCut {
  const KtNCData* program = nullptr;  // the program holding the piece
  const NCBlock* block = nullptr;
  const NCMove* piece = nullptr;
  KtPoint3d from;  // machine coordinates
  KtPoint3d to;
  bool rapid = false;
  bool cut = false;  // false: too short, CutSegment was not called
  KtSegmentResult result;
  double volume = 0;        // removed by a feed piece; 0 for rapids
  int edge_class = kEdgeRight;
  std::uint32_t flags = 0;  // the piece's error bits (the steep-wall bit taken off)
};

using KtPieceVisitor = std::function<void(const KtPieceCut&)>;

struct KtCutTotals {
  long long pieces = 0;          // motion pieces walked
  long long cutting_pieces = 0;  // feed pieces that removed material
  double volume = 0;             // mm^3 removed
  long long rapid_hits = 0;      // rapid pieces that met material
  long long holder_hits = 0;     // pieces whose holder, shank or insert body met material
  long long jig_hits = 0;        // pieces that met a jig
  std::uint32_t flags = 0;       // OR of every piece's bits
};

// The edge class of a feed piece from its cut: 5 on a steep wall, else the
// cut class 1, 2, 3 as 2, 3, 4 (0 stays 0).
int EdgeClassOf(const KtSegmentResult& result);

// "[number / count] file", the progress text of a program.
std::string CutProgressText(int number, int count, std::string_view file_name);

class KtCutRun {
 public:
  // Cuts into `work` with `cutter` from `start` (machine coordinates).
  KtCutRun(KtZmap2& work, KtCutterSet& cutter, KtCutOptions options, const KtPoint3d& start);

  // Called for every piece in order once it is cut. With a cutter set of
  // several threads, pieces are cut in batches: the work may then already
  // hold the cuts of later pieces of the batch when the visitor runs.
  void SetVisitor(KtPieceVisitor visitor) { visitor_ = std::move(visitor); }

  // Cuts `program` and the programs it calls from the current position,
  // writing `colour` (a process colour, 4..103) into the nodes it cuts. The
  // progress runs from `progress_from` to `progress_to` (0..1 of the run)
  // over its blocks. Passed over when cut before in this run (a called
  // sub-program), after a failure and after a cancel. Not ok when a segment
  // could not be cut: the run stops there.
  platform::Status Cut(const KtNCData& program, int colour, double progress_from = 0, double progress_to = 1);

  bool WasCut(const KtNCData& program) const { return cut_programs_.contains(&program); }
  // True once the UI port asked to stop; the pieces after it were not cut.
  bool cancelled() const { return cancelled_; }
  const KtPoint3d& position() const { return position_; }
  const KtCutTotals& totals() const { return totals_; }

 private:
  bool Stopped() const { return cancelled_ || !status_.ok; }
  void Walk(const KtNCData& program, int depth);
  void WalkBlock(const KtNCData& program, const NCBlock& block, const KtPoint3d& origin, int holder_mode,
                 int depth);
  void FollowCall(int program_no, int depth);
  void CutPiece(const KtNCData& program, const NCBlock& block, const NCMove& piece, const KtPoint3d& to,
                int holder_mode);
  void Count(const KtPieceCut& record);
  // Cuts the pieces waiting for their segments, then counts and visits
  // them in order; after a segment that failed, none.
  void Flush();
  KtPoint3d MachinePoint(const NCBlock& block, const NCMove& piece, const KtPoint3d& origin) const;
  void Progress(std::size_t done, std::size_t count);

  KtZmap2& work_;
  KtCutterSet& cutter_;
  KtCutOptions options_;
  KtPieceVisitor visitor_;
  KtPoint3d position_;
  KtWorkOffset offset_;
  int colour_ = 4;
  double progress_from_ = 0;
  double progress_to_ = 1;
  long long last_permille_ = -1;
  std::unordered_set<const KtNCData*> cut_programs_;
  KtCutTotals totals_;
  // Pieces walked but not yet cut: a cutter set with several threads cuts
  // many segments at a time (KtCutterSet::CutSegments), each thread on its
  // own part of the work. A piece's `segment` is its request's index, or
  // none for a piece too short.
  struct Pending {
    KtPieceCut record;
    std::size_t segment;
  };
  std::vector<Pending> pending_;
  std::vector<KtSegmentRequest> requests_;
  std::vector<KtSegmentResult> results_;
  bool cancelled_ = false;
  platform::Status status_;
};

}  // namespace tarvik
