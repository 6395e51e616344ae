/*
 * Tests reading, writing and editing material files. Small helpers build materials and feed text
 * straight to ReadMaterials, without a file. The material-file tests cover the count allowance,
 * lines that set nothing, cutting names and a write/read round trip. The table tests check
 * first-match lookups against last-match edits, merging with one question, and loading and saving
 * together with their log and messages.
 */
#include "tooling/material.h"

#include <gtest/gtest.h>

#include "core/check_log.h"
#include "core/ui_port.h"
#include "platform/stored_path.h"
#include "test_support.h"

namespace tarvik {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

std::vector<KtMaterial> Read(const std::string& text, KtMaterialReadInfo* info = nullptr) {
  ParamLineReader lines(text);
  // Reads from text held in memory, so these tests need no file.
  return ReadMaterials(lines, info);
}

std::vector<std::string> NamesOf(const std::vector<KtMaterial>& materials) {
  std::vector<std::string> names;
  for (const KtMaterial& m : materials) names.push_back(m.name);
  return names;
}

// Only the name and feed0 are set, and the other coefficients keep their default of 1.0.
KtMaterial Material(std::string name, double feed0) {
  KtMaterial material;
  material.name = std::move(name);
  material.feed0 = feed0;
  return material;
}

TEST(MaterialFile, TheCountKeyAllowsSixteenMoreThanItSays) {
  KtMaterialReadInfo info;
  // NUM-MATERAL = 2 allows 2 + 16 = 18 materials, so all three NAME lines are taken.
  std::vector<KtMaterial> three = Read(
      "SEGMENT MATERIAL\nNUM-MATERAL = 2\n"
      "NAME = S50C\nFEED0 = 0.8\nSPIN = 0.9\n"
      "NAME = SUS304\nFEED1 = 0.5\n"
      "NAME = FC250\n"
      "SEGMENT END\n",
      &info);
  EXPECT_EQ(NamesOf(three), (std::vector<std::string>{"S50C", "SUS304", "FC250"}));
  EXPECT_DOUBLE_EQ(three[0].feed0, 0.8);
  EXPECT_DOUBLE_EQ(three[0].spin, 0.9);
  EXPECT_DOUBLE_EQ(three[1].feed1, 0.5);
  // A coefficient its material never sets keeps the default of 1.0.
  EXPECT_DOUBLE_EQ(three[1].feed0, 1.0);
  EXPECT_EQ(info.declared_count, 2);
  // Indices follow kMaterialKeys: S50C set FEED0 (0) but not FEED1 (1).
  EXPECT_TRUE(info.fields_read[0][0]);
  EXPECT_FALSE(info.fields_read[0][1]);

  EXPECT_TRUE(Read("SEGMENT MATERIAL\nNAME = S50C\nFEED0 = 0.8\nSEGMENT END\n").empty())
      << "without NUM-MATERAL no material is taken";
  // "NUM-MATERIAL = " does not start with the prefix "NUM-MATERAL = ", so the capacity stays 0.
  EXPECT_TRUE(Read("NUM-MATERIAL = 5\nNAME = S50C\n").empty()) << "only the key as it was always spelt counts";
}

TEST(MaterialFile, LinesThatSetNothingChangeNoMaterial) {
  KtMaterialReadInfo info;
  std::vector<KtMaterial> materials = Read(
      "FEED0 = 5\n"                 // before any NAME
      "NUM-MATERAL = -15\n"         // room for one material
      "NAME = A\nFEED0 = 0.5\n"
      "NAME = B\nFEED0 = 9\n"       // not taken, and neither is its value
      "BOGUS = 1\n"
      "SEGMENT END\n"
      "NAME = after the end\n",
      &info);
  ASSERT_EQ(materials.size(), 1u);
  EXPECT_EQ(materials[0].name, "A");
  EXPECT_DOUBLE_EQ(materials[0].feed0, 0.5);
  std::vector<int> lines;
  for (const UnrecognisedLine& line : info.unrecognised) lines.push_back(line.line_number);
  EXPECT_EQ(lines, (std::vector<int>{1, 5, 6, 7}));
}

TEST(MaterialFile, NamesAreCutOnACharacterBoundary) {
  // 31 ASCII bytes and a double-byte character would make 33 bytes.
  std::string name(31, 'A');
  // 31 bytes plus the 2-byte first character would be 33, one past 32, so neither character is
  // kept.
  std::vector<KtMaterial> materials = Read("NUM-MATERAL = 1\nNAME = " + name + "表面\n");
  ASSERT_EQ(materials.size(), 1u);
  EXPECT_EQ(materials[0].name, name);
  std::string japanese = "高硬度材料高硬度材料高硬度材料高硬度材料";  // 40 bytes
  KtMaterial material;
  material.SetName(japanese);
  // 32 bytes is exactly 16 double-byte characters, so this cut falls on a character boundary.
  EXPECT_EQ(material.name, japanese.substr(0, 32));
}

TEST(MaterialFile, WrittenAndReadBackIsEqual) {
  TempFolder folder;
  // 0.0005 lies below the page's lower limit of 0.001, but the file keeps it. It is written with
  // six decimals as 0.000500 and reads back equal.
  std::vector<KtMaterial> materials = {Material("S50C", 0.8), Material("ステンレス", 0.0005)};
  materials[1].spin = 0.75;
  ASSERT_TRUE(WriteMaterialFile(folder / "Tarvik.mtr", materials));
  std::string bytes = ReadBytes(folder / "Tarvik.mtr");
  // The writer ends lines with CR LF and prints coefficients with six decimals.
  EXPECT_TRUE(bytes.starts_with("SEGMENT MATERIAL\r\nNUM-MATERAL = 2\r\nNAME = S50C\r\nFEED0 = 0.800000\r\n"))
      << bytes;
  EXPECT_TRUE(bytes.ends_with("SPIN = 0.750000\r\nSEGMENT END\r\n"));
  std::vector<KtMaterial> read;
  ASSERT_TRUE(ReadMaterialFile(folder / "Tarvik.mtr", read));
  EXPECT_EQ(read, materials);
}

TEST(MaterialTable, LookupsTakeTheFirstMatchAndEditsTheLast) {
  ScriptedUiPort port;
  ScopedUiPort scope(port);
  KtMaterialTable table;
  TempFolder folder;
  // The count of 3 allows 19 materials, so both S50C entries and FC are taken.
  WriteBytes(folder / "t.mtr", "NUM-MATERAL = 3\nNAME = S50C\nFEED0 = 0.1\nNAME = S50C\nFEED0 = 0.2\nNAME = FC\n");
  ASSERT_TRUE(table.LoadFile(folder / "t.mtr"));

  EXPECT_DOUBLE_EQ(table.FindMaterial("S50C")->feed0, 0.1);
  EXPECT_EQ(table.MaterialIndex("S50C"), 0);
  // Matching is case-sensitive.
  EXPECT_EQ(table.MaterialIndex("s50c"), -1);
  EXPECT_EQ(table.FindMaterial("SS400"), nullptr);
  EXPECT_EQ(table.Names(), (std::vector<std::string>{"S50C", "S50C", "FC"}));

  // The second S50C, at index 1, is the last match, so it is the one replaced.
  EXPECT_EQ(table.StoreMaterial(Material("S50C", 0.3)), 1) << "the last match is overwritten";
  EXPECT_DOUBLE_EQ(table.materials()[0].feed0, 0.1);
  EXPECT_DOUBLE_EQ(table.materials()[1].feed0, 0.3);
  EXPECT_EQ(table.StoreMaterial(Material("SKD11", 0.4)), 3) << "a new name is appended";
  EXPECT_EQ(table.StoreMaterial(Material("", 0.4)), -1);
  EXPECT_EQ(table.Count(), 4);

  // Removes index 1, the last S50C (feed0 0.3), and keeps the first one with 0.1.
  EXPECT_TRUE(table.DeleteMaterial("S50C"));
  EXPECT_EQ(table.Names(), (std::vector<std::string>{"S50C", "FC", "SKD11"}));
  EXPECT_DOUBLE_EQ(table.materials()[0].feed0, 0.1);
  EXPECT_TRUE(port.shown.empty());
  EXPECT_FALSE(table.DeleteMaterial("SS400"));
  ASSERT_EQ(port.shown.size(), 1u);
  EXPECT_EQ(port.shown[0].text, "材質名が登録されていません。");
}

TEST(MaterialTable, MergeAsksOnceAndFollowsTheAnswer) {
  TempFolder folder;
  // The count of 4 allows 20 materials. S50C and FC clash with the fresh table, and NEW1 and NEW2
  // are new.
  WriteBytes(folder / "add.mtr",
             "NUM-MATERAL = 4\nNAME = S50C\nFEED0 = 0.5\nNAME = NEW1\nNAME = FC\nFEED0 = 0.5\nNAME = NEW2\n");
  auto fresh = [] {
    KtMaterialTable table;
    table.StoreMaterial(Material("S50C", 1.0));
    table.StoreMaterial(Material("FC", 1.0));
    return table;
  };
  ScriptedUiPort port;
  ScopedUiPort scope(port);

  KtMaterialTable kept = fresh();
  port.answers = {MsgAnswer::No};
  // With No, only the two new names count: 2.
  EXPECT_EQ(kept.MergeFile(folder / "add.mtr"), 2);
  ASSERT_EQ(port.shown.size(), 2u) << "one question for two clashes, then the count";
  EXPECT_EQ(port.shown[0].buttons, MsgButtons::YesNoCancel);
  EXPECT_TRUE(port.shown[0].text.starts_with("同じ名称の材質があります。上書きしますか。"));
  EXPECT_EQ(port.shown[1].text, "2 個の材質を追加・変更しました。");
  EXPECT_EQ(kept.Names(), (std::vector<std::string>{"S50C", "FC", "NEW1", "NEW2"}));
  EXPECT_DOUBLE_EQ(kept.FindMaterial("S50C")->feed0, 1.0);
  EXPECT_DOUBLE_EQ(kept.FindMaterial("FC")->feed0, 1.0);

  port.shown.clear();
  KtMaterialTable overwritten = fresh();
  port.answers = {MsgAnswer::Yes};
  // With Yes, two appends plus two overwrites give 4.
  EXPECT_EQ(overwritten.MergeFile(folder / "add.mtr"), 4);
  EXPECT_DOUBLE_EQ(overwritten.FindMaterial("S50C")->feed0, 0.5);
  EXPECT_DOUBLE_EQ(overwritten.FindMaterial("FC")->feed0, 0.5);

  port.shown.clear();
  KtMaterialTable stopped = fresh();
  port.answers = {MsgAnswer::Cancel};
  bool cancelled = false;
  std::vector<KtMaterial> imported;
  ASSERT_TRUE(ReadMaterialFile(folder / "add.mtr", imported));
  // S50C is the first entry and clashes at once, so Cancel stops before anything is appended.
  // Merge is called directly because MergeFile does not report `cancelled`.
  EXPECT_EQ(stopped.Merge(imported, &cancelled), 0);
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(stopped.Names(), (std::vector<std::string>{"S50C", "FC"}));

  port.shown.clear();
  EXPECT_EQ(stopped.MergeFile(folder / "none.mtr"), -1);
  ASSERT_EQ(port.shown.size(), 1u);
  EXPECT_EQ(port.shown[0].text, "材質ファイルが読み込めません。");
}

TEST(MaterialTable, LoadAndSave) {
  TempFolder folder;
  TempFolder log_folder;
  ASSERT_TRUE(OpenCheckLog({log_folder.path()}));
  ScriptedUiPort port;
  ScopedUiPort scope(port);
  KtMaterialTable table;
  table.StoreMaterial(Material("S50C", 0.8));
  // The failed load also discards the S50C stored just before it.
  EXPECT_FALSE(table.LoadFile(folder / "Tarvik.mtr"));
  EXPECT_EQ(table.Count(), 0) << "a missing file leaves the table empty";
  EXPECT_EQ(table.path(), platform::FromOsPath(folder / "Tarvik.mtr"));
  CloseCheckLog();
  // The load is logged before the read, so the line is there even though the file is missing.
  EXPECT_NE(ReadBytes(log_folder / "Tarvik-Check.csv").find(",System(KtMaterialDlg::LoadFile)," + table.path()),
            std::string::npos);

  table.StoreMaterial(Material("S50C", 0.8));
  EXPECT_TRUE(table.SaveFile(folder / "Tarvik.mtr", 1));
  EXPECT_FALSE(std::filesystem::exists(folder / "Tarvik.mtr")) << "general user mode writes nothing";
  EXPECT_TRUE(table.SaveFile(folder / "Tarvik.mtr", 0));
  ASSERT_TRUE(table.LoadFile(folder / "Tarvik.mtr"));
  EXPECT_EQ(table.Names(), (std::vector<std::string>{"S50C"}));
  EXPECT_TRUE(port.shown.empty());

  // A save that fails says so and leaves what was there.
  std::filesystem::create_directory(folder / "dir.mtr");
  // A directory in place of the file makes the write fail.
  EXPECT_FALSE(table.SaveFile(folder / "dir.mtr", 0));
  ASSERT_EQ(port.shown.size(), 1u);
  EXPECT_TRUE(port.shown[0].text.starts_with("材質ファイルに保存できません。")) << port.shown[0].text;
  EXPECT_TRUE(std::filesystem::is_directory(folder / "dir.mtr"));

  EXPECT_EQ(MaterialFilePath("D:\\Tool"), "D:\\Tool\\Tarvik.mtr");
}

}  // namespace
}  // namespace tarvik
