#include "work/zmap_cut_fast.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/chrono.h"  // <thread> without <chrono>
#include "work/cut_band_pool.h"
#include "work/cut_rules.h"
#include "work/cut_sums.h"
#include "work/node_code.h"
#include "work/triangle_scan.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tarvik {
namespace {

using namespace cut_rules;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Sides of the path's band (BandWalker::RowSide); kMixedSides: not one for
// a whole row.
constexpr int kRightSide = 1, kLeftSide = 2, kMixedSides = 4;

// A band's per-triangle marks sit this many bytes away from the ends of
// their buffer, so that two bands never write into one cache line.
constexpr std::size_t kMetPadding = 64;

// A cache line, in bytes and in entries of the block arrays (which start
// their rows at a line; AtLineStart).
constexpr std::size_t kLine = 64;

template <class T>
T* AtLineStart(T* entries) {
  const auto address = reinterpret_cast<std::uintptr_t>(entries);
  return entries + ((kLine - address % kLine) % kLine) / sizeof(T);
}

// How many lowered blocks a band lists at most in one cut (beyond, the
// block flags are scanned).
constexpr std::size_t kListedBlocks = std::size_t{1} << 16;
// A block a cut lowered whose maximum no cut worked out again within this
// many cuts is worked out then (BandWalker::WorkOutAgedBlocks); and the
// most such blocks a band keeps waiting.
constexpr std::uint32_t kBlockAging = 3;
constexpr std::size_t kAgingRoom = std::size_t{1} << 14;

// Blocks of the coarse test, kBlock x kBlock nodes. The bands' parts of
// the map start at rows and columns of blocks, so that a band owns its
// blocks.
constexpr int kBlockShift = 3;
constexpr int kBlock = 1 << kBlockShift;

// scan_detail::FloorWithin and CeilWithin without the library call: the
// same result for every finite value. The rounding step is a subtraction,
// not a branch: which way a span's end falls is as good as random.
inline int FloorIn(double value, int low, int high) {
  if (value < low) return low;
  if (value >= high + 1.0) return high;
  const int f = static_cast<int>(value);
  return f - static_cast<int>(f > value);
}

inline int CeilIn(double value, int low, int high) {
  if (value <= low - 1.0) return low;
  if (value > high) return high;
  const int f = static_cast<int>(value);
  return f + static_cast<int>(f < value);
}

// What one cut needs to know, the same for every band.
struct Settings {
  KtScanGrid grid;
  float* heights = nullptr;
  std::uint16_t* codes = nullptr;
  std::size_t row_length = 0;
  std::size_t node_count = 0;
  double reciprocal_pitch_x = 1, reciprocal_pitch_y = 1;
  std::uint16_t write_code = 0;
  bool skip_above = false;
  double theta = kDefaultThreshold;
  double top_limit = 0;
  // A node difference at or below it neither touches nor removes.
  double cut_limit = kTouchedDiff;
  bool direction = false;
  double ref_x = 0, ref_y = 0, dir_x = 0, dir_y = 0, half_width = 0;
  std::int64_t thickness_units = 0;
  // 51 thickness units (or more: no removal reaches it), and 1 / thickness.
  std::int64_t all_layers_units = 0;
  double reciprocal_thickness = 0;
  int bands = 1;
  // Maxima of blocks of kBlock x kBlock nodes, kept in the map from one cut
  // to the next (KtZmapCutBounds) and filled lazily: a block whose stamp is
  // the generation holds an upper bound of every material height in it,
  // -infinity without material.
  KtBlockBound* blocks = nullptr;
  std::uint32_t generation = 0;
  int blocks_x = 0, blocks_y = 0;
  // Entries from one row of blocks to the next in the maxima and in the
  // bands' lowered flags: every row of blocks starts a cache line of its
  // own, so that bands parted across rows never write into one line of
  // maxima (parted across columns, they share a line at their edge, each
  // writing its own entries).
  std::size_t block_stride = 0;
};

// The entries of the block arrays: kLine more than the rows need, room to
// start at a cache line.
std::size_t BlockEntries(const Settings& s) {
  return s.block_stride * static_cast<std::size_t>(s.blocks_y) + kLine;
}

}  // namespace

namespace {

// What a band gathers over one cut of a batch, but the depth layers.
struct CutTotals {
  KtUnitSum sum = 0;
  // Right of the path's band, inside it, left of it.
  KtUnitSum sides[3] = {};
  double largest = kNoValue;
  double highest = kNoValue;
  // The start height of a node the cut certainly visits (VisitedCertainly):
  // the highest material Z is at least this much.
  double seed_highest = kNoValue;
  double direction_largest = 0;
  bool touched = false;
  std::uint32_t flags = 0;
  long long hard = 0;
  long long touching = 0;  // one band only; with several, `met`
};

// What a band gathers over one cut of a batch.
struct BandOutputs : CutTotals {
  // Units in layer l that did not fill it, and how many nodes filled
  // exactly k whole layers (k = 51: all of them). Entries from `layers` on
  // hold nothing: 0 in a band's running outputs, whatever an earlier cut
  // left in a copy. A cut's outputs are thus cleared, copied and gathered
  // only as deep as its removals reached (a finishing cut's, one layer).
  int layers = 0;
  KtUnitSum layer_rest[kDirectionLayers] = {};
  long long filled[kDirectionLayers + 1] = {};

  void Reach(int layer) {
    if (layer >= layers) layers = layer + 1;
  }

  // Back to nothing, as a new BandOutputs.
  void Clear() {
    std::fill_n(layer_rest, std::min(layers, kDirectionLayers), KtUnitSum{0});
    std::fill_n(filled, layers, 0LL);
    Empty();
  }

  // Nothing, with whatever the layers held left there.
  void Empty() {
    static_cast<CutTotals&>(*this) = CutTotals{};
    layers = 0;
  }

  void CopyTo(BandOutputs& to) const {
    static_cast<CutTotals&>(to) = *this;
    to.layers = layers;
    std::copy_n(layer_rest, std::min(layers, kDirectionLayers), to.layer_rest);
    std::copy_n(filled, layers, to.filled);
  }
};

}  // namespace

// The running outputs of one band, on cache lines of its own.
struct alignas(64) KtFastCutter::Band : BandOutputs {
  // Triangles the reference walks, over the whole batch.
  long long rasterised = 0;
  // How long the band took to cut its part of the last batch.
  double cut_seconds = 0;
  // With several bands: the triangles of the batch that removed material
  // in any band's part, over this band's share of them (GatherShare).
  long long batch_touching = 0;
  // With several bands: per triangle of the batch, whether it removed
  // material in this band's part.
  std::vector<std::uint8_t> met;
  // The outputs of every cut of the batch, in order.
  std::vector<BandOutputs> outputs;
  // One flag a block of the map, set once this band's cut lowered one of
  // its nodes (all clear between cuts), from block_lowered on. Each band
  // has its own: a line of flags spans 64 blocks, most of a band's part,
  // and flags shared by two bands would have them write into one line all
  // the time.
  std::vector<std::uint8_t> lowered_flags;
  std::uint8_t* block_lowered = nullptr;
  // The blocks whose maxima this cut left too high (block_lowered set).
  std::vector<std::uint32_t> lowered_blocks;
  // More blocks were lowered than lowered_blocks has room for: the band
  // finds them in the flags.
  bool lowered_overflow = false;
  // A cut with a direction record: (x - ref_x) * dir_y of each column its
  // triangles reach, the column's part of a node's side.
  std::vector<double> column_sides;
  // The blocks the last cuts lowered (BandWalker::WorkOutAgedBlocks), from
  // aging_first on in the order they were listed, each with the count of
  // cuts when it was; and the bounds they index. They lie in the band's
  // part, so with several bands they are dropped at the end of a batch or
  // window, after which the parts may move.
  struct AgingBlock {
    std::uint32_t block, cut;
  };
  std::vector<AgingBlock> aging;
  std::size_t aging_first = 0;
  std::uint32_t cut_count = 0;
  const KtBlockBound* aging_bounds = nullptr;

  // Room for a batch of `jobs` cuts with `triangles` in all, in `blocks`
  // blocks, made on the calling thread, so that a band never allocates (an
  // allocation that failed on a worker thread could not be reported).
  void Reserve(std::size_t jobs, std::size_t triangles, std::size_t blocks, bool per_triangle, int columns) {
    if (per_triangle) met.reserve(triangles + 2 * kMetPadding);
    outputs.resize(jobs);
    if (lowered_flags.size() != blocks) {
      lowered_flags.assign(blocks, 0);
      block_lowered = AtLineStart(lowered_flags.data());
    }
    lowered_blocks.reserve(std::min(blocks, kListedBlocks));
    column_sides.resize(static_cast<std::size_t>(columns));
    aging.reserve(kAgingRoom);
  }

  void DropAging() {
    aging.clear();
    aging_first = 0;
  }

  // Lists a block for WorkOutAgedBlocks, if there is room.
  void Age(std::uint32_t block) {
    if (aging.size() == aging.capacity()) {
      if (aging_first == 0) return;
      aging.erase(aging.begin(), aging.begin() + static_cast<std::ptrdiff_t>(aging_first));
      aging_first = 0;
    }
    aging.push_back({block, cut_count});
  }

  // Within the room Reserve made.
  void StartBatch(std::size_t triangles, bool per_triangle) {
    rasterised = 0;
    if (per_triangle) met.assign(triangles + 2 * kMetPadding, 0);
  }

  void StartCut() {
    Clear();
    lowered_blocks.clear();
    lowered_overflow = false;
  }
};

namespace {

using Band = KtFastCutter::Band;

// The sums a triangle's removals add to, kept in locals while its rows are
// walked (in memory they would make every removal wait for the last one's
// store) and added to the band's once at its end.
// The unit sums are 64 bits wide here (half the work of the band's 128
// bits): every one of them sums some of the removals that `total` sums, so
// none can overflow before `total` would, and a removal that would
// overflow `total` first hands them all to the band (Add).
struct RowSums {
  // Every removal adds at least one unit, so a total above 0 tells that
  // the triangle removed material (its flags, `met`).
  std::uint64_t total = 0;
  // Right and left of the path's band; inside it is what is left of total.
  std::uint64_t right = 0, left = 0;
  // Layer 0's rest and how many nodes filled no whole layer.
  std::uint64_t thin = 0;
  long long thin_nodes = 0;
  // Set once a node of the row was lowered (a main cut's rows leave it to
  // the caller: see Row).
  bool lowered = false;
  // The codes of the nodes a main cut wrote, OR-ed (their steep-wall
  // marks).
  std::uint16_t written_codes = 0;
  // The row's part of the direction record's side: (y - ref_y) * dir_x.
  double side_of_row = 0;
  // While a row whose nodes all lie on one side of the path's band is
  // walked (BandWalker::RowSide): that side, and the total when the row
  // started. Its units go to that side at once (AddOneSideUnits), not
  // node by node.
  bool one_side = false;
  bool one_side_right = false, one_side_left = false;
  std::uint64_t one_side_from = 0;
  // Removals of one or more whole layers come in runs of the same depth (a
  // flat bottom's): a run's nodes that filled `run_full` layers, and their
  // rests; the last removal's split.
  int run_full = -1;
  long long run_nodes = 0;
  KtUnitSum run_rest = 0;
  std::int64_t last_units = -1, last_full = 0, last_rest = 0;
  // Nodes of the run that took the last removal again (RepeatMain), not
  // yet in run_nodes and whose rests are not yet in run_rest: added at
  // once when the last removal changes or the run ends.
  std::uint64_t repeats = 0;

  void AddRepeats() {
    run_nodes += static_cast<long long>(repeats);
    run_rest += KtUnitSum{last_rest} * static_cast<KtUnitSum>(repeats);
    repeats = 0;
  }

  // total + units, after handing the sums to the band if it would
  // overflow; the caller stores it once the other sums took the units.
  std::uint64_t Add(std::uint64_t units, Band& band) {
    std::uint64_t sum;
    if (__builtin_add_overflow(total, units, &sum)) [[unlikely]] {
      HandOver(band);
      sum = units;
    }
    return sum;
  }

  // Rows whose nodes all lie on `side` of the path's band start: their
  // units go there at once when they end (EndOneSide).
  void StartOneSide(int side) {
    one_side = true;
    one_side_right = (side & kRightSide) != 0;
    one_side_left = (side & kLeftSide) != 0;
    one_side_from = total;
  }

  void EndOneSide() {
    AddOneSideUnits();
    one_side = false;
  }

  // The units of the one-side row since it started (or since the last
  // handover), to its side.
  void AddOneSideUnits() {
    const std::uint64_t units = total - one_side_from;
    right += one_side_right ? units : 0;
    left += one_side_left ? units : 0;
    one_side_from = total;
  }

  void HandOver(Band& band) {
    if (one_side) AddOneSideUnits();
    one_side_from = 0;
    band.sum += total;
    band.sides[0] += right;
    band.sides[1] += total - right - left;
    band.sides[2] += left;
    band.layer_rest[0] += thin;
    band.Reach(0);
    total = right = left = thin = 0;
  }

  void EndRun(Band& band) {
    if (run_full < 0) return;
    AddRepeats();
    band.filled[run_full] += run_nodes;
    if (run_full < kDirectionLayers) band.layer_rest[run_full] += run_rest;
    band.Reach(run_full);
    run_nodes = 0;
    run_rest = 0;
  }

  void AddTo(Band& band) {
    HandOver(band);
    band.filled[0] += thin_nodes;
    band.Reach(0);
    EndRun(band);
  }
};

// The node classes that take a flat bottom's repeated removal
// (NodeUpdater::Repeats): all but empty, jig and high-hardness.
constexpr std::array<bool, kClassMask + 1> kRepeatingClasses = [] {
  std::array<bool, kClassMask + 1> repeats{};
  for (std::size_t c = 0; c < repeats.size(); ++c) {
    const auto node_class = static_cast<std::uint16_t>(c);
    repeats[c] = node_class != kClassEmpty && node_class != kClassJig && !IsHardClass(node_class);
  }
  return repeats;
}();

// The node classes a main cut writes plainly (NodeUpdater::WritePlain):
// all but jig and high-hardness, which take their own writes.
constexpr std::array<bool, kClassMask + 1> kPlainWriteClasses = [] {
  std::array<bool, kClassMask + 1> plain{};
  for (std::size_t c = 0; c < plain.size(); ++c) {
    const auto node_class = static_cast<std::uint16_t>(c);
    plain[c] = node_class != kClassJig && !IsHardClass(node_class);
  }
  return plain;
}();

// A flat main cut meets runs of nodes at one height, row after row: the
// height of the triangle's last removal (NaN: none yet) and its units. The
// triangle's z is one, so a node at that height removes as much.
struct LastRemoval {
  float height = std::numeric_limits<float>::quiet_NaN();
  std::int64_t units = 0;
};

// The nodes a triangle lowered lie within these rows and columns (none
// while row_first > row_last).
struct LoweredRect {
  int row_first = std::numeric_limits<int>::max(), row_last = -1;
  int column_first = std::numeric_limits<int>::max(), column_last = -1;

  void Add(int row, int first, int last) {
    row_first = std::min(row_first, row);
    row_last = std::max(row_last, row);
    column_first = std::min(column_first, first);
    column_last = std::max(column_last, last);
  }
};

// The full node update of the reference (zmap_cut.cpp, Cutter::Node) on
// a node with a non-zero code.
class NodeUpdater {
 public:
  NodeUpdater(const Settings& s, Band& band) : s_(s), band_(band), column_sides_(band.column_sides.data()) {}

  // kMain: the settings of a main cut (MainCut): a direction record with
  // layers, a write code with a class and no marks, and a threshold of at
  // least the smallest removal's 1e-4 (so its removals touch, and each
  // removal is the node's difference); the per-node tests of those settings
  // then fall away.
  // What every removal of a triangle sets alike (its tag bits in the flags,
  // `met`, and a main cut's touched flag) the triangle sets once it is
  // walked, from its sums (RowSums::total).
  // kSides: the removal's side of the path's band is worked out here (else
  // the row lies on one side, and its units go there at its end).
  // The highest material Z the node's height may raise is the caller's
  // (Nodes keeps it in the walk's quiet height, handed to the band once a
  // triangle).
  template <bool kMain, bool kSides = true>
  __attribute__((always_inline)) void Update(std::uint16_t& code, float& height, int i, double z, bool flat,
                                             bool keep_largest, RowSums& sums) {
    const double before = height;
    double diff = before - z;
    if (flat && (diff > kFlatDiffHigh || diff < kFlatDiffLow)) diff = 0.0;
    // (A main cut's threshold is at least the touch's, so its removals
    // touch.)
    if (!kMain && diff > kTouchedDiff) band_.touched = true;
    if (diff > s_.theta) {
      const double removal = kMain || diff > kSmallestRemoval ? diff : kSmallestRemoval;
      const std::int64_t units = PositiveRemovalUnits(removal);
      const std::uint64_t total = sums.Add(static_cast<std::uint64_t>(units), band_);
      if (kMain || s_.direction) AddToDirection<kMain, kSides>(i, removal, units, sums);
      if (kMain || s_.write_code != 0) {
        Write<kMain>(code, height, z, sums);
      } else if (NodeClass(code) != kClassJig && IsHardClass(code)) {
        ++band_.hard;
      }
      sums.total = total;
    } else if (kMain && diff > kTouchedDiff) {
      band_.touched = true;
    }
    if (diff > band_.largest && keep_largest) band_.largest = diff;
  }

  // Update<true> of a node of a flat row whose height is that of the
  // triangle's last removal (a flat bottom cut before), of a class that
  // Repeats: it removes as much, `units` (one layer or more: the last
  // removal of the layer run), so the maxima, the layer run and the row's
  // limits, which already took that removal in, stay as they are. kSides:
  // as Update's.
  template <bool kSides>
  __attribute__((always_inline)) void RepeatMain(std::uint16_t& code, float& height, int i, double z,
                                                 std::int64_t units, RowSums& sums) {
    const auto u = static_cast<std::uint64_t>(units);
    const std::uint64_t total = sums.Add(u, band_);
    if (kSides) AddToSides(i, u, sums);
    ++sums.repeats;
    WritePlain(code, height, z, sums);
    sums.total = total;
  }

  // Whether a node of this code takes a repeated removal (RepeatMain):
  // not of the empty, jig or high-hardness classes (one table look-up for
  // the four tests; a node of the empty class with marks takes the full
  // update, which is what RepeatMain stands for anyway).
  static bool Repeats(std::uint16_t code) { return kRepeatingClasses[code & kClassMask]; }

  // Once a triangle is walked: the blocks under the spans of its rows that
  // lowered a node (marking a block too many only costs its maximum's
  // work).
  void MarkLowered(const LoweredRect& r) {
    for (int by = r.row_first >> kBlockShift; by <= r.row_last >> kBlockShift; ++by) {
      const std::size_t row = static_cast<std::size_t>(by) * s_.block_stride;
      for (int bx = r.column_first >> kBlockShift; bx <= r.column_last >> kBlockShift; ++bx) {
        const std::size_t block = row + static_cast<std::size_t>(bx);
        if (band_.block_lowered[block] == 0) [[unlikely]] List(block);
      }
    }
  }

 private:
  template <bool kMain>
  void Write(std::uint16_t& code, float& height, double z, RowSums& sums) {
    if (kMain) {
      WriteMain(code, height, z, sums);
      return;
    }
    if (NodeClass(code) == kClassJig) {
      code = static_cast<std::uint16_t>(code | kMarkJigHit);
      band_.flags |= kCutJigHit;
      return;
    }
    if ((kMain || (s_.write_code & 0xFF00) == 0) && z < double{height}) {
      height = static_cast<float>(z);
      sums.lowered = true;
    }
    if ((code & kMarkSteepWall) != 0) band_.flags |= kCutSteepWall;
    if ((s_.write_code & kClassMask) != 0) code = MergeCutCode(code, s_.write_code, band_.hard);
  }

  // Write for a main cut, whose removals always lie below the node: a
  // node of a class that is neither jig nor high-hardness takes the write
  // code over its marks (MergeCutCode), and its steep-wall mark reaches the
  // flags through the row's sums.
  void WriteMain(std::uint16_t& code, float& height, double z, RowSums& sums) {
    const std::uint16_t old = code;
    if (!kPlainWriteClasses[old & kClassMask]) [[unlikely]] {
      if (NodeClass(old) == kClassJig) {
        code = static_cast<std::uint16_t>(old | kMarkJigHit);
        band_.flags |= kCutJigHit;
        return;
      }
      height = static_cast<float>(z);
      if ((old & kMarkSteepWall) != 0) band_.flags |= kCutSteepWall;
      code = MergeCutCode(old, s_.write_code, band_.hard);
      return;
    }
    WritePlain(code, height, z, sums);
  }

  // A main cut's write of a node that is neither jig nor high-hardness.
  __attribute__((always_inline)) void WritePlain(std::uint16_t& code, float& height, double z, RowSums& sums) {
    const std::uint16_t old = code;
    height = static_cast<float>(z);
    sums.written_codes |= old;
    code = static_cast<std::uint16_t>((old & ~kClassMask) | s_.write_code);
  }


  // The block's maximum stays an upper bound for the rest of the cut; it is
  // worked out anew in a later cut.
  __attribute__((noinline)) void List(std::size_t block) {
    band_.block_lowered[block] = 1;
    if (band_.lowered_blocks.size() < band_.lowered_blocks.capacity()) {
      band_.lowered_blocks.push_back(static_cast<std::uint32_t>(block));
    } else {
      band_.lowered_overflow = true;
    }
  }

  // full = units / thickness, rest = units % thickness, for units below
  // 51 thickness: a quotient from the double division, corrected once (it
  // is off by at most one), instead of two integer divisions per node.
  void DivideUnits(std::int64_t units, std::int64_t& full, std::int64_t& rest) const {
    const std::int64_t t = s_.thickness_units;
    if (t > (std::int64_t{1} << 40)) {
      full = units / t;
      rest = units % t;
      return;
    }
    full = static_cast<std::int64_t>(static_cast<double>(units) * s_.reciprocal_thickness);
    rest = units - full * t;
    if (rest < 0) {
      --full;
      rest += t;
    } else if (rest >= t) {
      ++full;
      rest -= t;
    }
  }

  // The units of node i to the right or left of the path's band (inside
  // it is what the sides leave of the total).
  __attribute__((always_inline)) void AddToSides(int i, std::uint64_t u, RowSums& sums) const {
    const double side = column_sides_[i] - sums.side_of_row;
    // Without branches: a row of nodes can cross the band's edges anywhere.
    const bool right = side >= s_.half_width, left = side <= -s_.half_width;
    sums.right += right ? u : 0;
    sums.left += left ? u : 0;
  }

  template <bool kMain, bool kSides>
  void AddToDirection(int i, double removal, std::int64_t units, RowSums& sums) {
    const auto u = static_cast<std::uint64_t>(units);
    if (kSides) AddToSides(i, u, sums);
    if (!kMain && s_.thickness_units == 0) {
      sums.thin += u;
    } else if (units < s_.thickness_units) {  // most removals: a finishing cut's are far thinner than a layer
      sums.thin += u;
      ++sums.thin_nodes;
    } else {
      if (units != sums.last_units) {
        sums.AddRepeats();
        sums.last_units = units;
        if (units >= s_.all_layers_units) {
          sums.last_full = kDirectionLayers;
          sums.last_rest = 0;
        } else {
          DivideUnits(units, sums.last_full, sums.last_rest);
        }
      }
      if (sums.last_full != sums.run_full) {
        sums.EndRun(band_);
        sums.run_full = static_cast<int>(sums.last_full);
      }
      ++sums.run_nodes;
      sums.run_rest += sums.last_rest;
    }
    if (removal > band_.direction_largest) band_.direction_largest = removal;
  }

  const Settings& s_;
  Band& band_;
  const double* column_sides_;
};

// A triangle in grid units as the culling sees it: coordinates from a
// multiplication by the reciprocal pitch (within a few units in the last
// place of the walk's divisions), and the rows and columns the walk can
// reach (a superset).
struct Approx {
  double u[3] = {}, v[3] = {}, z[3] = {};
  double min_u = 0, max_u = 0, min_v = 0, max_v = 0;
  double eta_u = 0, eta_v = 0;  // how far a coordinate can be from the walk's
  double lowest = 0;
  int row_low = 0, row_high = -1, column_low = 0, column_high = -1;
};

// False when the coordinates are too large to be trusted (the walk then
// runs without culling).
__attribute__((always_inline)) inline bool MakeApprox(const Settings& s, const KtTriangle& t, Approx& x) {
  const KtScanGrid& g = s.grid;
  for (int k = 0; k < 3; ++k) {
    x.u[k] = (double{t.v[k][0]} - g.origin_x) * s.reciprocal_pitch_x;
    x.v[k] = (double{t.v[k][1]} - g.origin_y) * s.reciprocal_pitch_y;
    x.z[k] = t.v[k][2];
  }
  x.min_u = std::min(std::min(x.u[0], x.u[1]), x.u[2]);
  x.max_u = std::max(std::max(x.u[0], x.u[1]), x.u[2]);
  x.min_v = std::min(std::min(x.v[0], x.v[1]), x.v[2]);
  x.max_v = std::max(std::max(x.v[0], x.v[1]), x.v[2]);
  const double largest_u = std::max(std::fabs(x.min_u), std::fabs(x.max_u));
  const double largest_v = std::max(std::fabs(x.min_v), std::fabs(x.max_v));
  if (!(largest_u < 1e15 && largest_v < 1e15)) return false;
  constexpr double kCoordinate = 0x1p-49;
  x.eta_u = kCoordinate * (largest_u + 1.0);
  x.eta_v = kCoordinate * (largest_v + 1.0);
  x.lowest = std::min(std::min(x.z[0], x.z[1]), x.z[2]);
  x.row_low = FloorIn(((x.min_v - x.eta_v) - 0.05) + 1.0, 0, g.ny);
  x.row_high = FloorIn((x.max_v + x.eta_v) + 0.05, -1, g.ny - 1);
  x.column_low = CeilIn(x.min_u - x.eta_u, 0, g.nx);
  x.column_high = FloorIn(x.max_u + x.eta_u, -1, g.nx - 1);
  return true;
}

// A lower bound of the height the walk gives node (i, j):
// max(lowest, base + i * a + j * b).
struct PlaneBound {
  double base = -kInfinity, a = 0, b = 0;
  double lowest = 0;
};

// The walk (triangle_scan.h) puts the span's first height on the segment
// between its two edge points, each on the triangle's plane but up to 0.1
// row away from the row (clamped or "M itself" short edge points, the long
// edge clamped at its first row), at a column up to 0.05 away from the
// first column (a clamped interpolation); further columns add the plane's
// own slope, and the lowest vertex Z clamps from below. A walked height
// therefore lies at most 0.05 |dz/du| + 0.1 |dz/dv| below the plane at the
// node, plus rounding. The plane here comes from the approximate
// coordinates, so the margin also covers how far it can lie from the plane
// of the walk's coordinates (perturbed differences, cancelling
// determinants) and the rounding of both running sums; those terms are
// taken four times over. A plane that cannot be bounded so leaves only the
// lowest vertex Z.
PlaneBound MakePlaneBound(const Approx& x) {
  PlaneBound p;
  p.lowest = x.lowest;
  const double e1u = x.u[1] - x.u[0], e1v = x.v[1] - x.v[0], e1z = x.z[1] - x.z[0];
  const double e2u = x.u[2] - x.u[0], e2v = x.v[2] - x.v[0], e2z = x.z[2] - x.z[0];
  const double den = e1u * e2v - e1v * e2u;
  constexpr double kRound = 0x1p-50;
  const double du1 = 2 * x.eta_u + kRound * std::fabs(e1u), dv1 = 2 * x.eta_v + kRound * std::fabs(e1v);
  const double du2 = 2 * x.eta_u + kRound * std::fabs(e2u), dv2 = 2 * x.eta_v + kRound * std::fabs(e2v);
  const double dz1 = kRound * std::fabs(e1z), dz2 = kRound * std::fabs(e2z);
  const double den_error = du1 * std::fabs(e2v) + std::fabs(e1u) * dv2 + dv1 * std::fabs(e2u) +
                           std::fabs(e1v) * du2 + du1 * dv2 + dv1 * du2 +
                           kRound * (std::fabs(e1u * e2v) + std::fabs(e1v * e2u));
  const double den_abs = std::fabs(den);
  if (!(den_abs > 4.0 * den_error)) return p;
  const double a = (e1z * e2v - e1v * e2z) / den;
  const double b = (e1u * e2z - e1z * e2u) / den;
  const double num_a_error = dz1 * std::fabs(e2v) + std::fabs(e1z) * dv2 + dv1 * std::fabs(e2z) +
                             std::fabs(e1v) * dz2 + kRound * (std::fabs(e1z * e2v) + std::fabs(e1v * e2z));
  const double num_b_error = du1 * std::fabs(e2z) + std::fabs(e1u) * dz2 + dz1 * std::fabs(e2u) +
                             std::fabs(e1z) * du2 + kRound * (std::fabs(e1u * e2z) + std::fabs(e1z * e2u));
  const double error_a = (num_a_error + std::fabs(a) * den_error) / (den_abs - den_error) + kRound * std::fabs(a);
  const double error_b = (num_b_error + std::fabs(b) * den_error) / (den_abs - den_error) + kRound * std::fabs(b);
  const double slope_u = std::fabs(a) + error_a, slope_v = std::fabs(b) + error_b;
  const double extent_u = x.max_u - x.min_u + 2.0, extent_v = x.max_v - x.min_v + 2.0;
  const double largest_u = std::max(std::fabs(x.min_u), std::fabs(x.max_u));
  const double largest_v = std::max(std::fabs(x.min_v), std::fabs(x.max_v));
  const double magnitude = std::max({std::fabs(x.z[0]), std::fabs(x.z[1]), std::fabs(x.z[2])}) +
                           slope_u * (largest_u + extent_u) + slope_v * (largest_v + extent_v) + 1.0;
  const double rounding = (error_a + error_b) * (extent_u + extent_v + 1.0) + slope_u * x.eta_u +
                          slope_v * x.eta_v + (extent_u + extent_v + 64.0) * 0x1p-48 * magnitude;
  const double delta =
      1.0625 * (0.05 * std::fabs(a) + 0.1 * std::fabs(b)) + 0.15 * (error_a + error_b) + 4.0 * rounding;
  const double base = x.z[0] - a * x.u[0] - b * x.v[0] - delta;
  if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(delta) || !std::isfinite(base)) return p;
  p.base = base;
  p.a = a;
  p.b = b;
  return p;
}

// The rows of a triangle the culling tests, and what "may change an
// output" means for them: a material node lying more than `limit` above
// the bound, or above `highest`.
struct RowScan {
  const std::uint16_t* codes;
  const float* heights;
  std::size_t row_length;
  std::size_t node_count;
  int column_low, column_high;
  double base, a, b, lowest;
  double limit, highest;
  // The last column of the row a load may touch (the band's): the nodes
  // past it may be another band's, written meanwhile.
  int load_limit;
};

// Whether a node of row j from column `first` to the scan's last column may
// change an output; `row_base` is the bound's value at column 0 of the row.
inline bool RowTailMayChange(const RowScan& r, int j, int first, double row_base) {
  const std::size_t start = static_cast<std::size_t>(j) * r.row_length;
  const std::uint16_t* codes = r.codes + start;
  const float* heights = r.heights + start;
  for (int i = first; i <= r.column_high; ++i) {
    if (codes[i] == 0) continue;
    const double h = heights[i];
    double bound = row_base + i * r.a;
    if (bound < r.lowest) bound = r.lowest;
    if (h - bound > r.limit || h > r.highest) return true;
  }
  return false;
}

// The first row from `row` to `last_row` that may change an output, or
// last_row + 1.
int NextRowScalar(const RowScan& r, int row, int last_row) {
  for (int j = row; j <= last_row; ++j) {
    if (RowTailMayChange(r, j, r.column_low, r.base + j * r.b)) return j;
  }
  return last_row + 1;
}

// The largest material height of block (bx, by), from the map.
float ComputeBlockMaxScalar(const Settings& s, int bx, int by) {
  const int i0 = bx << kBlockShift, j0 = by << kBlockShift;
  const int i1 = std::min(i0 + kBlock, s.grid.nx), j1 = std::min(j0 + kBlock, s.grid.ny);
  float highest = -std::numeric_limits<float>::infinity();
  for (int j = j0; j < j1; ++j) {
    const std::size_t start = static_cast<std::size_t>(j) * s.row_length;
    for (int i = i0; i < i1; ++i) {
      const float h = s.heights[start + static_cast<std::size_t>(i)];
      if (s.codes[start + static_cast<std::size_t>(i)] != 0 && h > highest) highest = h;
    }
  }
  return highest;
}

#if defined(__x86_64__)
// The lanes of a group of four nodes (their columns in `column`) whose
// heights may change an output, were they material: lying more than
// `quiet` above the bound max(base + column * slope, floor_z), or higher
// than `top`.
__attribute__((target("avx2"), always_inline)) inline __m256d GroupHeightsMayChange(const float* heights,
                                                                                     __m256d column, __m256d base,
                                                                                     __m256d slope, __m256d floor_z,
                                                                                     __m256d quiet, __m256d top) {
  const __m256d h = _mm256_cvtps_pd(_mm_loadu_ps(heights));
  const __m256d bound = _mm256_max_pd(_mm256_add_pd(base, _mm256_mul_pd(column, slope)), floor_z);
  const __m256d deep = _mm256_cmp_pd(_mm256_sub_pd(h, bound), quiet, _CMP_GT_OQ);
  const __m256d high_node = _mm256_cmp_pd(h, top, _CMP_GT_OQ);
  return _mm256_or_pd(deep, high_node);
}

// `lanes` without those of empty nodes. (Asked only once the heights said
// yes: most groups are passed over on their heights alone, and a row's
// codes are often not in the cache when its heights are.)
__attribute__((target("avx2"), always_inline)) inline __m256d WithoutEmpty(const std::uint16_t* codes,
                                                                            __m256d lanes) {
  const __m128i code = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(codes));
  const __m256i empty = _mm256_cvtepi16_epi64(_mm_cmpeq_epi16(code, _mm_setzero_si128()));
  return _mm256_andnot_pd(_mm256_castsi256_pd(empty), lanes);
}

// NextRowScalar four nodes at a time; no load reaches past the band's
// columns.
__attribute__((target("avx2"))) int NextRowAvx2(const RowScan& r, int row, int last_row) {
  const __m256d slope = _mm256_set1_pd(r.a), floor_z = _mm256_set1_pd(r.lowest);
  const __m256d quiet = _mm256_set1_pd(r.limit), top = _mm256_set1_pd(r.highest);
  const __m256d last_column = _mm256_set1_pd(r.column_high), four = _mm256_set1_pd(4.0);
  const __m256d first_columns =
      _mm256_setr_pd(r.column_low, r.column_low + 1.0, r.column_low + 2.0, r.column_low + 3.0);
  // Groups of four start up to `last_group`, as long as their loads stay in
  // the band's columns and in the map (the last row is the one nearest the
  // map's end); those up to `last_full` lie wholly in the scan's columns,
  // the last one may reach past them and has those lanes masked off.
  const std::size_t last_start = static_cast<std::size_t>(last_row) * r.row_length;
  const int nodes_left = static_cast<int>(std::min<std::size_t>(r.node_count - last_start, std::size_t{1} << 30));
  const int last_load = std::min(r.load_limit - 3, nodes_left - 4);
  const int last_group = std::min(r.column_high, last_load);
  const int last_full = std::min(r.column_high - 3, last_load);
  for (int j = row; j <= last_row; ++j) {
    const std::size_t start = static_cast<std::size_t>(j) * r.row_length;
    const std::uint16_t* codes = r.codes + start;
    const float* heights = r.heights + start;
    const double row_base = r.base + j * r.b;
    const __m256d base = _mm256_set1_pd(row_base);
    __m256d column = first_columns;
    int i = r.column_low;
    for (; i <= last_full; i += 4, column = _mm256_add_pd(column, four)) {
      const __m256d h = GroupHeightsMayChange(heights + i, column, base, slope, floor_z, quiet, top);
      if (!_mm256_testz_pd(h, h)) [[unlikely]] {
        const __m256d material = WithoutEmpty(codes + i, h);
        if (!_mm256_testz_pd(material, material)) return j;
      }
    }
    if (i <= last_group) {
      const __m256d h = _mm256_and_pd(GroupHeightsMayChange(heights + i, column, base, slope, floor_z, quiet, top),
                                      _mm256_cmp_pd(column, last_column, _CMP_LE_OQ));
      if (!_mm256_testz_pd(h, h)) {
        const __m256d material = WithoutEmpty(codes + i, h);
        if (!_mm256_testz_pd(material, material)) return j;
      }
      i += 4;
    }
    if (RowTailMayChange(r, j, i, row_base)) return j;
  }
  return last_row + 1;
}

// ComputeBlockMaxScalar for a whole block, eight nodes a row at once. A
// NaN height is passed over (max keeps the running value), as the
// rasteriser passes over such a node.
__attribute__((target("avx2"))) float ComputeBlockMaxAvx2(const Settings& s, int bx, int by) {
  const int i0 = bx << kBlockShift, j0 = by << kBlockShift;
  const __m256 none = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
  __m256 highest = none;
  for (int j = j0; j < j0 + kBlock; ++j) {
    const std::size_t start = static_cast<std::size_t>(j) * s.row_length + static_cast<std::size_t>(i0);
    const __m256 h = _mm256_loadu_ps(s.heights + start);
    const __m128i code = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.codes + start));
    const __m256 empty = _mm256_castsi256_ps(_mm256_cvtepi16_epi32(_mm_cmpeq_epi16(code, _mm_setzero_si128())));
    highest = _mm256_max_ps(_mm256_blendv_ps(h, none, empty), highest);
  }
  __m128 m = _mm_max_ps(_mm256_castps256_ps128(highest), _mm256_extractf128_ps(highest, 1));
  m = _mm_max_ps(m, _mm_movehl_ps(m, m));
  m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
  return _mm_cvtss_f32(m);
}

const bool g_has_avx2 = __builtin_cpu_supports("avx2");
#endif

// Whether the AVX2 code runs where the processor has it (a switch for the
// tests, which run both).
std::atomic<bool> g_use_avx2{true};

bool Avx2() {
#if defined(__x86_64__)
  return g_has_avx2 && g_use_avx2.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

int NextRow(const RowScan& r, int row, int last_row) {
#if defined(__x86_64__)
  if (Avx2()) return NextRowAvx2(r, row, last_row);
#endif
  return NextRowScalar(r, row, last_row);
}

// BlockMax for a block whose maximum is not yet known in this generation.
__attribute__((noinline)) float WorkOutBlockMax(const Settings& s, int bx, int by, std::size_t index) {
  float highest;
#if defined(__x86_64__)
  if (Avx2() && ((bx + 1) << kBlockShift) <= s.grid.nx && ((by + 1) << kBlockShift) <= s.grid.ny) {
    highest = ComputeBlockMaxAvx2(s, bx, by);
  } else {
    highest = ComputeBlockMaxScalar(s, bx, by);
  }
#else
  highest = ComputeBlockMaxScalar(s, bx, by);
#endif
  s.blocks[index] = {highest, s.generation};
  return highest;
}

// The maximum of block (bx, by), kept or worked out (the test most
// triangles end at: inlined into the block loop).
__attribute__((always_inline)) inline float BlockMax(const Settings& s, int bx, int by) {
  const std::size_t index = static_cast<std::size_t>(by) * s.block_stride + static_cast<std::size_t>(bx);
  const KtBlockBound block = s.blocks[index];
  if (block.stamp == s.generation) [[likely]] return block.max;
  return WorkOutBlockMax(s, bx, by, index);
}

// The reference walk's per-triangle values, computed only once a row of
// the triangle has to be walked node by node.
struct ExactTriangle {
  scan_detail::Ordered o;
  int j0 = 0, j1 = -1;
  int column_low = 0, column_high = -1;
  // column_low and column_high + 1, column_low - 1 and column_high: the
  // ranges a row's first and last column are clamped to (PlanRow).
  double first_low = 0, first_high = 0, last_low = 0, last_high = 0;
  double slope = 0;
  double lowest = 0;
  scan_detail::LongEdge edge;
  int chain_row = 0;  // the row edge.u and edge.z belong to
};

// scan_detail::OrderByV, the three points swapped in registers: swapped as
// whole points, they went through the stack, where loads wider than the
// stores before them waited for the stores to complete.
__attribute__((always_inline)) inline void OrderByV(const KtScanGrid& grid, const KtTriangle& t,
                                                    scan_detail::Ordered& o) {
  double u[3], v[3], z[3];
  for (int k = 0; k < 3; ++k) {
    u[k] = (double{t.v[k][0]} - grid.origin_x) / grid.pitch_x;
    v[k] = (double{t.v[k][1]} - grid.origin_y) / grid.pitch_y;
    z[k] = t.v[k][2];
  }
  const auto order = [&](int low, int high) {
    if (v[high] < v[low]) {
      std::swap(u[low], u[high]);
      std::swap(v[low], v[high]);
      std::swap(z[low], z[high]);
    }
  };
  order(0, 1);
  order(1, 2);
  order(0, 1);
  o.a = {u[0], v[0], z[0]};
  o.m = {u[1], v[1], z[1]};
  o.b = {u[2], v[2], z[2]};
}

// False when the walk visits no node at all. kFlat: the triangle is cut
// flat, so that no height along it is needed (its slope and the long
// edge's heights are left out).
template <bool kFlat>
bool MakeExact(const Settings& s, const KtTriangle& t, ExactTriangle& e) {
  using namespace scan_detail;
  const KtScanGrid& grid = s.grid;
  OrderByV(grid, t, e.o);
  const GridPoint& a = e.o.a;
  const GridPoint& m = e.o.m;
  const GridPoint& b = e.o.b;
  e.j0 = FloorIn((a.v - 0.05) + 1.0, 0, grid.ny);
  e.j1 = FloorIn(b.v + 0.05, -1, grid.ny - 1);
  if (e.j0 > e.j1) return false;
  e.column_low = CeilIn(std::min({a.u, m.u, b.u}), 0, grid.nx);
  e.column_high = FloorIn(std::max({a.u, m.u, b.u}), -1, grid.nx - 1);
  if (e.column_low > e.column_high) return false;
  e.first_low = e.column_low;
  e.first_high = e.column_high + 1.0;
  e.last_low = e.column_low - 1.0;
  e.last_high = e.column_high;
  e.chain_row = e.j0;
  if constexpr (kFlat) {
    // LongEdgeFrom's u and du alone.
    const double long_dv = b.v - a.v;
    double long_t = 0;
    e.edge = {};
    if (long_dv != 0.0) {
      long_t = Clamp01((e.j0 - a.v) / long_dv);
      e.edge.du = (b.u - a.u) / long_dv;
    }
    e.edge.u = a.u + long_t * (b.u - a.u);
    return true;
  }
  const double e1u = b.u - a.u, e1v = b.v - a.v, e1z = b.z - a.z;
  const double e2u = m.u - a.u, e2v = m.v - a.v, e2z = m.z - a.z;
  const double denominator = e1u * e2v - e1v * e2u;
  e.slope = denominator != 0.0 ? -(e1v * e2z - e1z * e2v) / denominator : 0.0;
  e.lowest = std::min({a.z, m.z, b.z});
  e.edge = LongEdgeFrom(e.o, e.j0);
  return true;
}

// The node nearest the triangle's centroid; false when it lies off the grid.
bool CentroidNode(const Settings& s, const Approx& x, int& i, int& j) {
  const double mean_v = (x.v[0] + x.v[1] + x.v[2]) / 3.0, mean_u = (x.u[0] + x.u[1] + x.u[2]) / 3.0;
  if (!(mean_v >= 0 && mean_v < s.grid.ny - 0.5 && mean_u >= 0 && mean_u < s.grid.nx - 0.5)) return false;
  j = static_cast<int>(mean_v + 0.5);
  i = static_cast<int>(mean_u + 0.5);
  return true;
}

// Whether the walk certainly visits node (i, j): at least 0.2 row inside
// the triangle's rows and away from the middle vertex's row, and inside the
// span whatever the clamps do (the long edge point may lie 0.05 row off,
// first and last reach 0.05 column beyond the span), with 0.1 to spare for
// rounding. Its height at the start of the cut is then what its first
// visit sees, a lower bound of the highest material Z.
bool VisitedCertainly(const Approx& x, int i, int j) {
  int order[3] = {0, 1, 2};
  if (x.v[order[1]] < x.v[order[0]]) std::swap(order[0], order[1]);
  if (x.v[order[2]] < x.v[order[1]]) std::swap(order[1], order[2]);
  if (x.v[order[1]] < x.v[order[0]]) std::swap(order[0], order[1]);
  const double ua = x.u[order[0]], va = x.v[order[0]];
  const double um = x.u[order[1]], vm = x.v[order[1]];
  const double ub = x.u[order[2]], vb = x.v[order[2]];
  const double row = j, column = i;
  if (!(row >= va + 0.2 && row <= vb - 0.2 && std::fabs(row - vm) >= 0.2)) return false;
  if (!(column >= x.min_u + 0.1 && column <= x.max_u - 0.1)) return false;
  const double short_u = row < vm ? ua + (row - va) / (vm - va) * (um - ua) : um + (row - vm) / (vb - vm) * (ub - um);
  const double long_low = ua + (row - 0.05 - va) / (vb - va) * (ub - ua);
  const double long_high = ua + (row + 0.05 - va) / (vb - va) * (ub - ua);
  const double long_min = std::min(long_low, long_high), long_max = std::max(long_low, long_high);
  return (short_u <= column - 0.15 && long_min >= column + 0.15) ||
         (long_max <= column - 0.15 && short_u >= column + 0.15);
}

// What the walk learns of a triangle before it walks it, kept small: a
// whole list's records stay in the first-level cache, and with several
// bands each band makes a share of them for all.
struct TriangleRecord {
  // The rows and columns the walk can reach (a superset; Approx).
  int row_low = 0, row_high = -1, column_low = 0, column_high = -1;
  float lowest = 0;      // the lowest vertex Z; a flat triangle is cut there
  std::uint32_t tag_bits = 0;
  // The node nearest the centroid, which may seed the highest height
  // known; row -1: none.
  int seed_row = -1, seed_column = 0;
  // The seed node's height at the start of the cut (Seed); -infinity
  // without material there.
  float seed_height = 0;
  bool looked = false;   // the reference walks it
  bool flat = false;
  bool culling = false;  // the rows and columns above are usable
};

// A triangle with a coordinate that is not finite is never walked.
bool AllFinite(const KtTriangle& t) {
  std::uint32_t bits[9];
  static_assert(sizeof(t.v) == sizeof(bits));
  std::memcpy(bits, t.v, sizeof(bits));
  std::uint32_t not_finite = 0;
  for (std::uint32_t b : bits) not_finite |= (b & 0x7F800000U) == 0x7F800000U ? 1U : 0U;
  return not_finite == 0;
}

#if defined(__x86_64__)
namespace lanes {

// One coordinate of four triangles.
__attribute__((target("avx2"), always_inline)) inline __m256d Coordinate(const KtTriangle* const t[4], int vertex,
                                                                           int axis) {
  return _mm256_setr_pd(t[0]->v[vertex][axis], t[1]->v[vertex][axis], t[2]->v[vertex][axis],
                        t[3]->v[vertex][axis]);
}

// std::min and std::max as the scalar code has them (of two equal values
// the first), which MINPD and MAXPD give with their operands swapped.
__attribute__((target("avx2"), always_inline)) inline __m256d Min(__m256d a, __m256d b) {
  return _mm256_min_pd(b, a);
}
__attribute__((target("avx2"), always_inline)) inline __m256d Max(__m256d a, __m256d b) {
  return _mm256_max_pd(b, a);
}

__attribute__((target("avx2"), always_inline)) inline __m256d Abs(__m256d a) {
  return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a);
}

// FloorIn and CeilIn of four values that are not NaN.
__attribute__((target("avx2"), always_inline)) inline __m128i FloorIn(__m256d value, int low, int high) {
  const __m256d f = _mm256_floor_pd(value);
  return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(f, _mm256_set1_pd(low)), _mm256_set1_pd(high)));
}
__attribute__((target("avx2"), always_inline)) inline __m128i CeilIn(__m256d value, int low, int high) {
  const __m256d c = _mm256_ceil_pd(value);
  return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(c, _mm256_set1_pd(low)), _mm256_set1_pd(high)));
}

}  // namespace lanes

// The look-ahead (BandWalker::Look, MakeApprox and CentroidNode) of four
// triangles at once, with the same arithmetic. Fills r[q] (with its seed, the
// centroid node, or row -1); returns a mask of the lanes left to
// the scalar Look: coordinates too large to be trusted, and flat triangles
// whose row span lies too close to 0.001 for the approximate coordinates
// to decide. `looked_lanes` gets the mask of the lanes it found walked.
__attribute__((target("avx2"))) unsigned LookFourAvx2(const Settings& s, const KtTriangle* const t[4],
                                                      TriangleRecord* const r[4], unsigned& looked_lanes) {
  using namespace lanes;
  const __m256d x0 = Coordinate(t, 0, 0), y0 = Coordinate(t, 0, 1), z0 = Coordinate(t, 0, 2);
  const __m256d x1 = Coordinate(t, 1, 0), y1 = Coordinate(t, 1, 1), z1 = Coordinate(t, 1, 2);
  const __m256d x2 = Coordinate(t, 2, 0), y2 = Coordinate(t, 2, 1), z2 = Coordinate(t, 2, 2);
  const __m256d infinity = _mm256_set1_pd(kInfinity);
  __m256d finite = _mm256_cmp_pd(Abs(x0), infinity, _CMP_LT_OQ);
  for (__m256d c : {y0, z0, x1, y1, z1, x2, y2, z2}) {
    finite = _mm256_and_pd(finite, _mm256_cmp_pd(Abs(c), infinity, _CMP_LT_OQ));
  }
  const __m256d origin_x = _mm256_set1_pd(s.grid.origin_x), origin_y = _mm256_set1_pd(s.grid.origin_y);
  const __m256d per_x = _mm256_set1_pd(s.reciprocal_pitch_x), per_y = _mm256_set1_pd(s.reciprocal_pitch_y);
  const __m256d u0 = _mm256_mul_pd(_mm256_sub_pd(x0, origin_x), per_x);
  const __m256d u1 = _mm256_mul_pd(_mm256_sub_pd(x1, origin_x), per_x);
  const __m256d u2 = _mm256_mul_pd(_mm256_sub_pd(x2, origin_x), per_x);
  const __m256d v0 = _mm256_mul_pd(_mm256_sub_pd(y0, origin_y), per_y);
  const __m256d v1 = _mm256_mul_pd(_mm256_sub_pd(y1, origin_y), per_y);
  const __m256d v2 = _mm256_mul_pd(_mm256_sub_pd(y2, origin_y), per_y);
  const __m256d min_u = Min(Min(u0, u1), u2), max_u = Max(Max(u0, u1), u2);
  const __m256d min_v = Min(Min(v0, v1), v2), max_v = Max(Max(v0, v1), v2);
  const __m256d largest_u = Max(Abs(min_u), Abs(max_u)), largest_v = Max(Abs(min_v), Abs(max_v));
  const __m256d trusted = _mm256_set1_pd(1e15);
  const __m256d culling = _mm256_and_pd(_mm256_cmp_pd(largest_u, trusted, _CMP_LT_OQ),
                                        _mm256_cmp_pd(largest_v, trusted, _CMP_LT_OQ));
  const __m256d one = _mm256_set1_pd(1.0), coordinate = _mm256_set1_pd(0x1p-49);
  const __m256d eta_u = _mm256_mul_pd(coordinate, _mm256_add_pd(largest_u, one));
  const __m256d eta_v = _mm256_mul_pd(coordinate, _mm256_add_pd(largest_v, one));
  const __m256d twentieth = _mm256_set1_pd(0.05);
  alignas(16) int row_low[4], row_high[4], column_low[4], column_high[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(row_low),
                  FloorIn(_mm256_add_pd(_mm256_sub_pd(_mm256_sub_pd(min_v, eta_v), twentieth), one), 0, s.grid.ny));
  _mm_store_si128(reinterpret_cast<__m128i*>(row_high),
                  FloorIn(_mm256_add_pd(_mm256_add_pd(max_v, eta_v), twentieth), -1, s.grid.ny - 1));
  _mm_store_si128(reinterpret_cast<__m128i*>(column_low), CeilIn(_mm256_sub_pd(min_u, eta_u), 0, s.grid.nx));
  _mm_store_si128(reinterpret_cast<__m128i*>(column_high),
                  FloorIn(_mm256_add_pd(max_u, eta_u), -1, s.grid.nx - 1));
  const __m256d lowest = Min(Min(z0, z1), z2);
  alignas(32) double lowest_z[4];
  _mm256_store_pd(lowest_z, lowest);

  const __m256d spread = _mm256_add_pd(Abs(_mm256_sub_pd(z0, z1)), Abs(_mm256_sub_pd(z1, z2)));
  const __m256d horizontal = _mm256_castsi256_pd(_mm256_setr_epi64x(
      (t[0]->flags & kTriangleHorizontal) != 0 ? -1 : 0, (t[1]->flags & kTriangleHorizontal) != 0 ? -1 : 0,
      (t[2]->flags & kTriangleHorizontal) != 0 ? -1 : 0, (t[3]->flags & kTriangleHorizontal) != 0 ? -1 : 0));
  const __m256d flat = _mm256_or_pd(horizontal, _mm256_cmp_pd(spread, _mm256_set1_pd(kFlatSpread), _CMP_LT_OQ));
  __m256d candidate = finite;
  if (s.skip_above) {
    const __m256d top = _mm256_set1_pd(s.top_limit);
    const __m256d all_above = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(z0, top, _CMP_GE_OQ), _mm256_cmp_pd(z1, top, _CMP_GE_OQ)),
        _mm256_cmp_pd(z2, top, _CMP_GE_OQ));
    const __m256d skipped = _mm256_blendv_pd(all_above, _mm256_cmp_pd(lowest, top, _CMP_GE_OQ), flat);
    candidate = _mm256_andnot_pd(skipped, candidate);
  }
  // A flat triangle whose rows span less than 0.001 is not walked.
  const __m256d span = _mm256_sub_pd(max_v, min_v);
  const __m256d close = _mm256_cmp_pd(Abs(_mm256_sub_pd(span, _mm256_set1_pd(0.001))),
                                      _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(4.0), eta_v), _mm256_set1_pd(1e-12)),
                                      _CMP_LE_OQ);
  const __m256d undecided = _mm256_or_pd(_mm256_and_pd(flat, close), _mm256_andnot_pd(culling, candidate));
  const __m256d thin = _mm256_and_pd(flat, _mm256_cmp_pd(span, _mm256_set1_pd(0.001), _CMP_LT_OQ));
  const __m256d looked = _mm256_andnot_pd(thin, candidate);

  const __m256d third = _mm256_set1_pd(3.0), half = _mm256_set1_pd(0.5), zero = _mm256_setzero_pd();
  const __m256d mean_v = _mm256_div_pd(_mm256_add_pd(_mm256_add_pd(v0, v1), v2), third);
  const __m256d mean_u = _mm256_div_pd(_mm256_add_pd(_mm256_add_pd(u0, u1), u2), third);
  const __m256d on_grid = _mm256_and_pd(
      _mm256_and_pd(_mm256_cmp_pd(mean_v, zero, _CMP_GE_OQ),
                    _mm256_cmp_pd(mean_v, _mm256_set1_pd(s.grid.ny - 0.5), _CMP_LT_OQ)),
      _mm256_and_pd(_mm256_cmp_pd(mean_u, zero, _CMP_GE_OQ),
                    _mm256_cmp_pd(mean_u, _mm256_set1_pd(s.grid.nx - 0.5), _CMP_LT_OQ)));
  alignas(16) int seed_row[4], seed_column[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(seed_row), _mm256_cvttpd_epi32(_mm256_add_pd(mean_v, half)));
  _mm_store_si128(reinterpret_cast<__m128i*>(seed_column), _mm256_cvttpd_epi32(_mm256_add_pd(mean_u, half)));

  const unsigned looked_mask = static_cast<unsigned>(_mm256_movemask_pd(looked));
  const unsigned culling_mask = static_cast<unsigned>(_mm256_movemask_pd(culling));
  const unsigned flat_mask = static_cast<unsigned>(_mm256_movemask_pd(flat));
  const unsigned seed_mask = static_cast<unsigned>(_mm256_movemask_pd(_mm256_and_pd(on_grid, culling)));
  const unsigned scalar_mask = static_cast<unsigned>(_mm256_movemask_pd(_mm256_and_pd(undecided, candidate)));
  for (int q = 0; q < 4; ++q) {
    TriangleRecord& record = *r[q];
    const unsigned bit = 1U << q;
    record.looked = (looked_mask & bit) != 0;
    record.flat = (flat_mask & bit) != 0;
    record.culling = (culling_mask & bit) != 0;
    record.row_low = row_low[q];
    record.row_high = row_high[q];
    record.column_low = column_low[q];
    record.column_high = column_high[q];
    record.lowest = static_cast<float>(lowest_z[q]);
    record.tag_bits = static_cast<std::uint32_t>(t[q]->flags) & kTriangleTagMask;
    const bool seeds = (seed_mask & bit) != 0 && record.looked;
    record.seed_row = seeds ? seed_row[q] : -1;
    record.seed_column = seed_column[q];
  }
  looked_lanes = looked_mask;
  return scalar_mask;
}
#endif

// The lanes set in a mask of four (std::popcount is a library call where
// the baseline instruction set has no POPCNT).
inline int LanesSet(unsigned mask) {
  constexpr int kSet[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
  return kSet[mask & 15U];
}

// The part of the map a band cuts: rows row_first .. row_end - 1 of
// columns column_first .. column_end - 1, starting at a row and a column of
// blocks (or at the map's end).
struct BandRect {
  int row_first = 0, row_end = std::numeric_limits<int>::max();
  int column_first = 0, column_end = std::numeric_limits<int>::max();

  bool Whole() const {
    const BandRect whole;
    return row_first == whole.row_first && row_end == whole.row_end && column_first == whole.column_first &&
           column_end == whole.column_end;
  }
};

// One band's part of one cut: the look-ahead of the list (nothing is
// written), then the walk of the whole list in list order over the band's
// part of the map.
class BandWalker {
 public:
  // `first_record` is the list's first triangle in the batch (its index
  // into the band's marks); a band that `counts` adds the triangles the
  // reference walks to its count. `inside_part`: every triangle of the
  // list lies in the band's part `rect` (a window's segment whose reach
  // meets no other band's part), so that the list is walked as over the
  // whole map, without the clamps to the part: none of its nodes, blocks
  // or seeds lies outside it.
  BandWalker(const Settings& s, const KtTriangleList& list, TriangleRecord* records, std::size_t first_record,
             const BandRect& rect, bool counts, Band& band, bool inside_part)
      : s_(s),
        list_(list),
        records_(records),
        first_record_(first_record),
        rect_(rect),
        counts_(counts),
        band_(band),
        nodes_(s_, band_),
        main_(s_.direction && s_.thickness_units > 0 && s_.write_code != 0 && (s_.write_code & 0xFF00) == 0 &&
              (s_.write_code & kClassMask) != 0 && s_.theta >= kSmallestRemoval),
        whole_(inside_part || rect.Whole()) {}

  // What the walk needs to know of the first `count` triangles, and their
  // seed nodes; nothing is written to the map.
  void LookAhead(std::size_t count) {
    const std::size_t end = count;
    std::size_t k = 0;
#if defined(__x86_64__)
    if (Avx2()) {
      for (; k + 4 <= end; k += 4) {
        const KtTriangle* const t[4] = {&list_[k], &list_[k + 1], &list_[k + 2], &list_[k + 3]};
        TriangleRecord* const r[4] = {&records_[k], &records_[k + 1], &records_[k + 2], &records_[k + 3]};
        unsigned looked = 0;
        const unsigned scalar = LookFourAvx2(s_, t, r, looked);
        if (counts_) band_.rasterised += LanesSet(looked & ~scalar);
        for (unsigned left = scalar; left != 0; left &= left - 1) {
          LookAt(k + static_cast<std::size_t>(std::countr_zero(left)));
        }
        for (const TriangleRecord* record : r) PrefetchSeed(*record);
      }
    }
#endif
    for (; k < end; ++k) LookAt(k);
  }

  // The cut of the first `count` triangles over this band's part, once
  // every one was looked at; the band's outputs start from nothing.
  void Walk(std::size_t count) {
    if (whole_) {
      Walk<true>(count);
    } else {
      Walk<false>(count);
    }
  }

 private:
  // kWhole: nothing needs to be clamped to the band's part: it is the
  // whole map (one band), or the list lies inside it.
  template <bool kWhole>
  void Walk(std::size_t count) {
    band_.StartCut();
    Seed<kWhole>(count);
    for (std::size_t k = 0; k < count; ++k) {
      const TriangleRecord& record = records_[k];
      if (!record.looked || PassedOver<kWhole>(record)) continue;
      const KtTriangle& t = list_[k];
      bool met = false;
      WalkTriangle<kWhole>(t, record, met);
      if (!met) continue;
      if (s_.bands == 1) {
        ++band_.touching;
      } else {
        band_.met[kMetPadding + first_record_ + k] = 1;
      }
    }
    ForgetLoweredBlocks();
  }

  // The start heights of the seed nodes in this band's part, so that an
  // early triangle is culled as well as a late one. (Another band's part
  // may already be cut further.) A node that would raise the seed is
  // proved certain only then.
  template <bool kWhole>
  void Seed(std::size_t count) {
    // The seed nodes lie all over the map: their loads come first, with no
    // branch on what they load, so that they overlap.
    constexpr float kNone = -std::numeric_limits<float>::infinity();
    for (std::size_t k = 0; k < count; ++k) {
      TriangleRecord& r = records_[k];
      r.seed_height = kNone;
      if (r.seed_row < 0 || (!kWhole && (!Owns(r.seed_row) || !OwnsColumn(r.seed_column)))) continue;
      const std::size_t index =
          static_cast<std::size_t>(r.seed_row) * s_.row_length + static_cast<std::size_t>(r.seed_column);
      const float h = s_.heights[index];
      r.seed_height = s_.codes[index] != 0 ? h : kNone;
    }
    for (std::size_t k = 0; k < count; ++k) {
      const TriangleRecord& r = records_[k];
      const double h = r.seed_height;
      if (!(h < kFlatHeightLimit && h > band_.seed_highest)) continue;
      Approx x;
      MakeApprox(s_, list_[k], x);
      if (VisitedCertainly(x, r.seed_column, r.seed_row)) band_.seed_highest = h;
    }
  }

  // Band::column_sides from column `low` to `high` at least (they are
  // filled as the cut's walked triangles reach further), with the
  // arithmetic of the reference's side: x = origin_x + i * pitch_x, then
  // (x - ref_x) * dir_y. (Inline: out of line, as GCC chose once the walk
  // of sloped triangles had its one-side rows, the flat walk's node loop
  // compiled to 1.8 % more instructions on roughing.)
  __attribute__((always_inline)) void CoverColumnSides(int low, int high) {
    if (low >= sides_low_ && high <= sides_high_) [[likely]] return;
    if (sides_low_ > sides_high_) {
      FillColumnSides(low, high);
      sides_low_ = low;
      sides_high_ = high;
      return;
    }
    if (low < sides_low_) {
      FillColumnSides(low, sides_low_ - 1);
      sides_low_ = low;
    }
    if (high > sides_high_) {
      FillColumnSides(sides_high_ + 1, high);
      sides_high_ = high;
    }
  }

  void FillColumnSides(int low, int high) {
    double* sides = band_.column_sides.data();
    for (int i = low; i <= high; ++i) sides[i] = ((s_.grid.origin_x + i * s_.grid.pitch_x) - s_.ref_x) * s_.dir_y;
  }

  // Asks for the seed node's cache lines, which Seed reads once the whole
  // list is looked at: the seeds lie all over the map.
  void PrefetchSeed(const TriangleRecord& r) const {
    if (r.seed_row < 0) return;
    const std::size_t index =
        static_cast<std::size_t>(r.seed_row) * s_.row_length + static_cast<std::size_t>(r.seed_column);
    __builtin_prefetch(s_.heights + index);
    __builtin_prefetch(s_.codes + index);
  }

  // The blocks this band lowered (its own) are worked out anew when next
  // needed. After a cut that walked a flat bottom their nodes are asked
  // for now: the maxima the next cuts work out are mostly of blocks an
  // earlier cut lowered (on a roughing program, all of them), whose nodes
  // would otherwise come from the second-level cache only then. (A
  // finishing cut gained no time by it.)
  void ForgetLoweredBlocks() {
    if (walked_flat_) PrefetchLoweredBlocks();
    ++band_.cut_count;
    if (band_.aging_bounds != s_.blocks) {
      band_.DropAging();
      band_.aging_bounds = s_.blocks;
    }
    for (std::uint32_t block : band_.lowered_blocks) {
      s_.blocks[block].stamp = 0;
      band_.block_lowered[block] = 0;
      band_.Age(block);
    }
    WorkOutAgedBlocks();
    if (!band_.lowered_overflow) return;
    const int by_end = std::min(s_.blocks_y, BlockEnd(rect_.row_end));
    const int bx_end = std::min(s_.blocks_x, BlockEnd(rect_.column_end));
    for (int by = rect_.row_first >> kBlockShift; by < by_end; ++by) {
      const std::size_t row = static_cast<std::size_t>(by) * s_.block_stride;
      for (std::size_t block = row + static_cast<std::size_t>(rect_.column_first >> kBlockShift);
           block < row + static_cast<std::size_t>(bx_end); ++block) {
        if (band_.block_lowered[block] == 0) continue;
        s_.blocks[block].stamp = 0;
        band_.block_lowered[block] = 0;
      }
    }
  }

  // The maxima of the blocks this band lowered kBlockAging cuts ago or
  // more that no cut has worked out since. On a roughing program half
  // the maxima worked out are of blocks the cuts of the line before
  // lowered (a step over's overlap), whose nodes had left the caches by
  // then; a few cuts after their last lowering they are still near. A
  // maximum worked out is exact for the map as it is, so a block lowered
  // again since is only worked out once more than needed.
  void WorkOutAgedBlocks() {
    std::vector<Band::AgingBlock>& aging = band_.aging;
    const std::size_t entries = static_cast<std::size_t>(s_.blocks_y) * s_.block_stride;
    while (band_.aging_first < aging.size()) {
      const Band::AgingBlock entry = aging[band_.aging_first];
      if (band_.cut_count - entry.cut < kBlockAging) break;
      ++band_.aging_first;
      if (entry.block >= entries || s_.blocks[entry.block].stamp == s_.generation) continue;
      const auto by = static_cast<int>(entry.block / s_.block_stride);
      const auto bx = static_cast<int>(entry.block % s_.block_stride);
      if (bx < s_.blocks_x) WorkOutBlockMax(s_, bx, by, entry.block);
    }
    if (band_.aging_first == aging.size()) band_.DropAging();
  }

  // The first cache line of each row of the nodes of the blocks listed as
  // lowered. (Out of line: inlined, it made the loop over the list, which
  // shares a function with it, compile to 1 % more instructions.)
  __attribute__((noinline)) void PrefetchLoweredBlocks() const {
    for (std::uint32_t block : band_.lowered_blocks) {
      const int first_row = static_cast<int>(block / s_.block_stride) << kBlockShift;
      const int first_column = static_cast<int>(block % s_.block_stride) << kBlockShift;
      PrefetchRows(first_row, std::min(first_row + kBlock, s_.grid.ny) - 1, first_column);
    }
  }

  // The cache line of node `column` of each row from `first_row` to
  // `last_row`. (The empty asm keeps the loop: GCC 12 dropped it, a loop
  // of nothing but prefetches.)
  void PrefetchRows(int first_row, int last_row, int column) const {
    for (int j = first_row; j <= last_row; ++j) {
      const std::size_t at = static_cast<std::size_t>(j) * s_.row_length + static_cast<std::size_t>(column);
      __builtin_prefetch(s_.heights + at);
      __builtin_prefetch(s_.codes + at);
      asm volatile("" : : "r"(at));
    }
  }

  // The look-ahead of triangle k, one at a time. (Inline, with Look out of
  // line: the walk's four kinds of triangle had made the compiler turn the
  // two round, and the loop over the list executed 1 % more.)
  __attribute__((always_inline)) void LookAt(std::size_t k) {
    TriangleRecord& record = records_[k];
    Approx x;
    record.seed_row = -1;
    record.looked = Look(list_[k], record, x);
    if (!record.looked) return;
    if (counts_) ++band_.rasterised;
    int i = 0, j = 0;
    if (record.culling && CentroidNode(s_, x, i, j)) {
      record.seed_row = j;
      record.seed_column = i;
    }
  }

  bool Owns(int row) const { return row >= rect_.row_first && row < rect_.row_end; }
  bool OwnsColumn(int column) const { return column >= rect_.column_first && column < rect_.column_end; }

  // The band's first row or column from `low` on (its part starting at
  // `part_first`), and its last up to `high` (its part ending before
  // `part_end`).
  template <bool kWhole>
  static int From(int low, int part_first) {
    return kWhole ? low : std::max(low, part_first);
  }
  template <bool kWhole>
  static int UpTo(int high, int part_end) {
    return kWhole ? high : std::min(high, part_end - 1);
  }

  // Whether the rows and columns cross the band's part.
  bool Meets(int first_row, int last_row, int first_column, int last_column) const {
    return last_row >= rect_.row_first && first_row < rect_.row_end && last_column >= rect_.column_first &&
           first_column < rect_.column_end;
  }

  // The first row or column of blocks at or after `end` (a part's end).
  static int BlockEnd(int end) {
    return end >= std::numeric_limits<int>::max() - kBlock ? std::numeric_limits<int>::max()
                                                           : (end + kBlock - 1) >> kBlockShift;
  }

  // The largest node difference that changes nothing for a triangle.
  double QuietLimit(bool keep_largest) const {
    return keep_largest && band_.largest < s_.cut_limit ? band_.largest : s_.cut_limit;
  }

  // A node no higher than this cannot raise the highest material Z.
  double QuietHeight() const { return std::max(band_.highest, band_.seed_highest); }

  // Whether the reference walks the triangle (and counts it), and its
  // culling view.
  __attribute__((noinline)) bool Look(const KtTriangle& t, TriangleRecord& r, Approx& x) {
    r.flat = (static_cast<std::uint32_t>(t.flags) & kTriangleHorizontal) != 0 || LiesFlat(t);
    r.lowest = static_cast<float>(LowestZ(t));  // a float's value: exact
    if (r.flat) {
      if (s_.skip_above && r.lowest >= s_.top_limit) return false;
    } else if (s_.skip_above && double{t.v[0][2]} >= s_.top_limit && double{t.v[1][2]} >= s_.top_limit &&
               double{t.v[2][2]} >= s_.top_limit) {
      return false;
    }
    if (!AllFinite(t)) return false;
    r.tag_bits = static_cast<std::uint32_t>(t.flags) & kTriangleTagMask;
    r.culling = MakeApprox(s_, t, x);
    r.row_low = x.row_low;
    r.row_high = x.row_high;
    r.column_low = x.column_low;
    r.column_high = x.column_high;
    // A flat triangle whose rows span less than 0.001 is not walked; the
    // walk's own division decides when the approximate span is close.
    if (r.flat) {
      const double span = x.max_v - x.min_v;
      if (!r.culling || std::fabs(span - 0.001) <= 4 * x.eta_v + 1e-12) {
        const scan_detail::Ordered o = scan_detail::OrderByV(s_.grid, t);
        if (o.b.v - o.a.v < 0.001) return false;
      } else if (span < 0.001) {
        return false;
      }
    }
    return true;
  }

  // Whether the blocks under the triangle's rows of this band prove that
  // it cannot change an output: every material height at most `highest`
  // and at most `limit` above `lowest`.
  template <bool kWhole>
  bool BlocksQuiet(const TriangleRecord& x, double lowest, double limit, double highest) const {
    const int bx0 = From<kWhole>(x.column_low, rect_.column_first) >> kBlockShift;
    const int bx1 = UpTo<kWhole>(x.column_high, rect_.column_end) >> kBlockShift;
    const int by0 = From<kWhole>(x.row_low, rect_.row_first) >> kBlockShift;
    const int by1 = UpTo<kWhole>(x.row_high, rect_.row_end) >> kBlockShift;
    for (int by = by0; by <= by1; ++by) {
      for (int bx = bx0; bx <= bx1; ++bx) {
        const double h = BlockMax(s_, bx, by);
        if (h - lowest > limit || h > highest) return false;
      }
    }
    return true;
  }

  bool KeepsLargest(const TriangleRecord& r) const {
    return !(s_.write_code != 0 && (r.tag_bits & kTagToolAndHolder) != 0);
  }

  // Whether the bounds prove that the triangle changes nothing in this
  // band's part (the test most triangles end at, kept in the loop).
  template <bool kWhole>
  __attribute__((always_inline)) bool PassedOver(const TriangleRecord& r) const {
    if (!r.culling) return false;
    if (r.row_low > r.row_high || r.column_low > r.column_high ||
        (!kWhole && !Meets(r.row_low, r.row_high, r.column_low, r.column_high))) {
      return true;
    }
    // A flat triangle's node difference outside its window counts as 0,
    // which only a negative limit would notice.
    const double limit = QuietLimit(KeepsLargest(r));
    return (!r.flat || limit >= 0) && BlocksQuiet<kWhole>(r, r.lowest, limit, QuietHeight());
  }

  // The triangle over this band's part, once PassedOver is false, walked
  // by the code compiled for its kind: flat or sloped, main cut or not.
  // (Out of line, so that the loop over the list, which most triangles
  // leave at PassedOver, makes one call.)
  template <bool kWhole>
  __attribute__((noinline)) void WalkTriangle(const KtTriangle& t, const TriangleRecord& r, bool& met) {
    if (main_) {
      if (r.flat) {
        Triangle<true, true, kWhole>(t, r, met);
      } else {
        Triangle<false, true, kWhole>(t, r, met);
      }
    } else if (r.flat) {
      Triangle<true, false, kWhole>(t, r, met);
    } else {
      Triangle<false, false, kWhole>(t, r, met);
    }
  }

  template <bool kFlat, bool kMain, bool kWhole>
  __attribute__((noinline)) void Triangle(const KtTriangle& t, const TriangleRecord& r, bool& met) {
    const bool flat = kFlat;
    if constexpr (kFlat) walked_flat_ = true;
    const double lowest = r.lowest;
    const std::uint32_t tag_bits = r.tag_bits;
    const bool keep_largest = KeepsLargest(r);
    const bool culling = r.culling;
    PlaneBound plane;
    if (flat) {
      plane.base = lowest;
      plane.lowest = lowest;
    } else if (culling) {
      // The record keeps only the bounds; the few triangles that get this
      // far set their coordinates up again.
      Approx x;
      MakeApprox(s_, t, x);
      plane = MakePlaneBound(x);
    }
    const double flat_z = lowest;
    if (kMain || s_.direction) CoverColumnSides(culling ? r.column_low : 0, culling ? r.column_high : s_.grid.nx - 1);
    const int row_low = From<kWhole>(culling ? r.row_low : 0, rect_.row_first);
    const int row_high = UpTo<kWhole>(culling ? r.row_high : s_.grid.ny - 1, rect_.row_end);
    RowScan scan{s_.codes,
                 s_.heights,
                 s_.row_length,
                 s_.node_count,
                 From<kWhole>(r.column_low, rect_.column_first),
                 UpTo<kWhole>(r.column_high, rect_.column_end),
                 plane.base,
                 plane.a,
                 plane.b,
                 plane.lowest,
                 0,
                 0,
                 std::min(rect_.column_end, s_.grid.nx) - 1};
    ExactTriangle exact;
    bool exact_ready = false;
    RowPlan ahead;  // the next row's, planned while this one was walked
    // A row after one that lowered nodes is walked without its scan: it
    // nearly always has work too (a walk is exact whether or not the scan
    // would have passed the row over). So is a flat triangle's first row:
    // a flat bottom that its blocks did not prove quiet mostly cuts from
    // its first row on.
    bool walk_next = kFlat;
    RowSums sums;
    LoweredRect lowered;
    LastRemoval repeat;
    if constexpr (kFlat && kMain) TakeCarriedRun(r, sums, repeat);
    // A flat bottom cuts into nodes no cut touched for a while (a roughing
    // step's new material): its rows (the first 32 of a large triangle)
    // are asked for before the first is walked.
    if (kFlat && culling) PrefetchRows(row_low, std::min(row_high, row_low + 31), scan.column_low);
    // A triangle whose box lies on one side of the path's band walks every
    // row as lying there: the units of all its rows go there at once, when
    // it ends (on finishing, most walked triangles: -4.4 % instructions).
    const int box_side = culling && (kMain || s_.direction)
                             ? SideOfBox(row_low, row_high, r.column_low, r.column_high)
                             : kMixedSides;
    if (box_side != kMixedSides) sums.StartOneSide(box_side);
    // QuietLimit() and QuietHeight(), which only this triangle's nodes
    // raise while it is walked: its rows carry them on (Nodes).
    Quiet quiet{QuietLimit(keep_largest), QuietHeight()};
    for (int j = row_low; j <= row_high; ++j) {
      if (culling && !walk_next) {
        if (!flat || quiet.limit >= 0) {
          scan.limit = quiet.limit;
          scan.highest = quiet.height;
          j = NextRow(scan, j, row_high);
          if (j > row_high) break;
        }
      }
      if (!exact_ready) {
        if (!MakeExact<kFlat>(s_, t, exact)) break;
        exact_ready = true;
      }
      if (j < exact.j0) continue;
      if (j > exact.j1) break;
      const RowPlan plan = ahead.row == j ? ahead : PlanRow<kFlat>(exact, j, flat_z);
      // The next row is planned before this one is walked (whether it will
      // be walked or not): its divisions then overlap this row's nodes.
      if (j < std::min(row_high, exact.j1)) ahead = PlanRow<kFlat>(exact, j + 1, flat_z);
      walk_next = false;
      if (plan.first > plan.last) continue;
      if constexpr (kFlat) {
        // A flat bottom's rows are short and seldom cross the edges of the
        // path's band: their sides are mostly worked out once a row.
        const int side = box_side != kMixedSides || !(kMain || s_.direction) ? kMixedSides
                                                                              : RowSide(j, plan.first, plan.last);
        if (box_side != kMixedSides) {
          walk_next = Row<true, kMain, kWhole, false, false>(j, plan.first, plan.last, flat_z, 0.0, flat_z,
                                                             keep_largest, quiet, sums, lowered, repeat);
        } else if (side != kMixedSides) {
          walk_next = Row<true, kMain, kWhole, false>(j, plan.first, plan.last, flat_z, 0.0, flat_z, keep_largest,
                                                      quiet, sums, lowered, repeat, side);
        } else {
          walk_next = Row<true, kMain, kWhole>(j, plan.first, plan.last, flat_z, 0.0, flat_z, keep_largest, quiet,
                                               sums, lowered, repeat);
        }
      } else {
        if (box_side != kMixedSides) {
          walk_next = Row<false, kMain, kWhole, false, false>(j, plan.first, plan.last, plan.z_first, exact.slope,
                                                              exact.lowest, keep_largest, quiet, sums, lowered, repeat);
        } else {
          walk_next = Row<false, kMain, kWhole>(j, plan.first, plan.last, plan.z_first, exact.slope, exact.lowest,
                                                keep_largest, quiet, sums, lowered, repeat);
        }
      }
    }
    if (box_side != kMixedSides) sums.EndOneSide();
    // The quiet height is at least every height the walk met that counts
    // for the highest material Z (and the seeds', which count anyway).
    if (quiet.height > band_.highest) band_.highest = quiet.height;
    if (sums.total != 0) {
      met = true;
      band_.flags |= tag_bits;
      if (kMain) band_.touched = true;
    }
    if ((sums.written_codes & kMarkSteepWall) != 0) band_.flags |= kCutSteepWall;
    nodes_.MarkLowered(lowered);
    sums.AddTo(band_);
    if constexpr (kFlat && kMain) carried_.Keep(sums, repeat);
  }

  // A flat main triangle's last removal and the layer run it belongs to,
  // kept for the next flat triangle at the same Z with the same tag (a
  // flat bottom's next face): a node at that height takes that removal
  // again there too (RepeatMain), from its first node on. The maxima it
  // leaves as they are already took the removal in, whatever was walked
  // in between; the tag must match, as it decides whether a removal
  // counts for the largest (KeepsLargest). Roughing: 1.6 % fewer
  // instructions.
  struct CarriedRun {
    LastRemoval repeat;
    std::int64_t last_units = -1, last_full = 0, last_rest = 0;
    int run_full = -1;
    std::uint32_t lowest_bits = 0, tag_bits = 0;

    void Keep(const RowSums& sums, const LastRemoval& last) {
      repeat = last;
      last_units = sums.last_units;
      last_full = sums.last_full;
      last_rest = sums.last_rest;
      run_full = sums.run_full;
    }
  };

  // Starts flat triangle r's fresh sums and last removal where the last
  // flat triangle's ended, if it goes on from it. (The run's nodes and
  // rests start from 0: they add up across triangles.)
  void TakeCarriedRun(const TriangleRecord& r, RowSums& sums, LastRemoval& repeat) {
    const auto lowest_bits = std::bit_cast<std::uint32_t>(r.lowest);
    if (carried_.lowest_bits != lowest_bits || carried_.tag_bits != r.tag_bits) {
      carried_ = CarriedRun{};
      carried_.lowest_bits = lowest_bits;
      carried_.tag_bits = r.tag_bits;
      return;
    }
    repeat = carried_.repeat;
    sums.last_units = carried_.last_units;
    sums.last_full = carried_.last_full;
    sums.last_rest = carried_.last_rest;
    sums.run_full = carried_.run_full;
  }

  // The largest node difference and the highest height that change
  // nothing (QuietLimit and QuietHeight) while a triangle is walked.
  struct Quiet {
    double limit, height;
  };

  // Where the reference walk (triangle_scan.h) starts row j of a triangle.
  struct RowPlan {
    int row = -1;
    int first = 0, last = -1;
    double z_first = 0;
  };

  // kFlat: a flat triangle's (MakeExact<true>), cut at flat_z.
  template <bool kFlat>
  RowPlan PlanRow(ExactTriangle& e, int j, double flat_z) const {
    using namespace scan_detail;
    while (e.chain_row < j) {
      e.edge.u += e.edge.du;
      if constexpr (!kFlat) e.edge.z += e.edge.dz;
      ++e.chain_row;
    }
    RowPlan plan;
    plan.row = j;
    const RowEnds ends = EndsOfRow(e.o, j, e.edge.u, e.edge.z);
    // The reference's floor(u) clamped to the grid, then to the
    // triangle's columns, for the column range alone: clamped first, the
    // first's value is at least 0, so that the conversion floors it; the
    // last's is at least -1, so that one below 0 floors to -1. A row they
    // leave empty (first > last) may end at other columns than the
    // reference's; it is passed over all the same.
    plan.first = static_cast<int>(std::min(std::max((ends.u_left - 0.05) + 1.0, e.first_low), e.first_high));
    const double last = std::min(std::max(ends.u_right + 0.05, e.last_low), e.last_high);
    plan.last = last < 0.0 ? -1 : static_cast<int>(last);
    if (plan.first > plan.last) return plan;
    if constexpr (kFlat) {
      plan.z_first = flat_z;
      return plan;
    }
    const double width = ends.u_right - ends.u_left;
    const double t_first = width != 0.0 ? Clamp01((plan.first - ends.u_left) / width) : 0.0;
    plan.z_first = ends.z_left + t_first * (ends.z_right - ends.z_left);
    return plan;
  }

  // The nodes first .. last of row j in the band's columns: a sloped
  // triangle's height starts at z and steps by `slope` (from `first`, as
  // the reference steps it), never below `lowest`; a flat one's is z, and
  // a node difference outside its window counts as 0.
  // Returns whether a node was lowered (a main cut: whether one was cut,
  // which a jig node only marks).
  // kSides: each removal's side of the path's band is worked out node by
  // node; else every node of the row lies on side `side` (RowSide), or,
  // without kRowSide, on the side the triangle's walk set up for all its
  // rows (RowSums::one_side).
  template <bool kFlat, bool kMain, bool kWhole, bool kSides = true, bool kRowSide = true>
  bool Row(int j, int first, int last, double z, double slope, double lowest, bool keep_largest, Quiet& quiet,
           RowSums& sums, LoweredRect& lowered, LastRemoval& repeat, int side = kMixedSides) {
    if constexpr (!kWhole) {
      const int own_first = From<kWhole>(first, rect_.column_first);
      last = UpTo<kWhole>(last, rect_.column_end);
      if (own_first > last) return false;
      if constexpr (!kFlat) {
        for (int i = first; i < own_first; ++i) z += slope;
      }
      first = own_first;
    }
    const std::size_t base = static_cast<std::size_t>(j) * s_.row_length;
    std::uint16_t* codes = s_.codes + base;
    float* heights = s_.heights + base;
    sums.lowered = false;
    const std::uint64_t total_before = sums.total;
    if constexpr (!kSides && kRowSide) {
      sums.StartOneSide(side);
    } else if (kSides && (kMain || s_.direction)) {
      sums.side_of_row = SideOfRow(j);
    }
    Nodes<kFlat, kMain, kSides>(codes, heights, first, last, z, slope, lowest, keep_largest, quiet.limit,
                                quiet.height, sums, repeat);
    if constexpr (!kSides && kRowSide) sums.EndOneSide();
    // A main cut lowers every node it removes from but a jig node; a jig
    // node taken for lowered only costs its block's maximum.
    if (kMain) sums.lowered = sums.total != total_before;
    if (sums.lowered) lowered.Add(j, first, last);
    return sums.lowered;
  }

  // Row's walk of nodes first .. last (of the row at `codes` and
  // `heights`), with the walk's quiet limit and height, which it raises as
  // its nodes do. (Apart from the row's set-up and hand-over only for the
  // reader: it is inlined, and compiles as well as or better than the
  // loop written in Row.)
  template <bool kFlat, bool kMain, bool kSides>
  __attribute__((always_inline)) void Nodes(std::uint16_t* codes, float* heights, int first, int last, double z,
                                            double slope, double lowest, bool keep_largest, double& limit,
                                            double& quiet_height, RowSums& sums, LastRemoval& repeat) {
    for (int i = first; i <= last; ++i) {
      // A flat row's z is never stepped: z + 0 would turn -0 into +0.
      const double plane_z = z;
      if constexpr (!kFlat) z += slope;
      if constexpr (kFlat && kMain) {
        // (An empty node never Repeats, so its test comes second.)
        if (heights[i] == repeat.height && NodeUpdater::Repeats(codes[i])) {
          nodes_.RepeatMain<kSides>(codes[i], heights[i], i, z, repeat.units, sums);
          continue;
        }
      }
      if (codes[i] == 0) continue;
      const double h = heights[i];
      double node_z = plane_z;
      double diff;
      if constexpr (kFlat) {
        diff = h - plane_z;
        if (diff > kFlatDiffHigh || diff < kFlatDiffLow) diff = 0.0;
      } else {
        if (plane_z < lowest) node_z = lowest;
        diff = h - node_z;
      }
      if (!(diff > limit || h > quiet_height)) continue;
      nodes_.Update<kMain, kSides>(codes[i], heights[i], i, node_z, kFlat, keep_largest, sums);
      if constexpr (kFlat && kMain) {
        if (diff > s_.theta) {
          // Only a removal of a layer or more repeats: it is the layer
          // run's last (thinner ones are rare on a flat bottom).
          repeat.units = PositiveRemovalUnits(diff);
          repeat.height = repeat.units >= s_.thickness_units ? static_cast<float>(h)
                                                             : std::numeric_limits<float>::quiet_NaN();
        }
      }
      // QuietLimit() and QuietHeight() after the update, without reading
      // the band's maxima back: the largest difference only grows by this
      // node's, the highest height by this node's.
      if (limit < s_.cut_limit && diff > limit) limit = diff < s_.cut_limit ? diff : s_.cut_limit;
      if ((!kFlat || h < kFlatHeightLimit) && h > quiet_height) quiet_height = h;
    }
  }

  // The row's part of the direction record's side: (y - ref_y) * dir_x.
  double SideOfRow(int j) const { return ((s_.grid.origin_y + j * s_.grid.pitch_y) - s_.ref_y) * s_.dir_x; }

  // The side of the path's band (kRightSide, kLeftSide, both, or 0 for
  // inside) on which every node from column `first` to `last` of row j
  // lies, or kMixedSides. A node's side only grows or only falls along a
  // row (Band::column_sides is a rounded linear function of the column,
  // and rounding keeps the order; a direction that is not a number makes
  // every side so), so the two ends tell. The triangle's walk covered the
  // columns' sides.
  int RowSide(int j, int first, int last) const {
    const double of_row = SideOfRow(j);
    const int side = SideOf(band_.column_sides[static_cast<std::size_t>(first)] - of_row);
    return side == SideOf(band_.column_sides[static_cast<std::size_t>(last)] - of_row) ? side : kMixedSides;
  }

  // RowSide for every node of rows `first_row` to `last_row`, columns
  // `first` to `last` (whose sides the walk covered): a node's side also
  // only grows or only falls from row to row, so the box's corners tell.
  int SideOfBox(int first_row, int last_row, int first, int last) const {
    const int side = RowSide(first_row, first, last);
    return side == RowSide(last_row, first, last) ? side : kMixedSides;
  }

  // The side of the path's band of a node at `side` (the direction
  // record's arithmetic).
  int SideOf(double side) const {
    return (side >= s_.half_width ? kRightSide : 0) | (side <= -s_.half_width ? kLeftSide : 0);
  }

  // A copy: the caller's stack, where the settings live, is written by
  // band 0 all along, and reading it from another core would make its
  // cache line travel back and forth.
  const Settings s_;
  const KtTriangleList& list_;
  TriangleRecord* records_;
  // The columns of Band::column_sides filled for this cut (none while
  // sides_low_ > sides_high_).
  int sides_low_ = 0, sides_high_ = -1;
  // Whether the cut walked a flat triangle (ForgetLoweredBlocks).
  bool walked_flat_ = false;
  // What the last flat main triangle walked leaves to the next
  // (TakeCarriedRun).
  CarriedRun carried_;
  std::size_t first_record_;
  BandRect rect_;
  bool counts_;
  Band& band_;
  NodeUpdater nodes_;
  // The settings of a main cut (NodeUpdater::Update).
  const bool main_;
  const bool whole_;
};

// One cut of a batch as the bands see it.
struct BatchCut {
  Settings settings;
  const KtTriangleList* list = nullptr;
  std::size_t first_record = 0;  // its first triangle in the batch
  std::size_t count = 0;         // 0 for a list that is not cut
};

// Where the grid coordinates of a list's triangles lie (a little
// widened), or `everything` when a coordinate is not finite.
struct ListBox {
  double u0 = 0, u1 = -1, v0 = 0, v1 = -1;
  bool everything = false;
};

// How a batch's map is parted between the bands: across columns or rows,
// band k from line starts[k] on (the last to the map's end).
struct MapSplit {
  bool by_columns = true;
  std::vector<int> starts;
  // Scratch: the cuts' centres along the split's axis.
  std::vector<double> centres;
};

}  // namespace

// The batch being cut: its cuts, the lists' boxes, and each band's
// look-ahead records and split of the map.
struct KtFastCutter::Records {
  std::vector<BatchCut> cuts;
  std::vector<ListBox> boxes;
  std::vector<std::vector<TriangleRecord>> records;
  std::vector<MapSplit> splits;
  // A window's (CutWindow): per segment, the first and last band whose
  // parts its reach meets, and where its marks start when that is more
  // than one band; per band and segment, the jobs the band planned.
  std::vector<std::pair<int, int>> reach_bands;
  std::vector<std::size_t> marks_first;
  std::vector<std::vector<std::span<KtCutJob* const>>> planned;
};

namespace {

ListBox BoxOf(const Settings& s, const KtXyExtent& extent) {
  ListBox box;
  if (!extent.finite) {
    box.everything = true;
    return box;
  }
  const float x0 = extent.x0, x1 = extent.x1, y0 = extent.y0, y1 = extent.y1;
  // Two nodes more on every side than the walk can reach.
  box.u0 = (x0 - s.grid.origin_x) * s.reciprocal_pitch_x - 2;
  box.u1 = (x1 - s.grid.origin_x) * s.reciprocal_pitch_x + 2;
  box.v0 = (y0 - s.grid.origin_y) * s.reciprocal_pitch_y - 2;
  box.v1 = (y1 - s.grid.origin_y) * s.reciprocal_pitch_y + 2;
  box.everything = !(std::fabs(box.u0) < 1e15 && std::fabs(box.u1) < 1e15 && std::fabs(box.v0) < 1e15 &&
                     std::fabs(box.v1) < 1e15);
  return box;
}

// The bands' parts of the map for a batch: the map is cut across the axis
// along which the cuts spread the most, at rows or columns of blocks, so
// that each band gets its share of the cuts by their centres. (Counted as
// cuts, not triangles: a step across between lines sweeps many more
// triangles and removes little.) Every band works the same split out from
// the same boxes and shares.
// `cuts` empty: every box counts; else only those of cuts with triangles.
void SplitMap(std::span<const BatchCut> cuts, std::span<const ListBox> boxes, const std::vector<double>& shares,
              int columns, int rows, MapSplit& split) {
  const int bands = static_cast<int>(shares.size());
  const auto counts = [&](std::size_t c) { return !boxes[c].everything && (cuts.empty() || cuts[c].count != 0); };
  double u_low = kInfinity, u_high = -kInfinity, v_low = kInfinity, v_high = -kInfinity;
  for (std::size_t c = 0; c < boxes.size(); ++c) {
    if (!counts(c)) continue;
    const double u = (boxes[c].u0 + boxes[c].u1) / 2, v = (boxes[c].v0 + boxes[c].v1) / 2;
    u_low = std::min(u_low, u);
    u_high = std::max(u_high, u);
    v_low = std::min(v_low, v);
    v_high = std::max(v_high, v);
  }
  split.by_columns = !(v_high - v_low > u_high - u_low);
  split.centres.clear();
  for (std::size_t c = 0; c < boxes.size(); ++c) {
    if (!counts(c)) continue;
    const ListBox& box = boxes[c];
    split.centres.push_back(split.by_columns ? (box.u0 + box.u1) / 2 : (box.v0 + box.v1) / 2);
  }
  std::sort(split.centres.begin(), split.centres.end());
  const std::size_t total = split.centres.size();
  const int extent = split.by_columns ? columns : rows;
  split.starts.assign(static_cast<std::size_t>(bands) + 1, 0);
  split.starts[static_cast<std::size_t>(bands)] = std::numeric_limits<int>::max();
  double before = 0;  // the shares of the bands before band k
  for (int k = 1; k < bands; ++k) {
    before += shares[static_cast<std::size_t>(k) - 1];
    // Band k starts at the centre of the first cut past the bands' before it.
    const auto wanted = static_cast<std::size_t>(static_cast<double>(total) * before + 0.5);
    const double at = wanted < total ? split.centres[wanted] : extent;
    const int line = static_cast<int>(std::clamp(at, 0.0, static_cast<double>(extent)));
    const int start = std::min(extent, (line + kBlock / 2) >> kBlockShift << kBlockShift);
    split.starts[static_cast<std::size_t>(k)] = std::max(split.starts[static_cast<std::size_t>(k) - 1], start);
  }
}

BandRect RectOf(const MapSplit& split, int band) {
  BandRect rect;
  const int first = split.starts[static_cast<std::size_t>(band)];
  const int end = split.starts[static_cast<std::size_t>(band) + 1];
  if (split.by_columns) {
    rect.column_first = first;
    rect.column_end = end;
  } else {
    rect.row_first = first;
    rect.row_end = end;
  }
  return rect;
}

// The first and last band whose parts a list's box may reach.
std::pair<int, int> BandsOf(const MapSplit& split, const ListBox& box) {
  const int bands = static_cast<int>(split.starts.size()) - 1;
  if (box.everything) return {0, bands - 1};
  const double low = split.by_columns ? box.u0 : box.v0, high = split.by_columns ? box.u1 : box.v1;
  int first = 0, last = bands - 1;
  while (first < bands - 1 && split.starts[static_cast<std::size_t>(first) + 1] <= low) ++first;
  while (last > first && split.starts[static_cast<std::size_t>(last)] > high) --last;
  return {first, last};
}

struct BatchJob {
  const std::vector<BatchCut>* cuts;
  std::vector<ListBox>* boxes;
  std::size_t triangles;  // in the whole batch
  std::vector<std::vector<TriangleRecord>>* records;
  std::vector<MapSplit>* splits;
  std::vector<std::unique_ptr<Band>>* bands;
  KtBandPool* pool;
  int columns, rows;
  // Each band's share of the cuts (summing to 1).
  const std::vector<double>* shares;
  // Where the cuts' outputs go, and a node's area.
  std::span<KtCutJob* const> jobs;
  double node_area;
};

// A cut's outputs from `count` bands, outputs(k) the k-th's; every
// combination here is order-free. Returns the triangles that removed
// material (with one band; with several, the batch counts them).
template <class Outputs>
long long GatherOutputs(std::size_t count, Outputs outputs, double area, std::int64_t thickness_units,
                        KtCutJob& job) {
  if (!job.list->ok()) {
    job.volume = NothingCut(job.direction, &job.largest_removal, &job.highest_material_z, &job.touched);
    return 0;
  }
  BandOutputs total;
  long long touching = 0;
  int deepest = 0;  // no band's outputs reach layers past it
  for (std::size_t b = 0; b < count; ++b) {
    const BandOutputs& band = outputs(b);
    deepest = std::max(deepest, band.layers);
    total.sum += band.sum;
    for (int k = 0; k < 3; ++k) total.sides[k] += band.sides[k];
    for (int l = 0; l < std::min(band.layers, kDirectionLayers); ++l) total.layer_rest[l] += band.layer_rest[l];
    for (int l = 0; l < band.layers; ++l) total.filled[l] += band.filled[l];
    if (band.largest > total.largest) total.largest = band.largest;
    if (band.highest > total.highest) total.highest = band.highest;
    if (band.seed_highest > total.highest) total.highest = band.seed_highest;
    if (band.direction_largest > total.direction_largest) total.direction_largest = band.direction_largest;
    total.touched = total.touched || band.touched;
    total.flags |= band.flags;
    total.hard += band.hard;
    touching += band.touching;
  }
  // A zero comes out as +0, as the reference gives it: which zero a maximum
  // keeps depends on the order its nodes are met in.
  job.largest_removal = total.largest + 0.0;
  job.highest_material_z = total.highest + 0.0;
  job.flags |= total.flags;
  job.touched = total.touched;
  job.hard_count += total.hard;
  if (KtDirectionRecord* direction = job.direction; direction != nullptr) {
    direction->right_volume = static_cast<float>(UnitsToVolume(total.sides[0], area));
    direction->band_volume = static_cast<float>(UnitsToVolume(total.sides[1], area));
    direction->left_volume = static_cast<float>(UnitsToVolume(total.sides[2], area));
    // The layers no removal reached come out as the volume of no units.
    const float nothing = static_cast<float>(UnitsToVolume(0, area));
    for (int l = kDirectionLayers; l > deepest; --l) direction->layers[l - 1] = nothing;
    // Layer l holds a whole thickness for every node that filled more than
    // l layers, plus the rests that ended in it.
    long long beyond = 0;
    for (int l = std::min(deepest, kDirectionLayers); l >= 1; --l) {
      beyond += total.filled[l];
      const KtUnitSum units = total.layer_rest[l - 1] + KtUnitSum{thickness_units} * beyond;
      direction->layers[l - 1] = static_cast<float>(UnitsToVolume(units, area));
    }
    direction->largest_removal = static_cast<float>(total.direction_largest);
  }
  job.volume = UnitsToVolume(total.sum, area);
  return touching;
}

// Cut c's outputs from every band of a batch.
long long GatherCut(std::span<const std::unique_ptr<Band>> bands, double area, std::int64_t thickness_units,
                    std::size_t c, KtCutJob& job) {
  const auto outputs = [&](std::size_t k) -> const BandOutputs& { return bands[k]->outputs[c]; };
  return GatherOutputs(bands.size(), outputs, area, thickness_units, job);
}

// The triangles from `from` (a multiple of 8) to `to` of a batch that
// removed material in any band's part, eight marks at a time: a mark is a
// byte of 0 or 1, so the sum of the bytes of a word of marks OR-ed over
// the bands counts its triangles (the padding after the batch's marks is
// 0). The sum is at most 8, so multiplying by 0x0101... gathers it in the
// top byte without a carry: no popcount, which is a library call where
// the baseline instruction set has no POPCNT.
long long CountMet(std::span<const std::unique_ptr<Band>> bands, std::size_t from, std::size_t to) {
  static_assert(kMetPadding >= sizeof(std::uint64_t));
  long long count = 0;
  for (std::size_t k = from; k < to; k += sizeof(std::uint64_t)) {
    std::uint64_t marks = 0;
    for (const auto& band : bands) {
      std::uint64_t word;
      std::memcpy(&word, band->met.data() + kMetPadding + k, sizeof word);
      marks |= word;
    }
    count += static_cast<long long>((marks * 0x0101010101010101ULL) >> 56);
  }
  return count;
}

// With several bands, once every band has cut the batch: this band's
// share of the cuts' outputs gathered into their jobs, and of the
// triangles that removed material counted, so that the caller is left
// with little to do alone. Out of line: inlined into RunBand, it made the
// one-band walk there compile to about 1 % more instructions.
__attribute__((noinline)) void GatherShare(BatchJob& job, int band_index) {
  job.pool->Gather();
  const std::vector<std::unique_ptr<Band>>& bands = *job.bands;
  const auto b = static_cast<std::size_t>(band_index);
  const std::vector<BatchCut>& cuts = *job.cuts;
  for (std::size_t c = b; c < cuts.size(); c += bands.size()) {
    GatherCut(bands, job.node_area, cuts[c].settings.thickness_units, c, *job.jobs[c]);
  }
  // Whole words of marks each.
  const std::size_t words = (job.triangles + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);
  const std::size_t from = words * b / bands.size(), to = words * (b + 1) / bands.size();
  bands[b]->batch_touching = CountMet(bands, from * sizeof(std::uint64_t), to * sizeof(std::uint64_t));
}

// One band's part of a batch. With several bands, each finds where its
// share of the lists lie; once all have, each parts the map alike and
// takes its own part. Then every band cuts every cut that may reach its
// part, in turn, looked at and walked over that part alone. The parts do
// not overlap, so a band never waits for another: each node still sees
// its cuts in batch order and their triangles in list order.
void RunBand(void* context, int band_index) {
  BatchJob& job = *static_cast<BatchJob*>(context);
  const auto b = static_cast<std::size_t>(band_index);
  const std::vector<BatchCut>& cuts = *job.cuts;
  const int bands = static_cast<int>(job.bands->size());
  Band& band = *(*job.bands)[b];
  TriangleRecord* records = (*job.records)[b].data();
  band.StartBatch(job.triangles, bands > 1);
  BandRect rect;
  MapSplit& split = (*job.splits)[b];
  if (bands > 1) {
    std::vector<ListBox>& boxes = *job.boxes;
    for (std::size_t c = b; c < cuts.size(); c += static_cast<std::size_t>(bands)) {
      const BatchCut& cut = cuts[c];
      if (cut.count == 0) continue;
      boxes[c] = BoxOf(cut.settings, MeasureXyExtent(*cut.list, cut.count));
    }
    job.pool->Gather();
    SplitMap(cuts, boxes, *job.shares, job.columns, job.rows, split);
    rect = RectOf(split, band_index);
  }
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t c = 0; c < cuts.size(); ++c) {
    const BatchCut& cut = cuts[c];
    const auto [first, last] = bands > 1 ? BandsOf(split, (*job.boxes)[c]) : std::pair<int, int>{0, 0};
    if (cut.count == 0 || band_index < first || band_index > last) {
      band.outputs[c].Empty();
      continue;
    }
    BandWalker walker(cut.settings, *cut.list, records, cut.first_record, rect, band_index == first, band, false);
    walker.LookAhead(cut.count);
    walker.Walk(cut.count);
    band.CopyTo(band.outputs[c]);
  }
  band.cut_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (bands > 1) {
    band.DropAging();
    GatherShare(job, band_index);
  }
}

// The bands' shares of the cuts for the next batch, from how long each
// took over its share in this one: a band's time per share is taken to
// hold, and the shares move half way to those that would have made the
// times equal. (The work of a cut depends on where it lies, so equal
// counts of cuts are seldom equal work.) Results never depend on the
// shares; only the balance does.
void Rebalance(const std::vector<std::unique_ptr<Band>>& bands, std::vector<double>& shares) {
  constexpr double kShortest = 100e-6;  // seconds; a shorter batch says too little
  constexpr double kLeast = 0.1;        // no share below this part of an equal one
  double total_time = 0;
  for (const auto& band : bands) total_time += band->cut_seconds;
  if (!(total_time > kShortest)) return;
  double ideal_sum = 0;
  std::vector<double> ideal(shares.size());
  for (std::size_t b = 0; b < shares.size(); ++b) {
    ideal[b] = std::max(shares[b], 1e-6) / std::max(bands[b]->cut_seconds, 1e-9);
    ideal_sum += ideal[b];
  }
  const double least = kLeast / static_cast<double>(shares.size());
  double sum = 0;
  for (std::size_t b = 0; b < shares.size(); ++b) {
    shares[b] = std::max(least, 0.5 * shares[b] + 0.5 * ideal[b] / ideal_sum);
    sum += shares[b];
  }
  for (double& share : shares) share /= sum;
}

// The units of a direction record's depth layer; 0 without layers.
std::int64_t LayerUnits(const KtDirectionRecord* direction) {
  if (direction == nullptr) return 0;
  const double thickness = direction->layer_thickness;
  return thickness >= 1e-6 ? RemovalUnits(thickness) : 0;
}

Settings MakeSettings(KtZmap2& zmap, std::uint16_t write_code, int mode, double threshold,
                      const KtDirectionRecord* direction, int bands) {
  Settings s;
  if (std::isnan(threshold)) threshold = 0;
  s.theta = mode == kCutExactThreshold ? threshold : (threshold >= 0 ? kDefaultThreshold : threshold);
  s.top_limit = double{zmap.top_z()} + (s.theta < 0 ? -s.theta : 0.0);
  s.skip_above = mode == kCutSkipAbove || mode == kCutExactThreshold;
  s.cut_limit = std::min(kTouchedDiff, s.theta);
  s.grid = {zmap.origin_x(), zmap.origin_y(), zmap.pitch_x(), zmap.pitch_y(), zmap.nx(), zmap.ny()};
  const KtZmap2::CutAccess access = zmap.AccessForCutting();
  s.heights = access.heights;
  s.codes = access.codes;
  s.row_length = static_cast<std::size_t>(zmap.nx());
  s.node_count = static_cast<std::size_t>(zmap.node_count());
  s.reciprocal_pitch_x = 1.0 / s.grid.pitch_x;
  s.reciprocal_pitch_y = 1.0 / s.grid.pitch_y;
  s.write_code = write_code;
  if (direction != nullptr) {
    s.direction = true;
    s.ref_x = direction->ref_x;
    s.ref_y = direction->ref_y;
    s.dir_x = direction->dir_x;
    s.dir_y = direction->dir_y;
    s.half_width = direction->half_width;
    s.thickness_units = LayerUnits(direction);
    if (s.thickness_units > 0) {
      const bool fits = s.thickness_units <= std::numeric_limits<std::int64_t>::max() / kDirectionLayers;
      s.all_layers_units = fits ? s.thickness_units * kDirectionLayers : std::numeric_limits<std::int64_t>::max();
      s.reciprocal_thickness = 1.0 / static_cast<double>(s.thickness_units);
    }
  }
  s.bands = bands;
  return s;
}

// The block maxima kept in the map, sized for the map.
Settings BlockSettings(KtZmap2& zmap) {
  Settings s;
  KtZmapCutBounds& bounds = *zmap.AccessForCutting().bounds;
  s.blocks_x = (zmap.nx() + kBlock - 1) >> kBlockShift;
  s.blocks_y = (zmap.ny() + kBlock - 1) >> kBlockShift;
  s.block_stride = (static_cast<std::size_t>(s.blocks_x) + kLine - 1) / kLine * kLine;
  if (bounds.blocks_x != s.blocks_x || bounds.blocks_y != s.blocks_y) {
    bounds.blocks.assign(BlockEntries(s), KtBlockBound{});
    bounds.blocks_x = s.blocks_x;
    bounds.blocks_y = s.blocks_y;
  }
  s.blocks = AtLineStart(bounds.blocks.data());
  s.generation = bounds.generation;
  return s;
}

void CopyBlockSettings(const Settings& from, Settings& to) {
  to.blocks = from.blocks;
  to.generation = from.generation;
  to.blocks_x = from.blocks_x;
  to.blocks_y = from.blocks_y;
  to.block_stride = from.block_stride;
}

// A window being cut (CutWindow).
struct WindowJob {
  const KtWindowWork* work;
  KtZmap2* zmap;
  Settings blocks;  // the block settings every cut shares
  const MapSplit* split;
  const std::vector<std::pair<int, int>>* reach_bands;
  const std::vector<std::size_t>* marks_first;
  // Marks from one job of a segment to the next (a multiple of 8).
  std::size_t mark_stride;
  std::size_t marks;  // in all
  std::vector<std::vector<TriangleRecord>>* records;
  std::vector<std::unique_ptr<Band>>* bands;
  std::vector<std::vector<std::span<KtCutJob* const>>>* planned;
  KtBandPool* pool;
  double node_area;
};

// One band's part of a window: every segment that may reach the band's
// part is planned and cut over that part at once, in window order. A
// segment that reaches no other band's part is gathered and finished right
// after its cut; once every band is through, the band gathers and
// finishes its share of the others, from the jobs of the first band that
// planned each.
void RunWindowBand(void* context, int band_index) {
  WindowJob& job = *static_cast<WindowJob*>(context);
  const KtWindowWork& work = *job.work;
  const auto b = static_cast<std::size_t>(band_index);
  const std::vector<std::unique_ptr<Band>>& bands = *job.bands;
  const std::vector<std::pair<int, int>>& reach_bands = *job.reach_bands;
  Band& band = *bands[b];
  band.StartBatch(job.marks, job.marks > 0);
  const BandRect rect = bands.size() > 1 ? RectOf(*job.split, band_index) : BandRect{};
  TriangleRecord* records = (*job.records)[b].data();
  std::vector<std::span<KtCutJob* const>>& planned = (*job.planned)[b];
  long long touching = 0;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < work.reach.size(); ++i) {
    const auto [first, last] = reach_bands[i];
    if (band_index < first || band_index > last) continue;
    const std::span<KtCutJob* const> jobs = work.plan(work.context, i, band_index);
    planned[i] = jobs;
    // A cut that one band alone cuts counts its triangles that removed
    // material itself; one cut by several marks them.
    const bool shared = first != last;
    for (std::size_t k = 0; k < jobs.size(); ++k) {
      KtCutJob& cut = *jobs[k];
      Settings settings =
          MakeSettings(*job.zmap, cut.write_code, cut.mode, cut.threshold, cut.direction, shared ? 2 : 1);
      CopyBlockSettings(job.blocks, settings);
      const std::size_t count = cut.list->ok() ? cut.list->size() : 0;
      const std::size_t marks = shared ? (*job.marks_first)[i] + k * job.mark_stride : 0;
      BandWalker walker(settings, *cut.list, records, marks, rect, band_index == first, band, !shared);
      walker.LookAhead(count);
      walker.Walk(count);
      if (shared) {
        band.CopyTo(band.outputs[i * KtWindowWork::kMostJobs + k]);
      } else {
        const auto own = [&](std::size_t) -> const BandOutputs& { return band; };
        touching += GatherOutputs(1, own, job.node_area, settings.thickness_units, cut);
      }
    }
    if (!shared) work.finish(work.context, i, band_index);
  }
  band.cut_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (bands.size() > 1) {
    band.DropAging();
    job.pool->Gather();
  }
  std::size_t shared_index = 0;
  for (std::size_t i = 0; i < work.reach.size(); ++i) {
    const auto [first, last] = reach_bands[i];
    if (first == last || shared_index++ % bands.size() != b) continue;
    const std::span<KtCutJob* const> jobs = (*job.planned)[static_cast<std::size_t>(first)][i];
    const std::span<const std::unique_ptr<Band>> reached(bands.data() + first,
                                                         static_cast<std::size_t>(last - first) + 1);
    for (std::size_t k = 0; k < jobs.size(); ++k) {
      KtCutJob& cut = *jobs[k];
      const std::size_t c = i * KtWindowWork::kMostJobs + k;
      touching += GatherCut(reached, job.node_area, LayerUnits(cut.direction), c, cut);
      const std::size_t marks = (*job.marks_first)[i] + k * job.mark_stride;
      touching += CountMet(reached, marks, marks + job.mark_stride);
    }
    work.finish(work.context, i, first);
  }
  band.batch_touching = touching;
}

std::atomic<int> g_fast_cut_threads{1};

}  // namespace


KtFastCutter::KtFastCutter(int threads) { SetThreads(threads); }

void KtFastCutter::UseAvx2(bool use) { g_use_avx2.store(use, std::memory_order_relaxed); }

KtFastCutter::~KtFastCutter() = default;

void KtFastCutter::SetThreads(int threads) {
  threads = std::clamp(threads, 1, kMaxCutThreads);
  if (pool_ != nullptr && threads == threads_) return;
  pool_.reset();
  threads_ = threads;
  pool_ = std::make_unique<KtBandPool>(threads);
  bands_.clear();
  for (int k = 0; k < threads; ++k) bands_.push_back(std::make_unique<Band>());
  shares_.assign(static_cast<std::size_t>(threads), 1.0 / threads);
}

double KtFastCutter::CutTriangles(KtZmap2& zmap, const KtTriangleList& list, std::uint16_t write_code, int mode,
                                  double threshold, double* largest_removal, double* highest_material_z,
                                  std::uint32_t* flags, KtDirectionRecord* direction, bool* touched,
                                  long long* hard_count) {
  KtCutJob job;
  job.list = &list;
  job.write_code = write_code;
  job.mode = mode;
  job.threshold = threshold;
  job.direction = direction;
  KtCutJob* const jobs[1] = {&job};
  CutBatch(zmap, jobs);
  if (largest_removal != nullptr) *largest_removal = job.largest_removal;
  if (highest_material_z != nullptr) *highest_material_z = job.highest_material_z;
  if (flags != nullptr) *flags |= job.flags;
  if (touched != nullptr) *touched = job.touched;
  if (hard_count != nullptr) *hard_count += job.hard_count;
  return job.volume;
}

void KtFastCutter::CutBatch(KtZmap2& zmap, std::span<KtCutJob* const> jobs) {
  if (!Usable(zmap)) {
    for (KtCutJob* job : jobs) job->volume = NothingCut(job->direction, &job->largest_removal,
                                                        &job->highest_material_z, &job->touched);
    return;
  }
  const int bands = threads_;
  const Settings shared = BlockSettings(zmap);
  if (records_ == nullptr) records_ = std::make_unique<Records>();
  std::vector<BatchCut>& cuts = records_->cuts;
  cuts.resize(jobs.size());
  std::size_t triangles = 0;
  for (std::size_t c = 0; c < jobs.size(); ++c) {
    const KtCutJob& job = *jobs[c];
    BatchCut& cut = cuts[c];
    cut.settings = MakeSettings(zmap, job.write_code, job.mode, job.threshold, job.direction, bands);
    CopyBlockSettings(shared, cut.settings);
    cut.list = job.list;
    cut.first_record = triangles;
    cut.count = job.list->ok() ? job.list->size() : 0;
    triangles += cut.count;
  }
  std::size_t longest = 0;
  for (const BatchCut& cut : cuts) longest = std::max(longest, cut.count);
  records_->records.resize(static_cast<std::size_t>(bands));
  for (auto& records : records_->records) {
    if (records.size() < longest) records.resize(longest);
  }
  records_->boxes.resize(cuts.size());
  records_->splits.resize(static_cast<std::size_t>(bands));
  for (MapSplit& split : records_->splits) {
    split.starts.reserve(static_cast<std::size_t>(bands) + 1);
    split.centres.reserve(cuts.size());
  }
  for (auto& band : bands_) band->Reserve(jobs.size(), triangles, BlockEntries(shared), bands > 1, zmap.nx());
  const double node_area = double{zmap.pitch_x()} * double{zmap.pitch_y()};
  BatchJob job{&cuts,       &records_->boxes, triangles, &records_->records, &records_->splits, &bands_,
               pool_.get(), zmap.nx(),       zmap.ny(), &shares_,          jobs,               node_area};
  if (bands == 1) {
    RunBand(&job, 0);
  } else {
    pool_->Run(&RunBand, &job);
    Rebalance(bands_, shares_);
  }

  long long rasterised = 0, touching = 0;
  for (const auto& band : bands_) rasterised += band->rasterised;
  if (bands > 1) {
    for (const auto& band : bands_) touching += band->batch_touching;
  } else {
    for (std::size_t c = 0; c < jobs.size(); ++c) {
      touching += GatherCut(bands_, node_area, cuts[c].settings.thickness_units, c, *jobs[c]);
    }
  }
  zmap.triangles_rasterised += rasterised;
  zmap.triangles_touching += touching;
}

bool KtFastCutter::CutWindow(KtZmap2& zmap, const KtWindowWork& work) {
  if (!Usable(zmap)) return false;
  const std::size_t segments = work.reach.size();
  const int bands = threads_;
  if (records_ == nullptr) records_ = std::make_unique<Records>();
  Records& r = *records_;
  const Settings grid = MakeSettings(zmap, 0, 0, 0.0, nullptr, bands);
  r.boxes.resize(segments);
  for (std::size_t i = 0; i < segments; ++i) r.boxes[i] = BoxOf(grid, work.reach[i]);
  r.splits.resize(1);
  MapSplit& split = r.splits[0];
  if (bands > 1) SplitMap({}, r.boxes, shares_, zmap.nx(), zmap.ny(), split);
  const std::size_t stride = (work.most_triangles + 7) / 8 * 8;
  r.reach_bands.resize(segments);
  r.marks_first.resize(segments);
  std::size_t marks = 0;
  for (std::size_t i = 0; i < segments; ++i) {
    const auto reach = bands > 1 ? BandsOf(split, r.boxes[i]) : std::pair<int, int>{0, 0};
    r.reach_bands[i] = reach;
    r.marks_first[i] = marks;
    if (reach.first != reach.second) marks += KtWindowWork::kMostJobs * stride;
  }
  r.records.resize(static_cast<std::size_t>(bands));
  for (auto& records : r.records) {
    if (records.size() < work.most_triangles) records.resize(work.most_triangles);
  }
  r.planned.resize(static_cast<std::size_t>(bands));
  for (auto& planned : r.planned) planned.resize(segments);
  // (The block settings first: they size the bands' lowered flags and
  // their room for lowered blocks.)
  const Settings blocks = BlockSettings(zmap);
  for (auto& band : bands_) {
    band->Reserve(segments * KtWindowWork::kMostJobs, marks, BlockEntries(blocks), marks > 0, zmap.nx());
  }
  WindowJob job{&work,          &zmap,  blocks, &split,      &r.reach_bands, &r.marks_first,
                stride,         marks,  &r.records, &bands_, &r.planned,     pool_.get(),
                double{zmap.pitch_x()} * double{zmap.pitch_y()}};
  if (bands == 1) {
    RunWindowBand(&job, 0);
  } else {
    pool_->Run(&RunWindowBand, &job);
    Rebalance(bands_, shares_);
  }
  for (const auto& band : bands_) {
    zmap.triangles_rasterised += band->rasterised;
    zmap.triangles_touching += band->batch_touching;
  }
  return true;
}

bool KeptBlockMaximaHold(KtZmap2& zmap) {
  if (zmap.AccessForCutting().bounds->blocks.empty()) return true;
  Settings s = MakeSettings(zmap, 0, 0, 0.0, nullptr, 1);
  CopyBlockSettings(BlockSettings(zmap), s);
  for (int by = 0; by < s.blocks_y; ++by) {
    for (int bx = 0; bx < s.blocks_x; ++bx) {
      const KtBlockBound block = s.blocks[static_cast<std::size_t>(by) * s.block_stride + static_cast<std::size_t>(bx)];
      if (block.stamp == s.generation && ComputeBlockMaxScalar(s, bx, by) > block.max) return false;
    }
  }
  return true;
}

void SetFastCutThreads(int threads) { g_fast_cut_threads.store(std::clamp(threads, 1, kMaxCutThreads)); }

int FastCutThreads() { return g_fast_cut_threads.load(); }

double FastCutTriangles(KtZmap2& zmap, const KtTriangleList& list, std::uint16_t write_code, int mode,
                        double threshold, double* largest_removal, double* highest_material_z, std::uint32_t* flags,
                        KtDirectionRecord* direction, bool* touched, long long* hard_count) {
  thread_local KtFastCutter cutter;
  cutter.SetThreads(FastCutThreads());
  return cutter.CutTriangles(zmap, list, write_code, mode, threshold, largest_removal, highest_material_z, flags,
                             direction, touched, hard_count);
}

}  // namespace tarvik
