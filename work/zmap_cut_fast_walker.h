// The walk of one cut's triangles over one band's part of the map
// (BandWalker): look-ahead, seeds, culling, the rows and nodes of each
// triangle, and the block maxima the cut lowered.
//
// Internal to the fast cutter: included by zmap_cut_fast.cpp alone, into
// its translation unit. (The definitions lie in an unnamed namespace, so
// that the compiler sees the whole walk as one unit and inlines across it.)
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "work/zmap_cut_fast_settings.h"
#include "work/zmap_cut_fast_band.h"
#include "work/zmap_cut_fast_nodes.h"
#include "work/zmap_cut_fast_culling.h"

namespace tarvik {
namespace {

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

}  // namespace
}  // namespace tarvik
