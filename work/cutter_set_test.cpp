/*
 * Tests that build cutter sets from flat, ball, taper-shank, polyline and insert tools, with and
 * without holder entries, and check the slots they produce. Ring radii and heights are read from
 * the first vertex of a ring, and closure from every edge having a second face. Expected volumes
 * use the polygon area of a circle at the build tolerance, so they match the faceted solids.
 * Failing builds are checked through a scripted UI port that records each message shown.
 */
#include "work/cutter_set.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/ui_port.h"
#include "platform/stored_path.h"
#include "testdata/test_support.h"
#include "work/poly_tool_outline.h"
#include "work/poly_tool_test_support.h"

namespace tarvik {
namespace {

using testing::SolidVolume;

// Takes only the ring's first vertex, measured from the solid's own X and Y, so it fits rings that
// are circles about the axis.
double RingRadius(const KtPolyTool& tool, const std::vector<int>& ring) {
  const KtPolyVertex& v = tool.vertices()[static_cast<std::size_t>(ring[0])];
  return std::hypot(double{v.x} - tool.x(), double{v.y} - tool.y());
}

double RingZ(const KtPolyTool& tool, const std::vector<int>& ring) {
  return tool.vertices()[static_cast<std::size_t>(ring[0])].z;
}

// An edge with no second face (f1 below 0) is a hole in the surface; an empty edge list also
// fails, so a solid that was never built cannot pass.
void ExpectClosed(const KtPolyTool& tool) {
  ASSERT_FALSE(tool.edges().empty());
  for (const KtPolyEdge& edge : tool.edges()) {
    ASSERT_GE(edge.f1, 0) << "open edge " << edge.v0 << "-" << edge.v1;
  }
}

// The faceted area, not pi r squared, so volume checks match the solids to within their tolerance.
double CircleArea(double radius, double tolerance) { return OutlineArea(CircleOutline(radius, tolerance)); }

KtToolData FlatTool() {
  KtToolData tool;
  tool.name = "F10";
  tool.type = static_cast<int>(KtToolType::Flat);
  tool.diam = 10.0;
  tool.edge = 20.0;
  tool.real_len = 30.0;
  tool.length = 60.0;
  return tool;
}

KtToolData BallTool() {
  KtToolData tool = FlatTool();
  tool.name = "B10";
  tool.type = static_cast<int>(KtToolType::Ball);
  tool.rad = 5.0;
  return tool;
}

// The part bit is 0x10000 shifted by part + 1: part 1 gives 0x40000, the tag the rows test expects
// on its first holder row.
KtProfileEntry Entry(double z, double diameter, int kind = 0, double quill = 0, int part = 0) {
  KtProfileEntry entry;
  entry.z = z;
  entry.diameter = diameter;
  entry.kind = kind;
  entry.quill = quill;
  entry.part_bit = 0x10000U << (part + 1);
  return entry;
}

// Slot radii for the first case: D/2 = 5; slot 1 = 5 - 0.5775 = 4.4225; slot 2 = 5 + 0.3; slot 3 =
// 5 + max(0.5, 0.3) = 5.5; slot 4 = 5 + w/2 = 5 + 0.7775. In the third case w = max(2 (0.5775 -
// 5), 0) = 0, so slot 4 stays at 5.
TEST(KtCutterSet, SlotDiametersFollowTheClearances) {
  struct Case {
    KtToolData tool;
    double c0, s, u;
    double radii[5];
    double seconds[5];
  } const cases[] = {
      // G = 1.155 * 0.5 = 0.5775; w = 2 (G + u) = 1.555
      {FlatTool(), 0.5, 0.3, 0.2, {5.0, 4.4225, 5.3, 5.5, 5.7775}, {0, 0, 0, 0, 0}},
      {BallTool(), 0.5, 0.3, 0.2, {5.0, 4.4225, 5.3, 5.5, 5.7775},
       {5.0, 4.4225, 5.3, 5.5775, 5.5775}},
      // s above c0 widens the point copy; a negative u never narrows below D.
      {FlatTool(), 0.5, 0.8, -5.0, {5.0, 4.4225, 5.8, 5.8, 5.0}, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    KtCutterInputs in;
    in.tool = c.tool;
    in.clearance = c.c0;
    in.side_clearance = c.s;
    in.extra_clearance = c.u;
    auto set = KtCutterSet::Build(in);
    ASSERT_NE(set, nullptr);
    EXPECT_NEAR(set->reduction(), 1.155 * c.c0, 1e-12);
    for (int i = 0; i < 5; ++i) {
      const KtPolyTool* slot = set->Slot(i);
      ASSERT_NE(slot, nullptr) << i;
      EXPECT_NEAR(slot->radius(), c.radii[i], 1e-9) << c.tool.name << " slot " << i;
      EXPECT_NEAR(slot->second_size(), c.seconds[i], 1e-9) << c.tool.name << " slot " << i;
      // The flank ring has the slot's radius.
      EXPECT_NEAR(RingRadius(*slot, slot->rings().back()), c.radii[i], 1e-4) << i;
    }
    // Slot 6 keeps the plain diameter whatever the clearances.
    EXPECT_NEAR(set->Slot(6)->radius(), 5.0, 1e-12);
  }

  // A reduced copy of a tiny tool is the smallest tool there is.
  KtCutterInputs tiny;
  tiny.tool = FlatTool();
  tiny.tool.diam = 0.5;
  tiny.clearance = 0.5;
  // D - 2G = 0.5 - 1.155 is negative; the test expects the reduced copy held at radius 0.05
  // instead.
  auto set = KtCutterSet::Build(tiny);
  ASSERT_NE(set, nullptr);
  EXPECT_DOUBLE_EQ(set->Slot(1)->radius(), 0.05);
  EXPECT_DOUBLE_EQ(set->Slot(1)->second_size(), 0.05);
  EXPECT_EQ(set->Slot(1)->rings()[0].size(), 12U);  // a bottom ring has at least 12
}

// The tool is given at Z 10, and E = min(EDGE + 50 per extension, REAL_LEN): 20 gives 30; a
// stick-out of 15 gives 25; one extension makes EDGE 70, so the stick-out 30 rules and the flank
// reaches 40. A ball at its centre puts the tip at 5, so the flank is at 5 + 20 = 25.
TEST(KtCutterSet, FlankRisesToTheEffectiveLength) {
  struct Case {
    const char* what;
    KtToolData tool;
    double real_len;
    int extensions;
    bool centre_reference;
    double expected_top;  // Z of the flank ring, the tool given at Z 10
    double centre_offset;
  } const cases[] = {
      {"edge", FlatTool(), 30.0, 0, false, 30.0, 0.0},
      {"stick-out shorter", FlatTool(), 15.0, 0, false, 25.0, 0.0},
      {"extended edge", FlatTool(), 30.0, 1, false, 40.0, 0.0},
      {"ball", BallTool(), 30.0, 0, false, 30.0, 0.0},
      // At the corner centre: E - r above the given Z, E above the real tip.
      {"ball centre", BallTool(), 30.0, 0, true, 25.0, 5.0},
      {"flat centre", FlatTool(), 30.0, 0, true, 30.0, 0.0},
  };
  for (const Case& c : cases) {
    KtCutterInputs in;
    in.tool = c.tool;
    in.tool.real_len = c.real_len;
    in.edge_extensions = c.extensions;
    in.centre_reference = c.centre_reference;
    in.tip_z = 10.0F;
    auto set = KtCutterSet::Build(in);
    ASSERT_NE(set, nullptr) << c.what;
    EXPECT_DOUBLE_EQ(set->CentreOffset(), c.centre_offset) << c.what;
    for (const int i : {0, 1, 2, 3, 4}) {
      const KtPolyTool& slot = *set->Slot(i);
      EXPECT_NEAR(RingZ(slot, slot.rings().back()), c.expected_top, 1e-4) << c.what << " slot " << i;
    }
    // Slot 6 goes on with the shank rows above its flank.
    const KtPolyTool& whole = *set->Slot(6);
    bool flank = false;
    for (const auto& ring : whole.rings()) {
      flank = flank || (std::fabs(RingZ(whole, ring) - c.expected_top) < 1e-4 &&
                        std::fabs(RingRadius(whole, ring) - 5.0) < 1e-4);
    }
    EXPECT_TRUE(flank) << c.what;
    EXPECT_NEAR(set->Slot(0)->tip_z(), 10.0 - c.centre_offset, 1e-6) << c.what;
  }

  // A corner radius reaching the effective length gets no flank.
  KtCutterInputs in;
  in.tool = BallTool();
  // EDGE 4 is below the corner radius 5: the last ring is expected at the top of the corner, Z 5,
  // with no flank ring at E.
  in.tool.edge = 4.0;
  auto set = KtCutterSet::Build(in);
  ASSERT_NE(set, nullptr);
  EXPECT_NEAR(RingZ(*set->Slot(0), set->Slot(0)->rings().back()), 5.0, 1e-5);
}

TEST(KtCutterSet, TopsAreClosedExceptTheRapidCopy) {
  KtCutterInputs in;
  in.tool = FlatTool();
  in.holder = {Entry(30, 30), Entry(60, 30)};
  auto set = KtCutterSet::Build(in);
  ASSERT_NE(set, nullptr);
  for (const int i : {0, 1, 2, 3, 5, 6, 7}) {
    ASSERT_NE(set->Slot(i), nullptr) << i;
    EXPECT_EQ(set->Slot(i)->cap_state(), 2) << i;
    ExpectClosed(*set->Slot(i));
    EXPECT_GT(SolidVolume(*set->Slot(i)), 0.0) << i;
  }
  EXPECT_EQ(set->Slot(4)->cap_state(), 1);
  EXPECT_EQ(set->Slot(8), nullptr);  // no taper shank
  EXPECT_EQ(set->Slot(9), nullptr);  // no insert
  // Indices outside 0 to 9 give null rather than failing.
  EXPECT_EQ(set->Slot(10), nullptr);
  EXPECT_EQ(set->Slot(-1), nullptr);
  int caps = 0;
  for (const KtPolyFace& f : set->Slot(5)->faces()) caps += f.tag == kHolderCapTag ? 1 : 0;
  EXPECT_GT(caps, 0);
  // face_tag is left at 0, so the cutting solid's faces carry no tag.
  for (const KtPolyFace& f : set->Slot(0)->faces()) EXPECT_EQ(f.tag, 0);
}

// A straight-shank tool with a neck under a chuck that ends in a square
// block: the rows, the solids built from them and the step table.
TEST(KtCutterSet, ShankAndHolderRowsMakeTheHolderSolids) {
  // E = min(20, 40) = 20. The shank rows run at diameter 10 from 20 to the neck start 30, then at
  // 12 up to the stick-out 40, followed by the holder entries as given. The steps come out as the
  // first row's reach 5, then 6 at 30, 15 at 40, and the block's corner, hypot(30, 20), at 70.
  KtCutterInputs in;
  in.tool = FlatTool();
  in.tool.real_len = 40.0;
  in.tool.length = 80.0;
  in.tool.t_start = 30.0;
  in.tool.t_diam = 12.0;
  in.tolerance = 0.01;
  in.holder = {Entry(40, 30, 0, 0, 1), Entry(70, 30, 0, 0, 1), Entry(70, 60, 1, 40, 2),
               Entry(100, 60, 1, 40, 2)};
  auto set = KtCutterSet::Build(in);
  ASSERT_NE(set, nullptr);

  const double expected_rows[][3] = {{20, 10, 0}, {30, 10, 0}, {30, 12, 0}, {40, 12, 0},
                                     {40, 30, 0}, {70, 30, 0}, {70, 60, 1}, {100, 60, 1}};
  ASSERT_EQ(set->holder_rows().size(), std::size(expected_rows));
  for (std::size_t i = 0; i < std::size(expected_rows); ++i) {
    const KtHolderRow& row = set->holder_rows()[i];
    EXPECT_NEAR(row.z, expected_rows[i][0], 1e-12) << i;
    EXPECT_NEAR(row.diameter, expected_rows[i][1], 1e-12) << i;
    EXPECT_EQ(row.kind, static_cast<int>(expected_rows[i][2])) << i;
  }
  EXPECT_EQ(set->holder_rows()[3].tag, 0);  // the shank carries no part
  EXPECT_EQ(set->holder_rows()[4].tag, 0x40000);
  EXPECT_DOUBLE_EQ(set->holder_height(), 100.0);

  const double t = in.tolerance;
  const double shank = CircleArea(5, t) * 10 + CircleArea(6, t) * 10;
  const double chuck = CircleArea(15, t) * 30;
  const double block = 60.0 * 40.0 * 30.0;
  const KtPolyTool& holder = *set->Slot(5);
  // Slot 5 starts at the first shank row (20) and slot 7 at the first holder row (40), which is
  // why slot 7's volume lacks the shank.
  EXPECT_NEAR(holder.tip_z(), 20.0, 1e-6);
  ExpectClosed(holder);
  EXPECT_NEAR(SolidVolume(holder), shank + chuck + block, 1.0);
  const KtPolyTool& holder_only = *set->Slot(7);
  EXPECT_NEAR(holder_only.tip_z(), 40.0, 1e-6);
  ExpectClosed(holder_only);
  EXPECT_NEAR(SolidVolume(holder_only), chuck + block, 1.0);
  const KtPolyTool& whole = *set->Slot(6);
  ExpectClosed(whole);
  EXPECT_NEAR(SolidVolume(whole), CircleArea(5, 2 * t) * 20 + shank + chuck + block, 0.005 * (shank + chuck + block));

  const KtHolderStep steps[] = {{0, 5}, {30, 6}, {40, 15}, {70, std::hypot(30.0, 20.0)}};
  ASSERT_EQ(set->holder_steps().size(), std::size(steps));
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    EXPECT_DOUBLE_EQ(set->holder_steps()[i].z, steps[i].z) << i;
    EXPECT_NEAR(set->holder_steps()[i].radius, steps[i].radius, 1e-12) << i;
  }
}

TEST(KtCutterSet, HolderSolidStartsWithTheFirstRowsSection) {
  KtCutterInputs in;
  in.tool = FlatTool();
  // With REAL_LEN equal to EDGE there are no shank rows, so the first row of slot 5 is the kind-1
  // holder row: a box of 40 by 20 over 30 in height, whose step reach is the corner hypot(20, 10).
  in.tool.real_len = in.tool.edge;  // the flute reaches into the holder: no shank rows
  in.holder = {Entry(20, 40, 1, 20), Entry(50, 40, 1, 20)};
  auto set = KtCutterSet::Build(in);
  ASSERT_NE(set, nullptr);
  EXPECT_NE(dynamic_cast<const KtPolyToolBox*>(set->Slot(5)), nullptr);
  EXPECT_NE(dynamic_cast<const KtPolyToolFlat*>(set->Slot(7)), nullptr);
  EXPECT_NEAR(SolidVolume(*set->Slot(5)), 40.0 * 20.0 * 30.0, 1e-1);
  EXPECT_NEAR(set->holder_steps()[0].radius, std::hypot(20.0, 10.0), 1e-12);

  // A polygon row without an outline stands in as a circle of its diameter.
  in.holder = {Entry(20, 40, 4), Entry(50, 40, 4)};
  set = KtCutterSet::Build(in);
  ASSERT_NE(set, nullptr);
  EXPECT_NE(dynamic_cast<const KtPolyToolFlat*>(set->Slot(5)), nullptr);
  EXPECT_NEAR(SolidVolume(*set->Slot(5)), CircleArea(20, in.tolerance) * 30, 1.0);
}

// Trace: {0.1, 8} is within 0.1 of 0 and raises that entry; {10, 8} lies above the entry at 0,
// which is as wide, and is dropped; {10.2, 11} is too far from 10 to merge but is covered by
// radius 12 there.
TEST(AddHolderStep, MergesDropsAndInserts) {
  std::vector<KtHolderStep> table = {{0, 5}};
  AddHolderStep(table, {0.1, 8});  // within 0.1 in Z: raises the entry
  ASSERT_EQ(table.size(), 1U);
  EXPECT_DOUBLE_EQ(table[0].radius, 8);
  AddHolderStep(table, {0.05, 3});  // never lowers it
  EXPECT_DOUBLE_EQ(table[0].radius, 8);
  AddHolderStep(table, {10, 8});  // above an entry as wide: dropped
  ASSERT_EQ(table.size(), 1U);
  AddHolderStep(table, {10, 12});
  AddHolderStep(table, {5, 10});  // inserted in ascending Z
  ASSERT_EQ(table.size(), 3U);
  EXPECT_DOUBLE_EQ(table[1].z, 5);
  EXPECT_DOUBLE_EQ(table[2].z, 10);
  AddHolderStep(table, {10.2, 11});  // 0.2 away: a step of its own, but covered
  EXPECT_EQ(table.size(), 3U);

  // Ten entries at Z 0 to 90 with radii 1 to 10: {45, 20} lands on the entry at 50, which takes
  // the lower Z 45 and the larger radius; {200, 30} merges into the last entry, which keeps Z 90.
  std::vector<KtHolderStep> full;
  for (int i = 0; i < 10; ++i) full.push_back({10.0 * i, 1.0 + i});
  AddHolderStep(full, {45, 20});  // merged into the entry at its place
  ASSERT_EQ(full.size(), kMaxHolderSteps);
  EXPECT_DOUBLE_EQ(full[5].z, 45);
  EXPECT_DOUBLE_EQ(full[5].radius, 20);
  EXPECT_DOUBLE_EQ(full[4].z, 40);
  AddHolderStep(full, {200, 30});  // beyond the last entry: merged into it
  ASSERT_EQ(full.size(), kMaxHolderSteps);
  EXPECT_DOUBLE_EQ(full[9].z, 90);
  EXPECT_DOUBLE_EQ(full[9].radius, 30);
}

TEST(KtCutterSet, TaperShankWithoutAngleBuildsNothing) {
  // A zero, tiny or negative taper angle each fails with exactly one message.
  for (const double angle : {0.0, 1e-5, -3.0}) {
    ScriptedUiPort port;
    ScopedUiPort scoped(port);
    KtCutterInputs in;
    in.tool = FlatTool();
    in.tool.t_type = 1;
    in.tool.t_ang = angle;
    EXPECT_EQ(KtCutterSet::Build(in), nullptr) << angle;
    ASSERT_EQ(port.shown.size(), 1U);
    EXPECT_EQ(port.shown[0].text, "テーパ角度が間違っています。");
  }

  // With an angle: the taper search solid runs from D/2 + c0 at the tip to
  // the shank radius + c0 where the shank begins.
  ScriptedUiPort port;
  ScopedUiPort scoped(port);
  KtCutterInputs in;
  in.tool = FlatTool();
  in.tool.real_len = 60.0;
  in.tool.length = 100.0;
  in.tool.t_type = 1;
  in.tool.t_ang = 45.0;
  in.tool.t_start = 25.0;
  in.tool.t_low_diam = 8.0;
  in.tool.t_diam = 16.0;
  in.clearance = 0.5;
  auto set = KtCutterSet::Build(in);
  ASSERT_NE(set, nullptr);
  EXPECT_TRUE(port.shown.empty());
  const KtPolyTool& search = *set->Slot(8);
  EXPECT_NEAR(RingRadius(search, search.rings()[0]), 5.5, 1e-5);
  EXPECT_NEAR(RingRadius(search, search.rings()[1]), 8.5, 1e-5);
  EXPECT_NEAR(RingZ(search, search.rings()[1]), 29.0, 1e-5);  // 25 + (8 - 4) / tan 45
  EXPECT_EQ(search.cap_state(), 2);
  // Rows: the lower diameter from the flute up, the taper, the shank.
  const double expected_rows[][2] = {{20, 10}, {20, 8}, {25, 8}, {29, 16}, {60, 16}};
  ASSERT_EQ(set->holder_rows().size(), std::size(expected_rows));
  for (std::size_t i = 0; i < std::size(expected_rows); ++i) {
    EXPECT_NEAR(set->holder_rows()[i].z, expected_rows[i][0], 1e-9) << i;
    EXPECT_NEAR(set->holder_rows()[i].diameter, expected_rows[i][1], 1e-9) << i;
  }
}

// The fixture points the tool folder at a temporary folder. Stored is the path the failure message
// must contain, written in the stored form with a backslash.
class PolylineCutter : public ::testing::Test {
 protected:
  PolylineCutter() : scoped_(port_) {
    in_.tool.name = "P1";
    in_.tool.type = static_cast<int>(KtToolType::Polyline);
    in_.tool.real_len = 25.0;
    in_.tool_folder = platform::FromOsPath(folder_.path());
    in_.side_clearance = 0.5;
  }
  std::string Stored() const { return in_.tool_folder + "\\P1.ptl"; }

  testing::TempFolder folder_;
  ScriptedUiPort port_;
  ScopedUiPort scoped_;
  KtCutterInputs in_;
};

TEST_F(PolylineCutter, AMissingProfileFailsNamingTheFile) {
  EXPECT_EQ(KtCutterSet::Build(in_), nullptr);
  ASSERT_EQ(port_.shown.size(), 1U);
  EXPECT_NE(port_.shown[0].text.find(Stored()), std::string::npos) << port_.shown[0].text;
}

TEST_F(PolylineCutter, AProfileOfOnePointFailsNamingTheFile) {
  // The E section holds the single point 0,0, fewer than the two edge points needed.
  testing::WriteBytes(folder_ / "P1.ptl", "E\r\n0,0\r\nS\r\n10,4\r\n20,4\r\n");
  EXPECT_EQ(KtCutterSet::Build(in_), nullptr);
  ASSERT_EQ(port_.shown.size(), 1U);
  EXPECT_NE(port_.shown[0].text.find(Stored()), std::string::npos) << port_.shown[0].text;
}

TEST_F(PolylineCutter, ProfileGivesTheEdgeAndTheShank) {
  // The largest edge radius is 3, so D = 6. The shank point 10,0 has radius 0 (at most 1) and is
  // skipped; 10,4 to 40,4 is cut at REAL_LEN 25, giving rows at diameter 8 from 10 to 25.
  testing::WriteBytes(folder_ / "P1.ptl", "# tool\nE\n0,0\n0,3\n10,3\nS\n10,0\n10,4\n40,4\n");
  in_.holder = {Entry(25, 30), Entry(50, 30)};
  auto set = KtCutterSet::Build(in_);
  ASSERT_NE(set, nullptr);
  EXPECT_TRUE(port_.shown.empty());
  EXPECT_DOUBLE_EQ(set->diameter(), 6.0);
  const KtPolyTool& tool = *set->Slot(0);
  ASSERT_EQ(tool.rings().size(), 2U);  // no flank: the profile is the whole edge
  EXPECT_NEAR(RingRadius(tool, tool.rings()[1]), 3.0, 1e-6);
  EXPECT_NEAR(RingZ(tool, tool.rings()[1]), 10.0, 1e-6);
  const KtPolyTool& wider = *set->Slot(2);  // every edge point moved out by s
  EXPECT_NEAR(RingRadius(wider, wider.rings()[1]), 3.5, 1e-6);
  // The axis point is skipped, the shank cut at the stick-out.
  const double expected_rows[][2] = {{10, 8}, {25, 8}, {25, 30}, {50, 30}};
  ASSERT_EQ(set->holder_rows().size(), std::size(expected_rows));
  for (std::size_t i = 0; i < std::size(expected_rows); ++i) {
    EXPECT_NEAR(set->holder_rows()[i].z, expected_rows[i][0], 1e-9) << i;
    EXPECT_NEAR(set->holder_rows()[i].diameter, expected_rows[i][1], 1e-9) << i;
  }
  ExpectClosed(*set->Slot(6));
}

// E = min(10, 30) = 10, so the body runs from CENTER_D 1 up to 10. Only body and cap tags may
// appear on its faces.
TEST(KtCutterSet, InsertBodyStandsInTheRecessFromTheCentreDepth) {
  KtCutterInputs in;
  in.tool = FlatTool();
  in.tool.type = static_cast<int>(KtToolType::RoundChip);
  in.tool.diam = 20.0;
  in.tool.rad = 3.0;
  in.tool.center_d = 1.0;
  in.tool.edge = 10.0;
  auto set = KtCutterSet::Build(in);
  ASSERT_NE(set, nullptr);
  EXPECT_TRUE(set->Slot(0)->HasBody());
  const KtPolyTool& body = *set->Slot(9);
  const double b = 20.0 - 2.0 * (std::sqrt(5.0) + 3.0);
  EXPECT_NEAR(body.radius(), b / 2.0, 1e-12);
  EXPECT_NEAR(RingZ(body, body.rings().front()), 1.0, 1e-6);
  EXPECT_NEAR(RingZ(body, body.rings().back()), 10.0, 1e-5);
  ExpectClosed(body);
  for (const KtPolyFace& f : body.faces()) EXPECT_TRUE(f.tag == kInsertBodyTag || f.tag == kHolderCapTag);

  // No room for the recess: no cutting solid, and the build says so.
  ScriptedUiPort port;
  ScopedUiPort scoped(port);
  // A square insert of width 12 on a diameter of 20 leaves no room for the recess, and an unknown
  // type cannot be built either; each failure adds one message.
  in.tool.type = static_cast<int>(KtToolType::SquareChip);
  in.tool.rad = 0.0;
  in.tool.chip_w = 12.0;
  EXPECT_EQ(KtCutterSet::Build(in), nullptr);
  EXPECT_EQ(port.shown.size(), 1U);
  in.tool.type = 42;  // no such shape
  EXPECT_EQ(KtCutterSet::Build(in), nullptr);
  EXPECT_EQ(port.shown.size(), 2U);
}

// tip_pivot is left false, so the ball is expected to turn about its corner centre at Z 5. Every
// vertex then stays within hypot(5, 25) of it, since the flank top at 30 is 25 above the centre.
// Slot 6's volume must survive the turn to within 0.1%.
TEST(KtCutterSet, TiltTurnsTheToolAndItsHolderAsOneBody) {
  KtCutterInputs in;
  in.tool = BallTool();
  in.holder = {Entry(30, 30), Entry(60, 30)};
  auto upright = KtCutterSet::Build(in);
  in.tilt_b = 30.0;
  in.tilt_c = 10.0;
  auto tilted = KtCutterSet::Build(in);
  ASSERT_NE(upright, nullptr);
  ASSERT_NE(tilted, nullptr);
  for (const int i : {0, 1, 2, 3, 4, 6}) EXPECT_TRUE(tilted->Slot(i)->tilted()) << i;
  for (const int i : {5, 7}) EXPECT_FALSE(tilted->Slot(i)->tilted()) << i;
  ExpectClosed(*tilted->Slot(6));
  EXPECT_NEAR(SolidVolume(*tilted->Slot(6)), SolidVolume(*upright->Slot(6)), 1e-3 * SolidVolume(*upright->Slot(6)));
  // The ball turns about its centre: every vertex of the tool stays within
  // the tool's reach of it.
  for (const KtPolyVertex& v : tilted->Slot(0)->vertices()) {
    EXPECT_LE(std::hypot(v.x, v.y, v.z - 5.0), std::hypot(5.0, 25.0) + 1e-3);
  }
  // The test takes the vertex right after the bottom ring as the tip; it stays 5 from the centre
  // yet moves off the axis.
  const KtPolyVertex& tip = tilted->Slot(0)->vertices()[tilted->Slot(0)->rings()[0].size()];
  EXPECT_NEAR(std::hypot(tip.x, tip.y, tip.z - 5.0), 5.0, 1e-4);
  EXPECT_GT(std::hypot(tip.x, tip.y), 1.0);  // the tip swung out
}

TEST(KtCutterSet, FlagsAndClearancesFromTheCalculationSet) {
  KtCalcSetData set;
  set.g00_space_xy.SetValue(2.5);
  set.g00_to_g01_up = 1;
  KtCutterInputs in;
  in.tool = FlatTool();
  ApplyCalcSetClearances(set, in);
  EXPECT_DOUBLE_EQ(in.extra_clearance, 2.5);
  EXPECT_TRUE(in.rapid_clearance);
  in.full_sweep = true;
  auto cutter = KtCutterSet::Build(in);
  ASSERT_NE(cutter, nullptr);
  EXPECT_TRUE(cutter->rapid_clearance());
  EXPECT_TRUE(cutter->stick_out_search());
  EXPECT_TRUE(cutter->full_sweep());
  EXPECT_DOUBLE_EQ(cutter->stick_out()[0], 0.0);
  EXPECT_DOUBLE_EQ(cutter->stick_out()[1], 0.0);
  // Slot 4's radius is D/2 + w/2 = 5 + (0 + 2.5).
  EXPECT_NEAR(cutter->Slot(4)->radius(), 5.0 + 2.5, 1e-12);  // c0 0: w = 2u
}

}  // namespace
}  // namespace tarvik
