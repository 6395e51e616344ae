/*
 * Tests the outline helpers and the solids stacked from outline rings. It covers arc segment
 * counts, rectangle, rounded and polygon outlines with their areas, extents and winding, and box,
 * flat and loop tools. Each solid test calls Build first, then adds rings from the bottom up, then
 * CloseTop. Only then does it check closure with ExpectClosed and the volume with SolidVolume,
 * which is right only for a closed solid whose normals all point outwards. Flat faces picked out
 * by height show whether caps and steps face the right way.
 */
#include "work/poly_tool_outline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "work/poly_tool_test_support.h"

namespace tarvik {
namespace {

using testing::SolidVolume;

constexpr double kPi = std::numbers::pi;

// Fails on an empty mesh and on any edge with a negative f0 or f1. A negative index marks an edge
// used by one face only, which is a gap in the surface.
void ExpectClosed(const KtPolyTool& tool) {
  ASSERT_FALSE(tool.edges().empty());
  for (const KtPolyEdge& edge : tool.edges()) {
    ASSERT_GE(edge.f0, 0);
    ASSERT_GE(edge.f1, 0) << "open edge " << edge.v0 << "-" << edge.v1;
  }
}

// The normals of the faces lying flat at height z (all their vertices).
std::vector<float> FlatNormalsAt(const KtPolyTool& tool, float z) {
  std::vector<float> nz;
  for (const KtPolyFace& f : tool.faces()) {
    bool flat = true;
    // A face counts only when every vertex lies within 1e-5 of z, so side faces that merely touch
    // that height are left out.
    for (const int v : f.v) flat = flat && std::fabs(tool.vertices()[static_cast<std::size_t>(v)].z - z) < 1e-5F;
    if (flat) nz.push_back(f.nz);
  }
  return nz;
}

TEST(RoundedArcSegments, FollowsTheToleranceWithTwelveAtLeast) {
  EXPECT_EQ(RoundedArcSegments(5.0, 0.01), 25);  // trunc(pi / (2 acos 0.998)) + 1
  EXPECT_EQ(RoundedArcSegments(1.0, 0.01), 12);
  EXPECT_EQ(RoundedArcSegments(1.0, 2.0), 12);   // end not larger than the tolerance
  EXPECT_EQ(RoundedArcSegments(0.0, 0.01), 12);
  // A zero, negative or unknown tolerance is the finest, never endless.
  const int finest = RoundedArcSegments(5.0, kFinestTolerance);
  EXPECT_EQ(RoundedArcSegments(5.0, 0.0), finest);
  EXPECT_EQ(RoundedArcSegments(5.0, -1.0), finest);
  EXPECT_EQ(RoundedArcSegments(5.0, std::nan("")), finest);
  // Bounds the count for a huge end and a tiny tolerance, so extreme input cannot produce an
  // unbounded ring.
  EXPECT_LT(RoundedArcSegments(1e9, 1e-9), 200000);
}

TEST(Outlines, RectangleAndRoundedRunCounterClockwiseWithinTheirExtents) {
  const auto rect = RectangleOutline(20.0, 5.0, 1.0);
  ASSERT_EQ(rect.size(), 4U);
  // Half sizes 20 and 5 give a 40 by 10 rectangle of area 400. The third argument 1 shifts the
  // centre without changing the area, so the first point lies at 1 + 20 = 21.
  EXPECT_NEAR(OutlineArea(rect), 40.0 * 10.0, 1e-9);
  EXPECT_DOUBLE_EQ(rect[0].x, 21.0);  // starts right of its centre
  // The reach of half sizes 3 and 4 is the corner distance hypot(3, 4) = 5.
  EXPECT_NEAR(OutlineReach(RectangleOutline(3.0, 4.0)), 5.0, 1e-12);

  struct Case {
    double half_width, half_depth;
  } const cases[] = {{5.0, 20.0}, {20.0, 5.0}, {5.0, 5.0}};
  for (const Case& c : cases) {
    const auto outline = RoundedOutline(c.half_width, c.half_depth, 0.0, 0.01);
    const double end = std::min(c.half_width, c.half_depth);
    // For (5, 20) the end is 5 and the straight part is 2 * 15 = 30. For (5, 5) it is 0, and the
    // outline is a circle.
    const double straight = 2.0 * std::fabs(c.half_width - c.half_depth);
    const int n = RoundedArcSegments(end, 0.01);
    // Two half circles of n segments each, their ends shared when there is
    // no straight part.
    EXPECT_EQ(outline.size(), static_cast<std::size_t>(straight > 0 ? 2 * n + 2 : 2 * n));
    // The stadium area is a full circle of the end radius plus a band of length straight and width
    // 2 * end. For (5, 20) that is 25π + 30 * 10 ≈ 378.5.
    const double expected = kPi * end * end + straight * 2.0 * end;
    // The 1% allowance covers the inscribed polygon falling short of the true arcs.
    EXPECT_NEAR(OutlineArea(outline), expected, 0.01 * expected) << c.half_width << " " << c.half_depth;
    double max_x = 0, max_y = 0;
    for (const KtOutlinePoint& p : outline) {
      max_x = std::max(max_x, std::fabs(p.x));
      max_y = std::max(max_y, std::fabs(p.y));
    }
    // Inscribed like every ring: short of the extent by at most the tolerance.
    EXPECT_LE(max_x, c.half_width + 1e-9);
    EXPECT_GE(max_x, c.half_width - 0.01);
    EXPECT_LE(max_y, c.half_depth + 1e-9);
    EXPECT_GE(max_y, c.half_depth - 0.01);
  }
  // A zero depth gives no outline at all.
  EXPECT_TRUE(RoundedOutline(5.0, 0.0, 0.0, 0.01).empty());
}

TEST(Outlines, PolygonIsCleanedAndTurnedCounterClockwise) {
  // Clockwise, with a repeated point and the first point repeated at the end.
  const auto outline = PolygonOutline({{0, 0}, {0, 10}, {0, 10}, {10, 10}, {10, 0}, {0, 0}});
  // The repeated point and the closing repeat are dropped, which leaves the four corners.
  ASSERT_EQ(outline.size(), 4U);
  // The 10 by 10 square keeps its area of 100, and its centroid is the middle (5, 5).
  EXPECT_NEAR(OutlineArea(outline), 100.0, 1e-9);
  const KtOutlinePoint centre = OutlineCentroid(outline);
  EXPECT_NEAR(centre.x, 5.0, 1e-12);
  EXPECT_NEAR(centre.y, 5.0, 1e-12);
  EXPECT_TRUE(PolygonOutline({{0, 0}, {1, 1}}).empty());
  EXPECT_TRUE(PolygonOutline({{0, 0}, {1, 1}, {2, 2}}).empty());  // no area
  // A single NaN coordinate rejects the whole polygon.
  EXPECT_TRUE(PolygonOutline({{0, 0}, {1, std::nan("")}, {2, 0}}).empty());
}

TEST(KtPolyToolBox, RectangularAndRoundedPrismsAreClosedWithOutwardNormals) {
  // Width 40 and second size 10, placed at (3, -2) with the tip at z 5. The ring of half sizes 20
  // and 5 rises 30, so the top lies at z 35 and the volume is 40 * 10 * 30 = 12000.
  KtPolyToolBox box(40.0, 10.0, 3.0F, -2.0F, 5.0F, kBoxRectangle);
  ASSERT_TRUE(box.Build(0, 0.01, 0x20000, true));
  AddRectangleRing(box, 20.0, 5.0, 0.0, 30.0, 0x20000);
  box.CloseTop(0x1000000);
  ExpectClosed(box);
  EXPECT_NEAR(SolidVolume(box), 40.0 * 10.0 * 30.0, 1e-2);
  // The bottom faces at z 5 must all point down and the cover at z 35 up.
  for (const float nz : FlatNormalsAt(box, 5.0F)) EXPECT_FLOAT_EQ(nz, -1.0F);
  for (const float nz : FlatNormalsAt(box, 35.0F)) EXPECT_FLOAT_EQ(nz, 1.0F);

  KtPolyToolBox square(20.0, 0.0, 0, 0, 0, kBoxRectangle);  // no quill: a square
  ASSERT_TRUE(square.Build(0, 0.01, 0, true));
  EXPECT_DOUBLE_EQ(square.second_size(), 20.0);

  KtPolyToolBox rounded(10.0, 30.0, 0, 0, 0, 2);
  ASSERT_TRUE(rounded.Build(0, 0.01, 0, true));
  AddRoundedRing(rounded, 5.0, 15.0, 0.0, 8.0, 0.01, 0);
  rounded.CloseTop(0);
  ExpectClosed(rounded);
  // The expected section is the same rounded outline the ring uses, so the segment error is the
  // same on both sides and only height 8 scales it.
  const double section = OutlineArea(RoundedOutline(5.0, 15.0, 0.0, 0.01));
  EXPECT_NEAR(SolidVolume(rounded), section * 8.0, 1e-2);
}

// A chuck narrower than its flange and a spindle taper narrower again: the
// underside of the flange must face down and the narrowing step up, though
// both lie far from the bottom.
TEST(KtPolyTool, SteppedRowsFaceOutwardWhereverTheyLie) {
  KtPolyToolFlat holder(20.0, 0.0, 0, 0, 0, false);
  ASSERT_TRUE(holder.Build(0, 0.01, 0, true));
  // Two rings at height 40 widen from the chuck radius 10 to 25. The faces between them form the
  // flange's flat underside.
  holder.AddOutlineRing(CircleOutline(10.0, 0.01), 40.0, 0);
  holder.AddOutlineRing(CircleOutline(25.0, 0.01), 40.0, 0);
  holder.AddOutlineRing(CircleOutline(25.0, 0.01), 60.0, 0);
  // At height 60 the outline narrows from 25 to 15, so the faces between those rings form an
  // upward step.
  holder.AddOutlineRing(CircleOutline(15.0, 0.01), 60.0, 0);
  holder.AddOutlineRing(CircleOutline(15.0, 0.01), 90.0, 0);
  holder.CloseTop(0x1000000);
  ExpectClosed(holder);

  auto prism = [](double radius, double height) {
    return OutlineArea(CircleOutline(radius, 0.01)) * height;
  };
  const double chuck = OutlineArea(CircleOutline(10.0, 0.01)) * 40.0;
  // The volume is the chuck (r 10 over 40), the flange (r 25 from 40 to 60) and the taper (r 15
  // from 60 to 90). The 0.5 allowance covers the polygon error of three circles.
  EXPECT_NEAR(SolidVolume(holder), chuck + prism(25.0, 20.0) + prism(15.0, 30.0), 0.5);
  const std::vector<float> at40 = FlatNormalsAt(holder, 40.0F);
  const std::vector<float> at60 = FlatNormalsAt(holder, 60.0F);
  // Without these checks, empty vectors would let the normal loops below pass having checked
  // nothing.
  ASSERT_FALSE(at40.empty());
  ASSERT_FALSE(at60.empty());
  for (const float nz : at40) EXPECT_FLOAT_EQ(nz, -1.0F);
  for (const float nz : at60) EXPECT_FLOAT_EQ(nz, 1.0F);
  for (const float nz : FlatNormalsAt(holder, 90.0F)) EXPECT_FLOAT_EQ(nz, 1.0F);
}

TEST(KtPolyTool, CircleToRectangleToPolygonStaysClosed) {
  KtPolyToolFlat solid(30.0, 0.0, 0, 0, 0, false);
  ASSERT_TRUE(solid.Build(0, 0.05, 0, true));
  // Rings of different shapes and point counts are stacked on one circular base: a rectangle at
  // 10, a rounded outline at 20 and a five-sided polygon at 30.
  AddRectangleRing(solid, 20.0, 8.0, 0.0, 10.0, 0);
  AddRoundedRing(solid, 20.0, 8.0, 0.0, 20.0, 0.05, 0);
  ASSERT_TRUE(AddPolygonRing(solid, {{-10, -10}, {10, -10}, {12, 0}, {10, 10}, {-10, 10}}, 30.0, 0));
  // A two-point polygon has no area and is rejected with false.
  EXPECT_FALSE(AddPolygonRing(solid, {{0, 0}, {1, 0}}, 40.0, 0));
  solid.CloseTop(0);
  ExpectClosed(solid);
  EXPECT_GT(SolidVolume(solid), 0.0);
  EXPECT_EQ(solid.cap_state(), 2);
}

TEST(KtPolyToolLoop, PolygonSectionsAndASeparateShell) {
  const std::vector<std::pair<double, double>> square = {{30, -5}, {40, -5}, {40, 5}, {30, 5}};
  // The square section spans x 30 to 40, so the loop's solid lies off the axis.
  KtPolyToolLoop loop(10.0, square, 0, 0, 0);
  ASSERT_TRUE(loop.Build(0, 0.01, 0x40000, true));
  ASSERT_TRUE(AddPolygonRing(loop, square, 10.0, 0x40000));
  // The top is closed at the section's own centre, not on the axis.
  loop.StartOutlineShell(PolygonOutline({{-5, -5}, {5, -5}, {5, 5}, {-5, 5}}), 50.0, 0x40000,
                         0x1000000);
  loop.AddOutlineRing(PolygonOutline({{-5, -5}, {5, -5}, {5, 5}, {-5, 5}}), 70.0, 0x40000);
  loop.CloseTop(0x1000000);
  ExpectClosed(loop);
  // There are two shells of a 10 by 10 section, over heights 0 to 10 and 50 to 70, giving 100 * 10
  // + 100 * 20 = 3000.
  EXPECT_NEAR(SolidVolume(loop), 100.0 * 10.0 + 100.0 * 20.0, 1e-2);
  for (const KtPolyVertex& v : loop.vertices()) {
    if (v.z < 20.0F) {
      EXPECT_GE(v.x, 30.0F - 1e-5F);  // the first shell's cover stays in it
    }
  }

  KtPolyToolLoop flat(10.0, {{0, 0}, {1, 1}, {2, 2}}, 0, 0, 0);
  // A collinear section has no area, so Build fails and leaves no faces.
  EXPECT_FALSE(flat.Build(0, 0.01, 0, true));
  EXPECT_TRUE(flat.faces().empty());
}

TEST(KtPolyTool, OutlineRingsTiltWithTheSolid) {
  KtPolyToolBox upright(20.0, 10.0, 0, 0, 0, kBoxRectangle);
  ASSERT_TRUE(upright.Build(0, 0.01, 0, true));
  AddRectangleRing(upright, 10.0, 5.0, 0.0, 20.0, 0);
  upright.CloseTop(0);

  KtPolyToolBox tilted(20.0, 10.0, 0, 0, 0, kBoxRectangle);
  // The tilt only turns the solid, so the volume must still be 20 * 10 * 20 = 4000.
  tilted.SetTilt(0.0, 30.0, 45.0);
  ASSERT_TRUE(tilted.Build(0, 0.01, 0, true));
  AddRectangleRing(tilted, 10.0, 5.0, 0.0, 20.0, 0);
  tilted.CloseTop(0);
  ExpectClosed(tilted);
  EXPECT_NEAR(SolidVolume(tilted), SolidVolume(upright), 1e-2);
  EXPECT_NEAR(SolidVolume(tilted), 20.0 * 10.0 * 20.0, 1e-2);
}

}  // namespace
}  // namespace tarvik
