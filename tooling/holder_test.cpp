/*
 * Tests for the holder library and the PTL profile file. They read holder text and check the
 * derived values, and they save, reload and compare a library. They build a set's profile and
 * trace its heights, and they drive the editor helpers. Those helpers ask the user through a
 * ScriptedUiPort, installed for the test by ScopedUiPort. `port.answers` scripts the replies in
 * order, and `port.shown` records every message, so each failing step is checked by the exact text
 * it shows.
 */
#include "tooling/holder.h"

#include <gtest/gtest.h>

#include "core/ui_port.h"
#include "test_support.h"
#include "tooling/ptl_file.h"

namespace tarvik {
namespace {

// Only part, kind, z and diameter are set; every other field of the segment keeps its default, so
// polygon stays empty unless a test sets it.
KtHolderSeg Seg(int part, int kind, double z, double diameter) {
  KtHolderSeg seg;
  seg.part = part;
  seg.kind = kind;
  seg.z = z;
  seg.diameter = diameter;
  return seg;
}

// Parses `text` into a fresh library through KtToolFileLines. `info` may be null when a test does
// not check what reading met.
KtHolderLib Read(const std::string& text, KtHolderReadInfo* info = nullptr) {
  KtToolFileLines lines(text);
  KtHolderLib lib;
  lib.Read(lines, info);
  return lib;
}

TEST(HolderFile, PartNamesDerivedValuesAndRefusedParts) {
  KtHolderReadInfo info;
  KtHolderLib lib = Read(
      "NUMNAME = 0\nCOUNT = 1\nNAME = H\nNUMSEG = 4\n"
      "DATA = 0 0 0.0 50.0 0 0 0\nDATA = 0 0 40.0 50.0 0 0 0\nDATA = 11 0 40.0 40.0 0 0 0\n"
      "DATA = 1 0 40.0 32.0 0 0 0\n# (END OF SEGMENT)\n",
      &info);
  EXPECT_EQ(lib.part_names[5], "アッタチメント");
  EXPECT_EQ(lib.part_names[9], "センター部");
  ASSERT_EQ(lib.HolderCount(), 1);
  const KtHolder& h = lib.Holder(0);
  ASSERT_EQ(h.segs.size(), 3u);  // the part-12 point is refused
  EXPECT_EQ(info.refused_points, 1);
  // The expected values follow from the points read: 40 is the highest z among the DATA lines, and
  // 50 is the diameter of the points at z 0 and 40 before it narrows.
  EXPECT_EQ(h.step_count, 1);
  EXPECT_DOUBLE_EQ(h.height, 40);
  EXPECT_DOUBLE_EQ(h.chuck_diameter, 50);
}

TEST(HolderFile, RoundTripAndSavingOnlyUsed) {
  testing::TempFolder folder;
  KtHolderLib lib;
  lib.part_names[0] = "チャック";
  KtHolder h;
  h.name = "H1";
  h.anglez = 12.5;
  h.segs = {Seg(0, 0, 0, 50), Seg(6, 4, 40, 60)};
  h.segs[1].polygon = {{1, 2}, {3, 4.5}};
  lib.AddOrReplaceHolder(h);
  KtHolderSet set;
  set.name = "S";
  set.entries[1] = {"H1", 30};
  // The set's only entry was put in slot 1, so the returned 0 is the set's index in the library,
  // not the entry's slot.
  EXPECT_EQ(lib.AddOrReplaceSet(set), 0);
  EXPECT_EQ(lib.Set(0).count, 1);  // compacted

  // No file appears in two cases: when the second argument is false, since nothing here has been
  // through SetProfile yet, and when the third argument is 1. Both calls still return true. Only
  // the call with true and 0 writes the file.
  EXPECT_TRUE(lib.SaveFile(folder / "used.hld", false, 0));
  EXPECT_FALSE(std::filesystem::exists(folder / "used.hld"));
  EXPECT_TRUE(lib.SaveFile(folder / "all.hld", true, 1));
  EXPECT_FALSE(std::filesystem::exists(folder / "all.hld"));
  ASSERT_TRUE(lib.SaveFile(folder / "all.hld", true, 0));

  KtHolderLib again;
  ASSERT_TRUE(again.LoadFile(folder / "all.hld"));
  EXPECT_EQ(again.part_names[0], "チャック");
  ASSERT_EQ(again.HolderCount(), 1);
  const KtHolder& back = again.Holder(0);
  EXPECT_DOUBLE_EQ(back.anglez, 12.5);
  ASSERT_EQ(back.segs.size(), 2u);
  EXPECT_EQ(back.segs[1].part, 6);
  EXPECT_EQ(back.segs[1].polygon, h.segs[1].polygon);
  ASSERT_EQ(again.SetCount(), 1);
  EXPECT_EQ(again.Set(0).entries[0].holder, "H1");
  EXPECT_DOUBLE_EQ(again.Set(0).entries[0].height, 30);
  // A file that does not exist makes LoadFile return false.
  EXPECT_FALSE(KtHolderLib().LoadFile(folder / "none.hld"));
}

TEST(HolderProfile, SetHeightsBitsClosingEntryAndMissingHolder) {
  KtHolderLib lib;
  KtHolder chuck;
  chuck.name = "CHUCK";
  chuck.segs = {Seg(0, 0, 0, 30), Seg(0, 0, 20, 40), Seg(1, 0, 50, 40)};
  lib.AddOrReplaceHolder(chuck);
  KtHolder swivel;
  swivel.name = "SWIVEL";
  swivel.anglez = 5;
  swivel.segs = {Seg(kSwivelPart, 2, 0, 80)};
  lib.AddOrReplaceHolder(swivel);
  KtHolderSet set;
  set.name = "SET";
  set.entries[0] = {"CHUCK", 30};
  set.entries[1] = {"MISSING", 15};
  set.entries[2] = {"SWIVEL", 10};
  lib.AddOrReplaceSet(set);
  // The set names a holder that does not exist, so it fails the check. A set name that is not in
  // the library fails too.
  EXPECT_FALSE(lib.CheckSet("SET"));
  EXPECT_FALSE(lib.CheckSet("NOPE"));

  // Trace: CHUCK starts at base 100, so its points at z 0 and 20 land at 100 and 120. Its z-50
  // point lies beyond the entry height 30 and is not taken. The closing copy stands at 100 + 30 =
  // 130, and MISSING adds only its 15. The last entry is at 130 + 15 + 10 = 155, which gives five
  // entries in all.
  KtProfile profile = lib.SetProfile("SET", 100, kMaxProfileEntries, true);
  ASSERT_EQ(profile.entries.size(), 5u);
  EXPECT_DOUBLE_EQ(profile.entries[0].z, 100);
  EXPECT_DOUBLE_EQ(profile.entries[1].z, 120);
  EXPECT_DOUBLE_EQ(profile.entries[2].z, 130);  // copy of the last point at the entry's height
  EXPECT_DOUBLE_EQ(profile.entries[2].diameter, 40);
  EXPECT_EQ(profile.entries[0].part_bit, 0x20000u);
  // The swivel unit sits above the missing holder's 15 mm, keeps its own z
  // and its kind is raised by one.
  EXPECT_DOUBLE_EQ(profile.entries[3].z, 0);
  EXPECT_EQ(profile.entries[3].kind, 3);
  EXPECT_EQ(profile.entries[3].part_bit, 0x10000u << 8);
  EXPECT_DOUBLE_EQ(profile.entries[4].z, 155);
  EXPECT_DOUBLE_EQ(profile.tilt_z, 150);
  // Building a profile marks the set and the holder it used, which is what a save of used entries
  // relies on.
  EXPECT_EQ(lib.Set(0).used, 1);
  EXPECT_EQ(lib.Holder(0).used, 1);

  // The closing entry counts against the limit.
  EXPECT_EQ(lib.SetProfile("SET", 0, 2).entries.size(), 2u);
  std::vector<KtProfileEntry> out;
  // The fourth argument caps the appended entries: CHUCK has three points, but only two are added.
  AppendHolderProfile(chuck, 0, 30, 2, out);
  EXPECT_EQ(out.size(), 2u);
  EXPECT_EQ(lib.HolderProfile("CHUCK", 7).entries.size(), 3u);
  // Holder names are matched with case, so "chuck" finds nothing and gives an empty profile.
  EXPECT_TRUE(lib.HolderProfile("chuck", 7).entries.empty());
}

TEST(HolderEditor, LimitSameNameRowsAndTurnedAid) {
  ScriptedUiPort port;
  ScopedUiPort scope(port);
  KtHolderLib lib;
  // The library is filled to exactly kMaxHolders, so the next new name must be refused.
  for (int i = 0; i < kMaxHolders; ++i) {
    KtHolder h;
    h.name = "H" + std::to_string(i);
    ASSERT_EQ(lib.AddOrReplaceHolder(h), 0);
  }
  KtHolder extra;
  extra.name = "EXTRA";
  EXPECT_EQ(AddOrUpdateHolder(lib, extra, -1), -1);
  EXPECT_EQ(port.shown.back().text, "ホルダの本数の上限を超えました。");
  KtHolder h3;
  h3.name = "H3";
  port.answers = {MsgAnswer::No};
  // H3 sits at index 3, and the question shows it 1-based as "No.4". Answering No leaves it and
  // returns -1.
  EXPECT_EQ(AddOrUpdateHolder(lib, h3, 0), -1);
  EXPECT_EQ(port.shown.back().text, "No.4 に同じ名称のホルダがあります。上書きしますか？");
  port.answers = {MsgAnswer::Yes};
  EXPECT_TRUE(DeleteHolderByName(lib, "H3"));
  EXPECT_FALSE(DeleteHolderByName(lib, "H3"));
  EXPECT_EQ(port.shown.back().text, "ホルダ [ H3 ] がありません。");

  KtHolder holder;
  // Each refused input shows its own message and returns false. Only the last call, with all
  // checks passed, writes three segments into the holder.
  EXPECT_FALSE(ApplyTurnedHolderAid(holder, {0.5, 50, 0, 0, 0, 0}));
  EXPECT_EQ(port.shown.back().text, "外形が小さすぎます。");
  EXPECT_FALSE(ApplyTurnedHolderAid(holder, {40, 20, 30, 25, 0, 0}));
  EXPECT_EQ(port.shown.back().text, "テーパー高さが大きすぎます。");
  EXPECT_FALSE(ApplyTurnedHolderAid(holder, {40, 50, 30, 10, -1, 0}));
  EXPECT_EQ(port.shown.back().text, "部位名が選択されていません。");
  ASSERT_TRUE(ApplyTurnedHolderAid(holder, {40, 50, 30, 10, 2, 5}));
  ASSERT_EQ(holder.segs.size(), 3u);
  EXPECT_DOUBLE_EQ(holder.segs[0].diameter, 30);
  EXPECT_DOUBLE_EQ(holder.segs[1].z, 15);
  EXPECT_DOUBLE_EQ(holder.segs[2].z, 55);
  // The same point again: Cancel stops, No inserts beside it.
  port.answers = {MsgAnswer::Cancel};
  // The same point is offered again. The question names row 2, and Cancel abandons the insert.
  EXPECT_FALSE(InsertHolderPoint(holder, Seg(2, 0, 15, 40)));
  EXPECT_EQ(port.shown.back().text, "No.2 に同じデータがあります。上書きしますか？");
  port.answers = {MsgAnswer::No};
  EXPECT_TRUE(InsertHolderPoint(holder, Seg(2, 0, 15, 40)));
  EXPECT_EQ(holder.segs.size(), 4u);
  EXPECT_TRUE(InsertHolderPoint(holder, Seg(2, 0, 15, 35)));
  EXPECT_DOUBLE_EQ(holder.segs[1].diameter, 35);

  EXPECT_FALSE(InsertHolderRowAfter(holder, -1, Seg(0, 0, 1, 1)));
  EXPECT_EQ(port.shown.back().text, "データを挿入する行が指定されていません。");
  port.answers = {MsgAnswer::Yes};
  // With no rows given, the row is found by the point's values. The question names it 1-based ("5
  // 番目").
  EXPECT_TRUE(DeleteHolderRows(holder, {}, Seg(2, 0, 55, 40)));
  EXPECT_EQ(port.shown.back().text, "5 番目のデータを消去しますか？");
  EXPECT_FALSE(DeleteHolderRows(holder, {}, Seg(2, 0, 99, 40)));
  EXPECT_EQ(port.shown.back().text, "該当データがありません。");
}

TEST(PtlFile, ReadsSectionsWritesBackAndRefusesUnsafeNames) {
  // "#" lines are comments, "E" starts the edge points and "S" the shank points. A space after the
  // comma is accepted. "bad" fits neither and is kept as unrecognised.
  KtPtlProfile profile = ReadPtl("# c\nE\n0.0,0.0\n5.0, 2.5\nS\n10,3\nbad\n");
  EXPECT_EQ(profile.edge, (std::vector<KtPtlPoint>{{0, 0}, {5, 2.5}}));
  EXPECT_EQ(profile.shank, (std::vector<KtPtlPoint>{{10, 3}}));
  EXPECT_EQ(profile.unrecognised.size(), 1u);

  testing::TempFolder folder;
  ASSERT_TRUE(WritePtlFile(folder / "T.ptl", profile.edge, profile.shank));
  KtPtlProfile back;
  ASSERT_TRUE(ReadPtlFile(folder / "T.ptl", back));
  EXPECT_EQ(back.edge, profile.edge);
  EXPECT_EQ(back.shank, profile.shank);

  KtToolData tool;
  tool.name = "D10";
  // With no ptl_name, the tool's name plus ".ptl" is joined to the folder with a backslash.
  EXPECT_EQ(PtlFilePath("C:\\Tool", tool), std::optional<std::string>("C:\\Tool\\D10.ptl"));
  // A PTL name that climbs out of the folder, holds a separator or carries a drive prefix gives no
  // path at all.
  for (const char* bad : {"..\\x", "a/b", "C:x", ".."}) {
    tool.ptl_name = bad;
    EXPECT_FALSE(PtlFilePath("C:\\Tool", tool)) << bad;
  }
}

}  // namespace
}  // namespace tarvik
