// The node updates of the fast cutter: the sums a triangle's removals add
// to (RowSums) and the update of one node (NodeUpdater).
//
// Internal to the fast cutter: included by zmap_cut_fast.cpp alone, into
// its translation unit. (The definitions lie in an unnamed namespace, so
// that the compiler sees the whole walk as one unit and inlines across it.)
#pragma once

#include <array>
#include <cstdint>

#include "work/cut_sums.h"
#include "work/node_code.h"
#include "work/zmap_cut_fast_band.h"

namespace tarvik {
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

}  // namespace
}  // namespace tarvik
