#include "nc/nc_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "nc/nc_data.h"

namespace tarvik {
namespace {

constexpr double kPi = std::numbers::pi;

NCPosition At(double x, double y, double z = 0.0) {
  return {*NCValue::FromMm(x), *NCValue::FromMm(y), *NCValue::FromMm(z)};
}

struct Piece {
  double x, y, z;
  int kind;
  double length;
};

class NCMotionTest : public ::testing::Test {
 protected:
  NCMotionTest() {
    std::string text;
    for (int i = 1; i <= 20; ++i) text += "L" + std::to_string(i) + "\n";
    EXPECT_EQ(data.LoadTextBytes(text, "motion.nc"), kNcLoadOk);
    data.comp_amount = 5.0;
  }

  // Every piece of a block in path order, the block's own last.
  std::vector<Piece> Pieces(std::size_t index) const {
    std::vector<Piece> pieces;
    const NCBlock& block = data.block(index);
    for (const NCMove& m : data.ExtraPieces(block)) {
      pieces.push_back({m.x.value(), m.y.value(), m.z.value(), m.kind, m.length});
    }
    pieces.push_back({block.x.value(), block.y.value(), block.z.value(), block.kind, block.length});
    return pieces;
  }

  // Expects the block's own piece to end at (x, y, z).
  void ExpectEnd(std::size_t index, double x, double y, double z, const char* what) const {
    const NCBlock& block = data.block(index);
    EXPECT_NEAR(block.x.value(), x, 0.0005) << what << " block " << index;
    EXPECT_NEAR(block.y.value(), y, 0.0005) << what << " block " << index;
    EXPECT_NEAR(block.z.value(), z, 0.0005) << what << " block " << index;
  }

  KtNCData data;
  NCMotionBuilder builder{data};
};

TEST_F(NCMotionTest, ArcByRadiusFindsItsCentreAndDividesOnIt) {
  // From (10, 0) to (0, 10): G02 R10 round (10, 10), a quarter; G03 R10
  // round (0, 0), a quarter; G02 R-10 round (0, 0), 270 degrees.
  struct Case { int motion; double r; double cx, cy, sweep; };
  const Case cases[] = {{2, 10, 10, 10, kPi / 2}, {3, 10, 0, 0, kPi / 2}, {2, -10, 0, 0, 1.5 * kPi}};
  std::size_t index = 0;
  for (const Case& c : cases) {
    ASSERT_EQ(builder.ArcByRadius(index, c.motion, 17, 2, At(10, 0), At(0, 10), c.r, 800, kNcCompOff), kNcArcOk);
    const std::vector<Piece> pieces = Pieces(index);
    const auto n = static_cast<std::size_t>(c.sweep / std::acos(0.999) + 0.5);
    ASSERT_EQ(pieces.size(), n) << c.motion << " R" << c.r;
    for (const Piece& p : pieces) {
      EXPECT_NEAR(std::hypot(p.x - c.cx, p.y - c.cy), 10.0, 0.001) << c.motion << " R" << c.r;
      EXPECT_NEAR(p.length, c.sweep * 10 / n, 1e-12);
    }
    EXPECT_EQ(pieces.back().kind, c.motion);
    EXPECT_EQ(pieces.front().kind, kNcLinear);
    ExpectEnd(index, 0, 10, 0, "arc");
    ++index;
  }
  EXPECT_EQ(data.full_circles, 0);
}

TEST_F(NCMotionTest, QuarterOfRadiusTenIsThirtyFivePieces) {
  ASSERT_EQ(builder.ArcByCentre(0, 3, 17, At(10, 0, 0), At(0, 10, -3.5), -10, 0, 0, 1200, kNcCompOff), kNcArcOk);
  const NCBlock& block = data.block(0);
  ASSERT_EQ(block.more_count, 34u);
  const std::vector<Piece> pieces = Pieces(0);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const double angle = (i + 1) * (kPi / 2) / 35;
    EXPECT_NEAR(pieces[i].x, 10 * std::cos(angle), 0.0005) << i;
    EXPECT_NEAR(pieces[i].y, 10 * std::sin(angle), 0.0005) << i;
    EXPECT_NEAR(pieces[i].z, -3.5 * (i + 1) / 35, 0.0005) << i;  // helical: Z moves with the angle
  }
  for (const NCMove& m : data.ExtraPieces(block)) {
    EXPECT_EQ(m.feed, 1200);
    EXPECT_EQ(m.opt_feed, 1200);
    EXPECT_EQ(m.moved, 1);
    EXPECT_EQ(m.calc_flag, 1);
    EXPECT_EQ(m.edge_class, 0);
    EXPECT_EQ(m.profile_count(), 0);
  }
  EXPECT_EQ(block.kind, kNcArcCCW);
  EXPECT_EQ(block.feed, 1200);
  EXPECT_EQ(block.moved, 1);
  // The block ends exactly at the programmed point.
  EXPECT_EQ(block.x.units, 0);
  EXPECT_EQ(block.y.units, 10000);
  EXPECT_EQ(block.z.units, -3500);

  // Radius 0.005 is below the sag: two pieces.
  ASSERT_EQ(builder.ArcByCentre(1, 3, 17, At(0.005, 0), At(0, 0.005), -0.005, 0, 0, 1200, kNcCompOff), kNcArcOk);
  EXPECT_EQ(data.block(1).more_count, 1u);
}

TEST_F(NCMotionTest, FullCirclesBothWaysAreCounted) {
  for (int motion : {2, 3}) {
    const std::size_t index = motion - 2;
    ASSERT_EQ(builder.ArcByCentre(index, motion, 17, At(10, 0), At(10, 0), -10, 0, 0, 500, kNcCompOff), kNcArcOk);
    const std::vector<Piece> pieces = Pieces(index);
    EXPECT_EQ(pieces.size(), static_cast<std::size_t>(2 * kPi / std::acos(0.999) + 0.5));
    // The first piece goes the way of the motion: down for G02, up for G03.
    EXPECT_EQ(pieces.front().y < 0, motion == 2);
    ExpectEnd(index, 10, 0, 0, "full circle");
  }
  EXPECT_EQ(data.full_circles, 2);
}

TEST_F(NCMotionTest, CentreRefusalsLeaveTheBlockWithoutArcPieces) {
  struct Case { double r0, r1; int result; };
  const Case cases[] = {{10, 10.004, kNcArcOk}, {10, 10.006, kNcArcOk}, {200, 200.3, kNcArcRefused}};
  std::size_t index = 0;
  for (const Case& c : cases) {
    // A stale piece from an earlier reading must go on a refusal.
    ASSERT_TRUE(data.ReserveExtra(data.block(index), 1));
    data.WriteExtra(data.block(index), 0);
    const int result =
        builder.ArcByCentre(index, 3, 17, At(c.r0, 0), At(0, c.r1), -c.r0, 0, 0, 1000, kNcCompOff);
    EXPECT_EQ(result, c.result) << c.r0 << " / " << c.r1;
    if (result != kNcArcOk) {
      EXPECT_EQ(data.block(index).more_count, 0u);
      EXPECT_EQ(data.block(index).kind, kNcNoMotion) << "the own piece is the caller's";
    }
    ++index;
  }
  // R form: no coordinate word, a tiny R or no chord.
  EXPECT_EQ(builder.ArcByRadius(5, 2, 17, 0, At(0, 0), At(0, 0), 10, 1000, kNcCompOff), kNcArcRefused);
  EXPECT_EQ(builder.ArcByRadius(5, 2, 17, 1, At(0, 0), At(5, 0), 0.00009, 1000, kNcCompOff), kNcArcRefused);
  EXPECT_EQ(builder.ArcByRadius(5, 2, 17, 1, At(3, 4), At(3, 4), 10, 1000, kNcCompOff), kNcArcRefused);
}

TEST_F(NCMotionTest, PlanesG18AndG19MapTheirAxes) {
  struct Case {
    int plane, motion;
    NCPosition from, to;
    double i, j, k;
    int first, second, linear;  // axis indices
    double a0, sweep, linear_to;
  };
  const Case cases[] = {
      // G18: Z first, X second, Y linear; centre from (K, I). A word of the
      // third letter (J) does not count.
      {18, 3, At(10, 0, 0), At(0, 6, 10), -10, 99, 0, 2, 0, 1, kPi / 2, 1.5 * kPi, 6},
      // G19: Y first, Z second, X linear; centre from (J, K).
      {19, 2, At(0, 0, 10), At(4, 10, 0), 99, 0, -10, 1, 2, 0, kPi / 2, -kPi / 2, 4},
  };
  std::size_t index = 0;
  for (const Case& c : cases) {
    ASSERT_EQ(builder.ArcByCentre(index, c.motion, c.plane, c.from, c.to, c.i, c.j, c.k, 700, kNcCompOff),
              kNcArcOk)
        << c.plane;
    const std::vector<Piece> pieces = Pieces(index);
    const auto n = pieces.size();
    EXPECT_EQ(n, static_cast<std::size_t>(std::fabs(c.sweep) / std::acos(0.999) + 0.5)) << c.plane;
    for (std::size_t i = 0; i < n; ++i) {
      const double xyz[3] = {pieces[i].x, pieces[i].y, pieces[i].z};
      const double angle = c.a0 + c.sweep * (i + 1) / n;
      EXPECT_NEAR(xyz[c.first], 10 * std::cos(angle), 0.0005) << c.plane << " piece " << i;
      EXPECT_NEAR(xyz[c.second], 10 * std::sin(angle), 0.0005) << c.plane << " piece " << i;
      EXPECT_NEAR(xyz[c.linear], c.linear_to * (i + 1) / n, 0.0005) << c.plane << " piece " << i;
    }
    ++index;
  }
}

TEST_F(NCMotionTest, LinearDivision) {
  struct Case {
    const char* what;
    int mode;
    double divide;
    int rapid_f_cam;
    int kind, feed, comp;
    std::size_t pieces;
  };
  const Case cases[] = {
      {"25 mm by 10 mm", 0, 10, 0, kNcLinear, 1000, kNcCompOff, 3},
      {"under G41", 0, 10, 0, kNcLinear, 1000, kNcCompLeft, 1},
      {"cancelling", 0, 10, 0, kNcLinear, 1000, kNcCompCancelRight, 1},
      {"50 % of diameter 10", 1, 50, 0, kNcLinear, 1000, kNcCompOff, 5},
      {"a rapid", 0, 10, 0, kNcRapid, 1000, kNcCompOff, 1},
      {"feed at RAPID-F-CAM", 0, 10, 5000, kNcLinear, 5000, kNcCompOff, 1},
      {"feed below RAPID-F-CAM", 0, 10, 5000, kNcLinear, 4999, kNcCompOff, 3},
      {"division length below 0.001", 0, 0.0009, 0, kNcLinear, 1000, kNcCompOff, 1},
      {"division length 0", 0, 0, 0, kNcLinear, 1000, kNcCompOff, 1},
      {"length 25 by 25", 0, 25, 0, kNcLinear, 1000, kNcCompOff, 1},
  };
  std::size_t index = 0;
  for (const Case& c : cases) {
    data.calc.g01_divide_mode = c.mode;
    data.calc.g01_divide = c.divide;
    data.calc.rapid_f_cam = c.rapid_f_cam;
    data.read_diameter = 10;
    builder.Reset();
    ASSERT_EQ(builder.Straight(index, At(0, 0, 0), At(15, 20, 0), c.kind, c.feed, c.comp), kNcArcOk) << c.what;
    const std::vector<Piece> pieces = Pieces(index);
    ASSERT_EQ(pieces.size(), c.pieces) << c.what;
    if (c.comp == kNcCompOff) {
      for (std::size_t k = 0; k < pieces.size(); ++k) {
        const double part = (k + 1.0) / pieces.size();
        EXPECT_NEAR(pieces[k].x, 15 * part, 0.0005) << c.what;
        EXPECT_NEAR(pieces[k].y, 20 * part, 0.0005) << c.what;
        EXPECT_DOUBLE_EQ(pieces[k].length, 25.0 / pieces.size()) << c.what;
        EXPECT_EQ(pieces[k].kind, c.kind) << c.what;
      }
    }
    ++index;
  }
  // The three pieces of 25 mm by 10 mm end at the rounded thirds.
  EXPECT_EQ(data.ExtraPieces(data.block(0))[0].x.units, 5000);
  EXPECT_EQ(data.ExtraPieces(data.block(0))[1].y.units, 13333);
  EXPECT_EQ(data.ExtraPieces(data.block(0))[0].y.units, 6667);
}

TEST_F(NCMotionTest, DivisionBeyondThePieceLimitIsRefused) {
  data.calc.g01_divide_mode = 0;
  data.calc.g01_divide = 0.001;
  // 100 mm in 0.001 mm steps: exactly the limit.
  ASSERT_EQ(builder.Straight(0, At(0, 0), At(100, 0), kNcLinear, 1000, kNcCompOff), kNcArcOk);
  EXPECT_EQ(data.block(0).more_count, kNcMaxPiecesPerBlock - 1);
  // 1000 mm would be a million pieces: the block keeps one piece to its end.
  ASSERT_EQ(builder.Straight(1, At(0, 0), At(1000, 0), kNcLinear, 1000, kNcCompOff), kNcTooManyPieces);
  EXPECT_EQ(data.block(1).more_count, 0u);
  ExpectEnd(1, 1000, 0, 0, "refused division");
  EXPECT_DOUBLE_EQ(data.block(1).length, 1000.0);
  EXPECT_EQ(data.block(1).kind, kNcLinear);
  // A full circle whose chords would pass the limit (its radius is beyond
  // the coordinate range, too) is refused without pieces.
  EXPECT_EQ(builder.ArcByCentre(2, 3, 17, At(0, 0), At(0, 0), -1e7, 0, 0, 1000, kNcCompOff), kNcTooManyPieces);
  EXPECT_EQ(data.block(2).more_count, 0u);
  EXPECT_EQ(data.full_circles, 0);
}

TEST_F(NCMotionTest, PiecesBeyondTheCoordinateRangeAreRefused) {
  // A circle of radius 1000 from X2147000 would pass X2148000.
  EXPECT_EQ(builder.ArcByCentre(0, 3, 17, At(2147000, 0), At(2147000, 0), 1000, 0, 0, 1000, kNcCompOff),
            kNcPieceOutOfRange);
  EXPECT_EQ(data.block(0).more_count, 0u);
  // The same circle on the other side of its start stays in range.
  EXPECT_EQ(builder.ArcByCentre(1, 3, 17, At(2147000, 0), At(2147000, 0), -1000, 0, 0, 1000, kNcCompOff),
            kNcArcOk);
  // A huge radius with a short arc stays in range: accepted as two pieces.
  EXPECT_EQ(builder.ArcByRadius(2, 2, 17, 2, At(0, 0), At(10, 0), 5e7, 1000, kNcCompOff), kNcArcOk);
  EXPECT_EQ(data.block(2).more_count, 1u);
  // An offset end beyond the range: the line keeps its programmed end.
  ASSERT_EQ(builder.Straight(3, At(2147400, 0), At(2147480, 0), kNcLinear, 1000, kNcCompRight), kNcArcOk);
  EXPECT_EQ(builder.Straight(4, At(2147480, 0), At(2147480, 50), kNcLinear, 1000, kNcCompRight),
            kNcPieceOutOfRange);
  ExpectEnd(4, 2147480, 50, 0, "out of range");
  EXPECT_EQ(data.block(4).more_count, 0u);
}

TEST_F(NCMotionTest, CannedCycleReturnsToRLevelOrInitialLevel) {
  const NCValue hole_x = *NCValue::FromMm(10), hole_y = *NCValue::FromMm(20);
  const NCValue r_level = *NCValue::FromMm(2), bottom = *NCValue::FromMm(-5), initial = *NCValue::FromMm(50);
  struct Case { const char* what; NCValue return_z; double back; };
  const Case cases[] = {{"G99", r_level, 7}, {"G98", initial, 55}};
  std::size_t index = 0;
  for (const Case& c : cases) {
    ASSERT_EQ(builder.Cycle(index, At(0, 0, 50), hole_x, hole_y, r_level, 2.0, bottom, c.return_z, 300), kNcArcOk);
    const std::vector<Piece> pieces = Pieces(index);
    ASSERT_EQ(pieces.size(), 4u) << c.what;
    const double z[4] = {50, 2, -5, c.return_z.value()};
    const int kinds[4] = {kNcRapid, kNcRapid, kNcLinear, kNcRapid};
    const double lengths[4] = {std::hypot(10.0, 20.0), 48, 7, c.back};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(pieces[i].x, 10) << c.what << " " << i;
      EXPECT_EQ(pieces[i].y, 20) << c.what << " " << i;
      EXPECT_EQ(pieces[i].z, z[i]) << c.what << " " << i;
      EXPECT_EQ(pieces[i].kind, kinds[i]) << c.what << " " << i;
      EXPECT_NEAR(pieces[i].length, lengths[i], 1e-12) << c.what << " " << i;
    }
    EXPECT_EQ(data.block(index).feed, 300);
    ++index;
  }
  EXPECT_EQ(data.holes, 2);
}

TEST_F(NCMotionTest, CompensationOffsetsOnTheProgrammedSide) {
  // Start-up up to the origin, along +X, a left turn up, then G40 upwards;
  // r = 5. G41 keeps the tool left (inside the left turn), G42 right
  // (outside of it, a square corner: still an intersection).
  struct Case {
    int side, cancel;
    double y_along, x_up;  // offset path of the X move and of the Y move
  };
  const Case cases[] = {{kNcCompLeft, kNcCompCancelLeft, 5, 45}, {kNcCompRight, kNcCompCancelRight, -5, 55}};
  for (const Case& c : cases) {
    builder.Reset();
    builder.RestartCorners();
    ASSERT_EQ(builder.Straight(0, At(0, -20), At(0, 0), kNcLinear, 1000, c.side), kNcArcOk);
    ExpectEnd(0, 0, 0, 0, "start-up before the next move is known");
    ASSERT_EQ(builder.Straight(1, At(0, 0), At(50, 0), kNcLinear, 1000, c.side), kNcArcOk);
    ExpectEnd(0, 0, c.y_along, 0, "start-up beside the next move's start");
    ASSERT_EQ(builder.Straight(2, At(50, 0), At(50, 50), kNcLinear, 1000, c.side), kNcArcOk);
    ExpectEnd(1, c.x_up, c.y_along, 0, "corner");
    EXPECT_EQ(data.block(2).more_count, 0u);
    EXPECT_NEAR(data.block(1).length, c.x_up, 1e-9);
    ASSERT_EQ(builder.Straight(3, At(50, 50), At(50, 70), kNcLinear, 1000, c.cancel), kNcArcOk);
    ExpectEnd(2, c.x_up, 50, 0, "end beside its programmed point before the cancel");
    ExpectEnd(3, 50, 70, 0, "cancel line");
    EXPECT_NEAR(data.block(3).length, std::hypot(50 - c.x_up, 20), 1e-9);
    // Compensation is off now: a long line is divided again.
    ASSERT_EQ(builder.Straight(4, At(50, 70), At(50, 95), kNcLinear, 1000, kNcCompOff), kNcArcOk);
    EXPECT_EQ(data.block(4).more_count, 2u);
    ExpectEnd(3, 50, 70, 0, "nothing pending after the cancel");
  }
}

TEST_F(NCMotionTest, SharpOutsideCornerGetsOnePiece) {
  builder.RestartCorners();
  ASSERT_EQ(builder.Straight(0, At(-20, 0), At(0, 0), kNcLinear, 1000, kNcCompRight), kNcArcOk);
  ASSERT_EQ(builder.Straight(1, At(0, 0), At(50, 0), kNcLinear, 1000, kNcCompRight), kNcArcOk);
  // 135 degrees to the left with the tool on the right: outside.
  ASSERT_EQ(builder.Straight(2, At(50, 0), At(0, 50), kNcLinear, 1000, kNcCompRight), kNcArcOk);
  ExpectEnd(1, 55, -5, 0, "run on by r past the offset end");
  ASSERT_EQ(data.block(2).more_count, 1u);
  const NCMove& around = data.ExtraPieces(data.block(2))[0];
  EXPECT_NEAR(around.x.value(), 50 + 5 * std::sqrt(2.0), 0.0005);
  EXPECT_NEAR(around.y.value(), 0, 0.0005);
  EXPECT_NEAR(around.length, std::hypot(5 * std::sqrt(2.0) - 5, 5), 0.001);
  EXPECT_EQ(around.kind, kNcLinear);
  ExpectEnd(2, 5 * std::sqrt(0.5), 50 + 5 * std::sqrt(0.5), 0, "offset end");

  // Nearly reversing on the inside (176 degrees right with the tool on the
  // right): the intersection is held at a half angle of 86.4 degrees.
  builder.Reset();
  ASSERT_EQ(builder.Straight(3, At(-20, 0), At(0, 0), kNcLinear, 1000, kNcCompRight), kNcArcOk);
  ASSERT_EQ(builder.Straight(4, At(0, 0), At(50, 0), kNcLinear, 1000, kNcCompRight), kNcArcOk);
  const double back = -176 * kPi / 180;
  ASSERT_EQ(builder.Straight(5, At(50, 0), At(50 + 30 * std::cos(back), 30 * std::sin(back)), kNcLinear, 1000,
                             kNcCompRight),
            kNcArcOk);
  ExpectEnd(4, 50 - 5 * std::tan(1.5079644737231006), -5, 0, "inside corner at its limit");
  EXPECT_EQ(data.block(5).more_count, 0u);
}

TEST_F(NCMotionTest, PlungeUnderCompensationStaysAtTheCorner) {
  builder.RestartCorners();
  ASSERT_EQ(builder.Straight(0, At(0, -20), At(0, 0), kNcLinear, 1000, kNcCompLeft), kNcArcOk);
  ASSERT_EQ(builder.Straight(1, At(0, 0), At(50, 0), kNcLinear, 1000, kNcCompLeft), kNcArcOk);
  ASSERT_EQ(builder.Straight(2, At(50, 0), At(50, 0, -5), kNcLinear, 1000, kNcCompLeft), kNcArcOk);
  ExpectEnd(2, 50, 5, -5, "plunge beside the pending end");
  ASSERT_EQ(builder.Straight(3, At(50, 0, -5), At(50, 50, -5), kNcLinear, 1000, kNcCompLeft), kNcArcOk);
  ExpectEnd(1, 45, 5, 0, "inside corner");
  ExpectEnd(2, 45, 5, -5, "the plunge follows the corner");
  EXPECT_DOUBLE_EQ(data.block(2).length, 5.0);
  builder.Finish();
  ExpectEnd(3, 45, 50, -5, "the last end stays where it was placed");
}

TEST_F(NCMotionTest, ManyPlungesInARowNeverJumpBack) {
  // 17 lines without XY movement: the first 16 stand at the pending end,
  // the 17th takes it over beside the programmed point, and the corner
  // then moves only that one.
  builder.RestartCorners();
  ASSERT_EQ(builder.Straight(0, At(0, -20), At(0, 0), kNcLinear, 1000, kNcCompLeft), kNcArcOk);
  ASSERT_EQ(builder.Straight(1, At(0, 0), At(50, 0), kNcLinear, 1000, kNcCompLeft), kNcArcOk);
  for (std::size_t i = 2; i <= 18; ++i) {
    ASSERT_EQ(builder.Straight(i, At(50, 0, 3.0 - i), At(50, 0, 2.0 - i), kNcLinear, 1000, kNcCompLeft), kNcArcOk);
  }
  ASSERT_EQ(builder.Straight(19, At(50, 0, -16), At(50, 50, -16), kNcLinear, 1000, kNcCompLeft), kNcArcOk);
  ExpectEnd(1, 50, 5, 0, "closed beside its end");
  ExpectEnd(17, 50, 5, -15, "the 16th plunge stays with it");
  ExpectEnd(18, 45, 5, -16, "the 17th carries the corner");
  EXPECT_NEAR(data.block(18).length, std::hypot(5.0, 1.0), 1e-9);
  ExpectEnd(19, 45, 50, -16, "pending end of the last line");
}

TEST_F(NCMotionTest, ArcsUnderCompensationRunOnTheOffsetRadius) {
  // Start-up along +X to (0, 10), then a clockwise quarter round the origin
  // to (10, 0), then down: all tangent. G41 with G02 grows the radius.
  builder.RestartCorners();
  ASSERT_EQ(builder.Straight(0, At(-20, 10), At(0, 10), kNcLinear, 1000, kNcCompLeft), kNcArcOk);
  ASSERT_EQ(builder.ArcByCentre(1, 2, 17, At(0, 10), At(10, 0), 0, -10, 0, 1000, kNcCompLeft), kNcArcOk);
  ExpectEnd(0, 0, 15, 0, "start-up beside the arc's start");
  for (const Piece& p : Pieces(1)) EXPECT_NEAR(std::hypot(p.x, p.y), 15, 0.001);
  const auto n = static_cast<std::size_t>(kPi / 2 / std::acos(14.99 / 15) + 0.5);
  EXPECT_EQ(Pieces(1).size(), n);
  ExpectEnd(1, 15, 0, 0, "arc end on the offset radius");
  ASSERT_EQ(builder.Straight(2, At(10, 0), At(10, -20), kNcLinear, 1000, kNcCompLeft), kNcArcOk);
  ExpectEnd(1, 15, 0, 0, "a tangent corner moves nothing");
  builder.Finish();
  ExpectEnd(2, 15, -20, 0, "line after the arc");

  // G41 with G03 shrinks it; an offset beyond the radius is refused.
  builder.Reset();
  ASSERT_EQ(builder.ArcByCentre(3, 3, 17, At(10, 0), At(0, 10), -10, 0, 0, 1000, kNcCompLeft), kNcArcOk);
  for (const Piece& p : Pieces(3)) EXPECT_NEAR(std::hypot(p.x, p.y), 5, 0.001);
  EXPECT_EQ(builder.ArcByRadius(4, 3, 17, 2, At(4, 0), At(0, 4), 4, 1000, kNcCompLeft), kNcArcOffsetTooLarge);
  EXPECT_EQ(data.block(4).more_count, 0u);
}

TEST_F(NCMotionTest, DegenerateMovesDivideByNothing) {
  // Zero-length moves with and without compensation, zero radius.
  EXPECT_EQ(builder.Straight(0, At(1, 2, 3), At(1, 2, 3), kNcLinear, 1000, kNcCompOff), kNcArcOk);
  EXPECT_EQ(data.block(0).length, 0.0);
  builder.RestartCorners();
  EXPECT_EQ(builder.Straight(1, At(1, 2, 3), At(1, 2, 3), kNcLinear, 1000, kNcCompLeft), kNcArcOk);
  EXPECT_EQ(data.block(1).length, 0.0);
  EXPECT_EQ(builder.ArcByCentre(2, 2, 17, At(1, 2), At(1, 2), 0, 0, 0, 1000, kNcCompOff), kNcArcOffsetTooLarge);
  // A zero radius under an offset that grows it is a circle of the offset.
  builder.Reset();
  ASSERT_EQ(builder.ArcByCentre(3, 2, 17, At(1, 2), At(1, 2), 0, 0, 0, 1000, kNcCompLeft), kNcArcOk);
  for (const Piece& p : Pieces(3)) {
    EXPECT_TRUE(std::isfinite(p.length));
    EXPECT_NEAR(std::hypot(p.x - 1, p.y - 2), 5, 0.001);
  }
  EXPECT_EQ(data.full_circles, 1);
}

TEST_F(NCMotionTest, ReadingAgainReusesTheStore) {
  for (int pass = 0; pass < 2; ++pass) {
    builder.Reset();
    ASSERT_EQ(builder.ArcByCentre(0, 3, 17, At(10, 0), At(0, 10), -10, 0, 0, 1000, kNcCompOff), kNcArcOk);
    ASSERT_EQ(builder.Straight(1, At(0, 10), At(0, 40), kNcLinear, 1000, kNcCompOff), kNcArcOk);
    builder.Finish();
  }
  const std::size_t store = data.extra_store_size();
  EXPECT_EQ(store, 34u + 2u);
  // A shorter expansion of the same block fits where the longer one was.
  ASSERT_EQ(builder.Straight(0, At(10, 0), At(10, 25), kNcLinear, 1000, kNcCompOff), kNcArcOk);
  EXPECT_EQ(data.block(0).more_count, 2u);
  EXPECT_EQ(data.extra_store_size(), store);
}

}  // namespace
}  // namespace tarvik
