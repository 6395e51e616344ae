#include "work/zmap_cut_fast.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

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

// Rows are dealt to the bands in stripes of 1 << kStripeShift rows.
constexpr int kStripeShift = 3;
// Blocks of the coarse test: as tall as a stripe, so a band owns its blocks.
constexpr int kBlockShift = kStripeShift;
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
  float* block_max = nullptr;
  std::uint32_t* block_stamp = nullptr;
  std::uint32_t generation = 0;
  int blocks_x = 0;
  // Entries from one row of blocks to the next in the three block arrays:
  // every row of blocks starts a cache line of its own, so that the bands
  // (which own whole rows of blocks) never write into one line.
  std::size_t block_stride = 0;
  // Set for a block once a cut lowered one of its nodes.
  std::uint8_t* block_lowered = nullptr;
};

}  // namespace

// The running outputs of one band, on cache lines of its own.
struct alignas(64) KtFastCutter::Band {
  KtUnitSum sum = 0;
  // Right of the path's band, inside it, left of it.
  KtUnitSum sides[3] = {};
  // Units in layer l that did not fill it, and how many nodes filled
  // exactly k whole layers (k = 51: all of them).
  KtUnitSum layer_rest[kDirectionLayers] = {};
  long long filled[kDirectionLayers + 1] = {};
  double largest = kNoValue;
  double highest = kNoValue;
  // The start height of a node the cut certainly visits (VisitedCertainly):
  // the highest material Z is at least this much.
  double seed_highest = kNoValue;
  double direction_largest = 0;
  bool touched = false;
  std::uint32_t flags = 0;
  long long hard = 0;
  long long rasterised = 0;
  long long touching = 0;  // one band only; with several, `met`
  std::vector<std::uint8_t> met;
  // The blocks whose maxima this cut left too high (block_lowered set).
  std::vector<std::uint32_t> lowered_blocks;
  // More blocks were lowered than lowered_blocks has room for: the caller
  // finds them in the flags.
  bool lowered_overflow = false;
  // Look-ahead scratch: the triangles that may seed, and their centroid
  // nodes.
  struct SeedNode {
    std::size_t triangle;
    std::size_t index;
  };
  std::vector<SeedNode> seed_nodes;

  // Room for a cut of `triangles` in `blocks` blocks, made on the calling
  // thread, so that a band never allocates (an allocation that failed on a
  // worker thread could not be reported).
  void Reserve(std::size_t triangles, std::size_t blocks, bool per_triangle) {
    if (per_triangle) met.reserve(triangles + 2 * kMetPadding);
    seed_nodes.reserve(triangles);
    lowered_blocks.reserve(std::min(blocks, kListedBlocks));
  }

  // Within the room Reserve made.
  void Reset(std::size_t triangles, bool per_triangle) {
    sum = sides[0] = sides[1] = sides[2] = 0;
    std::fill(std::begin(layer_rest), std::end(layer_rest), KtUnitSum{0});
    std::fill(std::begin(filled), std::end(filled), 0LL);
    largest = highest = seed_highest = kNoValue;
    direction_largest = 0;
    touched = false;
    flags = 0;
    hard = rasterised = touching = 0;
    lowered_blocks.clear();
    lowered_overflow = false;
    if (per_triangle) met.assign(triangles + 2 * kMetPadding, 0);
  }
};

namespace {

using Band = KtFastCutter::Band;

// The sums a row's removals add to, kept in locals while the row is walked
// (in memory they would make every removal wait for the last one's store)
// and added to the band's once at its end.
// The unit sums are 64 bits wide here (half the work of the band's 128
// bits): every one of them sums some of the removals that `total` sums, so
// none can overflow before `total` would, and a removal that would
// overflow `total` first hands them all to the band (Add).
struct RowSums {
  std::uint64_t total = 0;
  std::uint64_t right = 0, inside = 0, left = 0;
  // Layer 0's rest and how many nodes filled no whole layer.
  std::uint64_t thin = 0;
  long long thin_nodes = 0;
  // Set once a node of the row was lowered.
  bool lowered = false;
  // The row's part of the direction record's side: (y - ref_y) * dir_x.
  double side_of_row = 0;
  // Removals of one or more whole layers come in runs of the same depth (a
  // flat bottom's): a run's nodes that filled `run_full` layers, and their
  // rests; the last removal's split.
  int run_full = -1;
  long long run_nodes = 0;
  KtUnitSum run_rest = 0;
  std::int64_t last_units = -1, last_full = 0, last_rest = 0;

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

  void HandOver(Band& band) {
    band.sum += total;
    band.sides[0] += right;
    band.sides[1] += inside;
    band.sides[2] += left;
    band.layer_rest[0] += thin;
    total = right = inside = left = thin = 0;
  }

  void EndRun(Band& band) {
    if (run_full < 0) return;
    band.filled[run_full] += run_nodes;
    if (run_full < kDirectionLayers) band.layer_rest[run_full] += run_rest;
    run_nodes = 0;
    run_rest = 0;
  }

  void AddTo(Band& band) {
    HandOver(band);
    band.filled[0] += thin_nodes;
    EndRun(band);
  }
};

// The full node update of the reference (zmap_cut.cpp, Cutter::Node) on
// a node with a non-zero code.
class NodeUpdater {
 public:
  NodeUpdater(const Settings& s, Band& band) : s_(s), band_(band) {}

  // kMain: the settings of a main cut (MainCut): a direction record with
  // layers, a write code with a class and no marks, and a threshold of at
  // least the touch's 1e-6; the per-node tests of those settings then
  // fall away.
  template <bool kMain>
  __attribute__((always_inline)) void Update(std::size_t index, int i, double z, std::uint32_t tag_bits,
                                             bool flat, bool keep_largest, bool& met, RowSums& sums) {
    std::uint16_t& code = s_.codes[index];
    float& height = s_.heights[index];
    const double before = height;
    double diff = before - z;
    if (flat && (diff > kFlatDiffHigh || diff < kFlatDiffLow)) diff = 0.0;
    // (A main cut's threshold is at least the touch's, so its removals
    // touch.)
    if (!kMain && diff > kTouchedDiff) band_.touched = true;
    if (diff > s_.theta) {
      if (kMain) band_.touched = true;
      const double removal = diff > kSmallestRemoval ? diff : kSmallestRemoval;
      const std::int64_t units = PositiveRemovalUnits(removal);
      const std::uint64_t total = sums.Add(static_cast<std::uint64_t>(units), band_);
      if (kMain || s_.direction) AddToDirection<kMain>(i, removal, units, sums);
      band_.flags |= tag_bits;
      if (kMain || s_.write_code != 0) {
        Write<kMain>(code, height, z, sums);
      } else if (NodeClass(code) != kClassJig && IsHardClass(code)) {
        ++band_.hard;
      }
      sums.total = total;
      met = true;
    } else if (kMain && diff > kTouchedDiff) {
      band_.touched = true;
    }
    if (diff > band_.largest && keep_largest) band_.largest = diff;
    if ((!flat || before < kFlatHeightLimit) && before > band_.highest) band_.highest = before;
  }

  // Once a row is walked: the blocks under its span, if it lowered a node
  // (marking a block too many only costs its maximum's work).
  void MarkLowered(int j, int first, int last) {
    const std::size_t row = static_cast<std::size_t>(j >> kBlockShift) * s_.block_stride;
    for (int bx = first >> kBlockShift; bx <= last >> kBlockShift; ++bx) {
      const std::size_t block = row + static_cast<std::size_t>(bx);
      if (s_.block_lowered[block] == 0) [[unlikely]] List(block);
    }
  }

 private:
  template <bool kMain>
  void Write(std::uint16_t& code, float& height, double z, RowSums& sums) {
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
    if (kMain || (s_.write_code & kClassMask) != 0) code = MergeCutCode(code, s_.write_code, band_.hard);
  }

  // The block's maximum stays an upper bound for the rest of the cut; it is
  // worked out anew in a later cut.
  __attribute__((noinline)) void List(std::size_t block) {
    s_.block_lowered[block] = 1;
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

  template <bool kMain>
  void AddToDirection(int i, double removal, std::int64_t units, RowSums& sums) {
    const double x = s_.grid.origin_x + i * s_.grid.pitch_x;
    const double side = (x - s_.ref_x) * s_.dir_y - sums.side_of_row;
    // Without branches: a row of nodes can cross the band's edges anywhere.
    const bool right = side >= s_.half_width, left = side <= -s_.half_width;
    const auto u = static_cast<std::uint64_t>(units);
    sums.right += right ? u : 0;
    sums.left += left ? u : 0;
    sums.inside += right || left ? 0 : u;
    if (!kMain && s_.thickness_units == 0) {
      sums.thin += u;
    } else if (units < s_.thickness_units) {  // most removals: a finishing cut's are far thinner than a layer
      sums.thin += u;
      ++sums.thin_nodes;
    } else {
      if (units != sums.last_units) {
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
  int bands, band;  // rows are dealt in stripes

  bool Owns(int row) const { return bands == 1 || ((row >> kStripeShift) % bands) == band; }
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

// The first row from `row` to `last_row` of the band that may change an
// output, or last_row + 1.
int NextRowScalar(const RowScan& r, int row, int last_row) {
  for (int j = row; j <= last_row; ++j) {
    if (r.Owns(j) && RowTailMayChange(r, j, r.column_low, r.base + j * r.b)) return j;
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
// NextRowScalar four nodes at a time; no load reaches past the arrays.
__attribute__((target("avx2"))) int NextRowAvx2(const RowScan& r, int row, int last_row) {
  const __m256d slope = _mm256_set1_pd(r.a), floor_z = _mm256_set1_pd(r.lowest);
  const __m256d quiet = _mm256_set1_pd(r.limit), top = _mm256_set1_pd(r.highest);
  const __m256d last_column = _mm256_set1_pd(r.column_high), four = _mm256_set1_pd(4.0);
  const __m256d first_columns =
      _mm256_setr_pd(r.column_low, r.column_low + 1.0, r.column_low + 2.0, r.column_low + 3.0);
  for (int j = row; j <= last_row; ++j) {
    if (!r.Owns(j)) continue;
    const std::size_t start = static_cast<std::size_t>(j) * r.row_length;
    const std::uint16_t* codes = r.codes + start;
    const float* heights = r.heights + start;
    const double row_base = r.base + j * r.b;
    const __m256d base = _mm256_set1_pd(row_base);
    __m256d column = first_columns;
    int i = r.column_low;
    for (; i <= r.column_high && start + static_cast<std::size_t>(i) + 4 <= r.node_count;
         i += 4, column = _mm256_add_pd(column, four)) {
      const __m256d h = _mm256_cvtps_pd(_mm_loadu_ps(heights + i));
      const __m128i code = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(codes + i));
      const __m256i empty = _mm256_cvtepi16_epi64(_mm_cmpeq_epi16(code, _mm_setzero_si128()));
      const __m256d bound = _mm256_max_pd(_mm256_add_pd(base, _mm256_mul_pd(column, slope)), floor_z);
      const __m256d deep = _mm256_cmp_pd(_mm256_sub_pd(h, bound), quiet, _CMP_GT_OQ);
      const __m256d high_node = _mm256_cmp_pd(h, top, _CMP_GT_OQ);
      const __m256d inside = _mm256_cmp_pd(column, last_column, _CMP_LE_OQ);
      const __m256d hit =
          _mm256_andnot_pd(_mm256_castsi256_pd(empty), _mm256_and_pd(_mm256_or_pd(deep, high_node), inside));
      if (!_mm256_testz_pd(hit, hit)) return j;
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

float BlockMax(const Settings& s, int bx, int by) {
  const std::size_t index = static_cast<std::size_t>(by) * s.block_stride +
                            static_cast<std::size_t>(bx);
  if (s.block_stamp[index] == s.generation) return s.block_max[index];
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
  s.block_max[index] = highest;
  s.block_stamp[index] = s.generation;
  return highest;
}

// The reference walk's per-triangle values, computed only once a row of
// the triangle has to be walked node by node.
struct ExactTriangle {
  scan_detail::Ordered o;
  int j0 = 0, j1 = -1;
  int column_low = 0, column_high = -1;
  double slope = 0;
  double lowest = 0;
  scan_detail::LongEdge edge;
  int chain_row = 0;  // the row edge.u and edge.z belong to
};

// False when the walk visits no node at all.
bool MakeExact(const Settings& s, const KtTriangle& t, ExactTriangle& e) {
  using namespace scan_detail;
  const KtScanGrid& grid = s.grid;
  e.o = OrderByV(grid, t);
  const GridPoint& a = e.o.a;
  const GridPoint& m = e.o.m;
  const GridPoint& b = e.o.b;
  e.j0 = FloorIn((a.v - 0.05) + 1.0, 0, grid.ny);
  e.j1 = FloorIn(b.v + 0.05, -1, grid.ny - 1);
  if (e.j0 > e.j1) return false;
  e.column_low = CeilIn(std::min({a.u, m.u, b.u}), 0, grid.nx);
  e.column_high = FloorIn(std::max({a.u, m.u, b.u}), -1, grid.nx - 1);
  if (e.column_low > e.column_high) return false;
  const double e1u = b.u - a.u, e1v = b.v - a.v, e1z = b.z - a.z;
  const double e2u = m.u - a.u, e2v = m.v - a.v, e2z = m.z - a.z;
  const double denominator = e1u * e2v - e1v * e2u;
  e.slope = denominator != 0.0 ? -(e1v * e2z - e1z * e2v) / denominator : 0.0;
  e.lowest = std::min({a.z, m.z, b.z});
  e.edge = LongEdgeFrom(e.o, e.j0);
  e.chain_row = e.j0;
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

constexpr std::size_t kNoSeed = std::numeric_limits<std::size_t>::max();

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
// triangles at once, with the same arithmetic. Fills r[q] and seed[q] (the
// centroid node's index, or kNoSeed); returns a mask of the lanes left to
// the scalar Look: coordinates too large to be trusted, and flat triangles
// whose row span lies too close to 0.001 for the approximate coordinates
// to decide.
__attribute__((target("avx2"))) unsigned LookFourAvx2(const Settings& s, const KtTriangle* const t[4],
                                                      TriangleRecord* const r[4], std::size_t seed[4]) {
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
    seed[q] = (seed_mask & bit) != 0 ? static_cast<std::size_t>(seed_row[q]) * s.row_length +
                                           static_cast<std::size_t>(seed_column[q])
                                     : kNoSeed;
  }
  return scalar_mask;
}
#endif

// One band's walk: a look-ahead over its share of the list, then (once
// every band has made its share of the records) the whole list in list
// order over its own rows.
class BandWalker {
 public:
  BandWalker(const Settings& s, const KtTriangleList& list, TriangleRecord* records, int band_index,
             std::vector<std::unique_ptr<Band>>& bands)
      : s_(s),
        list_(list),
        records_(records),
        band_index_(band_index),
        bands_(bands),
        band_(*bands[static_cast<std::size_t>(band_index)]),
        nodes_(s_, band_),
        main_(s_.direction && s_.thickness_units > 0 && s_.write_code != 0 && (s_.write_code & 0xFF00) == 0 &&
              (s_.write_code & kClassMask) != 0 && s_.theta >= kTouchedDiff) {}

  // `gather` returns once every band has finished its look-ahead.
  template <class Gather>
  void Run(Gather&& gather) {
    const std::size_t count = list_.size();
    // Each band clears and gathers what is its own, so that no cache line
    // of it moves to another core but the outputs at the end.
    band_.Reset(count, s_.bands > 1);
    LookAhead(count);
    gather();
    // Nothing was written during the look-ahead, so every band's seeds
    // hold for the whole cut.
    for (const auto& band : bands_) seed_ = std::max(seed_, band->seed_highest);
    for (std::size_t k = 0; k < count; ++k) {
      const TriangleRecord& record = records_[k];
      if (!record.looked) continue;
      const KtTriangle& t = list_[k];
      bool met = false;
      if (main_) {
        Triangle<true>(t, record, met);
      } else {
        Triangle<false>(t, record, met);
      }
      if (!met) continue;
      if (s_.bands == 1) {
        ++band_.touching;
      } else {
        band_.met[kMetPadding + k] = 1;
      }
    }
    // The blocks this band lowered (its own) are worked out anew when next
    // needed.
    for (std::uint32_t block : band_.lowered_blocks) {
      s_.block_stamp[block] = 0;
      s_.block_lowered[block] = 0;
    }
  }

 private:
  // Before any band writes a node: what the walk needs to know of this
  // band's share of the triangles, and the start heights of their certain
  // nodes, so that an early triangle is culled as well as a late one.
  void LookAhead(std::size_t count) {
    const std::size_t bands = static_cast<std::size_t>(s_.bands);
    const std::size_t band = static_cast<std::size_t>(band_index_);
    const std::size_t first = count * band / bands, end = count * (band + 1) / bands;
    std::vector<Band::SeedNode>& seeds = band_.seed_nodes;
    seeds.clear();
    std::size_t k = first;
#if defined(__x86_64__)
    if (Avx2()) {
      for (; k + 4 <= end; k += 4) {
        const KtTriangle* const t[4] = {&list_[k], &list_[k + 1], &list_[k + 2], &list_[k + 3]};
        TriangleRecord* const r[4] = {&records_[k], &records_[k + 1], &records_[k + 2], &records_[k + 3]};
        std::size_t seed[4];
        const unsigned scalar = LookFourAvx2(s_, t, r, seed);
        for (std::size_t q = 0; q < 4; ++q) {
          if ((scalar & (1U << q)) != 0) {
            LookAt(k + q);
          } else if (r[q]->looked) {
            ++band_.rasterised;
            if (seed[q] != kNoSeed) seeds.push_back({k + q, seed[q]});
          }
        }
      }
    }
#endif
    for (; k < end; ++k) LookAt(k);
    // The nodes' loads in a loop of their own, where they do not wait for
    // one another; a node that would raise the seed is proved certain only
    // then.
    for (const Band::SeedNode& seed : seeds) {
      const double h = s_.heights[seed.index];
      if (!(s_.codes[seed.index] != 0 && h < kFlatHeightLimit && h > band_.seed_highest)) continue;
      Approx x;
      MakeApprox(s_, list_[seed.triangle], x);
      const int j = static_cast<int>(seed.index / s_.row_length);
      const int i = static_cast<int>(seed.index - static_cast<std::size_t>(j) * s_.row_length);
      if (VisitedCertainly(x, i, j)) band_.seed_highest = h;
    }
  }

  // The look-ahead of triangle k, one at a time.
  void LookAt(std::size_t k) {
    TriangleRecord& record = records_[k];
    Approx x;
    record.looked = Look(list_[k], record, x);
    if (!record.looked) return;
    ++band_.rasterised;
    int i = 0, j = 0;
    if (record.culling && CentroidNode(s_, x, i, j)) {
      band_.seed_nodes.push_back({k, static_cast<std::size_t>(j) * s_.row_length + static_cast<std::size_t>(i)});
    }
  }

  bool Owns(int row) const { return s_.bands == 1 || ((row >> kStripeShift) % s_.bands) == band_index_; }

  bool OwnsAnyRow(int first_row, int last_row) const {
    if (s_.bands == 1) return true;
    const int first_stripe = first_row >> kStripeShift, last_stripe = last_row >> kStripeShift;
    if (last_stripe - first_stripe + 1 >= s_.bands) return true;
    for (int stripe = first_stripe; stripe <= last_stripe; ++stripe) {
      if (stripe % s_.bands == band_index_) return true;
    }
    return false;
  }

  // The largest node difference that changes nothing for a triangle.
  double QuietLimit(bool keep_largest) const {
    return keep_largest && band_.largest < s_.cut_limit ? band_.largest : s_.cut_limit;
  }

  // A node no higher than this cannot raise the highest material Z.
  double QuietHeight() const { return std::max(band_.highest, seed_); }

  // Whether the reference walks the triangle (and counts it), and its
  // culling view.
  bool Look(const KtTriangle& t, TriangleRecord& r, Approx& x) {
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
  bool BlocksQuiet(const TriangleRecord& x, double lowest, double limit, double highest) const {
    const int bx0 = x.column_low >> kBlockShift, bx1 = x.column_high >> kBlockShift;
    const int by0 = x.row_low >> kBlockShift, by1 = x.row_high >> kBlockShift;
    for (int by = by0; by <= by1; ++by) {
      if (!Owns(by << kBlockShift)) continue;
      for (int bx = bx0; bx <= bx1; ++bx) {
        const double h = BlockMax(s_, bx, by);
        if (h - lowest > limit || h > highest) return false;
      }
    }
    return true;
  }

  // The triangle over this band's rows.
  template <bool kMain>
  void Triangle(const KtTriangle& t, const TriangleRecord& r, bool& met) {
    const bool flat = r.flat;
    const double lowest = r.lowest;
    const std::uint32_t tag_bits = r.tag_bits;
    const bool keep_largest = !(s_.write_code != 0 && (tag_bits & kTagToolAndHolder) != 0);
    const bool culling = r.culling;
    if (culling) {
      if (r.row_low > r.row_high || r.column_low > r.column_high || !OwnsAnyRow(r.row_low, r.row_high)) return;
      // A flat triangle's node difference outside its window counts as 0,
      // which only a negative limit would notice.
      const double limit = QuietLimit(keep_largest);
      if ((!flat || limit >= 0) && BlocksQuiet(r, lowest, limit, QuietHeight())) return;
    }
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
    const int row_low = culling ? r.row_low : 0;
    const int row_high = culling ? r.row_high : s_.grid.ny - 1;
    RowScan scan{s_.codes, s_.heights, s_.row_length, s_.node_count, r.column_low, r.column_high,
                 plane.base, plane.a, plane.b, plane.lowest, 0, 0, s_.bands, band_index_};
    ExactTriangle exact;
    bool exact_ready = false;
    RowPlan ahead;  // the next row's, planned while this one was walked
    // A row after one that lowered nodes is walked without its scan: it
    // nearly always has work too (a walk is exact whether or not the scan
    // would have passed the row over).
    bool walk_next = false;
    for (int j = row_low; j <= row_high; ++j) {
      const double limit = QuietLimit(keep_largest);
      if (culling && (!flat || limit >= 0) && !walk_next) {
        scan.limit = limit;
        scan.highest = QuietHeight();
        j = NextRow(scan, j, row_high);
        if (j > row_high) break;
      } else if (!Owns(j)) {
        walk_next = false;
        continue;
      }
      if (!exact_ready) {
        if (!MakeExact(s_, t, exact)) break;
        exact_ready = true;
      }
      if (j < exact.j0) continue;
      if (j > exact.j1) break;
      const RowPlan plan = ahead.row == j ? ahead : PlanRow(exact, j, flat, flat_z);
      // The next row is planned before this one is walked (whether it will
      // be walked or not): its divisions then overlap this row's nodes.
      if (j < std::min(row_high, exact.j1) && Owns(j + 1)) ahead = PlanRow(exact, j + 1, flat, flat_z);
      walk_next = false;
      if (plan.first > plan.last) continue;
      if (flat) {
        walk_next = Row<true, kMain>(j, plan.first, plan.last, flat_z, 0.0, flat_z, tag_bits, keep_largest, met);
      } else {
        walk_next =
            Row<false, kMain>(j, plan.first, plan.last, plan.z_first, exact.slope, exact.lowest, tag_bits,
                              keep_largest, met);
      }
    }
  }

  // Where the reference walk (triangle_scan.h) starts row j of a triangle.
  struct RowPlan {
    int row = -1;
    int first = 0, last = -1;
    double z_first = 0;
  };

  RowPlan PlanRow(ExactTriangle& e, int j, bool flat, double flat_z) const {
    using namespace scan_detail;
    while (e.chain_row < j) {
      e.edge.u += e.edge.du;
      e.edge.z += e.edge.dz;
      ++e.chain_row;
    }
    RowPlan plan;
    plan.row = j;
    const RowEnds ends = EndsOfRow(e.o, j, e.edge.u, e.edge.z);
    plan.first = std::max(FloorIn((ends.u_left - 0.05) + 1.0, 0, s_.grid.nx), e.column_low);
    plan.last = std::min(FloorIn(ends.u_right + 0.05, -1, s_.grid.nx - 1), e.column_high);
    if (plan.first > plan.last) return plan;
    if (flat) {
      plan.z_first = flat_z;
      return plan;
    }
    const double width = ends.u_right - ends.u_left;
    const double t_first = width != 0.0 ? Clamp01((plan.first - ends.u_left) / width) : 0.0;
    plan.z_first = ends.z_left + t_first * (ends.z_right - ends.z_left);
    return plan;
  }

  // The nodes first .. last of row j: a sloped triangle's height starts at
  // z and steps by `slope`, never below `lowest`; a flat one's is z, and a
  // node difference outside its window counts as 0.
  // Returns whether a node was lowered.
  template <bool kFlat, bool kMain>
  bool Row(int j, int first, int last, double z, double slope, double lowest, std::uint32_t tag_bits,
           bool keep_largest, bool& met) {
    const std::size_t base = static_cast<std::size_t>(j) * s_.row_length;
    const std::uint16_t* codes = s_.codes + base;
    const float* heights = s_.heights + base;
    double limit = QuietLimit(keep_largest);
    double quiet_height = QuietHeight();
    RowSums sums;
    if (kMain || s_.direction) sums.side_of_row = ((s_.grid.origin_y + j * s_.grid.pitch_y) - s_.ref_y) * s_.dir_x;
    for (int i = first; i <= last; ++i) {
      // A flat row's z is never stepped: z + 0 would turn -0 into +0.
      const double plane_z = z;
      if constexpr (!kFlat) z += slope;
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
      nodes_.Update<kMain>(base + static_cast<std::size_t>(i), i, node_z, tag_bits, kFlat, keep_largest, met, sums);
      limit = QuietLimit(keep_largest);
      quiet_height = QuietHeight();
    }
    if (sums.lowered) nodes_.MarkLowered(j, first, last);
    sums.AddTo(band_);
    return sums.lowered;
  }

  // A copy: the caller's stack, where the settings live, is written by
  // band 0 all along, and reading it from another core would make its
  // cache line travel back and forth.
  const Settings s_;
  const KtTriangleList& list_;
  TriangleRecord* records_;
  int band_index_;
  std::vector<std::unique_ptr<Band>>& bands_;
  Band& band_;
  NodeUpdater nodes_;
  // The settings of a main cut (NodeUpdater::Update).
  const bool main_;
  // The highest seed of all bands (read once they have all looked ahead).
  double seed_ = kNoValue;
};

}  // namespace

// The look-ahead records of the list being cut, one a triangle.
struct KtFastCutter::Records {
  std::vector<TriangleRecord> triangles;
};

namespace {

struct BandJob {
  const Settings* settings;
  const KtTriangleList* list;
  TriangleRecord* records;
  std::vector<std::unique_ptr<Band>>* bands;
  KtBandPool* pool;
};

void RunBand(void* context, int band_index) {
  BandJob& job = *static_cast<BandJob*>(context);
  BandWalker walker(*job.settings, *job.list, job.records, band_index, *job.bands);
  walker.Run([&job] { job.pool->Gather(); });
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
    const double thickness = direction->layer_thickness;
    s.thickness_units = thickness >= 1e-6 ? RemovalUnits(thickness) : 0;
    if (s.thickness_units > 0) {
      const bool fits = s.thickness_units <= std::numeric_limits<std::int64_t>::max() / kDirectionLayers;
      s.all_layers_units = fits ? s.thickness_units * kDirectionLayers : std::numeric_limits<std::int64_t>::max();
      s.reciprocal_thickness = 1.0 / static_cast<double>(s.thickness_units);
    }
  }
  s.bands = bands;
  return s;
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
}

double KtFastCutter::CutTriangles(KtZmap2& zmap, const KtTriangleList& list, std::uint16_t write_code, int mode,
                                  double threshold, double* largest_removal, double* highest_material_z,
                                  std::uint32_t* flags, KtDirectionRecord* direction, bool* touched,
                                  long long* hard_count) {
  if (!list.ok() || !Usable(zmap)) return NothingCut(direction, largest_removal, highest_material_z, touched);
  const int bands = threads_;
  Settings settings = MakeSettings(zmap, write_code, mode, threshold, direction, bands);
  KtZmapCutBounds& bounds = *zmap.AccessForCutting().bounds;
  settings.blocks_x = (settings.grid.nx + kBlock - 1) >> kBlockShift;
  const int blocks_y = (settings.grid.ny + kBlock - 1) >> kBlockShift;
  settings.block_stride = (static_cast<std::size_t>(settings.blocks_x) + kLine - 1) / kLine * kLine;
  // kLine entries more than the rows need: room to start at a cache line.
  const std::size_t block_entries = settings.block_stride * static_cast<std::size_t>(blocks_y) + kLine;
  if (bounds.blocks_x != settings.blocks_x || bounds.blocks_y != blocks_y) {
    bounds.block_max.assign(block_entries, 0.0F);
    bounds.block_stamp.assign(block_entries, 0);
    bounds.blocks_x = settings.blocks_x;
    bounds.blocks_y = blocks_y;
  }
  if (block_lowered_.size() != block_entries) block_lowered_.assign(block_entries, 0);
  settings.block_max = AtLineStart(bounds.block_max.data());
  settings.block_stamp = AtLineStart(bounds.block_stamp.data());
  settings.generation = bounds.generation;
  settings.block_lowered = AtLineStart(block_lowered_.data());
  if (records_ == nullptr) records_ = std::make_unique<Records>();
  std::vector<TriangleRecord>& records = records_->triangles;
  if (records.size() < list.size()) records.resize(list.size());
  for (auto& band : bands_) band->Reserve(list.size(), block_lowered_.size(), bands > 1);
  BandJob job{&settings, &list, records.data(), &bands_, pool_.get()};
  if (bands == 1) {
    RunBand(&job, 0);
  } else {
    pool_->Run(&RunBand, &job);
  }

  // Gather the bands; every combination here is order-free.
  Band total;
  long long touching = 0;
  for (const auto& band : bands_) {
    total.sum += band->sum;
    for (int k = 0; k < 3; ++k) total.sides[k] += band->sides[k];
    for (int l = 0; l < kDirectionLayers; ++l) total.layer_rest[l] += band->layer_rest[l];
    for (int l = 0; l <= kDirectionLayers; ++l) total.filled[l] += band->filled[l];
    if (band->largest > total.largest) total.largest = band->largest;
    if (band->highest > total.highest) total.highest = band->highest;
    if (band->seed_highest > total.highest) total.highest = band->seed_highest;
    if (band->direction_largest > total.direction_largest) total.direction_largest = band->direction_largest;
    total.touched = total.touched || band->touched;
    total.flags |= band->flags;
    total.hard += band->hard;
    total.rasterised += band->rasterised;
    touching += band->touching;
  }
  if (bands > 1) {
    for (std::size_t k = 0; k < list.size(); ++k) {
      for (const auto& band : bands_) {
        if (band->met[kMetPadding + k] != 0) {
          ++touching;
          break;
        }
      }
    }
  }
  // Blocks lowered beyond a band's list are found by their flags.
  bool overflow = false;
  for (const auto& band : bands_) overflow = overflow || band->lowered_overflow;
  if (overflow) {
    for (std::size_t block = 0; block < block_entries - kLine; ++block) {
      if (settings.block_lowered[block] == 0) continue;
      settings.block_stamp[block] = 0;
      settings.block_lowered[block] = 0;
    }
  }
  zmap.triangles_rasterised += total.rasterised;
  zmap.triangles_touching += touching;

  const double area = double{zmap.pitch_x()} * double{zmap.pitch_y()};
  if (largest_removal != nullptr) *largest_removal = total.largest;
  if (highest_material_z != nullptr) *highest_material_z = total.highest;
  if (flags != nullptr) *flags |= total.flags;
  if (touched != nullptr) *touched = total.touched;
  if (hard_count != nullptr) *hard_count += total.hard;
  if (direction != nullptr) {
    direction->right_volume = static_cast<float>(UnitsToVolume(total.sides[0], area));
    direction->band_volume = static_cast<float>(UnitsToVolume(total.sides[1], area));
    direction->left_volume = static_cast<float>(UnitsToVolume(total.sides[2], area));
    // Layer l holds a whole thickness for every node that filled more than
    // l layers, plus the rests that ended in it.
    long long beyond = 0;
    for (int l = kDirectionLayers; l >= 1; --l) {
      beyond += total.filled[l];
      const KtUnitSum units = total.layer_rest[l - 1] + KtUnitSum{settings.thickness_units} * beyond;
      direction->layers[l - 1] = static_cast<float>(UnitsToVolume(units, area));
    }
    direction->largest_removal = static_cast<float>(total.direction_largest);
  }
  return UnitsToVolume(total.sum, area);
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
