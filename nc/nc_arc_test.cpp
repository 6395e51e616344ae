#include "nc/nc_arc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tarvik {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(NCArcTest, PlanesMapAxesAndOffsets) {
  const NCPlaneAxes g17 = PlaneAxes(17), g18 = PlaneAxes(18), g19 = PlaneAxes(19);
  EXPECT_EQ((std::array{g17.first, g17.second, g17.linear}), (std::array{0, 1, 2}));
  EXPECT_EQ((std::array{g18.first, g18.second, g18.linear}), (std::array{2, 0, 1}));
  EXPECT_EQ((std::array{g19.first, g19.second, g19.linear}), (std::array{1, 2, 0}));
  const NCPlanePoint ij = PlaneOffsets(17, 1, 2, 3), ki = PlaneOffsets(18, 1, 2, 3), jk = PlaneOffsets(19, 1, 2, 3);
  EXPECT_EQ(ij.first, 1);
  EXPECT_EQ(ij.second, 2);
  EXPECT_EQ(ki.first, 3);
  EXPECT_EQ(ki.second, 1);
  EXPECT_EQ(jk.first, 2);
  EXPECT_EQ(jk.second, 3);
}

TEST(NCArcTest, CentreFromRadiusSideAndSweep) {
  // From (10, 0) to (0, 10): G02 R10 turns a quarter clockwise round (10, 10);
  // G03 R10 a quarter counter-clockwise round (0, 0); G02 R-10 takes the
  // long way round (0, 0), 270 degrees.
  struct Case { int motion; double r; double cx, cy, sweep; };
  for (const Case& c : {Case{2, 10, 10, 10, -kPi / 2}, Case{3, 10, 0, 0, kPi / 2}, Case{2, -10, 0, 0, -1.5 * kPi},
                        Case{3, -10, 10, 10, 1.5 * kPi}}) {
    NCArcCentre centre;
    ASSERT_TRUE(ArcCentreFromRadius(c.motion, {10, 0}, {0, 10}, c.r, &centre)) << c.motion << " R" << c.r;
    EXPECT_NEAR(centre.centre.first, c.cx, 1e-9) << c.motion << " R" << c.r;
    EXPECT_NEAR(centre.centre.second, c.cy, 1e-9) << c.motion << " R" << c.r;
    EXPECT_DOUBLE_EQ(centre.start_radius, 10.0);
    NCArcDivision division;
    ASSERT_TRUE(DivideArc(c.motion, centre.centre, centre.start_radius, 0, {10, 0}, {0, 10}, 100000, &division));
    EXPECT_NEAR(division.sweep(), c.sweep, 1e-9) << c.motion << " R" << c.r;
  }
}

TEST(NCArcTest, CentreFromRadiusRefusesTinyRadiusOrChordAndMeetsShortRadius) {
  NCArcCentre centre;
  EXPECT_FALSE(ArcCentreFromRadius(2, {0, 0}, {10, 0}, 0.00009, &centre));
  EXPECT_FALSE(ArcCentreFromRadius(2, {0, 0}, {0.0000009, 0}, 5, &centre));  // end on the start
  // R shorter than half the chord: the half circle through both ends.
  ASSERT_TRUE(ArcCentreFromRadius(2, {0, 0}, {10, 0}, 4, &centre));
  EXPECT_NEAR(centre.centre.first, 5, 1e-12);
  EXPECT_NEAR(centre.centre.second, 0, 1e-12);
  EXPECT_DOUBLE_EQ(centre.start_radius, 5.0);
}

TEST(NCArcTest, CentreFromOffsetsAcceptsRoundedRadiiOnly) {
  struct Case { double r0, r1; bool accepted; };
  for (const Case& c : {Case{10, 10.004, true},    // within 0.005
                        Case{10, 10.006, true},    // above 0.005 but within 10 %
                        Case{10, 11.2, false},     // beyond 10 %
                        Case{200, 200.15, true},   // within 0.1 % of a large radius
                        Case{200, 200.3, false},   // beyond 0.1 % of a large radius
                        Case{0, 1, false}}) {      // a zero start radius
    // Start on the positive X axis of the centre, end on the positive Y axis.
    NCArcCentre centre;
    const bool accepted = ArcCentreFromOffsets({c.r0, 0}, {0, c.r1}, {-c.r0, 0}, &centre);
    EXPECT_EQ(accepted, c.accepted) << c.r0 << " / " << c.r1;
    if (accepted) {
      EXPECT_NEAR(centre.start_radius, c.r0, 1e-12);
      EXPECT_NEAR(centre.end_radius, c.r1, 1e-12);
    }
  }
}

TEST(NCArcTest, DivisionKeepsTheSagAndCountsFullCircles) {
  NCArcDivision division;
  // A quarter of radius 10: step acos(0.999), 35 chords.
  ASSERT_TRUE(DivideArc(3, {0, 0}, 10, 0, {10, 0}, {0, 10}, 100000, &division));
  EXPECT_EQ(division.chords, 35u);
  EXPECT_NEAR(division.piece_length(), kPi / 2 * 10 / 35, 1e-12);
  EXPECT_FALSE(division.full_circle);
  EXPECT_NEAR(division.Point(35).first, 0, 1e-12);
  EXPECT_NEAR(division.Point(35).second, 10, 1e-12);
  // The same quarter on a radius grown by an offset of 2: more chords.
  ASSERT_TRUE(DivideArc(3, {0, 0}, 10, 2, {10, 0}, {0, 10}, 100000, &division));
  EXPECT_EQ(division.chords, static_cast<std::uint32_t>(kPi / 2 / std::acos(11.99 / 12) + 0.5));
  EXPECT_NEAR(std::hypot(division.Point(7).first, division.Point(7).second), 12, 1e-12);
  // Radius 0.005 is below the sag: one step of a full turn, at least two chords.
  ASSERT_TRUE(DivideArc(3, {0, 0}, 0.005, 0, {0.005, 0}, {0, 0.005}, 100000, &division));
  EXPECT_EQ(division.chords, 2u);
  // An arc ending where it starts is a full circle either way round.
  for (int motion : {2, 3}) {
    ASSERT_TRUE(DivideArc(motion, {0, 0}, 10, 0, {10, 0}, {10, 0}, 100000, &division));
    EXPECT_NEAR(division.sweep(), motion == 3 ? 2 * kPi : -2 * kPi, 1e-12) << motion;
    EXPECT_TRUE(division.full_circle);
    EXPECT_EQ(division.chords, static_cast<std::uint32_t>(2 * kPi / std::acos(9.99 / 10) + 0.5));
  }
}

TEST(NCArcTest, DivisionCountNeverOverflows) {
  NCArcDivision division;
  division.chords = 7;
  // A full circle of radius 1e7 needs about 140,000 chords: refused, untouched.
  EXPECT_FALSE(DivideArc(3, {0, 0}, 1e7, 0, {1e7, 0}, {1e7, 0}, 100000, &division));
  EXPECT_EQ(division.chords, 7u);
  // Radii far beyond any coordinate keep a step above zero: a short arc of
  // them is two chords, a full circle is refused rather than counted to
  // infinity.
  ASSERT_TRUE(DivideArc(2, {0, -1e18}, 1e18, 0, {0, 0}, {10, 0.0}, 100000, &division));
  EXPECT_EQ(division.chords, 2u);
  EXPECT_FALSE(division.full_circle);
  EXPECT_FALSE(DivideArc(3, {0, -1e300}, 1e300, 0, {0, 0}, {0, 0}, 100000, &division));
  EXPECT_FALSE(DivideArc(3, {0, 0}, 10, 0, {10, 0}, {0, 10}, 1, &division));  // fewer than two allowed
}

TEST(NCArcTest, ShortArcOnHugeRadiusStaysShort) {
  // 0.005 mm on R 1000 m spans 5e-9 rad, below the angle tolerance of a full
  // circle; it is still a short arc, not a circle of 1000 m.
  NCArcCentre centre;
  ASSERT_TRUE(ArcCentreFromRadius(2, {0, 0}, {0.005, 0}, 1e6, &centre));
  NCArcDivision division;
  ASSERT_TRUE(DivideArc(2, centre.centre, centre.start_radius, 0, {0, 0}, {0.005, 0}, 100000, &division));
  EXPECT_FALSE(division.full_circle);
  EXPECT_EQ(division.chords, 2u);
  EXPECT_NEAR(division.piece_length(), 0.0025, 1e-9);
  EXPECT_NEAR(division.Point(1).first, 0.0025, 1e-6);
  EXPECT_NEAR(division.Point(1).second, 0.0, 1e-6);
}

TEST(NCArcTest, TangentsFollowTheTravel) {
  const NCPlanePoint ccw = ArcTangent(3, 0), cw = ArcTangent(2, 0);
  EXPECT_NEAR(ccw.first, 0, 1e-15);
  EXPECT_NEAR(ccw.second, 1, 1e-15);
  EXPECT_NEAR(cw.first, 0, 1e-15);
  EXPECT_NEAR(cw.second, -1, 1e-15);
}

}  // namespace
}  // namespace tarvik
