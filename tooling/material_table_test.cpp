/*
 * Tests the conversion table: how each side is split and trimmed, the first-match lookup, the byte
 * and pair limits, the warning for unknown names and reading the file from the system folder.
 */
#include "tooling/material_table.h"

#include <gtest/gtest.h>

#include "core/ui_port.h"
#include "test_support.h"

namespace tarvik {
namespace {

// Line numbers count every line, so the first pair, on the second line, has line_number 2.
TEST(MaterialConv, LeftSidesLoseTrailingBlanksRightSidesKeepLeadingOnes) {
  KtMaterialConv table;
  table.LoadText(
      "# outside name = table name\r\n"
      "SS400 = S50C  \r\n"
      "SUS304\t=SUS\r\n"
      "no pair here\r\n"
      "SS400=FIRST-ONLY\r\n"
      "  FC250=FC\r\n"
      "a=b=c\r\n");
  // Seven lines give five pairs: the comment line is not listed anywhere, and "no pair here" is
  // the one unrecognised line.
  ASSERT_EQ(table.pairs().size(), 5u);
  EXPECT_EQ(table.pairs()[0].outside, "SS400");
  EXPECT_EQ(table.pairs()[0].table, " S50C");
  EXPECT_EQ(table.pairs()[0].line_number, 2);
  EXPECT_EQ(table.pairs()[1].outside, "SUS304");
  EXPECT_EQ(table.pairs()[3].outside, "  FC250") << "leading blanks stay";
  EXPECT_EQ(table.pairs()[4].table, "b=c") << "split at the first =";
  ASSERT_EQ(table.unrecognised().size(), 1u);
  EXPECT_EQ(table.unrecognised()[0].line_number, 4);

  EXPECT_EQ(table.Lookup("SS400"), " S50C") << "the first match";
  EXPECT_EQ(table.Lookup("SS400 \t\r\n"), " S50C") << "a query's trailing blanks go";
  // The stored left side keeps its two leading blanks, so the query without them misses.
  EXPECT_EQ(table.Lookup("FC250"), std::nullopt);
  EXPECT_EQ(table.Lookup("  FC250"), "FC");
}

TEST(MaterialConv, ConvertMaterialReportsANameItDoesNotKnow) {
  KtMaterialConv table;
  table.LoadText("SS400=S50C\n");
  ScriptedUiPort port;
  ScopedUiPort scope(port);
  EXPECT_EQ(table.ConvertMaterial("SS400"), "S50C");
  EXPECT_TRUE(port.shown.empty());
  EXPECT_EQ(table.ConvertMaterial("SKD11  "), std::nullopt);
  ASSERT_EQ(port.shown.size(), 1u);
  EXPECT_EQ(port.shown[0].text, "材質 [SKD11] が変換テーブルにありません。");
}

TEST(MaterialConv, SidesAndTheTableAreBounded) {
  // 62 bytes plus a 2-byte character is 64 bytes, one past the 63-byte limit, so the whole
  // character goes.
  std::string long_name = std::string(62, 'A') + "表";  // 64 bytes: the character does not fit
  std::string text = long_name + "=" + long_name + "\n";
  // One long pair plus 1030 more gives 1031 pair lines. M0 to M1022 fill the table to 1024, and
  // the 7 lines from M1023 onward are listed as unrecognised.
  for (int i = 0; i < 1030; ++i) text += "M" + std::to_string(i) + "=X\n";
  KtMaterialConv table;
  table.LoadText(text);
  ASSERT_EQ(table.pairs().size(), kMaxMaterialPairs);
  EXPECT_EQ(table.pairs()[0].outside, std::string(62, 'A'));
  EXPECT_EQ(table.pairs()[0].table, std::string(62, 'A'));
  EXPECT_EQ(table.unrecognised().size(), 7u) << "pairs beyond the 1024th are left out";
  EXPECT_EQ(table.Lookup(long_name), std::string(62, 'A')) << "the query is cut the same way";
  EXPECT_EQ(table.Lookup("M1022"), "X");
  EXPECT_EQ(table.Lookup("M1023"), std::nullopt);
}

TEST(MaterialConv, ReadsTarvikMtbOfTheSystemFolder) {
  testing::TempFolder folder;
  EXPECT_TRUE(KtMaterialConv(folder.path()).pairs().empty()) << "a missing file leaves the table empty";
  // The file is written as TARVIK.MTB, yet the constructor's "Tarvik.mtb" still finds it.
  testing::WriteBytes(folder / "TARVIK.MTB", "SS400=S50C\n");
  EXPECT_EQ(KtMaterialConv(folder.path()).Lookup("SS400"), "S50C");
  EXPECT_EQ(MaterialConvPath("C:\\Tarvik"), "C:\\Tarvik\\Tarvik.mtb");
}

}  // namespace
}  // namespace tarvik
