// The fast cutter's constants, and the settings every walk of a cut reads
// (Settings): the grid, the cut's rules and the block maxima.
//
// Internal to the fast cutter: included by zmap_cut_fast.cpp alone, into
// its translation unit. (The definitions lie in an unnamed namespace, so
// that the compiler sees the whole walk as one unit and inlines across it.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "work/cut_rules.h"
#include "work/triangle_scan.h"
#include "work/zmap.h"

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
}  // namespace tarvik
