// Holder outline solids: sections that are not circles.
//
// A holder row gives a cross-section at a height: a circle, a rectangle
// ("四角", X extent = diameter, Y extent = quill), a rounded rectangle
// ("半円柱", a rectangle whose two short ends are half circles) or a free
// polygon (a slice of an STL holder). The outline functions below give the
// section as points relative to the tool axis, counter-clockwise seen from
// above and starting at the point nearest the +X direction of its centre, so
// that successive rings start at matching places; KtPolyTool::AddOutlineRing
// stacks them. The faces of outline rings take their outside from that order
// (no centre point sees every face of a stepped holder from inside).
//
// KtPolyToolBox starts a holder solid with a rectangular (shape option 1) or
// rounded bottom, KtPolyToolLoop with a polygonal one; further rows are added
// ring by ring.
#pragma once

#include <utility>
#include <vector>

#include "work/poly_tool.h"

namespace tarvik {

// Shape option of KtPolyToolBox for the plain rectangle.
inline constexpr int kBoxRectangle = 1;

// Segments of each half-circle end of a rounded section whose ends have
// `radius`: max(12, trunc(pi / (2 acos(1 - t / radius))) + 1). A tolerance
// not above zero is the finest one; an end not larger than the tolerance
// gets 12.
int RoundedArcSegments(double radius, double tolerance);

// A circle of `radius` with the vertex count of a ring (RingVertexCount).
std::vector<KtOutlinePoint> CircleOutline(double radius, double tolerance, int min_count = 4);

// The four corners (x_offset +- half_width, +-half_depth).
std::vector<KtOutlinePoint> RectangleOutline(double half_width, double half_depth,
                                             double x_offset = 0);

// A rectangle of the same extents whose two shorter sides are half circles
// of radius min(half_width, half_depth), each divided by RoundedArcSegments.
std::vector<KtOutlinePoint> RoundedOutline(double half_width, double half_depth,
                                           double x_offset, double tolerance);

// A polygon as given (x, y), with repeated points and a repeated first point
// dropped, turned counter-clockwise. Empty when fewer than three points or no
// area remain.
std::vector<KtOutlinePoint> PolygonOutline(const std::vector<std::pair<double, double>>& points);

// The signed area of an outline (positive when counter-clockwise).
double OutlineArea(const std::vector<KtOutlinePoint>& outline);

// The area centroid of an outline (the mean of its points when it has no
// area).
KtOutlinePoint OutlineCentroid(const std::vector<KtOutlinePoint>& outline);

// How far the outline reaches from the axis.
double OutlineReach(const std::vector<KtOutlinePoint>& outline);

// The ring primitives: a section outline at `height` above the tip joined to
// the solid's top ring. AddPolygonRing returns false (nothing added) when the
// polygon has no outline.
void AddRectangleRing(KtPolyTool& solid, double half_width, double half_depth,
                      double x_offset, double height, int tag);
void AddRoundedRing(KtPolyTool& solid, double half_width, double half_depth,
                    double x_offset, double height, double tolerance, int tag);
bool AddPolygonRing(KtPolyTool& solid, const std::vector<std::pair<double, double>>& polygon,
                    double height, int tag);

// A holder solid of rectangular or rounded section: X extent `diameter`, Y
// extent `quill` (the X extent when not above 0). The bottom is a cover of
// the section at the tip; the centre point lies 1 above it.
class KtPolyToolBox : public KtPolyTool {
 public:
  KtPolyToolBox(double diameter, double quill, float x, float y, float z, int shape_option);
  bool Build(double angle, double tolerance, int tag, bool close) override;
};

// A holder solid of polygonal section (an STL slice), `diameter` being the
// row's nominal diameter. Build returns false when the polygon has no
// outline.
class KtPolyToolLoop : public KtPolyTool {
 public:
  KtPolyToolLoop(double diameter, std::vector<std::pair<double, double>> polygon, float x,
                 float y, float z);
  bool Build(double angle, double tolerance, int tag, bool close) override;

 private:
  std::vector<std::pair<double, double>> polygon_;
};

}  // namespace tarvik
