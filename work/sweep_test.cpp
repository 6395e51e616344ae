#include "work/sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>

#include "test_support.h"
#include "work/sweep_fast.h"
#include "work/zmap_cut.h"

namespace tarvik {
namespace {

// A flat end mill of `diameter` with its tip at the origin: the bottom disk,
// the flank up to `length` and (unless `open`) the closed top.
std::unique_ptr<KtPolyToolFlat> FlatTool(double diameter, double length, int tag = 0, bool open = false) {
  auto tool = std::make_unique<KtPolyToolFlat>(diameter, 0, 0.0F, 0.0F, 0.0F, false);
  EXPECT_TRUE(tool->Build(0, 0.01, tag, true));
  tool->AddRing(diameter / 2, length, 0.01, tag);
  if (!open) tool->CloseTop(tag);
  tool->RecomputeNormals();
  return tool;
}

bool IsFlat(const KtTriangle& t) {
  return (t.flags & kTriangleHorizontal) != 0 ||
         std::fabs(double{t.v[0][2]} - t.v[1][2]) + std::fabs(double{t.v[1][2]} - t.v[2][2]) < 1e-6;
}

// Volume enclosed by triangles with outward normals (divergence theorem).
double EnclosedVolume(const KtTriangleList& list) {
  double volume = 0;
  for (std::size_t k = 0; k < list.size(); ++k) {
    const KtTriangle& t = list[k];
    const double ax = t.v[0][0], ay = t.v[0][1], az = t.v[0][2];
    const double ux = t.v[1][0] - ax, uy = t.v[1][1] - ay, uz = t.v[1][2] - az;
    const double vx = t.v[2][0] - ax, vy = t.v[2][1] - ay, vz = t.v[2][2] - az;
    const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
    const double signed_volume = (ax * cx + ay * cy + az * cz) / 6.0;
    const double facing = cx * t.n[0] + cy * t.n[1] + cz * t.n[2];
    volume += facing >= 0 ? signed_volume : -signed_volume;
  }
  return volume;
}

// Area and width across Y of the tool's bottom polygon.
struct Footprint {
  double area = 0;
  double width_y = 0;
};

Footprint BottomPolygon(const KtPolyTool& tool) {
  const std::vector<int>& ring = tool.rings().front();
  Footprint f;
  double y_min = 1e9, y_max = -1e9;
  for (std::size_t k = 0; k < ring.size(); ++k) {
    const KtPolyVertex& a = tool.vertices()[static_cast<std::size_t>(ring[k])];
    const KtPolyVertex& b = tool.vertices()[static_cast<std::size_t>(ring[(k + 1) % ring.size()])];
    f.area += (double{a.x} * b.y - double{b.x} * a.y) / 2.0;
    y_min = std::min(y_min, double{a.y});
    y_max = std::max(y_max, double{a.y});
  }
  f.width_y = y_max - y_min;
  return f;
}

// A block of material from (-20, -20) to (40, 40), top `top`, pitch 0.1.
KtZmap2 Block(float top) {
  KtZmap2 map;
  map.set_grid(601, 601);
  map.set_pitch(0.1F, 0.1F);
  map.set_origin(-20, -20);
  map.set_bottom_z(0);
  map.set_base_z(0);
  map.set_top_z(top);
  EXPECT_TRUE(map.AllocData(true, kClassMaterial, top));
  return map;
}

TEST(SweepSolid, HorizontalCutSweepOfAFlatEndMillIsFlatOnly) {
  auto tool = FlatTool(10, 10);
  KtTriangleList list;
  ASSERT_TRUE(SweepSolid(*tool, {0, 0, 5}, {20, 0, 5}, 8.0, kSweepCut, list));
  ASSERT_GT(list.size(), 0u);
  for (std::size_t k = 0; k < list.size(); ++k) {
    EXPECT_TRUE(IsFlat(list[k])) << k;
    EXPECT_EQ(list[k].v[0][2], 5.0F) << "the top rim at 15 lies above the limit 8";
    EXPECT_EQ(list[k].flags & kTriangleVertical, 0) << k;
  }

  KtZmap2 map = Block(8);
  double highest = 0, largest = 0;
  const double volume =
      CutTriangles(map, list, 5, kCutSkipAbove, 0, &largest, &highest, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(highest, 8.0);
  EXPECT_NEAR(largest, 3.0, 1e-6);
  EXPECT_GT(volume, 0);
}

// Mode 1 emits the whole boundary of the swept volume: the trailing half
// at the start, the leading half at the end and the silhouette between.
TEST(SweepSolid, ClearanceSweepIsAClosedVolume) {
  auto tool = FlatTool(10, 10);
  const Footprint bottom = BottomPolygon(*tool);
  struct Move {
    KtPoint3d end;
    double across;  // the footprint's width across the move
    double length;
  };
  for (const Move& move : {Move{{20, 0, 0}, bottom.width_y, 20}, Move{{0, 20, 0}, 0, 20}}) {
    KtTriangleList list;
    ASSERT_TRUE(SweepSolid(*tool, {0, 0, 0}, move.end, -1e9, kSweepClearance, list));
    double across = move.across;
    if (across == 0) {
      double x_min = 1e9, x_max = -1e9;
      for (int v : tool->rings().front()) {
        x_min = std::min(x_min, double{tool->vertices()[static_cast<std::size_t>(v)].x});
        x_max = std::max(x_max, double{tool->vertices()[static_cast<std::size_t>(v)].x});
      }
      across = x_max - x_min;
    }
    EXPECT_NEAR(EnclosedVolume(list), bottom.area * 10 + across * move.length * 10, 1e-2);
  }
}

TEST(SweepSolid, AMoveShorterThanAThousandthInXAndYIsVertical) {
  auto tool = FlatTool(10, 10);
  const std::size_t bottom_faces = tool->rings().front().size();
  KtTriangleList list;
  ASSERT_TRUE(SweepSolid(*tool, {0, 0, 10}, {0.0009, 0, 7}, 10.0, kSweepCut, list));
  EXPECT_EQ(list.size(), bottom_faces) << "only the bottom, placed at the end";
  for (std::size_t k = 0; k < list.size(); ++k) {
    EXPECT_EQ(list[k].v[0][2], 7.0F);
    EXPECT_EQ(list[k].flags, 4 | kTriangleHorizontal);
  }
  list.Clear();
  ASSERT_TRUE(SweepSolid(*tool, {0, 0, 10}, {0.0011, 0, 7}, 10.0, kSweepCut, list));
  EXPECT_GT(list.size(), bottom_faces) << "swept: the silhouette of the rim too";
}

TEST(SweepSolid, HeightLimitAndModes) {
  auto tool = FlatTool(10, 10);
  KtTriangleList list;
  ASSERT_TRUE(SweepSolid(*tool, {0, 0, 20}, {20, 0, 20}, 8.0, kSweepCut, list));
  EXPECT_EQ(list.size(), 0u) << "wholly above the limit";
  ASSERT_TRUE(SweepSolid(*tool, {0, 0, 20}, {20, 0, 20}, 8.0, kSweepEverything, list));
  const std::size_t everything = list.size();
  EXPECT_GT(everything, 0u);
  bool vertical_at_end = false;
  for (std::size_t k = 0; k < list.size(); ++k) {
    if ((list[k].flags & kTriangleVertical) != 0 && list[k].v[0][0] > 10) vertical_at_end = true;
  }
  EXPECT_FALSE(vertical_at_end) << "leading vertical faces only in mode 1";
  list.Clear();
  ASSERT_TRUE(SweepSolid(*tool, {0, 0, 20}, {20, 0, 20}, 8.0, kSweepClearance, list));
  EXPECT_GT(list.size(), everything);
}

TEST(SweepSolid, FlagsCarryTheFaceTag) {
  auto tool = FlatTool(10, 10, static_cast<int>(kTagToolAndHolder));
  KtTriangleList list;
  ASSERT_TRUE(SweepSolid(*tool, {0, 0, 0}, {20, 5, -1}, 100.0, kSweepClearance, list));
  for (std::size_t k = 0; k < list.size(); ++k) {
    EXPECT_EQ(static_cast<std::uint32_t>(list[k].flags) & kTriangleTagMask, kTagToolAndHolder) << k;
    EXPECT_EQ(list[k].flags & 0xFF, 0) << "a tagged face has no untagged marker";
  }
}

TEST(SweepSolid, TopRingGoesToTheSecondList) {
  auto tool = FlatTool(10, 10, 0, /*open=*/true);
  const std::size_t ring = tool->top_ring().size();
  KtTriangleList list, top;
  ASSERT_TRUE(SweepSolid(*tool, {0, 0, 0}, {20, 0, 0}, 100.0, kSweepClearance, list, &top));
  ASSERT_GT(top.size(), 0u);
  EXPECT_EQ(top.size() % 2, 0u);
  EXPECT_LE(top.size(), 2 * ring);
  for (std::size_t k = 0; k < top.size(); ++k) {
    EXPECT_EQ(top[k].flags, 260) << "a ring at one height swept level is horizontal";
    for (const auto& vertex : top[k].v) EXPECT_EQ(vertex[2], 10.0F);
  }
  top.Clear();
  ASSERT_TRUE(SweepSolid(*tool, {0, 0, 0}, {0, 0, -5}, 100.0, kSweepClearance, list, &top));
  EXPECT_EQ(top.size(), 0u) << "a vertical move has no swept ring";
}

TEST(SweepSolid, AListThatCannotGrowFailsTheSweep) {
  auto tool = FlatTool(10, 10);
  KtTriangleList list(5);
  EXPECT_FALSE(SweepSolid(*tool, {0, 0, 0}, {20, 0, 0}, 100.0, kSweepClearance, list));
  EXPECT_FALSE(list.ok());
  KtTriangleList small(5);
  EXPECT_FALSE(PlaceSolid(*tool, {0, 0, 0}, 100.0, kSweepCut, small));
  EXPECT_FALSE(small.ok());
}

TEST(PlaceSolid, EmitsTheFacesThatFaceDownOrUp) {
  auto tool = FlatTool(10, 10);
  const std::size_t n = tool->rings().front().size();
  KtTriangleList list;
  ASSERT_TRUE(PlaceSolid(*tool, {1, 2, 5}, 8.0, kSweepCut, list));
  ASSERT_EQ(list.size(), n) << "the bottom; the top at 15 lies above the limit";
  for (std::size_t k = 0; k < list.size(); ++k) {
    EXPECT_EQ(list[k].flags, 4 | kTriangleHorizontal);
    EXPECT_EQ(list[k].v[0][2], 5.0F);
    EXPECT_EQ(list[k].n[2], -1.0F);
  }
  EXPECT_EQ(list[0].v[0][0], 1.0F) << "the tip's centre vertex at P";
  list.Clear();
  ASSERT_TRUE(PlaceSolid(*tool, {1, 2, 5}, 8.0, kSweepClearance, list));
  EXPECT_EQ(list.size(), 2 * n) << "bottom and top; the flank is vertical";
}

// The slot of the plunge and the sweep: the bottom disk, then the band the
// leading half of the rim sweeps (its area is the width times the length).
TEST(SweepSolid, SlotVolumeMatchesTheFootprint) {
  auto tool = FlatTool(10, 20);
  const Footprint bottom = BottomPolygon(*tool);
  KtZmap2 map = Block(10);
  KtTriangleList list;
  ASSERT_TRUE(PlaceSolid(*tool, {0, 0, 7}, map.top_z(), kSweepCut, list));
  const double plunge = CutTriangles(map, list, 5, kCutSkipAbove, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  list.Clear();
  ASSERT_TRUE(SweepSolid(*tool, {0, 0, 7}, {20, 0, 7}, map.top_z(), kSweepCut, list));
  const double slot = CutTriangles(map, list, 5, kCutSkipAbove, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  // A boundary node row more or less along the outline.
  const double pitch_band = 0.1 * 3;
  EXPECT_NEAR(plunge, bottom.area * 3, 2 * std::numbers::pi * 5 * pitch_band);
  EXPECT_NEAR(slot, bottom.width_y * 20 * 3, (2 * 20 + 2 * 10) * pitch_band);
  EXPECT_NEAR(plunge + slot, 10 * 20 * 3 + std::numbers::pi * 25 * 3, 0.01 * (600 + 75 * std::numbers::pi));
  EXPECT_EQ(map.Height(200, 200), 7.0F) << "the node at (0, 0)";
  EXPECT_EQ(map.Code(200, 200), 5);
  EXPECT_EQ(map.Height(200, 260), 10.0F) << "(0, 6) is outside the slot";
}

// ---------------------------------------------------------------- plan
//
// KtSweepPlan against the reference where its shortcuts could part from
// it: the height limit judged a block and a face at a time, runs written
// straight into the list, and a list that stops taking triangles. Mode 0
// and placing (the swept triangles of the other modes take their normals
// from the reference's arithmetic; the differential suite compares those).

// A ball end mill R5 on a shank up to 15, closed: about a thousand faces
// from the tip up, many blocks of faces and edges.
std::unique_ptr<KtPolyToolBall> BallTool() {
  auto tool = std::make_unique<KtPolyToolBall>(10, 5, 0.0F, 0.0F, 0.0F, false);
  EXPECT_TRUE(tool->Build(0, 0.01, 0, true));
  tool->AddRing(5, 15, 0.01, 0);
  tool->CloseTop(0);
  tool->RecomputeNormals();
  return tool;
}

// Runs a test body with and without AVX2, and leaves AVX2 on.
template <class Body>
void OnBothPaths(Body body) {
  for (bool avx2 : {true, false}) {
    SCOPED_TRACE(avx2 ? "AVX2" : "scalar");
    KtSweepPlan::UseAvx2(avx2);
    body();
  }
  KtSweepPlan::UseAvx2(true);
}

// Empty when the lists hold the same records and the same status.
std::string Differences(const KtTriangleList& expected, const KtTriangleList& got) {
  std::ostringstream why;
  if (expected.ok() != got.ok() || expected.status().reason != got.status().reason) {
    why << " status '" << expected.status().reason << "' vs '" << got.status().reason << "'";
  }
  if (expected.size() != got.size()) why << " size " << expected.size() << " vs " << got.size();
  for (std::size_t k = 0; k < std::min(expected.size(), got.size()); ++k) {
    if (std::memcmp(&expected[k], &got[k], sizeof(KtTriangle)) != 0) {
      why << " first difference at " << k;
      break;
    }
  }
  return why.str();
}

TEST(KtSweepPlan, MatchesTheReferenceAroundTheHeightLimit) {
  const auto tool = BallTool();
  KtSweepPlan plan(*tool);
  ASSERT_GT(plan.face_count(), 10 * KtSweepPlan::kBlock);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const KtPoint3d start{1, 2, 3.25};
  // Limits at placed vertex heights (a vertex there is not below), a step
  // either side of them, and limits that are not numbers or not finite.
  std::vector<double> limits = {nan, inf, -inf, 0, 1e30, -1e30};
  for (std::size_t v = 0; v < tool->vertices().size(); v += tool->vertices().size() / 7) {
    const double at = static_cast<float>(double{tool->vertices()[v].z} + start.z);
    limits.insert(limits.end(), {at, std::nextafter(at, inf), std::nextafter(at, -inf)});
  }
  const KtPoint3d ends[] = {{3, 2.5, 3.25},    {3, 2.5, 2.5},  {-2, 2, 4.75},
                            {1.0001, 2, 1.25}, {3, 2.5, -inf}, {3, 2.5, nan}};
  KtTriangleList expected, got;
  OnBothPaths([&] {
    for (const KtPoint3d& end : ends) {
      for (double limit : limits) {
        const std::string where = "end z " + std::to_string(end.z) + " limit " + std::to_string(limit);
        expected.Clear();
        got.Clear();
        // The top ring into the same list, as the full sweep passes it.
        EXPECT_EQ(SweepSolid(*tool, start, end, limit, kSweepCut, expected, &expected),
                  plan.Sweep(start, end, limit, kSweepCut, got, &got));
        EXPECT_EQ(Differences(expected, got), "") << where;
        for (int mode : {kSweepCut, kSweepClearance, kSweepEverything}) {
          expected.Clear();
          got.Clear();
          EXPECT_EQ(PlaceSolid(*tool, end, limit, mode, expected), plan.Place(end, limit, mode, got));
          EXPECT_EQ(Differences(expected, got), "") << where << " placed, mode " << mode;
        }
      }
    }
  });
}

TEST(KtSweepPlan, StopsWhereTheReferenceStopsWhenTheListIsFull) {
  const auto tool = BallTool();
  KtSweepPlan plan(*tool);
  const KtPoint3d start{0, 0, 0}, end{3, 1, 0.5};
  const double limit = 3;
  KtTriangleList all;
  ASSERT_TRUE(SweepSolid(*tool, start, end, limit, kSweepCut, all, &all));
  KtTriangleList placed_all;
  ASSERT_TRUE(PlaceSolid(*tool, end, limit, kSweepCut, placed_all));
  const std::size_t n = all.size(), faces = placed_all.size();
  ASSERT_GT(n, 100u);
  // Caps three apart and the last few: the list fills up in a face, after
  // the first or the second triangle of a swept edge, in the top ring, or
  // not at all. (A list allocates its first chunk whole: not every cap.)
  OnBothPaths([&] {
    for (std::size_t cap = 1; cap <= n + 1; cap += cap + 3 < n ? 3 : 1) {
      KtTriangleList expected(cap), got(cap);
      EXPECT_EQ(SweepSolid(*tool, start, end, limit, kSweepCut, expected, &expected),
                plan.Sweep(start, end, limit, kSweepCut, got, &got))
          << cap;
      ASSERT_EQ(Differences(expected, got), "") << "cap " << cap;
    }
    for (std::size_t cap : {std::size_t{1}, faces / 2, faces - 1, faces, faces + 1}) {
      KtTriangleList expected(cap), got(cap);
      EXPECT_EQ(PlaceSolid(*tool, end, limit, kSweepCut, expected), plan.Place(end, limit, kSweepCut, got)) << cap;
      ASSERT_EQ(Differences(expected, got), "") << "placed, cap " << cap;
    }
  });
}

TEST(KtSweepPlan, WritesAcrossChunksAndIntoBoundFiles) {
  const auto tool = BallTool();
  KtSweepPlan plan(*tool);
  const KtPoint3d start{0, 0, 0}, end{3, 1, 0.5};
  OnBothPaths([&] {
    // Lists that already hold all but a few records of their first chunk.
    KtTriangleList expected, got;
    for (KtTriangleList* list : {&expected, &got}) {
      while (list->size() < KtTriangleList::kChunkRecords - 7) {
        std::size_t room = 0;
        KtTriangle* run = list->Reserve(room);
        ASSERT_NE(run, nullptr);
        const std::size_t n = std::min(room, KtTriangleList::kChunkRecords - 7 - list->size());
        for (std::size_t k = 0; k < n; ++k) {
          run[k] = KtTriangle{};
          run[k].flags = static_cast<std::int32_t>(list->size() + k);
        }
        ASSERT_TRUE(list->Commit(n));
      }
    }
    for (int sweep = 0; sweep < 3; ++sweep) {
      ASSERT_TRUE(SweepSolid(*tool, start, end, 3, kSweepCut, expected, &expected));
      ASSERT_TRUE(plan.Sweep(start, end, 3, kSweepCut, got, &got));
    }
    ASSERT_GT(got.size(), KtTriangleList::kChunkRecords);
    EXPECT_EQ(Differences(expected, got), "");

    testing::TempFolder folder;
    KtTriangleList to_file, plan_to_file;
    ASSERT_TRUE(to_file.BindStl(folder / "reference.stl"));
    ASSERT_TRUE(plan_to_file.BindStl(folder / "plan.stl"));
    ASSERT_TRUE(SweepSolid(*tool, start, end, 3, kSweepCut, to_file, &to_file));
    ASSERT_TRUE(plan.Sweep(start, end, 3, kSweepCut, plan_to_file, &plan_to_file));
    EXPECT_GT(plan_to_file.stl_count(), 0u);
    ASSERT_TRUE(to_file.CloseStl().ok);
    ASSERT_TRUE(plan_to_file.CloseStl().ok);
    EXPECT_EQ(testing::ReadBytes(folder / "plan.stl"), testing::ReadBytes(folder / "reference.stl"));
  });
}

// What windows of segments rely on: no sweep or placing emits more than
// the plan's most, or outside its reach about the points it is given.
TEST(KtSweepPlan, EmitsNoMoreThanItsMostAndWithinItsReach) {
  auto tilted = std::make_unique<KtPolyToolBall>(6, 3, 0.0F, 0.0F, 0.0F, false);
  tilted->SetTilt(40, 30, 60);
  ASSERT_TRUE(tilted->Build(0, 0.01, 0, true));
  tilted->AddRing(3, 20, 0.01, 0);
  tilted->CloseTop(0);
  tilted->RecomputeNormals();
  const std::unique_ptr<KtPolyTool> tools[] = {BallTool(), FlatTool(8, 30), FlatTool(8, 30, 0, true),
                                               std::move(tilted)};
  const double inf = std::numeric_limits<double>::infinity();
  const KtPoint3d start{1.25, -2.5, 3};
  const KtPoint3d ends[] = {{1.25, -2.5, 3}, {4, -2.5, 3}, {-3, 1, 1}, {1.2504, -2.5, -1}, {0, 7, 9}};
  for (const auto& tool : tools) {
    KtSweepPlan plan(*tool);
    const KtXyExtent& reach = plan.reach();
    ASSERT_TRUE(reach.finite);
    for (const KtPoint3d& end : ends) {
      const double x0 = std::min(start.x, end.x) + reach.x0, x1 = std::max(start.x, end.x) + reach.x1;
      const double y0 = std::min(start.y, end.y) + reach.y0, y1 = std::max(start.y, end.y) + reach.y1;
      const auto check = [&](const KtTriangleList& list, const std::string& where) {
        EXPECT_LE(list.size(), plan.most_triangles()) << where;
        for (std::size_t k = 0; k < list.size(); ++k) {
          for (const auto& v : list[k].v) {
            ASSERT_TRUE(v[0] >= static_cast<float>(x0) && v[0] <= static_cast<float>(x1) &&
                        v[1] >= static_cast<float>(y0) && v[1] <= static_cast<float>(y1))
                << where << ": (" << v[0] << ", " << v[1] << ")";
          }
        }
      };
      for (int mode : {kSweepCut, kSweepClearance, kSweepEverything}) {
        const std::string where = "end x " + std::to_string(end.x) + " mode " + std::to_string(mode);
        KtTriangleList list;
        ASSERT_TRUE(plan.Sweep(start, end, inf, mode, list, &list));
        check(list, where + ", swept");
        list.Clear();
        ASSERT_TRUE(plan.Place(end, inf, mode, list));
        check(list, where + ", placed");
      }
    }
  }
}

}  // namespace
}  // namespace tarvik
