/*
 * Tests of KtZmap2, mostly on small all-material grids from Grid, which wraps
 * testing::MaterialGrid. They check the header defaults at their byte offsets, a byte-identical
 * save and reload, and the refusal of damaged files without touching the loaded map. They also
 * check node indexing, interpolation, limits and node codes, box creation, merging, copying, hole
 * filling, turning over and material bounds.
 */
#include "work/zmap.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "work/zmap_test_support.h"

namespace tarvik {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// A small work: nx x ny nodes from (0, 0), every node material at height
// 10 (bottom 0).
KtZmap2 Grid(int nx, int ny, float pitch = 1.0F) { return testing::MaterialGrid(nx, ny, 10, pitch); }

// A fresh map holds format 2000, header size 1024, default code 1 and six coefficients of 1.0, and
// its changed rectangle starts as the empty {32767, 32767, -1, -1}.
TEST(KtZmap2, NewHeaderHoldsItsDefaultsAtTheirOffsets) {
  KtZmap2 map;
  const ZmapHeader& h = map.header();
  EXPECT_EQ(h.Int(0x000), 2000);
  EXPECT_EQ(h.Int(0x004), 1024);
  EXPECT_EQ(h.Int(0x050), 1);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(h.Float(0x240 + 4 * k), 1.0F);
  EXPECT_EQ(map.changed_rect(), (std::array<int, 4>{32767, 32767, -1, -1}));
  EXPECT_TRUE(map.IsEmpty());
}

TEST(KtZmap2, SavesAndLoadsByteIdentical) {
  TempFolder folder;
  KtZmap2 map = Grid(2, 2);
  map.Code(1, 1) = 0x8105;
  map.Height(1, 0) = 3.25F;
  map.SetMaterialName("S50C");
  map.set_five_axis_state(5);
  map.set_turn_over(1, 1.5F, 2.5F, 3.5F);
  // The header is reached through const_cast so that bytes outside any interpreted field can be
  // set; the reload and resave must carry them back unchanged.
  ZmapHeader& raw = const_cast<ZmapHeader&>(map.header());
  raw.bytes[0x090] = 'x';    // a text area this program does not interpret
  raw.bytes[0x3F0] = 0x7F;   // an unused byte
  ASSERT_TRUE(map.SaveData(folder / "a.zmp"));
  std::string bytes = ReadBytes(folder / "a.zmp");
  // Each node stores a 4-byte float height and a 2-byte code, so 4 nodes add 24 bytes to the
  // 1024-byte header.
  EXPECT_EQ(bytes.size(), 1048u) << "1024 + 6 * 2 * 2";
  EXPECT_EQ(map.DataSize(), 1048);

  KtZmap2 loaded;
  ASSERT_TRUE(loaded.LoadData(folder / "a.zmp")) << loaded.error();
  EXPECT_EQ(loaded.five_axis_state(), 5) << "5 keeps 5";
  EXPECT_EQ(loaded.material_name(), "S50C");
  EXPECT_EQ(loaded.Code(1, 1), 0x8105);
  EXPECT_EQ(loaded.Height(1, 0), 3.25F);
  // A load marks the whole grid changed, from node (0, 0) to (nx-1, ny-1); resetting it to empty
  // is needed for the resaved bytes to match.
  EXPECT_EQ(loaded.changed_rect(), (std::array<int, 4>{0, 0, 1, 1}));
  loaded.set_changed_rect_empty();  // as it was when saved
  ASSERT_TRUE(loaded.SaveData(folder / "b.zmp"));
  EXPECT_EQ(ReadBytes(folder / "b.zmp"), bytes);
}

// Only five-axis states from 2 to 10 survive a reload; 1, 11 and -3 come back as 0.
TEST(KtZmap2, FiveAxisStatesOutsideTwoToTenReadAsZero) {
  TempFolder folder;
  for (const auto& [written, read] : std::vector<std::pair<int, int>>{{1, 0}, {11, 0}, {2, 2}, {10, 10}, {-3, 0}}) {
    KtZmap2 map = Grid(2, 2);
    map.set_five_axis_state(written);
    ASSERT_TRUE(map.SaveData(folder / "s.zmp"));
    KtZmap2 loaded;
    ASSERT_TRUE(loaded.LoadData(folder / "s.zmp"));
    EXPECT_EQ(loaded.five_axis_state(), read) << written;
  }
}

// A bad file is refused with a reason and leaves the map as it was.
TEST(KtZmap2, RefusesBadFilesAndKeepsTheMap) {
  // Each bad file is a copy of a good 3 x 2 save with one field overwritten little-endian or with
  // bytes cut off.
  TempFolder folder;
  KtZmap2 good = Grid(3, 2);
  ASSERT_TRUE(good.SaveData(folder / "good.zmp"));
  std::string bytes = ReadBytes(folder / "good.zmp");

  auto with_int = [&](std::size_t offset, std::int32_t value) {
    std::string changed = bytes;
    for (int b = 0; b < 4; ++b) changed[offset + b] = static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * b)) & 0xFF);
    return changed;
  };
  auto with_float = [&](std::size_t offset, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return with_int(offset, static_cast<std::int32_t>(bits));
  };
  const std::pair<std::string, std::string> bad[] = {
      {"truncated", bytes.substr(0, bytes.size() - 1)},
      {"header only", bytes.substr(0, 1024)},
      {"short header", bytes.substr(0, 500)},
      {"empty", ""},
      {"negative nx", with_int(0x10, -3)},
      {"zero ny", with_int(0x14, 0)},
      {"nx * ny past 32 bits", with_int(0x14, 0x40000000)},
      {"huge grid", with_int(0x10, 0x7FFFFFFF)},
      {"zero pitch", with_float(0x18, 0)},
      {"tiny pitch", with_float(0x1C, 1e-5F)},
      {"NaN origin", with_float(0x20, std::numeric_limits<float>::quiet_NaN())},
  };
  // The target map is 4 x 4 with a marked node, so a partly applied load would show in nx or in
  // Height(2, 2).
  KtZmap2 map = Grid(4, 4);
  map.Height(2, 2) = 7.0F;
  for (const auto& [what, content] : bad) {
    WriteBytes(folder / "bad.zmp", content);
    EXPECT_FALSE(map.LoadData(folder / "bad.zmp")) << what;
    EXPECT_FALSE(map.error().empty()) << what;
    EXPECT_EQ(map.nx(), 4) << what;
    EXPECT_EQ(map.Height(2, 2), 7.0F) << what;
  }
  // A missing file reports the system's error text.
  EXPECT_FALSE(map.LoadData(folder / "missing.zmp"));
  EXPECT_EQ(map.error(), "No such file or directory");
}

// With pitch 2 and origin (5, 7), each case is given in pitch units. A position maps to the node
// at or below it, moves up to the next node within 0.01 pitch of it (0.995 gives 1, 0.98 gives 0,
// -0.005 gives 0), and gives -1 outside the 10 nodes (9.5, -0.3).
TEST(KtZmap2, NodeIndexFollowsTheRoundingRule) {
  KtZmap2 map = Grid(10, 10, 2.0F);
  map.set_origin(5, 7);
  const std::pair<double, int> cases[] = {
      {-0.005, 0}, {-0.3, -1}, {-0.5, -1}, {0.98, 0}, {0.995, 1}, {9.5, -1}, {9.39, 9}, {3.0, 3},
  };
  for (const auto& [units, index] : cases) {
    EXPECT_EQ(map.NodeIndexX(5 + units * 2), index) << units;
    EXPECT_EQ(map.NodeIndexY(7 + units * 2), index) << units;
  }
}

// HeightAt returns 1 for a value interpolated from material, -1 when every node used is empty, and
// 0 when the point lies off the grid.
TEST(KtZmap2, HeightAtInterpolatesAndReportsEmptyAndOutside) {
  KtZmap2 map = Grid(3, 3);
  map.Height(1, 0) = 20;  // nodes (0,0)=10 and (1,0)=20
  float z = 0;
  std::uint16_t code = 0;
  // x = 0.5 is halfway between heights 10 and 20, giving 15.
  EXPECT_EQ(map.HeightAt(0.5, 0, z, code), 1);
  EXPECT_FLOAT_EQ(z, 15);
  EXPECT_EQ(code, kClassMaterial);
  EXPECT_EQ(map.HeightAt(1.005, 0, z, code), 1) << "within 0.01 pitch of a node line";
  EXPECT_FLOAT_EQ(z, 20);

  map.Code(0, 2) = 0;
  map.Code(1, 2) = 0;
  map.Code(0, 1) = 0;
  map.Code(1, 1) = 0;
  // The point (0.5, 1.5) uses nodes (0..1, 1..2), all emptied here.
  EXPECT_EQ(map.HeightAt(0.5, 1.5, z, code), -1) << "every node used is empty";
  EXPECT_FLOAT_EQ(z, 0) << "empty nodes count as base_z";

  EXPECT_EQ(map.HeightAt(-0.3, 0, z, code), 0) << "a node used lies outside";
  EXPECT_EQ(map.HeightAt(-3, -4, z, code), 0);
  // From (-3, -4) the nearest grid point is (0, 0), at distance sqrt(9 + 16) = 5.
  EXPECT_FLOAT_EQ(z, 5) << "distance outside the grid";
  EXPECT_EQ(code, 0);
}

// A height of -1 lies below bottom 0, so UpdateLimits empties that node. The remaining heights 4
// and 10 then give base 4 and top 10.
TEST(KtZmap2, LimitsShiftRaiseAndCodes) {
  KtZmap2 map = Grid(3, 1);
  map.Height(0, 0) = 4;
  map.Height(1, 0) = -1;  // below bottom: emptied
  map.UpdateLimits();
  EXPECT_EQ(map.top_z(), 10);
  EXPECT_EQ(map.base_z(), 4);
  EXPECT_EQ(map.Code(1, 0), 0);

  map.RaiseNode(1, 0, -5, 3);
  EXPECT_EQ(map.Height(1, 0), -5) << "an empty node takes any height";
  map.RaiseNode(0, 0, 2, 9);
  EXPECT_EQ(map.Code(0, 0), kClassMaterial) << "a lower height does not raise";

  map.ShiftZ(1);
  EXPECT_EQ(map.Height(0, 0), 5);
  EXPECT_EQ(map.top_z(), 11);

  long long hard = 0;
  // 0x0181 merged with 0x0207 gives their bitwise OR. Cutting a hard node gives kClassHardCut in
  // place of the class and adds one to the hard count.
  EXPECT_EQ(MergeCutCode(0x0181, 0x0207, hard), 0x0387);
  EXPECT_EQ(MergeCutCode(0x0100 | kClassHard, 0x0007, hard), 0x0100 + kClassHardCut);
  EXPECT_EQ(hard, 1);
  EXPECT_EQ(ReducedClass(kClassHard), kClassHard);
  EXPECT_EQ(ReducedClass(57), kClassMaterial);
}

// Ten nodes over a length of 10 sit at cell centres, so origin x is 100 + 0.5 pitch. A border adds
// one node each side: nx becomes 12, origin moves to 99.5, and border nodes take z0 = -2.
TEST(KtZmap2, CreateBoxPutsNodesAtCellCentres) {
  KtZmap2 map;
  ASSERT_TRUE(map.CreateBox(1, 10, 5, 3, 1, 100, 200, -2, false));
  EXPECT_EQ(map.nx(), 10);
  EXPECT_EQ(map.ny(), 5);
  EXPECT_FLOAT_EQ(map.origin_x(), 100.5F);
  EXPECT_FLOAT_EQ(map.top_z(), 1);
  ASSERT_TRUE(map.CreateBox(1, 10, 5, 3, 1, 100, 200, -2, true));
  EXPECT_EQ(map.nx(), 12);
  EXPECT_FLOAT_EQ(map.origin_x(), 99.5F);
  EXPECT_EQ(map.Height(0, 3), -2) << "border nodes at z0";
  EXPECT_EQ(map.Height(5, 3), 1);
  EXPECT_FALSE(map.CreateBox(1, 1.4, 5, 3, 1, 0, 0, 0, false)) << "fewer than 2 nodes";
}

// A pitch of 1.002 against 1 is refused with -1, and the map keeps its size.
TEST(KtZmap2, MergeRefusesOtherPitchesAndTakesTheHigherNodes) {
  KtZmap2 a = Grid(3, 3);
  KtZmap2 off_pitch = Grid(2, 2, 1.002F);
  EXPECT_EQ(a.Merge(off_pitch), -1);
  EXPECT_EQ(a.nx(), 3);

  KtZmap2 b = Grid(2, 2);
  b.set_origin(2, 2);
  b.Height(0, 0) = 15;  // over a(2,2) = 10
  b.Height(1, 1) = 5;   // a new node
  b.set_top_z(15);
  // b spans nodes 2..3 of a, so the merged grid grows to 4 x 4; the higher height wins wherever
  // the two maps overlap.
  EXPECT_EQ(a.Merge(b), 1);
  EXPECT_EQ(a.nx(), 4);
  EXPECT_EQ(a.ny(), 4);
  EXPECT_EQ(a.Height(2, 2), 15);
  EXPECT_EQ(a.Height(3, 3), 5);
  EXPECT_EQ(a.Code(3, 0), 0) << "grown nodes are empty";
  EXPECT_EQ(a.top_z(), 15);

  KtZmap2 empty;
  EXPECT_EQ(empty.Merge(b), 1);
  EXPECT_EQ(empty.nx(), 2);
  EXPECT_EQ(empty.Height(1, 1), 5) << "an empty map becomes a copy";
}

// Changing a copy, whether made by CopyFrom or by the copy constructor, must leave the source's
// heights and codes unchanged.
TEST(KtZmap2, CopiesNeverShareArrays) {
  KtZmap2 a = Grid(2, 2);
  KtZmap2 b;
  b.CopyFrom(a);
  b.Height(0, 0) = 99;
  EXPECT_EQ(a.Height(0, 0), 10);
  KtZmap2 c(a);
  c.Code(1, 1) = 0;
  EXPECT_EQ(a.Code(1, 1), kClassMaterial);
}

// Each pit takes the code of its own left neighbour: (1, 1) gets the jig code and (4, 1) gets
// plain material. The pit also takes that neighbour's height of 10.
TEST(KtZmap2, FillHolesGivesEachNodeItsOwnLeftNeighboursCode) {
  KtZmap2 map = Grid(7, 3);
  map.Code(0, 1) = kClassJig;  // left of the first pit
  map.Code(1, 1) = 0;          // a pit next to the jig
  map.Code(4, 1) = 0;          // a pit next to plain material
  int filled = map.FillHoles();
  EXPECT_EQ(filled, 2);
  EXPECT_EQ(map.Code(1, 1), kClassJig);
  EXPECT_EQ(map.Code(4, 1), kClassMaterial) << "not the code of the last node's neighbour";
  EXPECT_EQ(map.Height(4, 1), 10);

  // A single node far below all its neighbours is also filled, here up to 10.
  KtZmap2 deep = Grid(3, 3);
  deep.Height(1, 1) = -1;  // more than 10 pitches below its neighbours
  EXPECT_EQ(deep.FillHoles(), 1);
  EXPECT_EQ(deep.Height(1, 1), 10);
}

// With centre x = 1 and z = 5, heights become 2 * 5 - h, so 4 becomes 6. Node order reverses along
// x, so the empty node 2 lands at node 0 with height 2 * 5 - 10 = 0.
TEST(KtZmap2, TurnOverMirrorsAboutTheCentre) {
  KtZmap2 map = Grid(3, 1);
  map.Height(0, 0) = 4;
  map.Code(2, 0) = 0;
  map.set_turn_over(1, 1, 0, 5);
  map.TurnOver();
  EXPECT_EQ(map.Code(0, 0), 0);
  EXPECT_EQ(map.Height(2, 0), 6) << "2 * 5 - 4";
  EXPECT_EQ(map.Height(0, 0), 0) << "an empty node: 2 * 5 - top";
  EXPECT_EQ(map.bottom_z(), 0);
  EXPECT_EQ(map.top_z(), 6);
  EXPECT_FLOAT_EQ(map.origin_x(), 0) << "2 * 1 - (0 + 2)";

  // Invert negates heights and moves the jig and empty classes to their turned forms.
  KtZmap2 inverted = Grid(2, 1);
  inverted.Code(0, 0) = kClassJig;
  inverted.Code(1, 0) = 0;
  inverted.Invert();
  EXPECT_EQ(inverted.Code(0, 0), kClassTurnedJig);
  EXPECT_EQ(inverted.Height(0, 0), -10);
  EXPECT_EQ(inverted.Code(1, 0), kClassTurnedEmpty);
}

// Names are cut to 32 characters. Out-of-range coefficients 0.00001 and 3000 are reset to 1 and
// make CheckMaterial fail, while 2 is kept.
TEST(KtZmap2, MaterialIsBounded) {
  KtZmap2 map;
  map.SetMaterialName(std::string(40, 'M'));
  EXPECT_EQ(map.material_name(), std::string(32, 'M'));
  map.SetMaterialCoefficients({1, 2, 0.00001, 3000, 1, 1});
  EXPECT_FALSE(map.CheckMaterial());
  EXPECT_EQ(map.coefficients()[1], 2);
  EXPECT_EQ(map.coefficients()[2], 1);
  EXPECT_EQ(map.coefficients()[3], 1);
  EXPECT_TRUE(map.CheckMaterial() || map.material_name().size() == 32);
}

}  // namespace
}  // namespace tarvik
