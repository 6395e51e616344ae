/*
 * Simulates material removal by moving one tool's cutter set along the motion pieces of NC
 * programs and cutting a Z-map as it goes. Cut resets the offset and the progress range, Walk
 * steps block by block, and WalkBlock applies events (work offsets, and sub-program calls that
 * recurse into Walk) before turning each piece into a machine point. CutPiece queues a segment
 * request; Flush hands the queued requests to the cutter set as one batch, then counts and visits
 * the pieces in walk order, stopping at the first failed segment. position_, offset_ and the
 * queues are shared across nested calls, so a called program continues from where its caller
 * stood.
 */
#include "calc/cut_program.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "core/printf_format.h"
#include "core/ui_port.h"
#include "nc/nc_block.h"
#include "nc/nc_event.h"

namespace tarvik {
namespace {

// Events of a block that are looked at.
constexpr int kMaxEventsPerBlock = 10;
// Holder mode for a program whose cycle_used is set; other programs use 0, and kHolderChecksOff
// replaces both when the options switch the checks off.
constexpr int kHolderModeCycles = 1;
// Pieces handed to a cutter set with several threads at once (one batch
// of its own): the walk runs at most this far ahead of the cutting, so a
// cancel or a failure is found soon after.
constexpr std::size_t kPiecesPerFlush = 256;
// Marks a queued piece that has no segment request because it was too short to cut.
constexpr std::size_t kNoSegment = static_cast<std::size_t>(-1);
// The face tags of holder parts, holder caps and insert bodies: a piece
// whose flags carry any of them met material with something other than the
// cutting edge.
constexpr std::uint32_t kHolderTagBits = 0xFFFF0000U;

// The one place a program coordinate is read, in mm.
double Mm(const NCValue& value) { return value.value(); }

double Distance(const KtPoint3d& a, const KtPoint3d& b) {
  return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
}

// Relies on the motion kinds being numbered from zero up to kNcArcCCW; any kind above that is not
// a motion.
bool IsMotion(std::uint8_t kind) { return kind <= kNcArcCCW; }

}  // namespace

// The steep-wall bit wins over the cut class; only the low three bits of cut_class choose the
// class, and any value other than left, across or plunge falls to right.
int EdgeClassOf(const KtSegmentResult& result) {
  if ((result.flags & kCutSteepWall) != 0) return kEdgeSteepWall;
  switch (result.cut_class & 7) {
    case kCutClassLeft: return kEdgeLeft;
    case kCutClassAcross: return kEdgeAcross;
    case kCutClassPlunge: return kEdgePlunge;
    default: return kEdgeRight;
  }
}

std::string CutProgressText(int number, int count, std::string_view file_name) {
  return FormatPrintf("[%d / %d] %s", {number, count, file_name});
}

KtCutRun::KtCutRun(KtZmap2& work, KtCutterSet& cutter, KtCutOptions options, const KtPoint3d& start)
    : work_(work), cutter_(cutter), options_(std::move(options)), position_(start) {}

platform::Status KtCutRun::Cut(const KtNCData& program, int colour, double progress_from, double progress_to) {
  // A program already in cut_programs_, for example one cut earlier as a sub-program, is passed
  // over, and so is every call after a cancel or a failure; each returns the stored status.
  if (Stopped() || WasCut(program)) return status_;
  colour_ = colour;
  progress_from_ = progress_from;
  progress_to_ = progress_to;
  // The work offset is reset for each top-level call, so a G55 selected by an earlier program does
  // not carry over.
  offset_ = KtWorkOffset{};
  Walk(program, 0);
  if (status_.ok) Flush();
  // The bar is only pushed to the end of the range when the run did not stop, so a cancelled run
  // leaves it where the cancel came.
  if (!Stopped()) Progress(1, 1);
  return status_;
}

void KtCutRun::Walk(const KtNCData& program, int depth) {
  // Marked before walking, so a call back into this program, directly or through another one, is
  // not followed again.
  cut_programs_.insert(&program);
  // Script lines are handed to the script interpreter, never cut.
  if (program.dialect == kNcScript) return;
  // Axes without the absolute flag are added to this start position, not to the running position.
  const KtPoint3d origin = position_;
  const int holder_mode = !options_.holder_checks ? kHolderChecksOff : program.cycle_used ? kHolderModeCycles : 0;
  const std::size_t count = program.block_count();
  for (std::size_t i = 0; i < count; ++i) {
    // Cancel is polled once per block, inside called programs too, so a long sub-program can still
    // be stopped.
    if (UiPort().CancelRequested()) cancelled_ = true;
    if (Stopped()) return;
    WalkBlock(program, program.block(i), origin, holder_mode, depth);
    // Only top-level blocks advance the progress: with 4 blocks over the range 0..1, the second
    // block gives 500 per mille.
    if (depth == 0) Progress(i + 1, count);
  }
}

void KtCutRun::WalkBlock(const KtNCData& program, const NCBlock& block, const KtPoint3d& origin, int holder_mode,
                         int depth) {
  bool own_motion = true;
  int seen = 0;
  // Only the first kMaxEventsPerBlock events are looked at; any later events of the block are
  // ignored.
  for (const NCEvent* event = block.events.first(); event != nullptr && seen < kMaxEventsPerBlock;
       event = event->next.get(), ++seen) {
    if (event->kind == kNcEventWorkOffset) {
      // G54 gives index 0 and G55 index 1; a number outside the table clears the offset to zero.
      const int index = event->value - 54;
      offset_ = index >= 0 && index < kWorkOffsetCount ? options_.work_offsets[static_cast<std::size_t>(index)]
                                                       : KtWorkOffset{};
    } else if (event->kind == kNcEventSubCall) {
      // The called program is cut right here, before this block's motion, which is then dropped.
      own_motion = false;
      FollowCall(event->value, depth);
      if (Stopped()) return;
    } else if (event->kind == kNcEventToolChange) {
      own_motion = false;
    }
  }
  if (!own_motion) return;
  // The block serves as both block and piece, and the position jumps there without a cut or a
  // visit.
  if (block.motion == kNcMotionCoordinateSet) {
    position_ = MachinePoint(block, block, origin);
    return;
  }
  if (block.moved == 0) return;
  const std::span<const NCMove> extra = program.ExtraPieces(block);
  // The block itself is the last piece: with two extra pieces, count is 3, indices 0 and 1 come
  // from extra and index 2 is the block.
  const std::size_t count = extra.size() + 1;
  for (std::size_t i = 0; i < count && !Stopped(); ++i) {
    const NCMove& piece = i < extra.size() ? extra[i] : static_cast<const NCMove&>(block);
    // A marker ends the whole block, including the block's own piece after it.
    if (piece.kind == kNcMarker) return;
    const KtPoint3d to = MachinePoint(block, piece, origin);
    if (!IsMotion(piece.kind)) {
      position_ = to;
      continue;
    }
    CutPiece(program, block, piece, to, holder_mode);
  }
}

void KtCutRun::FollowCall(int program_no, int depth) {
  // An empty lookup turns calls off; the called program runs at depth + 1, so it is followed only
  // while that stays within kMaxCutCallDepth.
  if (!options_.lookup || depth + 1 > kMaxCutCallDepth) return;
  const KtNCData* called = options_.lookup(program_no);
  if (called == nullptr || WasCut(*called)) return;
  // What was walked before the call is cut first: a program is marked as
  // cut only when nothing before it failed.
  Flush();
  if (Stopped()) return;
  Walk(*called, depth + 1);
}

void KtCutRun::CutPiece(const KtNCData& program, const NCBlock& block, const NCMove& piece, const KtPoint3d& to,
                        int holder_mode) {
  Pending pending{KtPieceCut{}, kNoSegment};
  KtPieceCut& record = pending.record;
  record.program = &program;
  record.block = &block;
  record.piece = &piece;
  record.from = position_;
  record.to = to;
  record.rapid = piece.kind == kNcRapid;
  // A piece shorter than kShortestCutPiece gets no request: it is still queued, counted and
  // visited, with cut false and volume 0.
  if (Distance(position_, to) >= kShortestCutPiece) {
    KtSegmentRequest request;
    request.start = position_;
    request.end = to;
    request.rapid_mode = record.rapid ? options_.rapid_mode : kRapidNone;
    request.colour = colour_;
    request.holder_mode = holder_mode;
    request.threshold = 0;
    request.want_holder_depth = true;
    request.box_check = true;
    // The request's index in requests_ links the piece to its result once the batch is cut.
    pending.segment = requests_.size();
    requests_.push_back(request);
  }
  // The position moves on at once, before the cut happens, so the next piece starts here even
  // while this one is still queued.
  position_ = to;
  pending_.push_back(pending);
  // One thread cuts each piece as it is walked: batches gain it nothing.
  if (cutter_.cut_threads() == 1 || !cutter_.fast_path() || pending_.size() >= kPiecesPerFlush) Flush();
}

void KtCutRun::Flush() {
  if (pending_.empty()) return;
  results_.resize(requests_.size());
  // done is the number of leading requests that got a result; the first piece whose request index
  // is not below it ends the loop, and it and every piece after it are neither counted nor
  // visited.
  const std::size_t done = cutter_.CutSegments(work_, requests_, results_);
  for (Pending& pending : pending_) {
    KtPieceCut& record = pending.record;
    if (pending.segment != kNoSegment) {
      if (pending.segment >= done) break;
      record.result = results_[pending.segment];
      if (!record.result.status.ok) {
        status_ = record.result.status;
        // position() then reports the start of the failed piece rather than the end of the walk.
        position_ = record.from;  // where the run stopped
        break;
      }
      record.cut = true;
      // The steep-wall bit only selects the edge class; it is kept out of the piece's flags and so
      // out of the totals.
      record.flags = record.result.flags & ~kCutSteepWall;
      // Rapids keep volume 0 and the right edge class whatever the result holds.
      if (!record.rapid) {
        record.volume = record.result.volume;
        record.edge_class = EdgeClassOf(record.result);
      }
    }
    // Too-short pieces reach this point too, so totals.pieces counts them.
    Count(record);
    if (visitor_) visitor_(record);
  }
  // Both queues are cleared even after a failure, which drops the pieces queued behind the failed
  // one.
  pending_.clear();
  requests_.clear();
}

void KtCutRun::Count(const KtPieceCut& record) {
  ++totals_.pieces;
  totals_.volume += record.volume;
  totals_.flags |= record.flags;
  // Only pieces reaching kLeastCutVolume count as cutting; rapids always have volume 0.
  if (record.volume >= kLeastCutVolume) ++totals_.cutting_pieces;
  if ((record.flags & kCutRapidHit) != 0) ++totals_.rapid_hits;
  // A holder hit is either the holder bit or any of the holder, cap or insert-body face tags.
  if ((record.flags & (kCutHolderHit | kHolderTagBits)) != 0) ++totals_.holder_hits;
  if ((record.flags & kCutJigHit) != 0) ++totals_.jig_hits;
}

// Example: piece X10 with a G55 x offset of 5 and the X absolute bit set gives x 15; with the bit
// clear, the program origin's x is added as well.
KtPoint3d KtCutRun::MachinePoint(const NCBlock& block, const NCMove& piece, const KtPoint3d& origin) const {
  KtPoint3d point{Mm(piece.x) + offset_.x, Mm(piece.y) + offset_.y, Mm(piece.z) + offset_.z};
  if ((block.abs_axes & 1) == 0) point.x += origin.x;
  if ((block.abs_axes & 2) == 0) point.y += origin.y;
  if ((block.abs_axes & 4) == 0) point.z += origin.z;
  return point;
}

void KtCutRun::Progress(std::size_t done, std::size_t count) {
  // An empty program counts as done.
  const double share = count == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(count);
  const double fraction = std::clamp(progress_from_ + (progress_to_ - progress_from_) * share, 0.0, 1.0);
  const long long permille = std::llround(fraction * 1000.0);
  // A value equal to the last one reported neither updates the port nor pumps messages.
  if (permille == last_permille_) return;
  last_permille_ = permille;
  UiPort().ProgressValue(permille, 1000);
  UiPort().PumpMessages();
}

}  // namespace tarvik
