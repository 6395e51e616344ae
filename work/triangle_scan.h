// Scan conversion of one triangle onto the node grid of a work.
//
// The rasteriser (zmap_cut.h) and any later cutter that must visit exactly
// the same nodes (the five-axis columns walk the grid "as the three-axis cut
// does") share these two walks. The visitor is a template parameter, so the
// per-node work is inlined into the loops; there is no call through a
// pointer per node.
//
// The arithmetic is fixed so that a faster implementation can reproduce the
// visited nodes and their heights bit for bit:
// - everything is double; a vertex (float) is widened exactly, the grid
//   values (float) too;
// - grid units: u = (x - origin_x) / pitch_x, v = (y - origin_y) / pitch_y,
//   each one subtraction then one division;
// - the vertices are ordered by v with three compare-and-swap steps on
//   strict "<" (0-1, 1-2, 0-1): A lowest, M middle, B highest, ties keep
//   their order in the record;
// - rows j run from max(0, floor((vA - 0.05) + 1)) to
//   min(floor(vB + 0.05), ny - 1). The floor (rather than truncation towards
//   zero) keeps a triangle lying less than a node below row 0 off row 0;
// - long edge A-B: first row at t = clamp((j0 - vA) / (vB - vA), 0, 1),
//   u = uA + t * (uB - uA), z = zA + t * (zB - zA); every further row adds
//   du = (uB - uA) / (vB - vA) and dz = (zB - zA) / (vB - vA) to the running
//   values (both 0, and t = 0, when vB - vA is 0);
// - short edge, recomputed per row: A-M while j < vM, M-B from vM on; an
//   edge spanning less than 0.05 in v gives M itself, otherwise
//   t = clamp((j - v0) / (v1 - v0), 0, 1), u = u0 + t * (u1 - u0),
//   z = z0 + t * (z1 - z0);
// - the span runs from the point of smaller u (left) to the other (right;
//   the long edge's point is left when the two are equal); columns i run
//   from max(0, floor((uL - 0.05) + 1), ceil(min u)) to
//   min(floor(uR + 0.05), nx - 1, floor(max u)), min/max over the three
//   vertices;
// - height at the first column: t = clamp((i - uL) / (uR - uL), 0, 1)
//   (t = 0 when uR - uL is 0), z = zL + t * (zR - zL); each further column
//   adds the slope dz/du of the triangle's plane, computed once per triangle
//   in grid units from e1 = B - A and e2 = M - A as
//   -(e1v * e2z - e1z * e2v) / (e1u * e2v - e1v * e2u) (0 when the
//   denominator is 0). The visitor gets max(running z, lowest vertex Z); the
//   running value itself is never clamped;
// - a flat triangle walks the same rows and columns with one Z, and is not
//   walked at all when vB - vA < 0.001.
// Triangles with a coordinate that is not finite are never walked.
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>

#include "work/triangle_list.h"

namespace tarvik {

// The grid of a work as the walk sees it.
struct KtScanGrid {
  double origin_x = 0;
  double origin_y = 0;
  double pitch_x = 1;
  double pitch_y = 1;
  int nx = 0;
  int ny = 0;
};

namespace scan_detail {

struct GridPoint {
  double u, v, z;
};

inline double Clamp01(double t) { return t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t); }

// floor(value) limited to [low, high]; value is finite.
inline int FloorWithin(double value, int low, int high) {
  const double f = std::floor(value);
  if (f < low) return low;
  if (f > high) return high;
  return static_cast<int>(f);
}

inline int CeilWithin(double value, int low, int high) {
  const double f = std::ceil(value);
  if (f < low) return low;
  if (f > high) return high;
  return static_cast<int>(f);
}

inline bool IsFinite(const KtTriangle& t) {
  for (const auto& vertex : t.v) {
    for (float c : vertex) {
      if (!std::isfinite(c)) return false;
    }
  }
  return true;
}

// The three vertices in grid units, ordered by v.
struct Ordered {
  GridPoint a, m, b;
};

// (The coordinates are swapped one by one, so that they stay in registers:
// swapped as whole points, they went through the stack, where loads wider
// than the stores before them waited for the stores to complete.)
inline Ordered OrderByV(const KtScanGrid& grid, const KtTriangle& t) {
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
  return {{u[0], v[0], z[0]}, {u[1], v[1], z[1]}, {u[2], v[2], z[2]}};
}

// The long edge (a to b) at the first row j0, and its steps per row.
struct LongEdge {
  double u = 0, z = 0, du = 0, dz = 0;
};

inline LongEdge LongEdgeFrom(const Ordered& o, int j0) {
  const GridPoint& a = o.a;
  const GridPoint& b = o.b;
  const double long_dv = b.v - a.v;
  LongEdge edge;
  double long_t = 0;
  if (long_dv != 0.0) {
    long_t = Clamp01((j0 - a.v) / long_dv);
    edge.du = (b.u - a.u) / long_dv;
    edge.dz = (b.z - a.z) / long_dv;
  }
  edge.u = a.u + long_t * (b.u - a.u);
  edge.z = a.z + long_t * (b.z - a.z);
  return edge;
}

// The two ends of row j's span: the long edge's point (long_u, long_z) and
// the short edge's point on the row ("M itself" when the short edge spans
// under 0.05 row), left to right.
struct RowEnds {
  double u_left, z_left, u_right, z_right;
};

inline RowEnds EndsOfRow(const Ordered& o, int j, double long_u, double long_z) {
  const GridPoint& a = o.a;
  const GridPoint& m = o.m;
  const GridPoint& b = o.b;
  const double row_v = j;
  const GridPoint& e0 = row_v < m.v ? a : m;
  const GridPoint& e1 = row_v < m.v ? m : b;
  double short_u = m.u, short_z = m.z;
  if (!(e1.v - e0.v < 0.05)) {
    const double t = Clamp01((row_v - e0.v) / (e1.v - e0.v));
    short_u = e0.u + t * (e1.u - e0.u);
    short_z = e0.z + t * (e1.z - e0.z);
  }
  if (short_u < long_u) return {short_u, short_z, long_u, long_z};
  return {long_u, long_z, short_u, short_z};
}

// Walks rows and spans; row(j, uL, zL, uR, zR, first_column, last_column)
// is called for every row with at least one column.
template <class Row>
void WalkRows(const KtScanGrid& grid, const Ordered& o, Row&& row) {
  const GridPoint& a = o.a;
  const GridPoint& m = o.m;
  const GridPoint& b = o.b;
  const int j0 = FloorWithin((a.v - 0.05) + 1.0, 0, grid.ny);
  const int j1 = FloorWithin(b.v + 0.05, -1, grid.ny - 1);
  if (j0 > j1) return;
  const double min_u = std::min({a.u, m.u, b.u});
  const double max_u = std::max({a.u, m.u, b.u});
  const int column_low = CeilWithin(min_u, 0, grid.nx);
  const int column_high = FloorWithin(max_u, -1, grid.nx - 1);
  if (column_low > column_high) return;

  LongEdge edge = LongEdgeFrom(o, j0);
  for (int j = j0; j <= j1; ++j, edge.u += edge.du, edge.z += edge.dz) {
    const RowEnds ends = EndsOfRow(o, j, edge.u, edge.z);
    const int first = std::max(FloorWithin((ends.u_left - 0.05) + 1.0, 0, grid.nx), column_low);
    const int last = std::min(FloorWithin(ends.u_right + 0.05, -1, grid.nx - 1), column_high);
    if (first > last) continue;
    row(j, ends.u_left, ends.z_left, ends.u_right, ends.z_right, first, last);
  }
}

}  // namespace scan_detail

// Calls visit(i, j, z) for every node under a sloped triangle, rows
// ascending, columns ascending within a row. False when the triangle is not
// walked (a coordinate that is not finite).
template <class Visit>
bool ScanSlopedTriangle(const KtScanGrid& grid, const KtTriangle& triangle, Visit&& visit) {
  using namespace scan_detail;
  if (!IsFinite(triangle)) return false;
  const Ordered o = OrderByV(grid, triangle);
  const double e1u = o.b.u - o.a.u, e1v = o.b.v - o.a.v, e1z = o.b.z - o.a.z;
  const double e2u = o.m.u - o.a.u, e2v = o.m.v - o.a.v, e2z = o.m.z - o.a.z;
  const double denominator = e1u * e2v - e1v * e2u;
  const double slope = denominator != 0.0 ? -(e1v * e2z - e1z * e2v) / denominator : 0.0;
  const double lowest = std::min({o.a.z, o.m.z, o.b.z});
  WalkRows(grid, o, [&](int j, double u_left, double z_left, double u_right, double z_right, int first, int last) {
    const double width = u_right - u_left;
    const double t = width != 0.0 ? Clamp01((first - u_left) / width) : 0.0;
    double z = z_left + t * (z_right - z_left);
    for (int i = first; i <= last; ++i, z += slope) visit(i, j, z < lowest ? lowest : z);
  });
  return true;
}

// Calls visit(i, j) for every node under a flat triangle; false (nothing
// visited) when its rows span less than 0.001 grid units or a coordinate is
// not finite.
template <class Visit>
bool ScanFlatTriangle(const KtScanGrid& grid, const KtTriangle& triangle, Visit&& visit) {
  using namespace scan_detail;
  if (!IsFinite(triangle)) return false;
  const Ordered o = OrderByV(grid, triangle);
  if (o.b.v - o.a.v < 0.001) return false;
  WalkRows(grid, o, [&](int j, double, double, double, double, int first, int last) {
    for (int i = first; i <= last; ++i) visit(i, j);
  });
  return true;
}

}  // namespace tarvik
