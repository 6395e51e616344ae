// The rules both sweeps (the reference and the fast one) apply to faces and
// swept triangles: thresholds, flag bits, the height-limit test and the top
// ring's edges. One copy, so the two cannot drift apart.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "work/poly_tool.h"
#include "work/triangle_list.h"

namespace tarvik::sweep_rules {

// Swept triangles are judged on their normals with the faces' thresholds.
inline constexpr float kAxisEpsilon = 1e-4F;
// n.d below this: the face trails (does not face the move).
inline constexpr double kLeadingDot = 1e-5;
// |n_z| above this: a face that can meet material from above.
inline constexpr double kFacingDown = 0.001;
// A move shorter than this in X and in Y is vertical.
inline constexpr double kVerticalMove = 0.001;

inline std::int32_t TagFlags(int tag) { return tag != 0 ? static_cast<std::int32_t>(tag) : kTriangleUntagged; }

inline std::int32_t ClassFlag(int face_class) {
  if (face_class == kFaceVertical) return kTriangleVertical;
  if (face_class == kFaceHorizontal) return kTriangleHorizontal;
  return 0;
}

inline std::int32_t NormalClassFlag(const float n[3]) {
  if (std::fabs(n[2]) < kAxisEpsilon) return kTriangleVertical;
  if (std::fabs(n[0]) < kAxisEpsilon && std::fabs(n[1]) < kAxisEpsilon) return kTriangleHorizontal;
  return 0;
}

// True when a vertex lies below the height limit.
inline bool AnyBelow(const KtTriangle& t, double height_limit) {
  return double{t.v[0][2]} < height_limit || double{t.v[1][2]} < height_limit || double{t.v[2][2]} < height_limit;
}

// The unit normal of the plane (a, b, c), pointing away from the solid's
// centre point placed at `start`; `normal` is left as it is for a
// degenerate plane.
inline void PlaneNormalAwayFrom(const float a[3], const float b[3], const float c[3], const KtPolyVertex& centre,
                                const double start[3], float normal[3]) {
  const double ux = double{b[0]} - a[0], uy = double{b[1]} - a[1], uz = double{b[2]} - a[2];
  const double vx = double{c[0]} - a[0], vy = double{c[1]} - a[1], vz = double{c[2]} - a[2];
  double nx = uy * vz - uz * vy;
  double ny = uz * vx - ux * vz;
  double nz = ux * vy - uy * vx;
  const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
  if (!(length > 0.0)) return;
  nx /= length;
  ny /= length;
  nz /= length;
  const double mx = (double{a[0]} + b[0] + c[0]) / 3.0 - (double{centre.x} + start[0]);
  const double my = (double{a[1]} + b[1] + c[1]) / 3.0 - (double{centre.y} + start[1]);
  const double mz = (double{a[2]} + b[2] + c[2]) / 3.0 - (double{centre.z} + start[2]);
  if (nx * mx + ny * my + nz * mz < 0) {
    nx = -nx;
    ny = -ny;
    nz = -nz;
  }
  normal[0] = static_cast<float>(nx);
  normal[1] = static_cast<float>(ny);
  normal[2] = static_cast<float>(nz);
}

// Edge indices of the solid's top ring, in ring order.
std::vector<int> TopRingEdges(const KtPolyTool& solid);

}  // namespace tarvik::sweep_rules
