/*
 * Checks the grid-cutting routines against small hand-built maps: cutting a list of triangles into
 * a height grid (volume, codes, direction record, out values), cutting a single flat triangle,
 * converting unit sums to volume, finding the highest material near a segment, and marking steep
 * walls. Each test builds its own grid of pitch 1 at height 10 with material code 1, so tests
 * share no state. The helpers above the tests build triangles whose position relative to grid
 * nodes is known exactly, so each expected height, code and volume can be worked out by hand.
 */
#include "work/zmap_cut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "work/cut_sums.h"
#include "work/zmap_test_support.h"

namespace tarvik {
namespace {

// nx x ny nodes of pitch 1 from (0, 0), material (code 1) at height 10.
KtZmap2 Grid(int nx, int ny) { return testing::MaterialGrid(nx, ny, 10); }

KtTriangle Tri(float x0, float y0, float z0, float x1, float y1, float z1, float x2, float y2, float z2,
               std::int32_t flags = kTriangleUntagged) {
  // Each call starts from a default-constructed triangle; only flags, v and n[2] are set here.
  KtTriangle t;
  t.flags = flags;
  const float v[3][3] = {{x0, y0, z0}, {x1, y1, z1}, {x2, y2, z2}};
  // Row a of v holds vertex a, in x, y, z order.
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) t.v[a][b] = v[a][b];
  }
  t.n[2] = -1;
  return t;
}

// A flat square of two triangles at z over [x0, x1] x [y0, y1].
void AddSquare(KtTriangleList& list, float x0, float y0, float x1, float y1, float z,
               std::int32_t flags = kTriangleUntagged) {
  // The two halves share the diagonal (x0, y0)-(x1, y1) and both run counterclockwise seen from
  // above, so together they cover the rectangle once.
  list.Add(Tri(x0, y0, z, x1, y0, z, x1, y1, z, flags));
  list.Add(Tri(x0, y0, z, x1, y1, z, x0, y1, z, flags));
}

// A small flat triangle around node (i, j) and no other.
KtTriangle AroundNode(int i, int j, float z, std::int32_t flags = kTriangleUntagged) {
  // The legs are 0.3 long from (x - 0.1, y - 0.1), so node (x, y) lies inside (offsets 0.1 + 0.1
  // <= 0.3) and every neighbour, one pitch away, lies outside.
  const float x = static_cast<float>(i), y = static_cast<float>(j);
  return Tri(x - 0.1F, y - 0.1F, z, x + 0.2F, y - 0.1F, z, x - 0.1F, y + 0.2F, z, flags);
}

// Passes flags and hard through and nullptr for largest, highest, direction record and touched, so
// tests that only look at the map stay short.
double Cut(KtZmap2& map, const KtTriangleList& list, std::uint16_t write_code, int mode = kCutSkipAbove,
           double threshold = 0, std::uint32_t* flags = nullptr, long long* hard = nullptr) {
  return CutTriangles(map, list, write_code, mode, threshold, nullptr, nullptr, flags, nullptr, nullptr, hard);
}

// A sum of units becomes the volume the 128-bit conversion gives, on both
// sides of 2^53 (where doubles start to round), at the ends of 64 bits and
// beyond them.
TEST(UnitsToVolume, AsTheWideConversionGives) {
  // top + 1, top * 5 + 7 and -(top * 3) lie beyond int64, so these cases only hold if KtUnitSum is
  // wider than 64 bits.
  const KtUnitSum two53 = KtUnitSum{1} << 53, top = std::numeric_limits<std::int64_t>::max();
  const KtUnitSum cases[] = {0,          1,           -1,          999'999'999, two53 - 1, two53 + 1, two53 + 3,
                             -two53 - 1, top,         top - 1023,  -top - 1,    top + 1,   top * 5 + 7,
                             -(top * 3)};
  for (const KtUnitSum units : cases) {
    for (const double area : {1.0, 0.0025, 0.01}) {
      // EXPECT_EQ asks for the same double bit for bit, so UnitsToVolume must round exactly like
      // this one conversion followed by one division and one multiplication.
      const double wide = static_cast<double>(units) / kRemovalUnitsPerMm * area;
      EXPECT_EQ(UnitsToVolume(units, area), wide) << static_cast<double>(units) << " units, area " << area;
    }
  }
}

TEST(CutTriangles, ExactThresholdStillCountsTheSmallestRemoval) {
  KtZmap2 map = Grid(10, 10);
  KtTriangleList list;
  // The node is lowered by only about 0.00005, yet the volume expected below is 0.0001.
  list.Add(AroundNode(5, 5, 10.0F - 0.00005F));
  bool touched = false;
  const double volume =
      CutTriangles(map, list, 5, kCutExactThreshold, 0, nullptr, nullptr, nullptr, nullptr, &touched, nullptr);
  EXPECT_DOUBLE_EQ(volume, 0.0001);
  EXPECT_TRUE(touched);
  EXPECT_EQ(map.Height(5, 5), 10.0F - 0.00005F);
  EXPECT_EQ(map.Code(5, 5), 5);
  EXPECT_EQ(map.Height(4, 5), 10.0F) << "one node only";

  KtZmap2 other = Grid(10, 10);
  // Same triangle in mode 0 with threshold 0: per the message, that mode uses 1e-4 as its
  // threshold, and the 0.00005 removal falls short of it, so nothing counts.
  EXPECT_EQ(Cut(other, list, 5, kCutSkipAbove, 0), 0.0) << "mode 0 takes 1e-4 for a threshold of 0";
}

TEST(CutTriangles, TrianglesAboveTheTopAreSkippedInModesZeroAndTwo) {
  const float z = 10.001F;
  KtTriangleList sloped, flat;
  sloped.Add(Tri(1, 1, z, 8, 1, z + 0.001F, 1, 8, z + 0.002F));
  flat.Add(Tri(1, 1, z, 8, 1, z, 1, 8, z));
  for (const KtTriangleList* list : {&sloped, &flat}) {
    // Mode 1 still rasterises the triangle but touches no node; modes 0 and 2 drop it before
    // rasterising, as the counters show.
    for (int mode : {0, 1, 2}) {
      KtZmap2 map = Grid(10, 10);
      EXPECT_EQ(Cut(map, *list, 5, mode), 0.0);
      EXPECT_EQ(map.triangles_rasterised, mode == 1 ? 1 : 0) << mode;
      EXPECT_EQ(map.triangles_touching, 0);
      EXPECT_EQ(map.Code(2, 2), 1) << "nothing written";
    }
  }
  // A negative threshold raises the top limit by its magnitude.
  KtZmap2 map = Grid(10, 10);
  // With threshold -0.01 the top limit becomes 10.01, above the triangle's 10.001..10.003, so it
  // is rasterised and the volume comes out positive.
  EXPECT_GT(Cut(map, sloped, 5, kCutSkipAbove, -0.01), 0.0);
  EXPECT_EQ(map.triangles_rasterised, 1);
}

// z = 2 + x over the triangle (0,0)-(10,0)-(0,10): each node (i, j) with
// i + j <= 10 goes down to 2 + i where that is below 10.
TEST(CutTriangles, SlopedTriangleFollowsItsPlane) {
  KtZmap2 map = Grid(12, 12);
  KtTriangleList list;
  // Worked node: (3, 4) has 3 + 4 <= 10 and 2 + 3 = 5 < 10, so it goes down to 5 and adds 5 to the
  // volume.
  list.Add(Tri(0, 0, 2, 10, 0, 12, 0, 10, 2));
  double highest = 0, largest = 0;
  const double volume =
      CutTriangles(map, list, 7, kCutSkipAbove, 0, &largest, &highest, nullptr, nullptr, nullptr, nullptr);
  double expected = 0;
  for (int j = 0; j < 12; ++j) {
    for (int i = 0; i < 12; ++i) {
      const bool under = i + j <= 10 && 2 + i < 10;
      if (under) expected += 10 - (2 + i);
      EXPECT_EQ(map.Height(i, j), under ? static_cast<float>(2 + i) : 10.0F) << i << "," << j;
      EXPECT_EQ(map.Code(i, j), under ? 7 : 1) << i << "," << j;
    }
  }
  EXPECT_NEAR(volume, expected, 1e-9);
  // The largest removal is 8, at column 0 where the plane is at 2; highest is the material top of
  // 10 before the cut.
  EXPECT_NEAR(largest, 8.0, 1e-9);
  EXPECT_EQ(highest, 10.0);
  EXPECT_EQ(map.triangles_rasterised, 1);
  EXPECT_EQ(map.triangles_touching, 1);
}

// A triangle lying less than a node below row 0 stays off row 0.
TEST(CutTriangles, ATriangleJustOutsideTheGridCutsNothing) {
  KtZmap2 map = Grid(10, 10);
  KtTriangleList list;
  // Both triangles stay within 0.2..0.9 of row 0 or column 0 on the outside, so even
  // kCutEverything reaches no node.
  list.Add(Tri(1, -0.9F, 0, 8, -0.9F, 1, 4, -0.2F, 2));
  list.Add(Tri(-0.9F, 1, 0, -0.9F, 8, 1, -0.2F, 4, 2));
  EXPECT_EQ(Cut(map, list, 5, kCutEverything), 0.0);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(map.Height(i, 0), 10.0F) << i;
    EXPECT_EQ(map.Height(0, i), 10.0F) << i;
  }
}

TEST(CutTriangles, DirectionRecordSplitsSidesAndLayers) {
  KtZmap2 map = Grid(20, 20);
  KtTriangleList list;
  AddSquare(list, 2.5F, 0.5F, 12.5F, 19.5F, 9.0F);  // columns 3..12, rows 1..19, removal 1
  KtDirectionRecord record;
  record.ref_x = 0;
  record.ref_y = 10;
  record.dir_x = 1;
  record.dir_y = 0;
  record.half_width = 2;
  // The three volumes and layer 50 start non-zero to show the cut resets them; passed is left
  // alone, as checked below.
  record.right_volume = record.band_volume = record.left_volume = 99;  // cleared by the cut
  record.passed = 42;
  record.layer_thickness = 0.4F;
  record.layers[50] = 99;
  const double volume = CutTriangles(map, list, 5, kCutSkipAbove, 0, nullptr, nullptr, nullptr, &record, nullptr, nullptr);
  // s = -(y - 10): right for y <= 8, left for y >= 12; 10 columns per row.
  EXPECT_NEAR(volume, 190, 1e-9);
  EXPECT_FLOAT_EQ(record.right_volume, 8 * 10);
  EXPECT_FLOAT_EQ(record.band_volume, 3 * 10);
  EXPECT_FLOAT_EQ(record.left_volume, 8 * 10);
  // Depth 1 in layers of 0.4: layers 0 and 1 each take 0.4 per node and layer 2 the remaining 0.2,
  // each times 190 nodes.
  EXPECT_FLOAT_EQ(record.layers[0], 190 * 0.4F);
  EXPECT_FLOAT_EQ(record.layers[1], 190 * 0.4F);
  EXPECT_NEAR(record.layers[2], 190 * 0.2, 1e-4);
  EXPECT_EQ(record.layers[3], 0.0F);
  EXPECT_EQ(record.layers[50], 0.0F);
  EXPECT_FLOAT_EQ(record.largest_removal, 1.0F);
  EXPECT_EQ(record.passed, 42.0F);

  // A removal deeper than 51 layers loses its rest; no thickness: layer 0.
  for (const auto& [thickness, layer0, layer50] :
       std::vector<std::tuple<float, float, float>>{{0.01F, 0.01F, 0.01F}, {0.0F, 1.0F, 0.0F}}) {
    KtZmap2 deep = Grid(10, 10);
    KtTriangleList one;
    one.Add(AroundNode(4, 4, 9.0F));
    KtDirectionRecord layers;
    layers.layer_thickness = thickness;
    CutTriangles(deep, one, 0, kCutSkipAbove, 0, nullptr, nullptr, nullptr, &layers, nullptr, nullptr);
    EXPECT_FLOAT_EQ(layers.layers[0], layer0) << thickness;
    EXPECT_FLOAT_EQ(layers.layers[50], layer50) << thickness;
  }
}

TEST(CutTriangles, JigNodesAreMarkedNeverLowered) {
  KtZmap2 map = Grid(10, 10);
  map.Code(3, 3) = kClassJig;
  KtTriangleList list;
  list.Add(AroundNode(3, 3, 8.0F));
  std::uint32_t flags = 0;
  // With write code 0 the pass only measures: the jig node's 2 is counted, no flag is raised and
  // the code is kept.
  EXPECT_NEAR(Cut(map, list, 0, kCutSkipAbove, 0, &flags), 2.0, 1e-9) << "measured without writing";
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(map.Code(3, 3), kClassJig);
  // With a real write code the same 2 is counted, kCutJigHit is raised and kMarkJigHit is OR-ed
  // into the code, but the height stays 10.
  EXPECT_NEAR(Cut(map, list, 5, kCutSkipAbove, 0, &flags), 2.0, 1e-9);
  EXPECT_EQ(flags, kCutJigHit);
  EXPECT_EQ(map.Code(3, 3), kClassJig | kMarkJigHit);
  EXPECT_EQ(map.Height(3, 3), 10.0F);
}

TEST(CutTriangles, WriteCodeMergesMarksAndClass) {
  struct Case {
    std::uint16_t old_code;
    std::uint16_t write_code;
    std::uint16_t new_code;
    float new_height;
    std::uint32_t flags;
  };
  const Case cases[] = {
      {0x0101, 9, 0x0109, 8.0F, 0},                    // colour replaces the class, marks stay
      {0x0101, 0x0407, 0x0507, 10.0F, 0},              // a marking pass never lowers
      {0x0081, 9, 0x0089, 8.0F, kCutSteepWall},        // steep-wall mark: cut flag
      {0x0001, 0x0400, 0x0001, 10.0F, 0},              // marks without a class: nothing written
      {kClassHard, 9, 0x006F, 8.0F, 0},                // high-hardness becomes "cut" (111)
      {0x0100 | kClassHardCut, 9, 0x016F, 8.0F, 0},
  };
  for (const Case& c : cases) {
    KtZmap2 map = Grid(10, 10);
    map.Code(2, 2) = c.old_code;
    KtTriangleList list;
    list.Add(AroundNode(2, 2, 8.0F));
    std::uint32_t flags = 0;
    long long hard = 0;
    Cut(map, list, c.write_code, kCutSkipAbove, 0, &flags, &hard);
    EXPECT_EQ(map.Code(2, 2), c.new_code) << std::hex << c.old_code << " " << c.write_code;
    EXPECT_EQ(map.Height(2, 2), c.new_height) << std::hex << c.old_code;
    EXPECT_EQ(flags, c.flags) << std::hex << c.old_code;
    // The hard counter goes up once exactly when the old code is a hard class, whatever the write
    // code.
    EXPECT_EQ(hard, IsHardClass(c.old_code) ? 1 : 0) << std::hex << c.old_code;
  }
}

TEST(CutTriangles, HardMaterialIsCountedPerCut) {
  KtZmap2 map = Grid(10, 10);
  map.Code(2, 2) = kClassHard;
  map.Code(3, 2) = kClassJig;
  KtTriangleList list;
  AddSquare(list, 1.5F, 1.5F, 3.5F, 2.5F, 8);  // nodes (2, 2) and (3, 2), each once
  // The counter is added to, not reset: 5 becomes 6.
  long long hard = 5;
  Cut(map, list, 0, kCutSkipAbove, 0, nullptr, &hard);
  EXPECT_EQ(hard, 6) << "measuring counts the hard node, not the jig";
  Cut(map, list, 9, kCutSkipAbove, 0, nullptr, &hard);
  EXPECT_EQ(hard, 7);
  // After the write the node holds kClassHardCut, and the next cut at 6 still counts it (7 to 8),
  // so a hard node that was already cut keeps counting.
  EXPECT_EQ(map.Code(2, 2), kClassHardCut);
  list.Clear();
  AddSquare(list, 1.5F, 1.5F, 3.5F, 2.5F, 6);
  Cut(map, list, 9, kCutSkipAbove, 0, nullptr, &hard);
  EXPECT_EQ(hard, 8) << "every cut of a hard node counts";
}

TEST(CutTriangles, TagsLargestRemovalAndHighestMaterial) {
  KtZmap2 map = Grid(10, 10);
  map.Height(6, 6) = 12;
  KtTriangleList list;
  // The tag bits are OR-ed with kTriangleUntagged, so the triangle is both untagged and carries
  // one tag.
  list.Add(AroundNode(2, 2, 9.0F, static_cast<std::int32_t>(kTagInsertBody | kTriangleUntagged)));
  list.Add(AroundNode(6, 6, 5.0F, static_cast<std::int32_t>(kTagToolAndHolder | kTriangleUntagged)));
  double largest = 0, highest = 0;
  std::uint32_t flags = 0x1;
  CutTriangles(map, list, 0, kCutSkipAbove, 0, &largest, &highest, &flags, nullptr, nullptr, nullptr);
  // Starting from 0x1, the tags of every triangle that cuts are added to the bits already there.
  EXPECT_EQ(flags, 0x1u | kTagInsertBody | kTagToolAndHolder) << "flags are OR-ed into";
  // Node (6, 6) at 12 cut to 5 gives 7, above the 1 of node (2, 2).
  EXPECT_EQ(largest, 7.0) << "measuring: the tool-and-holder faces count";
  EXPECT_EQ(highest, 12.0);
  CutTriangles(map, list, 5, kCutSkipAbove, 0, &largest, &highest, nullptr, nullptr, nullptr, nullptr);
  // The tool-and-holder triangle still lowers node (6, 6) to 5 but is left out of largest, leaving
  // only the 1 of node (2, 2).
  EXPECT_EQ(largest, 1.0) << "writing: not the tool-and-holder faces";
  EXPECT_EQ(map.Height(6, 6), 5.0F);
}

TEST(CutTriangles, OutValuesStartFreshAndATriangleMissingMaterialIsNotCounted) {
  KtZmap2 map = Grid(10, 10);
  KtTriangleList list;
  // The triangle lies 0.5..0.7 above the material, so it is rasterised but removes nothing.
  list.Add(Tri(1, 1, 10.5F, 8, 1, 10.6F, 1, 8, 10.7F));
  double largest = 3, highest = 3;
  bool touched = true;
  EXPECT_EQ(CutTriangles(map, list, 5, kCutEverything, 0, &largest, &highest, nullptr, nullptr, &touched, nullptr),
            0.0);
  // The out values start fresh: the 3 passed in does not survive, largest ends below 0, highest is
  // the material top 10 and touched goes from true to false.
  EXPECT_LT(largest, 0);
  EXPECT_EQ(highest, 10.0);
  EXPECT_FALSE(touched);
  EXPECT_EQ(map.triangles_rasterised, 1);
  EXPECT_EQ(map.triangles_touching, 0);

  KtZmap2 empty = Grid(10, 10);
  // With every code zero there is no material, so both out values stay at the sentinel -1000000.
  std::fill(empty.codes(), empty.codes() + 100, 0);
  CutTriangles(empty, list, 5, kCutEverything, 0, &largest, &highest, nullptr, nullptr, &touched, nullptr);
  EXPECT_EQ(largest, -1000000.0);
  EXPECT_EQ(highest, -1000000.0);
}

TEST(CutTriangles, AFailedListIsNotCut) {
  KtZmap2 map = Grid(10, 10);
  // A list with room for one triangle: the second Add fails with -1, and the whole list, its first
  // triangle included, is then not cut.
  KtTriangleList list(1);
  list.Add(AroundNode(2, 2, 5.0F));
  EXPECT_EQ(list.Add(AroundNode(3, 3, 5.0F)), -1);
  EXPECT_EQ(Cut(map, list, 5), 0.0);
  EXPECT_EQ(map.Height(2, 2), 10.0F);
  EXPECT_EQ(map.triangles_rasterised, 0);
}

TEST(CutTriangles, BadTrianglesAndMapsAreHarmless) {
  KtZmap2 map = Grid(10, 10);
  KtTriangleList list;
  // NaN and infinite coordinates, triangles spanning 2e30 both sloped and flat: the cut must
  // return a non-negative volume, and a default-constructed map must give 0.
  list.Add(Tri(1, 1, NAN, 8, 1, 5, 1, 8, 6));
  list.Add(Tri(1, 1, 5, INFINITY, 1, 6, 1, 8, 7));
  list.Add(Tri(-1e30F, -1e30F, 5, 1e30F, -1e30F, 6, 0, 1e30F, 7));
  list.Add(Tri(-1e30F, -1e30F, 5, 1e30F, -1e30F, 5, 0, 1e30F, 5));
  EXPECT_GE(Cut(map, list, 5, kCutEverything), 0.0);
  KtZmap2 none;
  EXPECT_EQ(Cut(none, list, 5), 0.0);
}

TEST(CutFlatTriangle, SkipsThinRowsAndIgnoresFarDifferences) {
  KtZmap2 map = Grid(10, 10);
  // Rows span 0.0005 node: skipped.
  EXPECT_EQ(CutFlatTriangle(map, Tri(1, 2, 5, 8, 2, 5, 4, 2.0005F, 5), 5, kCutEverything, 0, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr),
            0.0);
  EXPECT_EQ(map.triangles_rasterised, 0);

  // A node 20000 above the triangle counts as difference 0: with a negative
  // threshold it still takes the code (the hard-material marking of the
  // STL conversion relies on it) but stays out of the highest material Z.
  map.Height(4, 4) = 20005;
  double highest = 0, largest = 0;
  const double volume = CutFlatTriangle(map, AroundNode(4, 4, 5.0F), 5, kCutEverything, -0.01, &largest, &highest,
                                        nullptr, nullptr, nullptr, nullptr);
  // The node is counted with the same 0.0001 seen in the exact-threshold test, while largest stays
  // 0.
  EXPECT_DOUBLE_EQ(volume, 0.0001);
  EXPECT_EQ(largest, 0.0);
  EXPECT_EQ(highest, -1000000.0);
  EXPECT_EQ(map.Code(4, 4), 5);
  map.Height(5, 5) = 20005;
  // With threshold 0 the node 20000 above is skipped entirely: no volume and the height is kept.
  EXPECT_EQ(CutFlatTriangle(map, AroundNode(5, 5, 5.0F), 5, kCutEverything, 0, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr),
            0.0)
      << "ignored with the usual threshold";
  EXPECT_EQ(map.Height(5, 5), 20005.0F);
}

TEST(MaxHeightNearSegment, BoxRoundsHalvesAwayAndScansHalfOpen) {
  KtZmap2 map = Grid(10, 10);
  for (int j = 0; j < 10; ++j) {
    // Height i + 10 j makes the maximum name its node: 45 is (5, 4), 99 is (9, 9).
    for (int i = 0; i < 10; ++i) map.Height(i, j) = static_cast<float>(i + 10 * j);
  }
  double z = 0;
  // Rows: round(3.5) = 4 to round(3.5) = 4, an empty range.
  EXPECT_FALSE(MaxHeightNearSegment(map, 0, {2.4, 3.5, 0}, {4.6, 3.5, 0}, &z));
  EXPECT_EQ(z, -1000000.0);
  // Columns round(1.4) = 1 .. round(5.6) = 6, rows round(2.5) = 3 .. round(4.5) = 5.
  EXPECT_TRUE(MaxHeightNearSegment(map, 1, {4.6, 3.5, 0}, {2.4, 3.5, 0}, &z));
  EXPECT_EQ(z, 5 + 10 * 4);
  // Halves below zero round away from zero and are clipped to 0; the top is
  // clipped to n, so the last row and column are scanned.
  map.set_origin(0.5F, 0.5F);
  // Node coordinates are shifted by -0.5, so round(-0.5) = -1 is clipped to 0, and the far end of
  // 100 is clipped to 10, so all 100 nodes are scanned.
  EXPECT_TRUE(MaxHeightNearSegment(map, 0, {0, 0, 0}, {100, 100, 0}, &z));
  EXPECT_EQ(z, 9 + 10 * 9);
  // Material on the far border alone is found by a box that reaches it.
  KtZmap2 border = Grid(10, 10);
  for (int j = 0; j < 10; ++j) {
    for (int i = 0; i < 10; ++i) border.Code(i, j) = (i == 9 || j == 9) ? 1 : 0;
  }
  border.Height(9, 4) = 7;
  // Columns round(6) = 6 up to round(12) = 12, clipped to 10; rows round(4) = 4 up to round(4.6) =
  // 5. That scans row 4, columns 6..9, where only (9, 4) has material.
  EXPECT_TRUE(MaxHeightNearSegment(border, 0, {6, 4, 0}, {12, 4.6, 0}, &z));
  EXPECT_EQ(z, 7.0);
  // Only a non-zero low byte is material.
  map.set_origin(0, 0);
  map.Code(1, 1) = 0x100;
  map.Height(1, 1) = 500;
  EXPECT_TRUE(MaxHeightNearSegment(map, 0, {0, 0, 0}, {2, 2, 0}, &z));
  // The box covers nodes 0..1 in each direction; (1, 1) has code 0x100 and its 500 is ignored,
  // leaving 10.
  EXPECT_EQ(z, 10.0);
}

// A plateau at 10 with a pocket at 5 from column 10 on.
KtZmap2 Plateau() {
  // The drop of 5 between columns 9 and 10 is the only wall inside the grid.
  KtZmap2 map = Grid(20, 20);
  for (int j = 0; j < 20; ++j) {
    for (int i = 10; i < 20; ++i) map.Height(i, j) = 5;
  }
  return map;
}

TEST(MarkSteepWalls, ReachFollowsAngleAndHeight) {
  struct Case {
    double angle;
    int reach;  // f
  };
  // tan(45) * 3 + 0.5 -> 3; 30 and 100 are taken as 75: tan(15) * 3 + 0.5
  // -> 1; tan(0) * 3 + 0.5 -> 0, at least 1; tan(30) * 3 + 0.5 -> 2.
  for (const Case& c : {Case{45, 3}, Case{30, 1}, Case{90, 1}, Case{100, 1}, Case{60, 2}}) {
    KtZmap2 map = Plateau();
    MarkSteepWalls(map, c.angle, 3);
    for (int i = 1; i < 19; ++i) {
      const bool marked = (map.Code(i, 5) & kMarkSteepWall) != 0;
      // Only plateau nodes on the high side within the reach of the wall are marked; the pocket
      // side stays clear.
      EXPECT_EQ(marked, i < 10 && i >= 10 - c.reach) << "angle " << c.angle << " column " << i;
    }
    // Row 0 and column 0 are marked at every angle.
    EXPECT_NE(map.Code(0, 5) & kMarkSteepWall, 0) << "border";
    EXPECT_NE(map.Code(5, 0) & kMarkSteepWall, 0) << "border";
  }
}

TEST(MarkSteepWalls, EmptyNeighboursJigsAndClearing) {
  KtZmap2 map = Grid(10, 10);
  map.Code(5, 5) = 0;
  map.Code(2, 2) = kClassJig;
  map.Code(7, 7) = 1 | kMarkSteepWall;
  MarkSteepWalls(map, 45, 3);
  // The empty node makes its four edge neighbours walls.
  EXPECT_NE(map.Code(4, 5) & kMarkSteepWall, 0);
  EXPECT_NE(map.Code(5, 6) & kMarkSteepWall, 0);
  EXPECT_EQ(map.Code(4, 4) & kMarkSteepWall, 0) << "diagonal only";
  EXPECT_EQ(map.Code(5, 5), 0) << "empty nodes are never marked";
  EXPECT_EQ(map.Code(2, 2), kClassJig);
  // The mark at (7, 7) is not reproduced because no wall lies next to it, so it can only have gone
  // by clearing.
  EXPECT_EQ(map.Code(7, 7), 1) << "old marks are cleared first";

  KtTriangleList list;
  list.Add(AroundNode(4, 5, 9.0F));
  std::uint32_t flags = 0;
  Cut(map, list, 5, kCutSkipAbove, 0, &flags);
  // Cutting the marked node (4, 5) raises kCutSteepWall; after ClearSteepMarks only the written
  // code 5 remains.
  EXPECT_EQ(flags, kCutSteepWall);
  map.ClearSteepMarks();
  EXPECT_EQ(map.Code(4, 5), 5);
}

}  // namespace
}  // namespace tarvik
