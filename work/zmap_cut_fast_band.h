// What a band of the fast cutter gathers: a cut's outputs (CutTotals,
// BandOutputs) and the band's own state from cut to cut (KtFastCutter::Band).
//
// Internal to the fast cutter: included by zmap_cut_fast.cpp alone, into
// its translation unit. (The definitions lie in an unnamed namespace, so
// that the compiler sees the whole walk as one unit and inlines across it.)
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "work/cut_sums.h"
#include "work/zmap_cut_fast.h"
#include "work/zmap_cut_fast_settings.h"

namespace tarvik {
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

// The running outputs of one band, on cache lines of its own. (It derives
// from types of the unnamed namespace, which GCC warns of in a header;
// this one is part of a single source file's translation unit.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
#endif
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
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace tarvik
