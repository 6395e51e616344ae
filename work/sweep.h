// Sweeping and placing a tool solid: the triangles that bound the volume a
// solid covers on a straight move (or standing at a point), for the
// rasteriser (zmap_cut.h) to cut.
//
// Modes: kSweepCut (0) emits only what can remove material on a cut (no
// trailing faces, no vertical faces, nothing wholly at or above the height
// limit); kSweepClearance (1) is for holder-clearance tests and emits every
// face; any other value emits everything as well, but leading vertical faces
// only in mode 1.
//
// Arithmetic (fixed, so that a faster sweep can give the same list): the
// solid's vertices are floats relative to its build position; a placed
// vertex is float(double(vertex) + double(offset)) per coordinate. n.d is
// double(nx)*dx + double(ny)*dy + double(nz)*dz with d = E - S in double. A
// vertex is "below h" when double(placed z) < h. Triangles are appended in
// this order: faces in the solid's face order (trailing ones at S, leading
// ones at E), then the swept quadrilaterals of the silhouette edges in edge
// order, each as (v0@S, v1@S, v1@E) then (v0@S, v1@E, v0@E); the top ring's
// quadrilaterals go to the second list in ring order. A swept triangle's
// normal is, in mode 0, float((double(n0) + double(n1)) * 0.5) per
// component of its two faces' normals (not renormalised); in other modes
// the unit normal of the first triangle's plane (double cross product
// (v1@S - v0@S) x (v1@E - v0@S)) turned away from the solid's centre point
// placed at S, falling back to the mode-0 mean when the plane is degenerate.
// The vertical / horizontal flag of a swept pair is judged on the stored
// float normal: |z| < 1e-4 vertical, else |x| and |y| < 1e-4 horizontal.
#pragma once

#include "work/point3d.h"
#include "work/poly_tool.h"
#include "work/triangle_list.h"

namespace tarvik {

inline constexpr int kSweepCut = 0;
inline constexpr int kSweepClearance = 1;
inline constexpr int kSweepEverything = 2;

// Appends the boundary of `solid` moved from `start` to `end`: the points
// are added to the solid's vertices, so a solid built with its tip at the
// origin has its tip at `start`, then at `end`. Triangles wholly at or
// above `height_limit` are left out in mode 0. With
// `top_ring_out`, the swept top ring (its edges whose face leads) goes there
// too; the full-sweep option passes the cut list itself. False when a list
// could not take every triangle; that list's status() says why.
bool SweepSolid(const KtPolyTool& solid, const KtPoint3d& start, const KtPoint3d& end, double height_limit,
                int mode, KtTriangleList& out, KtTriangleList* top_ring_out = nullptr);

// Appends the faces of `solid` moved by `at` that can face down into
// material: every face with |n_z| > 0.001 (every non-vertical face in
// mode 1), when a vertex lies below `height_limit` or the mode is 1.
// False when the list could not take every triangle.
bool PlaceSolid(const KtPolyTool& solid, const KtPoint3d& at, double height_limit, int mode, KtTriangleList& out);

}  // namespace tarvik
