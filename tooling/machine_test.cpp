/*
 * Checks KtMachine and its parts on their own. Covered are the defaults of a fresh machine, the
 * feed and output-digit helpers of the general segment, and the G and T ignore lists. The rest
 * covers ATC radius offsets, pocket lookup, resizing and copying, and the head angle of the work
 * segment.
 */
#include "tooling/machine.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

TEST(Machine, StartsWithTheDefaultsAndFiftyPockets) {
  KtMachine machine;
  EXPECT_EQ(machine.atc.Count(), kDefaultAtcPockets);
  EXPECT_EQ(machine.general.g00_feed, 12000);
  EXPECT_EQ(machine.general.subpro_list, "9000-9999");
  EXPECT_EQ(machine.general.ignore_g(), "118,120");
  EXPECT_EQ(machine.general.ignore_t(), "0");
  EXPECT_DOUBLE_EQ(machine.general.feed_acc, 50.0);
  EXPECT_EQ(machine.general.nc_extension, "nc,ncd");
  EXPECT_EQ(machine.general.save_same_ncf, 1);
  EXPECT_EQ(machine.general.save_nc_name, "-1");
  EXPECT_EQ(machine.general.save_nc_err, "-ERR");
  EXPECT_EQ(machine.work.angle_dir, 1);
}

TEST(Machine, FeedsAndOutputDigits) {
  KtMachineGeneral general;
  // G00Feed uses 12000 when G00-FEED is zero or negative.
  for (auto [feed, used] : {std::pair{0, 12000}, {-5, 12000}, {8000, 8000}}) {
    general.g00_feed = feed;
    EXPECT_EQ(general.G00Feed(), used) << feed;
  }
  EXPECT_EQ(general.ClampFeed(10000), 10000) << "no limit while MAX-FEED is 0";
  general.max_feed = 8000;
  EXPECT_EQ(general.ClampFeed(10000), 8000);
  EXPECT_EQ(general.ClampFeed(5000), 5000);

  struct Case {
    int out, point, digits;
  };
  // From the cases: DECIMAL-OUT 1 raises 3 digits to 4, and DECIMAL-PNT 1 makes the count
  // negative.
  for (Case c : {Case{0, 0, 3}, {1, 0, 4}, {0, 1, -3}, {1, 1, -4}}) {
    general.decimal_out = c.out;
    general.decimal_pnt = c.point;
    EXPECT_EQ(general.OutputDigits(), c.digits) << c.out << "," << c.point;
  }
}

TEST(Machine, IgnoreListsFollowTheirText) {
  KtMachineGeneral general;
  EXPECT_TRUE(general.IsIgnored(KtIgnoreKind::kG, 118));
  EXPECT_TRUE(general.IsIgnored(KtIgnoreKind::kG, 120));
  EXPECT_FALSE(general.IsIgnored(KtIgnoreKind::kG, 119));
  EXPECT_TRUE(general.IsIgnored(KtIgnoreKind::kT, 0));
  EXPECT_FALSE(general.IsIgnored(KtIgnoreKind::kT, 118));

  // Setting a list replaces it: 0 is no longer ignored once T is 90-99, and an empty G list
  // ignores nothing.
  general.SetIgnoreT("90-99");
  EXPECT_TRUE(general.IsIgnored(KtIgnoreKind::kT, 95));
  EXPECT_FALSE(general.IsIgnored(KtIgnoreKind::kT, 0));
  general.SetIgnoreG("");
  EXPECT_FALSE(general.IsIgnored(KtIgnoreKind::kG, 118));
}

TEST(Machine, RadiusOffsetsAndPockets) {
  KtMachineATC atc;
  atc.Resize(3);
  atc.Pocket(0)->tool_name = "D10";
  atc.Pocket(0)->r_offset = 4.9;
  atc.Pocket(2)->tool_name = "D10";

  // With OFFSET-RAD 0 the pocket's R-OFFSET is used, and 0 for an empty or missing pocket. With 1
  // it is half the given diameter, 10 giving 5, for any pocket number.
  EXPECT_DOUBLE_EQ(atc.RadiusOffset(0, 10.0), 4.9);
  EXPECT_DOUBLE_EQ(atc.RadiusOffset(1, 10.0), 0.0);
  EXPECT_DOUBLE_EQ(atc.RadiusOffset(3, 10.0), 0.0) << "outside the table";
  EXPECT_DOUBLE_EQ(atc.RadiusOffset(-1, 10.0), 0.0);
  atc.offset_rad = 1;
  for (int pocket : {-1, 0, 1, 2, 3, 100}) EXPECT_DOUBLE_EQ(atc.RadiusOffset(pocket, 10.0), 5.0) << pocket;

  // Pocket 0 holds the first D10, so FindPocket answers 1; pocket 1's empty name is never matched.
  EXPECT_EQ(atc.FindPocket("D10"), 1) << "1-based, first match";
  EXPECT_EQ(atc.FindPocket("d10"), -1) << "case-sensitive";
  EXPECT_EQ(atc.FindPocket(""), -1) << "an empty pocket holds no tool";
  EXPECT_EQ(atc.Pocket(3), nullptr);
  EXPECT_EQ(atc.Pocket(-1), nullptr);

  // Resize clamps the count into 0..kMaxAtcPockets.
  atc.Resize(-4);
  EXPECT_EQ(atc.Count(), 0);
  atc.Resize(kMaxAtcPockets + 1);
  EXPECT_EQ(atc.Count(), kMaxAtcPockets);
}

TEST(Machine, CopyFromTakesCountNamesOffsetsFlagsAndOffsetRad) {
  KtMachineATC from;
  from.Resize(2);
  from.offset_rad = 1;
  *from.Pocket(1) = {"T2", 1.5, true};
  KtMachineATC to;
  to.Resize(50);
  to.Pocket(40)->tool_name = "gone";
  // CopyFrom takes the smaller count too, so pocket 40 and its name are gone.
  to.CopyFrom(from);
  EXPECT_EQ(to, from);
  EXPECT_EQ(to.Count(), 2);
}

TEST(Machine, HeadAngleFollowsTheDirection) {
  KtMachineWork work;
  work.angle_yp = 90.0;
  // With the default ANGLE-DIR 1 the argument is added to ANGLE-YP (90+30=120); with 0 it is
  // subtracted (90-30=60).
  EXPECT_DOUBLE_EQ(work.HeadAngle(30.0), 120.0);
  work.angle_dir = 0;
  EXPECT_DOUBLE_EQ(work.HeadAngle(30.0), 60.0);
}

}  // namespace
}  // namespace tarvik
