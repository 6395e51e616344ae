// What the fast cutter knows of a triangle before it walks it: the
// approximate coordinates and the plane bound (Approx, PlaneBound), the row
// scans and block maxima that pass rows and triangles over, the exact
// set-up of a walk (ExactTriangle) and the look-ahead records
// (TriangleRecord, LookFourAvx2).
//
// Internal to the fast cutter: included by zmap_cut_fast.cpp alone, into
// its translation unit. (The definitions lie in an unnamed namespace, so
// that the compiler sees the whole walk as one unit and inlines across it.)
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "work/triangle_list.h"
#include "work/triangle_scan.h"
#include "work/zmap_cut_fast_settings.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tarvik {
namespace {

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

// False when the walk visits no node at all. kFlat: the triangle is cut
// flat, so that no height along it is needed (its slope and the long
// edge's heights are left out).
template <bool kFlat>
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

}  // namespace
}  // namespace tarvik
