#include "work/cut_segment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "work/cutter_set.h"
#include "work/work_create.h"

namespace tarvik {
namespace {

constexpr int kColour = 5;
constexpr double kPi = std::numbers::pi;

// A box work from (x0, y0, 0) of sx by sy, topped at `top`.
KtZmap2 BoxWork(double x0, double y0, double sx, double sy, double top, double pitch) {
  WorkCreateRequest request;
  request.xr = x0;
  request.yr = y0;
  request.sx = sx;
  request.sy = sy;
  request.sz = top;
  request.pitch = pitch;
  KtZmap2 work;
  EXPECT_EQ(BuildWork(request, work), "");
  return work;
}

// The node nearest to (x, y).
int Column(const KtZmap2& map, double x) { return static_cast<int>(std::lround((x - map.origin_x()) / map.pitch_x())); }
int Row(const KtZmap2& map, double y) { return static_cast<int>(std::lround((y - map.origin_y()) / map.pitch_y())); }
float HeightAt(const KtZmap2& map, double x, double y) { return map.Height(Column(map, x), Row(map, y)); }
std::uint16_t& CodeAt(KtZmap2& map, double x, double y) { return map.Code(Column(map, x), Row(map, y)); }

KtToolData Flat10(double edge = 20.0, double real_len = 30.0) {
  KtToolData tool;
  tool.name = "F10";
  tool.type = static_cast<int>(KtToolType::Flat);
  tool.diam = 10.0;
  tool.edge = edge;
  tool.real_len = real_len;
  tool.length = 60.0;
  return tool;
}

KtProfileEntry HolderRow(double z, double diameter, std::uint32_t part_bit = 0) {
  KtProfileEntry entry;
  entry.z = z;
  entry.diameter = diameter;
  entry.part_bit = part_bit;
  return entry;
}

std::unique_ptr<KtCutterSet> Cutter(const KtCutterInputs& in) {
  auto set = KtCutterSet::Build(in);
  EXPECT_NE(set, nullptr);
  return set;
}

std::unique_ptr<KtCutterSet> Cutter(const KtToolData& tool) {
  KtCutterInputs in;
  in.tool = tool;
  return Cutter(in);
}

KtSegmentRequest Move(KtPoint3d start, KtPoint3d end, int rapid_mode = kRapidNone) {
  KtSegmentRequest request;
  request.start = start;
  request.end = end;
  request.rapid_mode = rapid_mode;
  request.colour = kColour;
  return request;
}

double HighestVertex(const KtTriangleList& list) {
  double z = -1e9;
  for (std::size_t k = 0; k < list.size(); ++k) {
    for (const auto& v : list[k].v) z = std::max(z, double{v[2]});
  }
  return z;
}

TEST(CutSegment, SlotCutAfterAPlungeRemovesOnlyTheNewMaterial) {
  KtZmap2 work = BoxWork(0, 0, 40, 30, 8, 0.1);
  auto cutter = Cutter(Flat10());
  ASSERT_NE(cutter, nullptr);

  // The slot's axis lies between two node rows, so that its borders do not
  // fall on nodes.
  const KtSegmentResult plunge = cutter->CutSegment(work, Move({10, 15.05, 10}, {10, 15.05, 5}));
  ASSERT_TRUE(plunge.status.ok);
  EXPECT_EQ(plunge.cut_class, kCutClassPlunge | kCutClassTouched);
  EXPECT_NEAR(plunge.volume, 3.0 * kPi * 25.0, 4.0);

  KtSegmentRequest slot = Move({10, 15.05, 5}, {30, 15.05, 5});
  slot.histogram = true;
  slot.layer_thickness = 1.0;
  const KtSegmentResult cut = cutter->CutSegment(work, slot);
  ASSERT_TRUE(cut.status.ok);
  // 20 x 10 x 3, less the facets' loss; the plunge's disk is not counted
  // again.
  EXPECT_NEAR(cut.volume, 599.0, 2.0);
  EXPECT_EQ(cut.cut_class, kCutClassAcross | kCutClassTouched);
  EXPECT_DOUBLE_EQ(cut.highest_material_z, 8.0);
  ASSERT_TRUE(cut.cutting_depth.has_value());
  EXPECT_DOUBLE_EQ(*cut.cutting_depth, 3.0);
  EXPECT_DOUBLE_EQ(cut.largest_removal, 3.0);
  // The shank (slot 5) was tested and stays above the work.
  ASSERT_TRUE(cut.holder_depth.has_value());
  EXPECT_LT(*cut.holder_depth, 0.0);
  EXPECT_EQ(cut.flags, 0U);
  // Every node lost 3, so each of the first three 1 mm layers holds a third.
  for (int layer = 0; layer < 3; ++layer) EXPECT_NEAR(cut.histogram[layer], cut.volume / 3.0, 0.01) << layer;
  EXPECT_EQ(cut.histogram[3], 0.0F);
  EXPECT_FLOAT_EQ(cut.histogram[kDirectionLayers], 3.0F);

  // A flat end mill moving level emits only flat triangles.
  for (std::size_t k = 0; k < cutter->cut_list().size(); ++k) {
    for (const auto& v : cutter->cut_list()[k].v) EXPECT_EQ(v[2], 5.0F) << k;
  }
  int lowered = 0;
  for (int j = 0; j < work.ny(); ++j) {
    for (int i = 0; i < work.nx(); ++i) {
      const float h = work.Height(i, j);
      if (h == 8.0F) continue;
      ASSERT_EQ(h, 5.0F) << i << "," << j;
      EXPECT_EQ(work.Code(i, j), kColour);
      ++lowered;
    }
  }
  EXPECT_NEAR(lowered * 0.01 * 3.0, plunge.volume + cut.volume, 1e-6 * lowered);
}

TEST(CutSegment, FullSweepAlsoSweepsTheTopRingAndVerticalMoves) {
  KtCutterInputs in;
  in.tool = Flat10();
  in.full_sweep = true;
  auto full = Cutter(in);
  auto plain = Cutter(Flat10());
  KtZmap2 a = BoxWork(0, 0, 40, 30, 8, 0.5);
  KtZmap2 b = a;
  for (KtCutterSet* cutter : {full.get(), plain.get()}) {
    KtZmap2& work = cutter == full.get() ? a : b;
    cutter->CutSegment(work, Move({10, 15, 10}, {10, 15, 5}));
    cutter->CutSegment(work, Move({10, 15, 5}, {30, 15, 5}));
  }
  // The same slot; the full sweep's list also holds the trailing faces and
  // the top ring swept at 25.
  EXPECT_TRUE(std::equal(a.heights(), a.heights() + a.node_count(), b.heights()));
  EXPECT_NEAR(HighestVertex(full->cut_list()), 25.0, 1e-4);
  EXPECT_GT(full->cut_list().size(), plain->cut_list().size());
  // A rise is swept too (not "vertical"), so it is cut without the
  // rapid-clearance flag: the tool standing in the work lowers what is
  // above its bottom at S.
  KtZmap2 c = BoxWork(0, 0, 40, 30, 8, 0.5);
  const KtSegmentResult rise = full->CutSegment(c, Move({20, 15, 5}, {20, 15, 7}));
  EXPECT_GT(rise.volume, 0.0);
  EXPECT_EQ(plain->CutSegment(c, Move({10, 15, 5}, {10, 15, 7})).volume, 0.0);
}

TEST(CutSegment, SmallXYMovesAreVerticalUpToOneThousandth) {
  struct Case {
    double dx;
    double highest_vertex;  // placed at E (5) or swept from S (10)
  };
  for (const Case& c : {Case{0.0009, 5.0}, Case{0.0011, 10.0}, Case{0.0005, 5.0}}) {
    KtZmap2 work = BoxWork(0, 0, 40, 30, 8, 0.5);
    auto cutter = Cutter(Flat10());
    const KtSegmentResult result = cutter->CutSegment(work, Move({10, 15, 10}, {10 + c.dx, 15, 5}));
    EXPECT_EQ(result.cut_class, kCutClassPlunge | kCutClassTouched) << c.dx;
    EXPECT_NEAR(HighestVertex(cutter->cut_list()), c.highest_vertex, 1e-4) << c.dx;
  }
  // Going up, a vertical move cuts nothing (no rapid-clearance test); a
  // swept one does.
  for (const double dx : {0.0009, 0.0011}) {
    KtZmap2 work = BoxWork(0, 0, 40, 30, 8, 0.5);
    auto cutter = Cutter(Flat10());
    const KtSegmentResult result = cutter->CutSegment(work, Move({10, 15, 5}, {10 + dx, 15, 7}));
    EXPECT_EQ(cutter->cut_list().empty(), dx < 0.001) << dx;
    if (dx < 0.001) {
      EXPECT_EQ(result.cut_class, 0);
      EXPECT_EQ(result.volume, 0.0);
      EXPECT_FALSE(result.cutting_depth.has_value());
    }
  }
}

TEST(CutSegment, SteepMovesArePlungesOthersAreClassedBySide) {
  struct Case {
    KtPoint3d start, end;
    int cut_class;
  } const cases[] = {
      {{10, 15, 9}, {11, 15, 5}, kCutClassPlunge},  // 1 / 4 = 0.25
      {{10, 15, 8}, {11, 15, 5}, kCutClassAcross},  // 1 / 3 = 0.33
      // A wall on the right of the move (material only at y < 15).
      {{10, 17, 5}, {30, 17, 5}, kCutClassRight},
      {{10, 13, 5}, {30, 13, 5}, kCutClassLeft},
  };
  for (const Case& c : cases) {
    KtZmap2 work = BoxWork(0, 0, 40, 30, 8, 0.25);
    if (c.start.y != 15) {
      // Only half the work is material: the cut takes its edge.
      for (int j = 0; j < work.ny(); ++j) {
        for (int i = 0; i < work.nx(); ++i) {
          const bool keep = c.start.y > 15 ? work.origin_y() + j * work.pitch_y() < 15
                                           : work.origin_y() + j * work.pitch_y() > 15;
          if (!keep) work.Code(i, j) = 0;
        }
      }
    }
    auto cutter = Cutter(Flat10());
    const KtSegmentResult result = cutter->CutSegment(work, Move(c.start, c.end));
    EXPECT_GT(result.volume, 0);
    EXPECT_EQ(result.cut_class, c.cut_class | kCutClassTouched) << c.start.z << " " << c.start.y;
  }
  // Nothing met: class 0 without the touched bit.
  KtZmap2 work = BoxWork(0, 0, 40, 30, 8, 0.5);
  auto cutter = Cutter(Flat10());
  const KtSegmentResult air = cutter->CutSegment(work, Move({10, 15, 9}, {30, 15, 9}));
  EXPECT_EQ(air.volume, 0.0);
  EXPECT_EQ(air.cut_class, 0);
}

TEST(CutSegment, RapidBoxCheckMarksTheBoxTheDropAndTheSides) {
  KtZmap2 work = BoxWork(-10, -10, 30, 25, 8, 0.5);
  // An empty node and a jig node inside the box.
  CodeAt(work, 5, 2.5) = 0;
  work.Height(Column(work, 5), Row(work, 2.5)) = 0;
  CodeAt(work, 3, 3) = kClassJig;
  const std::vector<float> before(work.heights(), work.heights() + work.node_count());
  auto cutter = Cutter(Flat10());

  const KtSegmentResult result = cutter->CutSegment(work, Move({0, 0, 10}, {10, 5, 2}, kRapidBox));
  ASSERT_TRUE(result.status.ok);
  EXPECT_NE(result.flags & kCutRapidHit, 0U);
  EXPECT_EQ(result.volume, 0.0);
  EXPECT_FALSE(result.cutting_depth.has_value());
  // 199 material nodes of the box (20 x 10 less the empty one) lie 6 above
  // zl; the swept parts add theirs.
  EXPECT_GT(result.rapid_volume, 199 * 6 * 0.25);
  EXPECT_DOUBLE_EQ(result.largest_removal, 6.0);
  // Marks only: no height changed.
  EXPECT_TRUE(std::equal(before.begin(), before.end(), work.heights()));

  const std::uint16_t marked = kColour | kMarkRapid;
  EXPECT_EQ(CodeAt(work, 7, 1), marked);  // inside the box
  EXPECT_EQ(CodeAt(work, 5, 2.5), 0);     // empty stays empty
  EXPECT_EQ(CodeAt(work, 3, 3), kClassJig | kMarkJigHit);
  // Outside the box, within the tool's reach of each side and of the drop.
  for (const auto& [x, y] : {std::pair{-3.0, 2.5}, {5.0, 8.0}, {13.0, 2.5}, {5.0, -3.0}, {-3.0, -3.0}}) {
    EXPECT_EQ(CodeAt(work, x, y), marked) << x << "," << y;
  }
  EXPECT_EQ(CodeAt(work, 17, 12), kClassMaterial);

  // The box alone: a move whose sides are all above the work marks nothing
  // but the box nodes above its lower end.
  KtZmap2 high = BoxWork(-10, -10, 30, 25, 8, 0.5);
  const KtSegmentResult above = cutter->CutSegment(high, Move({0, 0, 20}, {10, 5, 9}, kRapidBox));
  EXPECT_EQ(above.flags, 0U);
  EXPECT_EQ(above.rapid_volume, 0.0);
  EXPECT_EQ(CodeAt(high, 7, 1), kClassMaterial);
}

TEST(CutSegment, RapidBoxOfALineIsAStraightRapidAndHolderModeWidensTheBox) {
  auto cutter = Cutter(Flat10());
  // Along X only: the straight rapid marks the tool's path and nothing of a
  // box.
  KtZmap2 line = BoxWork(-10, -10, 30, 25, 8, 0.5);
  const KtSegmentResult straight = cutter->CutSegment(line, Move({0, 0, 5}, {10, 0.0005, 5}, kRapidBox));
  EXPECT_NE(straight.flags & kCutRapidHit, 0U);
  EXPECT_EQ(CodeAt(line, 5, 4), kColour | kMarkRapid);
  EXPECT_EQ(CodeAt(line, 5, 6), kClassMaterial);

  // Holder mode 20: one more pitch on each side of the box. A single node
  // one pitch left of the box, 3 above zl, counts and is marked only then
  // (the paths at zl lie above the work's top and emit nothing).
  double volumes[2] = {};
  for (const int holder_mode : {0, 20}) {
    KtZmap2 work = BoxWork(-10, -10, 30, 25, 8, 0.5);
    for (int j = 0; j < work.ny(); ++j) {
      for (int i = 0; i < work.nx(); ++i) work.Code(i, j) = 0;
    }
    CodeAt(work, -0.5, 2) = kClassMaterial;
    work.Height(Column(work, -0.5), Row(work, 2)) = 12;
    KtSegmentRequest request = Move({0, 0, 10}, {10, 5, 9}, kRapidBox);
    request.holder_mode = holder_mode;
    volumes[holder_mode / 20] = cutter->CutSegment(work, request).rapid_volume;
    EXPECT_EQ(CodeAt(work, -0.5, 2), holder_mode == 20 ? kColour | kMarkRapid : kClassMaterial);
  }
  EXPECT_NEAR(volumes[1] - volumes[0], 3 * 0.25, 1e-9);
}

TEST(CutSegment, RapidRiseIsTestedWithTheWidenedToolOnlyWithTheFlag) {
  for (const bool flag : {false, true}) {
    KtZmap2 work = BoxWork(0, 0, 40, 30, 8, 0.5);
    KtCutterInputs in;
    in.tool = Flat10();
    in.rapid_clearance = flag;
    in.extra_clearance = 1.0;
    auto cutter = Cutter(in);
    const KtSegmentResult rise = cutter->CutSegment(work, Move({20, 15, 0}, {20, 15, 20}, kRapidStraight));
    EXPECT_EQ((rise.flags & kCutRapidHit) != 0, flag);
    EXPECT_EQ(rise.rapid_volume > 0, flag);
    EXPECT_EQ(rise.volume, 0.0);
    EXPECT_EQ(HeightAt(work, 20, 15), 8.0F);
    // The widened tool (radius 6) 5 above S marks beyond the tool's radius.
    EXPECT_EQ(CodeAt(work, 25.5, 15), flag ? kColour | kMarkRapid : kClassMaterial);
  }
}

TEST(SearchStickOut, StepsFollowTheAxis) {
  struct Case {
    double tilt_b;
    double expected;
  };
  for (const Case& c : {Case{0.0, 0.4}, Case{10.0, 1.0}}) {
    KtZmap2 work = BoxWork(0, 0, 40, 30, 8, 0.5);
    KtCutterInputs in;
    in.tool = Flat10(20, 20);
    in.holder = {HolderRow(30, 40), HolderRow(60, 40)};
    in.tilt_b = c.tilt_b;
    auto cutter = Cutter(in);
    ASSERT_NE(cutter->Slot(7), nullptr);
    EXPECT_EQ(cutter->Slot(8), nullptr);
    // The holder's bottom lies 0.35 deep in the work.
    const double tip = 8.0 - 30.0 - 0.35;
    ASSERT_TRUE(cutter->SearchStickOut(work, {15, 15, tip}, {25, 15, tip}).ok);
    EXPECT_NEAR(cutter->stick_out()[0], c.expected, 1e-9) << c.tilt_b;
    EXPECT_EQ(cutter->stick_out()[1], 0.0);
    // The value carries over: a segment that needs less leaves it.
    ASSERT_TRUE(cutter->SearchStickOut(work, {15, 15, tip + 0.3}, {25, 15, tip + 0.3}).ok);
    EXPECT_NEAR(cutter->stick_out()[0], c.expected, 1e-9);
    EXPECT_EQ(HeightAt(work, 20, 15), 8.0F);  // the search never writes
  }
}

TEST(SearchStickOut, LargeVolumesGrowByTheirSizeAndASegmentRunsIt) {
  KtZmap2 work = BoxWork(0, 0, 40, 30, 8, 0.5);
  KtCutterInputs in;
  in.tool = Flat10(20, 20);
  in.holder = {HolderRow(30, 40), HolderRow(60, 40)};
  auto cutter = Cutter(in);
  // 30 deep: the first volumes are far above 10000 and grow v by up to 50
  // at once; then fine steps of 0.1 find 30.
  const double tip = 8.0 - 30.0 - 30.0;
  ASSERT_TRUE(cutter->SearchStickOut(work, {15, 15, tip}, {25, 15, tip}).ok);
  EXPECT_GE(cutter->stick_out()[0], 30.0);
  EXPECT_LT(cutter->stick_out()[0], 30.1 + 1e-9);

  // A feed segment with a colour runs the search; a rapid or colour 0 not.
  auto fresh = Cutter(in);
  KtZmap2 other = BoxWork(0, 0, 40, 30, 8, 0.5);
  const double low = 8.0 - 30.0 - 0.35;
  KtSegmentRequest request = Move({15, 15, low}, {25, 15, low}, kRapidStraight);
  fresh->CutSegment(other, request);
  EXPECT_EQ(fresh->stick_out()[0], 0.0);
  request.rapid_mode = kRapidNone;
  request.colour = 0;
  fresh->CutSegment(other, request);
  EXPECT_EQ(fresh->stick_out()[0], 0.0);
  request.colour = kColour;
  fresh->CutSegment(other, request);
  EXPECT_NEAR(fresh->stick_out()[0], 0.4, 1e-9);
}

TEST(CutPoint, TheToolStandingAtAPointWithTheEnlargedCopy) {
  KtCutterInputs in;
  in.tool = Flat10();
  in.clearance = 0.5;  // slot 3: radius 5.5
  auto cutter = Cutter(in);
  KtZmap2 work = BoxWork(0, 0, 40, 30, 8, 0.5);

  const KtCheckResult dry = cutter->CutPoint(work, 0, 0.0, {20, 15, 5});
  ASSERT_TRUE(dry.status.ok);
  EXPECT_EQ(HeightAt(work, 20, 15), 8.0F);

  // Written, a node shared by two facets counts once (dry, once for each).
  const KtCheckResult cut = cutter->CutPoint(work, kColour, 0.0, {20, 15, 5});
  EXPECT_NEAR(cut.volume, kPi * 5.5 * 5.5 * 3.0, 6.0);
  EXPECT_GE(dry.volume, cut.volume);
  EXPECT_EQ(HeightAt(work, 25, 15), 5.0F);  // beyond the tool's own radius
  EXPECT_EQ(CodeAt(work, 25, 15), kColour);
  EXPECT_EQ(HeightAt(work, 26, 15), 8.0F);

  // 0.3 above the work: nothing, unless a negative threshold lets nodes up
  // to 0.5 below the solid count (each as the smallest removal).
  EXPECT_EQ(cutter->CutPoint(work, 0, 0.0, {10, 15, 8.3}).volume, 0.0);
  const double near = cutter->CutPoint(work, 0, -0.5, {10, 15, 8.3}).volume;
  EXPECT_GT(near, 0.0);
  EXPECT_LT(near, 0.02);  // about 450 node visits of 1e-4 x 0.25
  EXPECT_EQ(cutter->CutPoint(work, 0, -0.2, {10, 15, 8.3}).volume, 0.0);
}

TEST(CheckMove, ModesPickTheReducedTheWidenedOrTheTool) {
  KtCutterInputs in;
  in.tool = Flat10();
  in.clearance = 0.5;       // G = 0.5775: slot 1 radius 4.4225
  in.side_clearance = 0.5;  // slot 2 radius 5.5
  auto cutter = Cutter(in);
  KtZmap2 work = BoxWork(0, 0, 40, 30, 8, 0.5);
  // Material only from X 20 on.
  for (int j = 0; j < work.ny(); ++j) {
    for (int i = 0; i < Column(work, 20); ++i) work.Code(i, j) = 0;
  }
  const KtPoint3d a{14.7, 5, 5}, b{14.7, 25, 5};
  EXPECT_EQ(cutter->CheckMove(work, 0, a, b).volume, 0.0);
  EXPECT_GT(cutter->CheckMove(work, -1, a, b).volume, 0.0);
  EXPECT_EQ(cutter->CheckMove(work, kColour, a, b).volume, 0.0);
  EXPECT_EQ(HeightAt(work, 20, 15), 8.0F);  // the checks do not write

  // Slot 1 reaches the wall from X 16, but raised by G it clears a move at
  // 7.5 (top 8); the tool itself, unraised, cuts there and writes.
  const KtPoint3d c{16, 5, 7.5}, d{16, 25, 7.5};
  EXPECT_GT(cutter->CheckMove(work, 0, {16, 5, 5}, {16, 25, 5}).volume, 0.0);
  EXPECT_EQ(cutter->CheckMove(work, 0, c, d).volume, 0.0);
  EXPECT_GT(cutter->CheckMove(work, kColour, {16, 5, 5}, {16, 25, 5}).volume, 0.0);
  EXPECT_EQ(HeightAt(work, 20, 15), 5.0F);
  EXPECT_EQ(CodeAt(work, 20, 15), kColour);
}

TEST(QuickHolderCheck, StepsOrTheToolRadiusFindMaterialNearTheSegment) {
  KtZmap2 work = BoxWork(0, 0, 40, 30, 8, 0.5);
  for (int j = 0; j < work.ny(); ++j) {
    for (int i = 0; i < work.nx(); ++i) work.Code(i, j) = 0;
  }
  // A pillar at X 24..25 rising to 12.
  for (const double x : {24.0, 24.5, 25.0}) {
    CodeAt(work, x, 15) = kClassMaterial;
    work.Height(Column(work, x), Row(work, 15)) = 12;
  }
  const KtPoint3d a{5, 15, 10}, b{10, 15, 10};

  auto bare = Cutter(Flat10(20, 20));  // no holder, no shank rows
  ASSERT_TRUE(bare->holder_steps().empty());
  KtQuickHolderResult r = bare->QuickHolderCheck(work, 0, a, b);  // radius 5: up to X 15
  EXPECT_EQ(r.hits, 0);
  EXPECT_EQ(r.height, -1000000.0);
  r = bare->QuickHolderCheck(work, 10, a, b);  // radius 15: up to X 25 (excluded)
  EXPECT_EQ(r.hits, 1);
  EXPECT_DOUBLE_EQ(r.height, 12.0 - 10.0);

  KtCutterInputs in;
  in.tool = Flat10(5, 5);
  in.holder = {HolderRow(5, 10), HolderRow(30, 40)};
  auto held = Cutter(in);
  ASSERT_EQ(held->holder_steps().size(), 2U);
  r = held->QuickHolderCheck(work, 0, a, b);  // only the wide step (radius 20, from 5)
  EXPECT_EQ(r.hits, 1);
  EXPECT_DOUBLE_EQ(r.height, 12.0 - 15.0);
  r = held->QuickHolderCheck(work, 10, a, b);
  EXPECT_EQ(r.hits, 2);
  EXPECT_DOUBLE_EQ(r.height, 12.0 - 10.0);
}

TEST(CutSegment, HolderInterferenceFlagsAndDepth) {
  struct Case {
    std::uint32_t part_bit;
    int holder_mode;
    KtPoint3d start, end;
    double x, y;  // a node under the holder, off the tool's path
  } const cases[] = {
      {0, 0, {10, 15, 2}, {30, 15, 2}, 25, 30},
      {0x20000, 0, {10, 15, 2}, {30, 15, 2}, 25, 30},
      {0, 0, {10, 15, 10}, {10, 15, 2}, 10, 30},  // vertical: the test after the cut
      {0, kHolderChecksOff, {10, 15, 2}, {30, 15, 2}, 25, 30},
  };
  for (const Case& c : cases) {
    KtCutterInputs in;
    in.tool = Flat10(3, 3);
    in.holder = {HolderRow(5, 40, c.part_bit), HolderRow(30, 40, c.part_bit)};  // bottom 5 above the tip
    auto cutter = Cutter(in);
    KtZmap2 work = BoxWork(0, 0, 40, 30, 8, 0.5);
    KtSegmentRequest request = Move(c.start, c.end);
    request.holder_mode = c.holder_mode;
    request.want_holder_depth = true;
    const KtSegmentResult result = cutter->CutSegment(work, request);
    ASSERT_TRUE(result.status.ok);
    EXPECT_GT(result.volume, 0.0);
    if (c.holder_mode == kHolderChecksOff) {
      EXPECT_EQ(result.flags, 0U);
      EXPECT_FALSE(result.holder_depth.has_value());
      continue;
    }
    if (c.part_bit != 0) {
      EXPECT_EQ(result.flags, c.part_bit);
    } else {
      EXPECT_EQ(result.flags, kCutHolderHit);
    }
    ASSERT_TRUE(result.holder_depth.has_value());
    EXPECT_NEAR(*result.holder_depth, 1.0, 1e-6);  // holder bottom at 7, work at 8
    // The holder marks without lowering: a node under it, off the tool's
    // path, keeps its height.
    EXPECT_EQ(HeightAt(work, c.x, c.y), 8.0F);
    EXPECT_EQ(CodeAt(work, c.x, c.y), kColour | kMarkHolder);
  }
}

TEST(CutSegment, InsertBodyIsTestedBeforeAndAfterTheCut) {
  KtCutterInputs in;
  in.tool = Flat10(10, 10);
  in.tool.type = static_cast<int>(KtToolType::RoundChip);
  in.tool.diam = 20.0;
  in.tool.rad = 3.0;
  in.tool.center_d = 1.0;
  in.holder = {HolderRow(15, 40), HolderRow(40, 40)};
  auto cutter = Cutter(in);
  ASSERT_NE(cutter->Slot(9), nullptr);
  KtZmap2 work = BoxWork(0, 0, 40, 30, 8, 0.5);
  // A plunge: the body, placed at E, meets the work before the cut (8 over
  // its bottom at 6) and after it, where the recess (2 deep for the cut)
  // left material at 7.
  const KtSegmentResult plunge = cutter->CutSegment(work, Move({10, 15, 10}, {10, 15, 5}));
  ASSERT_TRUE(plunge.status.ok);
  EXPECT_GT(plunge.volume, 0.0);
  EXPECT_EQ(plunge.flags, kTagInsertBody);
  EXPECT_NEAR(HeightAt(work, 10, 15), 7.0F, 1e-4);
  ASSERT_TRUE(plunge.holder_depth.has_value());
  EXPECT_NEAR(*plunge.holder_depth, 1.0, 1e-4);
  // Moving on, the insert's edge sweeps the centre too: the body, placed
  // at E for the test after the cut, stays 1 above the floor at 5.
  const KtSegmentResult move = cutter->CutSegment(work, Move({10, 15, 5}, {20, 15, 5}));
  ASSERT_TRUE(move.status.ok);
  EXPECT_GT(move.volume, 0.0);
  EXPECT_EQ(move.flags, 0U);
  ASSERT_TRUE(move.holder_depth.has_value());
  EXPECT_NEAR(*move.holder_depth, -1.0, 1e-4);
  EXPECT_EQ(HeightAt(work, 20, 15), 5.0F);
}

TEST(CutSegment, AListThatCannotGrowFailsTheSegmentBeforeAnyCut) {
  KtZmap2 work = BoxWork(0, 0, 40, 30, 8, 0.5);
  const std::vector<float> before(work.heights(), work.heights() + work.node_count());
  auto cutter = Cutter(Flat10());
  cutter->SetListLimit(10);
  const KtSegmentResult result = cutter->CutSegment(work, Move({10, 15, 5}, {30, 15, 5}));
  EXPECT_FALSE(result.status.ok);
  EXPECT_FALSE(result.status.reason.empty());
  EXPECT_EQ(result.volume, 0.0);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), work.heights()));
  EXPECT_FALSE(cutter->CutPoint(work, kColour, 0, {10, 15, 5}).status.ok);
  EXPECT_FALSE(cutter->CheckMove(work, kColour, {10, 15, 5}, {30, 15, 5}).status.ok);
  EXPECT_FALSE(cutter->CutSegment(work, Move({0, 0, 10}, {10, 5, 2}, kRapidBox)).status.ok);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), work.heights()));

  // Room enough again: the same segment cuts.
  cutter->SetListLimit(KtTriangleList::kDefaultMaxTriangles);
  EXPECT_TRUE(cutter->CutSegment(work, Move({10, 15, 5}, {30, 15, 5})).status.ok);
}

int g_rasterised_lists = 0;

double CountingRasteriser(KtZmap2& zmap, const KtTriangleList& list, std::uint16_t write_code, int mode,
                          double threshold, double* largest_removal, double* highest_material_z, std::uint32_t* flags,
                          KtDirectionRecord* direction, bool* touched, long long* hard_count) {
  ++g_rasterised_lists;
  return CutTriangles(zmap, list, write_code, mode, threshold, largest_removal, highest_material_z, flags, direction,
                      touched, hard_count);
}

TEST(CutSegment, AnotherRasteriserCanBePutUnderEveryOperation) {
  KtZmap2 reference = BoxWork(0, 0, 40, 30, 8, 0.5);
  KtZmap2 other = reference;
  auto cutter = Cutter(Flat10());
  const KtSegmentRequest request = Move({10, 15, 6}, {30, 20, 5});
  const KtSegmentResult expected = cutter->CutSegment(reference, request);
  cutter->SetRasteriser(&CountingRasteriser);
  g_rasterised_lists = 0;
  const KtSegmentResult got = cutter->CutSegment(other, request);
  EXPECT_GT(g_rasterised_lists, 0);
  EXPECT_EQ(got.volume, expected.volume);
  EXPECT_EQ(got.cut_class, expected.cut_class);
  EXPECT_TRUE(std::equal(reference.heights(), reference.heights() + reference.node_count(), other.heights()));
  const int before = g_rasterised_lists;
  cutter->CutPoint(other, 0, 0, {20, 15, 5});
  cutter->CheckMove(other, 0, {20, 15, 5}, {25, 15, 5});
  EXPECT_EQ(g_rasterised_lists, before + 2);
  cutter->SetRasteriser(nullptr);
  cutter->CutPoint(other, 0, 0, {20, 15, 5});
  EXPECT_EQ(g_rasterised_lists, before + 2);
}

}  // namespace
}  // namespace tarvik
