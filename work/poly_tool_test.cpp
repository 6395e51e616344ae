/*
 * Tests the tool solid builders. It checks the vertex, arc-step and ring counts that the tolerance
 * sets, and for each tool shape the radius and height of its rings relative to the tool's axis and
 * tip. Most tests call Build, may add rings and CloseTop, and then check that every edge joins two
 * faces. They also check that SolidVolume, which needs a closed solid with outward normals,
 * matches the expected shape. Tilt, the centre reference and the factory CreatePolyTool are
 * checked the same way.
 */
#include "work/poly_tool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "work/poly_tool_test_support.h"

namespace tarvik {
namespace {

using testing::SolidVolume;

constexpr double kPi = std::numbers::pi;

// Measures the distance in double from a ring's first vertex to the tool axis at (x(), y()).
double RingRadius(const KtPolyTool& tool, std::size_t ring) {
  const KtPolyVertex& v = tool.vertices()[static_cast<std::size_t>(tool.rings()[ring][0])];
  return std::hypot(double{v.x} - tool.x(), double{v.y} - tool.y());
}

// Measures height above the tip, so the expectations do not depend on where the tool is placed in
// z.
double RingHeight(const KtPolyTool& tool, std::size_t ring) {
  const KtPolyVertex& v = tool.vertices()[static_cast<std::size_t>(tool.rings()[ring][0])];
  return double{v.z} - tool.tip_z();
}

// Every edge shared by two faces: the rings were joined without gaps.
void ExpectClosed(const KtPolyTool& tool) {
  // A negative face index marks an edge used by only one face.
  for (const KtPolyEdge& edge : tool.edges()) {
    ASSERT_GE(edge.f0, 0);
    ASSERT_GE(edge.f1, 0) << "open edge " << edge.v0 << "-" << edge.v1;
  }
}

TEST(RingVertexCount, FollowsTheToleranceWithItsFloors) {
  struct Case {
    double radius, tolerance;
    int min_count, expected;
  } const cases[] = {
      {5.0, 0.01, 12, 50},   {0.5, 0.01, 12, 16},  {0.05, 0.01, 12, 12},
      {0.05, 0.01, 4, 5},    {0.005, 0.01, 4, 4},  {0.0, 0.01, 12, 12},
      {5.0, 10.0, 4, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RingVertexCount(c.radius, c.tolerance, c.min_count), c.expected)
        << c.radius << " " << c.tolerance;
  }
}

TEST(RingVertexCount, NonPositiveToleranceIsTheFinestNotEndless) {
  // Zero, negative and NaN tolerances must all give the same count as kFinestTolerance.
  const int finest = RingVertexCount(5.0, kFinestTolerance, 12);
  EXPECT_EQ(RingVertexCount(5.0, 0.0, 12), finest);
  EXPECT_EQ(RingVertexCount(5.0, -1.0, 12), finest);
  EXPECT_EQ(RingVertexCount(5.0, std::nan(""), 12), finest);
  EXPECT_EQ(CornerArcSteps(2.0, 0.0), CornerArcSteps(2.0, kFinestTolerance));
  EXPECT_EQ(BallRingCount(5.0, 0.0), BallRingCount(5.0, kFinestTolerance));
  // Bounds the count for a huge radius and a tiny tolerance.
  EXPECT_LT(RingVertexCount(1e9, 1e-9, 12), 200000);
}

TEST(CornerArcSteps, AtLeastFourOrOneAboveTheRadius) {
  // Radius 2 at 0.01 takes 8 steps. At 1.5 the floor of 4 applies, and radius 1 under tolerance
  // 1.5 takes a single step.
  EXPECT_EQ(CornerArcSteps(2.0, 0.01), 8);
  EXPECT_EQ(CornerArcSteps(2.0, 1.5), 4);
  EXPECT_EQ(CornerArcSteps(1.0, 1.5), 1);
}

TEST(KtPolyTool, DiameterBelowTheMinimumIsTheMinimum) {
  KtPolyToolFlat tool(0.05, 3.0, 0, 0, 0, false);
  // Diameter 0.05 gives radius() 0.05, and its second size 3 is replaced by that value. Diameter
  // 0.1 keeps the second size 3.
  EXPECT_DOUBLE_EQ(tool.radius(), 0.05);
  EXPECT_DOUBLE_EQ(tool.second_size(), 0.05);
  KtPolyToolFlat normal(0.1, 3.0, 0, 0, 0, false);
  EXPECT_DOUBLE_EQ(normal.second_size(), 3.0);
}

TEST(KtPolyToolFlat, ClosedCylinderHasOutwardNormalsAndFaceClasses) {
  KtPolyToolFlat tool(10.0, 0.0, 2.0F, -3.0F, 1.0F, false);
  ASSERT_TRUE(tool.Build(0, 0.01, 7, true));
  // Radius 5 at 0.01 gives the 50 vertices of the RingVertexCount case.
  EXPECT_EQ(tool.rings()[0].size(), 50U);
  tool.AddRing(5.0, 10.0, 0.01, 7);
  tool.CloseTop(0x1000000);
  EXPECT_EQ(tool.cap_state(), 2);
  ExpectClosed(tool);
  // 50-gon prism: 50/2 * 25 * sin(2pi/50) * 10
  EXPECT_NEAR(SolidVolume(tool), 25.0 * 25.0 * std::sin(2 * kPi / 50) * 10.0, 1e-2);
  int horizontal = 0, vertical = 0;
  for (const KtPolyFace& f : tool.faces()) {
    if (f.face_class == kFaceHorizontal) ++horizontal;
    if (f.face_class == kFaceVertical) ++vertical;
    // Ring faces carry tag 7 from Build and AddRing, and cap faces carry the CloseTop tag.
    EXPECT_TRUE(f.tag == 7 || f.tag == 0x1000000);
  }
  // The totals add up as 50 triangles per cap and two triangles for each of the 50 side quads.
  EXPECT_EQ(horizontal, 100);
  EXPECT_EQ(vertical, 100);
}

TEST(KtPolyToolBall, RingCountsFollowTheToleranceWithThirtyDegreeSteps) {
  struct Case {
    double tolerance;
    std::size_t rings;
  } const cases[] = {{0.01, 13}, {1.0, 4}, {20.0, 4}};
  for (const Case& c : cases) {
    KtPolyToolBall tool(10.0, 5.0, 0, 0, 0, false);
    ASSERT_TRUE(tool.Build(0, c.tolerance, 1, true));
    ASSERT_EQ(tool.rings().size(), c.rings) << c.tolerance;
    for (std::size_t i = 0; i < c.rings; ++i) {
      // Ring i sits at angle θ = (π/2)(i + 1)/rings, so the last ring is the equator, at radius 5
      // and height 5. With 4 rings, ring 1 is at 45°: radius ≈ 3.536, height ≈ 1.464.
      const double theta = (kPi / 2) * static_cast<double>(i + 1) / static_cast<double>(c.rings);
      EXPECT_NEAR(RingRadius(tool, i), 5 * std::sin(theta), 1e-5);
      EXPECT_NEAR(RingHeight(tool, i), 5 * (1 - std::cos(theta)), 1e-5);
      EXPECT_GE(tool.rings()[i].size(), 4U);
    }
    std::vector<KtProfilePoint> profile;
    // The profile holds the tip point, one point per ring and an end point at z 20 and radius 5,
    // so it has rings + 2 points.
    EXPECT_EQ(tool.Profile(0, 20.0, c.tolerance, 0, &profile),
              static_cast<int>(c.rings) + 2);
    EXPECT_DOUBLE_EQ(profile.back().radius, 5.0);
    EXPECT_DOUBLE_EQ(profile.back().z, 20.0);
  }
}

TEST(KtPolyToolBall, CentreReferenceLowersTheTipAndClosesIntoAHalfSphere) {
  KtPolyToolBall tool(10.0, 5.0, 0, 0, 10.0F, true);
  // With the centre reference, z 10 is the ball centre, so the tip lies one radius lower, at 5.
  EXPECT_FLOAT_EQ(tool.tip_z(), 5.0F);
  ASSERT_TRUE(tool.Build(0, 0.01, 1, true));
  tool.CloseTop(0);
  ExpectClosed(tool);
  // Closed over the equator, the solid is a half ball of volume (2/3)π * 125 ≈ 261.8, checked
  // within 2%.
  EXPECT_NEAR(SolidVolume(tool), 2.0 / 3.0 * kPi * 125.0, 0.02 * 2.0 / 3.0 * kPi * 125.0);
}

TEST(KtPolyTool, TiltTurnsAboutThePivotAndKeepsTheSolid) {
  KtPolyToolBall upright(10.0, 5.0, 1.0F, 2.0F, 3.0F, false);
  ASSERT_TRUE(upright.Build(0, 0.05, 1, true));
  upright.CloseTop(0);

  KtPolyToolBall tool(10.0, 5.0, 1.0F, 2.0F, 3.0F, false);
  // Upright, the tip is at (1, 2, 3) and the ball centre at (1, 2, 8).
  tool.SetTilt(5.0, 90.0, 90.0);  // on its side, pivot at the ball centre
  ASSERT_TRUE(tool.Build(0, 0.05, 1, true));
  tool.CloseTop(0);
  ExpectClosed(tool);
  // The tip vertex (first after the first ring) swings out to +X.
  const KtPolyVertex& tip = tool.vertices()[tool.rings()[0].size()];
  EXPECT_NEAR(tip.x, 6.0, 1e-5);
  EXPECT_NEAR(tip.y, 2.0, 1e-5);
  EXPECT_NEAR(tip.z, 8.0, 1e-5);
  for (const KtPolyVertex& v : tool.vertices()) {
    // Every vertex stays within radius 5 of the centre (1, 2, 8), so the tilt turned the ball
    // about that point.
    EXPECT_LE(std::hypot(v.x - 1.0, v.y - 2.0, v.z - 8.0), 5.0 + 1e-4);
  }
  EXPECT_NEAR(SolidVolume(tool), SolidVolume(upright), 1e-2);

  // Matrix 2 only turns about Z and carries the tip along.
  KtPolyToolFlat flat(10.0, 0.0, 0, 0, 0, false);
  flat.SetTilt(5.0, 90.0, 0.0);
  flat.SelectMatrix(2);
  // The coarse tolerance 0.5 keeps the ring small. Only the bottom is built here, with no rings or
  // cover.
  ASSERT_TRUE(flat.Build(0, 0.5, 1, true));
  const KtPolyVertex& centre = flat.vertices()[flat.rings()[0].size()];
  const KtPolyVertex& first = flat.vertices()[0];
  EXPECT_NEAR(centre.x, 0.0, 1e-5);  // (5, 0, 5) turned by 90 about Z
  EXPECT_NEAR(centre.y, -5.0, 1e-5);
  EXPECT_NEAR(centre.z, 5.0, 1e-5);
  EXPECT_NEAR(first.z, 5.0, 1e-5);  // the bottom stays level
  // Every face is part of the bottom, and all of them still point straight down.
  for (const KtPolyFace& f : flat.faces()) EXPECT_FLOAT_EQ(f.nz, -1.0F);
}

TEST(KtPolyToolRadius, CornerRingsRunFromTheFlatToTheFullRadius) {
  KtPolyToolRadius tool(10.0, 1.0, 0, 0, 0, false);
  ASSERT_TRUE(tool.Build(0, 0.01, 1, true));
  const int m = CornerArcSteps(1.0, 0.01);
  // There is one ring at the flat plus one ring per arc step.
  ASSERT_EQ(tool.rings().size(), static_cast<std::size_t>(m) + 1);
  // Ring 0 lies at 5 - 1 = 4, where the flat ends. The last ring reaches the full radius 5 one
  // corner radius up.
  EXPECT_NEAR(RingRadius(tool, 0), 4.0, 1e-6);
  EXPECT_NEAR(RingRadius(tool, static_cast<std::size_t>(m)), 5.0, 1e-5);
  EXPECT_NEAR(RingHeight(tool, static_cast<std::size_t>(m)), 1.0, 1e-5);
  tool.AddRing(5.0, 10.0, 0.01, 1);
  tool.CloseTop(0);
  ExpectClosed(tool);  // rings of unequal counts are walked together
}

TEST(KtPolyToolRadius, ZeroCornerStillHasOutwardBottomNormals) {
  KtPolyToolRadius tool(10.0, 0.0, 0, 0, 0, false);
  ASSERT_TRUE(tool.Build(0, 0.01, 1, true));
  // With no corner only the flat's ring is made.
  EXPECT_EQ(tool.rings().size(), 1U);
  for (const KtPolyFace& f : tool.faces()) EXPECT_FLOAT_EQ(f.nz, -1.0F);
}

TEST(KtPolyToolDrill, ConeHeightFromThePointAngle) {
  KtPolyToolDrill tool(10.0, 0.0, 0, 0, 0, false);
  ASSERT_TRUE(tool.Build(90.0, 0.01, 1, true));
  // A 90° point has a 45° half angle, so radius 5 is reached 5 / tan 45° = 5 above the tip.
  EXPECT_NEAR(RingHeight(tool, 0), 5.0, 1e-5);
  KtPolyToolDrill bad(10.0, 0.0, 0, 0, 0, false);
  // A zero point angle gives no cone, so Build fails and leaves no faces.
  EXPECT_FALSE(bad.Build(0.0, 0.01, 1, true));
  EXPECT_TRUE(bad.faces().empty());
}

TEST(KtPolyToolChamfer, ChamferAndTaperFrustums) {
  KtToolData chamfer;
  chamfer.type = static_cast<int>(KtToolType::Chamfer);
  chamfer.ang = 45.0;
  auto tool = CreatePolyTool(chamfer, 10.0, 0.0, 0, 0, 0, false, 3.0);
  ASSERT_TRUE(tool->Build(45.0, 0.01, 1, true));
  tool->AddRing(tool->radius(), 3.0, 0.01, 1);
  // The chamfer narrows from 5 at the top to 2 at the bottom, a change of 3 over a height of 3, as
  // the 45° angle requires.
  EXPECT_NEAR(RingRadius(*tool, 0), 2.0, 1e-5);
  EXPECT_NEAR(RingRadius(*tool, 1), 5.0, 1e-5);
  EXPECT_NEAR(RingHeight(*tool, 1), 3.0, 1e-6);

  KtToolData taper = chamfer;
  taper.type = static_cast<int>(KtToolType::Taper);
  auto widened = CreatePolyTool(taper, 10.0, 0.0, 0, 0, 0, false, 3.0);
  ASSERT_TRUE(widened->Build(45.0, 0.01, 1, true));
  widened->AddRing(widened->radius(), 3.0, 0.01, 1);
  // The taper instead starts at the full radius 5 and widens to 8 over the same height.
  EXPECT_NEAR(RingRadius(*widened, 0), 5.0, 1e-5);
  EXPECT_NEAR(RingRadius(*widened, 1), 8.0, 1e-5);
}

TEST(KtPolyToolRCut, ConcaveArcIgnoresTheDiameter) {
  // Diameters 10 and 40 must give identical rings.
  for (const double diameter : {10.0, 40.0}) {
    KtToolData data;
    data.type = static_cast<int>(KtToolType::RCut);
    data.barrel_r = 6.0;
    auto tool = CreatePolyTool(data, diameter, 2.0, 0, 0, 0, false, 10.0);
    ASSERT_TRUE(tool->Build(0, 0.01, 1, true));
    EXPECT_TRUE(tool->SkipsSideHolderCheck());
    const std::size_t last = tool->rings().size() - 1;
    ASSERT_EQ(last, 8U);  // eight arc steps at this tolerance
    EXPECT_NEAR(RingRadius(*tool, 0), 3.0, 1e-6);
    EXPECT_NEAR(RingHeight(*tool, 0), 0.0, 1e-6);
    // Ring 4 is the midpoint of a radius-2 arc about radius 5, height 0: 5 - 2cos45° ≈ 3.586 and
    // 2sin45° ≈ 1.414. The same arc gives ring 0 at (3, 0) and the last ring at (5, 2).
    EXPECT_NEAR(RingRadius(*tool, 4), 3.586, 1e-3);
    EXPECT_NEAR(RingHeight(*tool, 4), 1.414, 1e-3);
    EXPECT_NEAR(RingRadius(*tool, last), 5.0, 1e-5);
    EXPECT_NEAR(RingHeight(*tool, last), 2.0, 1e-5);
    // Every ring has the same vertex count, so the rings join quad by quad.
    for (const auto& ring : tool->rings()) EXPECT_EQ(ring.size(), tool->rings()[0].size());
  }
}

TEST(KtPolyToolGarea, FlatLensWithCornerAndNoBarrel) {
  KtPolyToolGarea tool(10.0, 0, 0, 0, false, KtLensBarrel{1.0, 0.0, 0.0, 0.0});
  ASSERT_TRUE(tool.Build(0, 0.01, 1, true));
  // Each row holds a ring's radius and height above the tip.
  const double expected[][2] = {{4.2, 0.0}, {4.496, 0.184}, {4.816, 0.504}, {5.0, 0.8}};
  ASSERT_EQ(tool.rings().size(), 4U);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(RingRadius(tool, i), expected[i][0], 1e-5) << i;
    EXPECT_NEAR(RingHeight(tool, i), expected[i][1], 1e-5) << i;
  }
  EXPECT_GE(tool.rings()[0].size(), 4U);
  tool.CloseTop(0);
  ExpectClosed(tool);
}

TEST(KtPolyToolGarea, LensAndBarrelEndAtTheBarrelCentreHeight) {
  KtPolyToolGarea tool(10.0, 0, 0, 0, false, KtLensBarrel{0.5, 5.0, 20.0, 50.0});
  ASSERT_TRUE(tool.Build(0, 0.01, 1, true));
  const std::size_t last = tool.rings().size() - 1;
  EXPECT_NEAR(RingRadius(tool, last), 5.0, 1e-5);
  EXPECT_NEAR(RingHeight(tool, last), 5.0, 1e-5);
  // Heights never decrease from ring to ring up to the barrel centre height.
  for (std::size_t i = 1; i <= last; ++i) EXPECT_GE(RingHeight(tool, i), RingHeight(tool, i - 1));
  tool.CloseTop(0);
  ExpectClosed(tool);
  EXPECT_GT(SolidVolume(tool), 0.0);
}

TEST(KtPolyToolLine, RingsThroughTheProfilePoints) {
  KtPolyToolLine tool(10.0, 0.0, 0, 0, 0, false,
                      {{0.0, 0.0}, {0.5, 1.0}, {2.0, 3.0}, {6.0, 3.0}});
  ASSERT_TRUE(tool.Build(0, 0.01, 1, true));
  // Four points make three rings, because the first point, (0, 0), makes none.
  ASSERT_EQ(tool.rings().size(), 3U);
  EXPECT_EQ(tool.rings()[0].size(),
            static_cast<std::size_t>(RingVertexCount(2.0, 0.01, 12)));
  EXPECT_NEAR(RingRadius(tool, 1), 3.0, 1e-6);
  EXPECT_NEAR(RingHeight(tool, 2), 6.0, 1e-6);
  tool.CloseTop(0);
  ExpectClosed(tool);
  EXPECT_GT(SolidVolume(tool), 0.0);

  KtPolyToolLine single(10.0, 0.0, 0, 0, 0, false, {{0.0, 0.0}});
  EXPECT_FALSE(single.Build(0, 0.01, 1, true));
  EXPECT_TRUE(single.faces().empty());

  std::vector<KtPtlPoint> many;
  for (int i = 0; i < 150; ++i) many.push_back({0.1 * i, 1.0 + 0.01 * i});
  KtPolyToolLine capped(10.0, 0.0, 0, 0, 0, false, many);
  ASSERT_TRUE(capped.Build(0, 0.1, 1, true));
  // Of the 150 points, the rings are capped at kMaxLinePoints - 1.
  EXPECT_EQ(capped.rings().size(), kMaxLinePoints - 1);
}

TEST(KtPolyToolFlatSA, RecessWallFacesTheAxisAndTheVolumeHoldsIt) {
  KtToolData data;
  data.type = static_cast<int>(KtToolType::SquareChip);
  data.chip_w = 3.0;
  data.center_d = 1.0;
  auto tool = CreatePolyTool(data, 20.0, 0.0, 0, 0, 0, false, 5.0);
  ASSERT_TRUE(tool->Build(0, 0.01, 1, true));
  EXPECT_TRUE(tool->HasBody());
  ASSERT_EQ(tool->rings().size(), 3U);
  // Chip width 3 inside radius 10 puts the recess wall at 10 - 3 = 7.
  EXPECT_NEAR(RingRadius(*tool, 0), 7.0, 1e-5);
  EXPECT_NEAR(RingHeight(*tool, 0), 2.0, 1e-6);  // CENTER_D + 1 for cutting
  EXPECT_NEAR(RingRadius(*tool, 1), 7.0, 1e-5);
  EXPECT_NEAR(RingHeight(*tool, 1), 0.0, 1e-6);
  EXPECT_NEAR(RingRadius(*tool, 2), 10.0, 1e-5);
  tool->AddRing(10.0, 5.0, 0.01, 1);
  tool->CloseTop(0);
  ExpectClosed(*tool);
  // A cylinder of radius 10 and height 5, less a recess of radius 7 and depth 2, has volume π *
  // 500 - π * 98.
  EXPECT_NEAR(SolidVolume(*tool), kPi * 100 * 5 - kPi * 49 * 2, 0.01 * kPi * 500);

  auto drawn = CreatePolyTool(data, 20.0, 0.0, 0, 0, 0, false, 5.0, true);
  ASSERT_TRUE(drawn->Build(0, 0.01, 1, true));
  // With the extra true argument, the recess is 1 deep, the CENTER_D without the added 1.
  EXPECT_NEAR(RingHeight(*drawn, 0), 1.0, 1e-6);

  data.chip_w = 12.0;  // no room for a recess
  auto bad = CreatePolyTool(data, 20.0, 0.0, 0, 0, 0, false, 5.0);
  EXPECT_FALSE(bad->Build(0, 0.01, 1, true));
}

TEST(KtPolyToolRadiusSA, RoundInsertRecessAndCorner) {
  // Both cases fit D - 2(√(r² - (r - c)²) + r). For r 3 and c 1 that term is √5. For r 1 and c 1
  // it gives 20 - 4 = 16.
  EXPECT_NEAR(RoundChipRecessDiameter(20.0, 3.0, 1.0), 20.0 - 2 * (std::sqrt(5.0) + 3), 1e-12);
  EXPECT_DOUBLE_EQ(RoundChipRecessDiameter(20.0, 1.0, 1.0), 16.0);
  KtToolData data;
  data.type = static_cast<int>(KtToolType::RoundChip);
  data.center_d = 1.0;
  auto tool = CreatePolyTool(data, 20.0, 3.0, 0, 0, 0, false, 5.0);
  ASSERT_TRUE(tool->Build(0, 0.01, 1, true));
  EXPECT_TRUE(tool->HasBody());
  // Ring 1 lies at half the recess diameter: (20 - 10.472) / 2 ≈ 4.764.
  EXPECT_NEAR(RingRadius(*tool, 1), (20.0 - 2 * (std::sqrt(5.0) + 3)) / 2, 1e-5);
  // Ring 2 lies at 10 - 3 = 7, where the corner arc of radius 3 begins.
  EXPECT_NEAR(RingRadius(*tool, 2), 7.0, 1e-5);
  const std::size_t last = tool->rings().size() - 1;
  EXPECT_NEAR(RingRadius(*tool, last), 10.0, 1e-5);
  EXPECT_NEAR(RingHeight(*tool, last), 3.0, 1e-5);
  tool->AddRing(10.0, 6.0, 0.01, 1);
  tool->CloseTop(0);
  ExpectClosed(*tool);
  EXPECT_GT(SolidVolume(*tool), 0.0);

  data.type = static_cast<int>(KtToolType::SquareChip);
  data.chip_w = 3.0;
  auto square = CreatePolyTool(data, 20.0, 1.0, 0, 0, 0, false, 5.0);
  ASSERT_TRUE(square->Build(0, 0.01, 1, true));
  EXPECT_NEAR(RingRadius(*square, 2), 9.0, 1e-5);  // corner arc from R - r
}

TEST(CreatePolyTool, PolylineNeedsItsProfile) {
  KtToolData data;
  data.type = static_cast<int>(KtToolType::Polyline);
  // A polyline tool with no profile points cannot be made, so the factory returns null.
  EXPECT_EQ(CreatePolyTool(data, 10, 1, 0, 0, 0, false, 10), nullptr);
}

}  // namespace
}  // namespace tarvik
