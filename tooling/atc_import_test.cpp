/*
 * Checks the CSV cell reader's trimming and limits, then the ATC import's row filtering and its
 * messages. A scripted UI port records what is shown.
 */
#include "tooling/atc_import.h"

#include <gtest/gtest.h>

#include "core/ui_port.h"
#include "test_support.h"
#include "tooling/csv_cells.h"

namespace tarvik {
namespace {

TEST(CsvCells, DropsBlanksAndQuotesAroundACell) {
  struct Case {
    const char* line;
    int column;
    std::optional<std::string> cell;
  };
  // For "a, b ,c" at column 1 the raw cell is " b ". The first blank goes, then the trailing
  // blank, leaving "b".
  const Case cases[] = {
      {"a,b,c", 1, "b"},
      {"a, b ,c", 1, "b"},
      {"a,\"D10 R1\",c", 1, "D10 R1"},
      {"a,=\"007\",c", 1, "007"},
      {"a,,c", 1, ""},
      {"a,b,c\r\n", 2, "c"},
      {"a,b", 2, std::nullopt},   // beyond the line
      {"", 0, std::nullopt},      // an empty line
      {"表,ソ", 1, "ソ"},          // trail bytes 0x5C are data
  };
  for (const Case& c : cases) EXPECT_EQ(ReadCsvCell(c.line, c.column), c.cell) << c.line << " @" << c.column;
  // Capacity 4 leaves room for 3 bytes, so "abcd" is refused and "abc" is kept.
  EXPECT_EQ(ReadCsvCell("abcd", 0, 4), std::nullopt) << "longer than capacity - 1";
  EXPECT_EQ(ReadCsvCell("abc", 0, 4), "abc");
  EXPECT_EQ(ReadCsvIntCell("x,12abc", 1), 12);
  EXPECT_EQ(ReadCsvIntCell("x,abc", 1), std::nullopt);
}

TEST(AtcImport, TakesNameAndPocketFromEachRowAfterTheHeader) {
  KtMachineATC atc;
  atc.Resize(10);
  atc.Pocket(4)->tool_name = "OLD";
  // Only rows 1, 2 and 9 are used, giving 3. Row 7 has no third cell, and row 8's pocket is below
  // 1.
  const char* csv =
      "No,Tool,Pocket\r\n"
      "1,D10,1\r\n"
      "2,\"BALL 6\",5\r\n"
      "3,,2\r\n"         // no name
      "4,D20,0\r\n"      // pocket outside 1 to 10
      "5,D30,11\r\n"
      "6,D40,x\r\n"      // no number
      "7,-2147483648\r\n"
      "8,D50,-2147483648\r\n"
      "9,D8,10";
  ScriptedUiPort port;
  ScopedUiPort scope(port);
  EXPECT_EQ(ImportAtcCsvText(atc, csv), 3);
  EXPECT_EQ(atc.Pocket(0)->tool_name, "D10");
  EXPECT_TRUE(atc.Pocket(0)->changed);
  EXPECT_EQ(atc.Pocket(4)->tool_name, "BALL 6");
  EXPECT_EQ(atc.Pocket(9)->tool_name, "D8");
  // Pocket index 1 is pocket 2, which only row 3 names, and that row has an empty name. So the
  // pocket keeps its empty name and stays unchanged.
  EXPECT_EQ(atc.Pocket(1)->tool_name, "");
  EXPECT_FALSE(atc.Pocket(1)->changed);
  EXPECT_TRUE(port.shown.empty()) << "the text variant is quiet";
}

TEST(AtcImport, ReportsTheCountOrAnUnreadableFile) {
  testing::TempFolder folder;
  testing::WriteBytes(folder / "atc.csv", "header\nx,T1,1\nx,T2,2\n");
  KtMachineATC atc;
  atc.Resize(2);
  ScriptedUiPort port;
  ScopedUiPort scope(port);
  EXPECT_EQ(ImportAtcCsv(atc, folder / "atc.csv"), 2);
  ASSERT_EQ(port.shown.size(), 1u);
  EXPECT_EQ(port.shown[0].text, "2 本の工具を登録しました。");

  // A copy taken before the failed read proves the table is left as it was.
  const KtMachineATC before = atc;
  EXPECT_EQ(ImportAtcCsv(atc, folder / "none.csv"), -1);
  ASSERT_EQ(port.shown.size(), 2u);
  EXPECT_TRUE(port.shown[1].text.starts_with("CSV ファイルが読み込めません。")) << port.shown[1].text;
  EXPECT_EQ(atc, before);
}

}  // namespace
}  // namespace tarvik
