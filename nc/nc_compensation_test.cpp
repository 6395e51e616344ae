/*
 * Checks the offset signs and corners against hand-worked numbers. Each corner case arrives along
 * +X at the origin with a radius of 5 and leaves at a given turn, from straight on to a full
 * reversal, on either side and with or without an arc.
 */
#include "nc/nc_compensation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "nc/nc_motion.h"

namespace tarvik {
namespace {

// Unit direction at the given angle, counter-clockwise from +X.
NCPlanePoint Heading(double degrees) {
  const double a = degrees * std::numbers::pi / 180.0;
  return {std::cos(a), std::sin(a)};
}

TEST(NCCompensationTest, OffsetSidesOfLinesAndArcs) {
  EXPECT_EQ(CompensationOffset(kNcCompLeft, 5), -5);
  EXPECT_EQ(CompensationOffset(kNcCompCancelLeft, 5), -5);
  EXPECT_EQ(CompensationOffset(kNcCompRight, 5), 5);
  EXPECT_EQ(CompensationOffset(kNcCompCancelRight, 5), 5);
  EXPECT_EQ(CompensationOffset(kNcCompOff, 5), 0);
  // G41 G02 and G42 G03 grow the radius, G41 G03 and G42 G02 shrink it.
  EXPECT_EQ(ArcCompensationOffset(2, CompensationOffset(kNcCompLeft, 5)), 5);
  EXPECT_EQ(ArcCompensationOffset(3, CompensationOffset(kNcCompRight, 5)), 5);
  EXPECT_EQ(ArcCompensationOffset(3, CompensationOffset(kNcCompLeft, 5)), -5);
  EXPECT_EQ(ArcCompensationOffset(2, CompensationOffset(kNcCompRight, 5)), -5);
  // G41 is left of the travel, G42 right of it.
  const NCPlanePoint left = OffsetPoint({0, 0}, Heading(0), -5);
  const NCPlanePoint right = OffsetPoint({0, 0}, Heading(0), 5);
  EXPECT_NEAR(left.second, 5, 1e-12);
  EXPECT_NEAR(right.second, -5, 1e-12);
}

TEST(NCCompensationTest, CornersIntersectInsertOrHoldTheirLimits) {
  // The arriving move runs along +X to the origin; r = 5.
  struct Case {
    const char* what;
    double turn;  // degrees, + left
    double w;
    bool arc;
    double end_x, end_y;
    bool insert;
    double insert_x, insert_y;
  };
  // A 70 degree right turn halves to -35 degrees; with w = 5 that is inside, so the end falls back
  // to -5 tan 35.
  const double t70 = 5 * std::tan(35.0 * std::numbers::pi / 180);  // half of a 70 degree turn
  const double t86 = 5 * std::tan(1.5079644737231006);
  // The 90 degree G42 case halves to exactly 45 degrees, which the square-corner slack keeps as an
  // intersection. The reversal with G42 inserts a piece to (5, 5): 5 to the right of the -X path,
  // 5 back along it.
  const Case cases[] = {
      {"straight on", 0, 5, false, 0, -5, false, 0, 0},
      {"90 left, G42: outside, still intersected", 90, 5, false, 5, -5, false, 0, 0},
      {"90 left, G41: inside", 90, -5, false, -5, 5, false, 0, 0},
      {"70 right, G42: inside", -70, 5, false, -t70, -5, false, 0, 0},
      {"135 left, G42: outside with a piece", 135, 5, false, 5, -5, true, 5 * std::sqrt(2.0), 0},
      {"135 right, G41: outside with a piece", -135, -5, false, 5, 5, true, 5 * std::sqrt(2.0), 0},
      {"170 left, G41: inside within 86.4", 170, -5, false, -5 * std::tan(85.0 * std::numbers::pi / 180), 5,
       false, 0, 0},
      {"176 left, G41: inside held at 86.4", 176, -5, false, -t86, 5, false, 0, 0},
      {"176 left, G41 beside an arc: held at 45", 176, -5, true, -5, 5, false, 0, 0},
      {"reversal, G42: outside", 180, 5, false, 5, -5, true, 5, 5},
      {"reversal, G41: inside held", 180, -5, false, -t86, 5, false, 0, 0},
      {"no offset: the corner point", 135, 0, false, 0, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    const NCCorner corner = CompensationCorner({0, 0}, Heading(0), Heading(c.turn), c.w, c.arc);
    EXPECT_NEAR(corner.end.first, c.end_x, 1e-9) << c.what;
    EXPECT_NEAR(corner.end.second, c.end_y, 1e-9) << c.what;
    EXPECT_EQ(corner.insert, c.insert) << c.what;
    if (c.insert) {
      EXPECT_NEAR(corner.insert_end.first, c.insert_x, 1e-9) << c.what;
      EXPECT_NEAR(corner.insert_end.second, c.insert_y, 1e-9) << c.what;
      // The piece ends on the leaving move's offset path: |w| from its line.
      const NCPlanePoint out = Heading(c.turn);
      // The cross product of the point with the unit out direction is its signed distance along
      // that direction's right normal, so it should equal w itself.
      const double side = corner.insert_end.first * out.second - corner.insert_end.second * out.first;
      EXPECT_NEAR(side, c.w, 1e-9) << c.what;
    }
  }
}

}  // namespace
}  // namespace tarvik
