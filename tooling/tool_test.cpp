/*
 * Checks the tool record's repair and check routines with table-driven cases. Each case builds a
 * tool through Make, calls one routine, and compares both the returned value and every field that
 * the routine may rewrite. Further tests check the editor helpers: a diameter/radius edit, the
 * type texts and field states, the polyline name chosen with type 10, and Copy.
 */
#include "tooling/tool.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

// Only type, diameter and radius are set; every other field keeps its KtToolData default, so a
// check that reads lengths or taper fields sees those defaults unless the test sets them.
KtToolData Make(KtToolType type, double diam, double rad) {
  KtToolData tool;
  tool.type = static_cast<int>(type);
  tool.diam = diam;
  tool.rad = rad;
  return tool;
}

TEST(ToolNormalize, BringsRadiusDiameterAndTypeIntoAgreement) {
  // changed is what Normalize is expected to return, and the want_ fields are the tool after it. A
  // ball of diameter 10 with radius 3 gets radius 5, but radius 6 makes the diameter 12. A radius
  // tool with radius 0 becomes flat, and at radius 5 or 4.9995 it becomes a ball. Flat 0.001 and
  // ball 5.0005 are left as they are.
  struct Case {
    KtToolType type;
    double diam, rad;
    bool changed;
    KtToolType want_type;
    double want_diam, want_rad;
  } cases[] = {
      {KtToolType::Flat, 10, 0.5, true, KtToolType::Flat, 10, 0},
      {KtToolType::Flat, 10, 0.001, false, KtToolType::Flat, 10, 0.001},
      {KtToolType::Ball, 10, 3, true, KtToolType::Ball, 10, 5},
      {KtToolType::Ball, 10, 6, true, KtToolType::Ball, 12, 6},
      {KtToolType::Ball, 10, 5.0005, false, KtToolType::Ball, 10, 5.0005},
      {KtToolType::Radius, 10, 0, true, KtToolType::Flat, 10, 0},
      {KtToolType::Radius, 10, 5, true, KtToolType::Ball, 10, 5},
      {KtToolType::Radius, 10, 4.9995, true, KtToolType::Ball, 10, 4.9995},
      {KtToolType::Radius, 10, 7, true, KtToolType::Ball, 14, 7},
      {KtToolType::Radius, 10, 1, false, KtToolType::Radius, 10, 1},
  };
  for (const Case& c : cases) {
    KtToolData tool = Make(c.type, c.diam, c.rad);
    // The type and radius in the message tell which row of the table failed.
    EXPECT_EQ(tool.Normalize(), c.changed) << static_cast<int>(c.type) << " " << c.rad;
    EXPECT_EQ(tool.type, static_cast<int>(c.want_type));
    EXPECT_DOUBLE_EQ(tool.diam, c.want_diam);
    EXPECT_DOUBLE_EQ(tool.rad, c.want_rad);
  }
  // A square chip is outside the table: Normalize reports no change and chip_w is expected to be
  // 1.
  KtToolData chip = Make(KtToolType::SquareChip, 10, 1);
  EXPECT_FALSE(chip.Normalize());
  EXPECT_DOUBLE_EQ(chip.chip_w, 1);
}

TEST(ToolApplyOverrides, ChecksTheRadiusAgainstTheType) {
  // d, r and s are the set's diameter, radius and stick-out overrides, and result is
  // ApplyOverrides' return. A refused row (-2 or -3) leaves diameter 10, radius 0 and stick-out 30
  // untouched. A zero field is no override, so the last row takes only the stick-out 25.
  struct Case {
    KtToolType type;
    double d, r, s;
    int result;
    double diam, rad, real_len;
  } cases[] = {
      {KtToolType::Flat, 8, 0, 0, 0, 8, 0, 30},
      {KtToolType::Flat, 8, 0.5, 0, -2, 10, 0, 30},
      {KtToolType::Ball, 8, 4, 0, 0, 8, 4, 30},
      {KtToolType::Ball, 8, 3, 0, -2, 10, 0, 30},
      {KtToolType::Radius, 8, 0, 0, -2, 10, 0, 30},
      {KtToolType::Radius, 8, 1, 0.5, -3, 10, 0, 30},
      {KtToolType::Radius, 8, 1, 40, 0, 8, 1, 40},
      {KtToolType::Drill, 8, 4, 0, -2, 10, 0, 30},
      {KtToolType::Drill, 8, 0, 0, 0, 8, 0, 30},
      {KtToolType::Flat, 0, 0, 25, 0, 10, 0, 25},  // only the stick-out
  };
  for (const Case& c : cases) {
    // Every case starts from diameter 10, radius 0 and stick-out 30, so a refusal shows as exactly
    // those values.
    KtToolData tool = Make(c.type, 10, 0);
    tool.real_len = 30;
    KtCalcSetData set;
    set.calc_tool_d = c.d;
    set.calc_tool_r = c.r;
    set.calc_tool_l = c.s;
    EXPECT_EQ(tool.ApplyOverrides(set), c.result) << static_cast<int>(c.type) << " " << c.d << " " << c.r;
    EXPECT_DOUBLE_EQ(tool.diam, c.diam);
    EXPECT_DOUBLE_EQ(tool.rad, c.rad);
    EXPECT_DOUBLE_EQ(tool.real_len, c.real_len);
  }
}

TEST(ToolChecks, LengthsTaperShankAndTipDiameter) {
  KtToolData tool = Make(KtToolType::Flat, 10, 0);
  tool.length = 50;
  tool.real_len = 40;
  tool.edge = 20;
  EXPECT_TRUE(tool.CheckLengths());
  // A stick-out of 51 is longer than the length of 50.
  tool.real_len = 51;
  EXPECT_FALSE(tool.CheckLengths());

  EXPECT_EQ(tool.CheckTaper(), 1);  // straight shank
  tool.t_type = 1;
  tool.t_diam = 8;
  // With taper type 1, taper diameters 8 and 12 against diameter 10 give -1 and -2.
  EXPECT_EQ(tool.CheckTaper(), -1);
  tool.t_diam = 12;
  EXPECT_EQ(tool.CheckTaper(), -2);
  tool.t_ang = 2;
  tool.t_start = 10;
  // With angle 2, a start at 10 (within the edge of 20) gives -3, and a start at 30 passes.
  EXPECT_EQ(tool.CheckTaper(), -3);
  tool.t_start = 30;
  EXPECT_EQ(tool.CheckTaper(), 1);
  // For an R-cut tool, even a taper diameter of 1 is accepted.
  tool.type = static_cast<int>(KtToolType::RCut);
  tool.t_diam = 1;
  EXPECT_EQ(tool.CheckTaper(), 1);

  // Against diameter 25, a shank of 12 fails and 16 passes. With a taper, a low diameter of 1
  // passes and 10 fails.
  KtToolData shank = Make(KtToolType::Flat, 25, 0);
  shank.t_diam = 12;
  EXPECT_FALSE(shank.CheckShank());
  shank.t_diam = 16;
  EXPECT_TRUE(shank.CheckShank());
  shank.t_type = 1;
  shank.t_low_diam = 1;
  EXPECT_TRUE(shank.CheckShank());
  shank.t_low_diam = 10;
  EXPECT_FALSE(shank.CheckShank());

  KtToolData taper = Make(KtToolType::Taper, 2, 0);
  taper.ang = 45;
  taper.edge = 10;
  // 2 + 2·tan 45°·10 = 22.
  EXPECT_NEAR(taper.TipDiameter(), 22, 1e-9);
  EXPECT_DOUBLE_EQ(Make(KtToolType::Ball, 6, 3).TipDiameter(), 6);
}

// before is the tool as last stored. A changed diameter sets a ball's radius to half of it, and a
// changed radius sets the diameter to twice it. Switching to flat zeroes the radius, and a radius
// tool's radius of 7 is cut back to half of diameter 10.
TEST(ToolEdit, DiameterAndRadiusFollowTheFieldThatChangedMore) {
  KtToolData before = Make(KtToolType::Ball, 10, 5);
  KtToolData tool = before;
  tool.diam = 12;
  ApplyDiameterRadiusEdit(before, tool);
  EXPECT_DOUBLE_EQ(tool.rad, 6);

  tool = before;
  tool.rad = 4;
  ApplyDiameterRadiusEdit(before, tool);
  EXPECT_DOUBLE_EQ(tool.diam, 8);

  tool = before;
  tool.type = static_cast<int>(KtToolType::Flat);
  ApplyDiameterRadiusEdit(before, tool);
  EXPECT_DOUBLE_EQ(tool.rad, 0);

  KtToolData radius = Make(KtToolType::Radius, 10, 2);
  tool = radius;
  tool.rad = 7;
  ApplyDiameterRadiusEdit(radius, tool);
  EXPECT_DOUBLE_EQ(tool.rad, 5);

  tool = radius;
  tool.rad = 2.000001;  // below the threshold: nothing happens
  tool.diam = 10;
  ApplyDiameterRadiusEdit(radius, tool);
  EXPECT_DOUBLE_EQ(tool.rad, 2.000001);
}

TEST(ToolTypes, TextsFieldsAndPolylineName) {
  // Type 11 lies outside the texts, and ListedToolType maps -3 to 10.
  EXPECT_EQ(ToolTypeText(1), "ボール");
  EXPECT_EQ(ToolTypeText(11), "ERROR");
  EXPECT_EQ(ListedToolType(-3), 10);
  EXPECT_EQ(ListedToolType(4), 4);

  // Drill type 3 shows the angle under its own label, and type 5 labels it as a taper. Type 10
  // shows only the polyline name field, without shape or five-axis fields.
  KtToolFieldState drill = ToolFieldsFor(3);
  EXPECT_TRUE(drill.ang);
  EXPECT_FALSE(drill.ang_is_taper_label);
  EXPECT_TRUE(ToolFieldsFor(5).ang_is_taper_label);
  EXPECT_TRUE(ToolFieldsFor(9).barrel_rcut_labels);
  EXPECT_FALSE(ToolFieldsFor(8).barrel_rcut_labels);
  KtToolFieldState poly = ToolFieldsFor(10);
  EXPECT_TRUE(poly.ptl_name);
  EXPECT_FALSE(poly.shape);
  EXPECT_FALSE(poly.five_axis);

  KtToolData tool;
  tool.name = "P1";
  // The name goes into ptl_name only while that is empty; the second call keeps P1.
  ChooseToolType(tool, 10);
  EXPECT_EQ(tool.ptl_name, "P1");
  tool.name = "P2";
  ChooseToolType(tool, 10);
  EXPECT_EQ(tool.ptl_name, "P1");
}

TEST(ToolCopy, KeepsTheUsedFlag) {
  KtToolData from;
  from.name = "A";
  from.used = 1;
  KtToolData to;
  // Copy takes the name but not the used flag: the destination's 0 stays.
  to.Copy(from);
  EXPECT_EQ(to.name, "A");
  EXPECT_EQ(to.used, 0);
}

}  // namespace
}  // namespace tarvik
