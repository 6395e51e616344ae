// Cutting the work with a list of triangles: the rasteriser that lowers
// every material node lying above a triangle of a swept or placed solid, and
// the height queries and steep-wall marks that go with it.
//
// This is the reference implementation: triangles in list order, the nodes
// of a triangle in the order of triangle_scan.h (rows ascending, columns
// ascending), every node update in that order. A faster implementation must
// give bit-identical results on every output; the arithmetic it has to
// reproduce:
// - heights and vertices are floats and are widened to double; the node's
//   height below a sloped triangle is the double of triangle_scan.h, a flat
//   triangle's single Z is double(its lowest vertex Z);
// - diff = double(node height) - z; a node is lowered by storing float(z)
//   when z < double(height);
// - the removal sum, the three side volumes and the 51 layers are exact
//   integer sums of fixed-point units (cut_sums.h): each node removal
//   r = max(diff, 1e-4) is converted once to RemovalUnits(r), so the sums do
//   not depend on the order the nodes are visited in and a cut split over
//   threads gives the same bits. The volume is double(units) / 1e9 *
//   (double(pitch_x) * double(pitch_y)); the side and layer volumes are
//   scaled the same way and stored as floats;
// - with a direction record, a removal of r units with a layer thickness of
//   t = RemovalUnits(thickness) units fills layers 0, 1, ... with t each and
//   the next with the rest, nothing past layer 50 (t = 0, for a thickness
//   below 1e-6: all in layer 0); index 61 is float(largest removal); the
//   node position is origin + index * pitch in double, and the side is
//   s = (x - X0) * dy - (y - Y0) * dx with the record's floats widened;
// - the largest removal, the highest material Z and the record's largest
//   removal are maxima of doubles (">" comparisons; a NaN never enters), the
//   flags and the touched flag OR-ed, the high-hardness count a sum: none
//   of them depends on the visiting order either.
#pragma once

#include <cstdint>

#include "work/point3d.h"
#include "work/triangle_list.h"
#include "work/zmap.h"

namespace tarvik {

// The direction record of a cut along a segment: 62 floats, in and out.
struct KtDirectionRecord {
  float ref_x = 0;           // 0: segment start X
  float ref_y = 0;           // 1: segment start Y
  float dir_x = 0;           // 2: unit direction in XY
  float dir_y = 0;           // 3
  float half_width = 0;      // 4: half band width (a quarter of the tool diameter)
  float right_volume = 0;    // 5: removed right of the band
  float band_volume = 0;     // 6: removed inside the band
  float left_volume = 0;     // 7: removed left of the band
  float passed = 0;          // 8: the caller's, not used here
  float layer_thickness = 0; // 9: depth histogram layer (below 1e-6: one layer)
  float layers[51] = {};     // 10..60: removed per depth layer
  float largest_removal = 0; // 61: largest single-node removal
};
static_assert(sizeof(KtDirectionRecord) == 62 * sizeof(float), "the direction record is 62 floats");

inline constexpr int kDirectionLayers = 51;

// Rasterisation modes. In modes 0 and 2 triangles wholly at or above the top
// limit are skipped; mode 2 takes the threshold as given, the others use
// 1e-4 for a threshold >= 0. Any value other than 0 and 2 rasterises every
// triangle (mode 1, the holder modes passed through by a segment cut).
inline constexpr int kCutSkipAbove = 0;
inline constexpr int kCutEverything = 1;
inline constexpr int kCutExactThreshold = 2;

// Cut flags OR-ed by the rasteriser (besides the face tags in bits 16-31).
inline constexpr std::uint32_t kCutJigHit = 0x800;
inline constexpr std::uint32_t kCutSteepWall = 0x8000;

// Rasterises `list` onto `zmap` and returns the volume removed (mm^3):
// every node with a non-zero code lying more than the threshold above a
// triangle counts. With a non-zero `write_code` the nodes are changed too: a
// jig node only gets the jig-hit mark; other nodes are lowered onto the
// triangle unless the write code carries marks (bits 8-15), and take the
// write code's class when it has one (low 7 bits; node_code.h's merge).
//
// The out values are reset at the start: largest removal and highest
// material Z to -1000000, touched to false, the direction record's side and
// layer volumes (5-7, 10-61) to 0. `flags` collects face tags, 0x800 and
// 0x8000; `hard_count` counts cuts of high-hardness nodes. Any pointer may be
// null. The map's counters count rasterised triangles and those that removed
// material at one node at least.
//
// A list that failed to take all its triangles (list.ok() false) is not
// cut: the result is 0 and the map unchanged; the caller reports the list's
// status. A map without nodes or with a pitch that is not positive is not
// cut either.
double CutTriangles(KtZmap2& zmap, const KtTriangleList& list, std::uint16_t write_code, int mode, double threshold,
                    double* largest_removal, double* highest_material_z, std::uint32_t* flags,
                    KtDirectionRecord* direction, bool* touched, long long* hard_count);

// One CutTriangles call kept as data, so that several can be handed over at
// once (KtFastCutter::CutBatch) and their outputs read afterwards: the
// arguments, then the outputs CutTriangles would write through its
// pointers (flags and hard_count collect from the values set here).
struct KtCutJob {
  const KtTriangleList* list = nullptr;
  std::uint16_t write_code = 0;
  int mode = 0;
  double threshold = 0;
  KtDirectionRecord* direction = nullptr;  // null: no direction sums
  double volume = 0;
  double largest_removal = -1000000.0;
  double highest_material_z = -1000000.0;
  std::uint32_t flags = 0;
  bool touched = false;
  long long hard_count = 0;
};

// CutTriangles for one triangle taken as horizontal at its lowest vertex Z.
// It is skipped when its rows span less than 0.001 nodes or, in modes 0 and
// 2, when it lies at or above the top limit; a node difference above 10000
// or below -1000 counts as 0, and only heights below 10000 enter the highest
// material Z.
double CutFlatTriangle(KtZmap2& zmap, const KtTriangle& triangle, std::uint16_t write_code, int mode,
                       double threshold, double* largest_removal, double* highest_material_z, std::uint32_t* flags,
                       KtDirectionRecord* direction, bool* touched, long long* hard_count);

// The highest material near the XY box of start-end widened by `widening`:
// the node box runs from the nearest node (halves away from zero) of
// (min X - widening - origin_x) / pitch_x to that of
// (max X + widening - origin_x) / pitch_x, the first clipped to [0, nx - 1],
// the second to [0, nx], and likewise in Y, and is scanned half-open
// [low, high). Nodes whose code's low byte is non-zero count. False, and
// -1000000 in `z`, when none does.
// Mend: the exclusive upper bound is clipped at n, not n - 1, so a box
// reaching the grid's last row or column scans it (a holder over the far
// border of the work would otherwise find no material there).
bool MaxHeightNearSegment(const KtZmap2& zmap, double widening, const KtPoint3d& start, const KtPoint3d& end,
                          double* z);

// Marks (bit 7) the material nodes on steep walls, after clearing every
// mark: a non-jig material node on the grid border, next to an empty node,
// or with a material node lower than its height minus `height` within
// f = max(1, trunc(tan(90 - angle) * height / pitch_x + 0.5)) nodes left,
// right, below or above. An angle outside 45..90 degrees is taken as 75.
// KtZmap2::ClearSteepMarks removes the marks again.
void MarkSteepWalls(KtZmap2& zmap, double angle_deg, double height);

}  // namespace tarvik
