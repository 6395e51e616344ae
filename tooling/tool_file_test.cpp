/*
 * Tests of tool file reading and writing: a helper feeds text through KtToolFileLines into
 * ReadToolFile, and each test checks one reading rule (dropped blocks, the version rule, the COUNT
 * bound, reset calculation values), a full round trip through KtToolTable, or the path rules of
 * KtToolFilePlace.
 */
#include "tooling/tool_file.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "tooling/tool_table.h"

namespace tarvik {
namespace {

// Each call builds its own CalcReadContext, so one read's context is never reused by the next.
KtToolFileContent ReadText(const std::string& text) {
  KtToolFileLines lines(text);
  CalcReadContext context;
  return ReadToolFile(lines, context);
}

// The middle block has HOLDER and FLUTE but no NAME; B must not pick those up, and NO 0 turns into
// the position among kept tools, so B gets 2, not 3.
TEST(ToolFile, BlockWithoutNameIsDroppedWithoutLeakingAndNoFollowsPosition) {
  KtToolFileContent content = ReadText(
      "VERSION = 1000\nCOUNT = 3\n"
      "NAME = A\nDIAM = 6.0\n# (END OF SEGMENT)\n"
      "HOLDER = LEAK\nFLUTE = 9\n# (END OF SEGMENT)\n"
      "NAME = B\n# (END OF SEGMENT)\n");
  ASSERT_EQ(content.tools.size(), 2u);
  EXPECT_EQ(content.dropped_blocks, 1);
  EXPECT_EQ(content.tools[0].no, 1);
  EXPECT_EQ(content.tools[1].no, 2);
  EXPECT_EQ(content.tools[1].name, "B");
  EXPECT_EQ(content.tools[1].holder, "");
  EXPECT_EQ(content.tools[1].flute, 0);

  // A NAME line with an empty value counts as no NAME, so its DIAM is dropped with the block and C
  // keeps DIAM 0; a bare "#" line ends each block.
  KtToolFileContent empty_name = ReadText("COUNT = 2\nNAME = \nDIAM = 6.0\n#\nNAME = C\n#\n");
  ASSERT_EQ(empty_name.tools.size(), 1u) << "an empty NAME names no tool";
  EXPECT_EQ(empty_name.tools[0].name, "C");
  EXPECT_EQ(empty_name.tools[0].diam, 0);
}

// Without a VERSION line the version reads as 0, older than 1000, so A's T_DIAM (T_TYPE 0) is
// cleared while B (T_TYPE 1) keeps 12; with VERSION 1000, A keeps it too.
TEST(ToolFile, VersionRuleClearsStraightShankDiameterOfOldFiles) {
  const std::string block = "COUNT = 2\nNAME = A\nT_TYPE = 0\nT_DIAM = 12.0\n#\nNAME = B\nT_TYPE = 1\nT_DIAM = 12.0\n#\n";
  KtToolFileContent old = ReadText(block);
  EXPECT_EQ(old.version, 0);
  EXPECT_DOUBLE_EQ(old.tools[0].t_diam, 0);
  EXPECT_DOUBLE_EQ(old.tools[1].t_diam, 12);
  KtToolFileContent current = ReadText("VERSION = 1000\n" + block);
  EXPECT_DOUBLE_EQ(current.tools[0].t_diam, 12);
}

// COUNT 99999999 still yields one tool, the only block present; CALC-TOOL-USE and CALC-TOOL-D read
// as 0 although the file sets them, while G01-DIVIDE keeps 3.5.
TEST(ToolFile, CountIsBoundedByTheBlocksPresentAndOverridesAreReset) {
  KtToolFileContent content = ReadText(
      "COUNT = 99999999\nNAME = A\nMARK = 1\nSEGMENT CALC\nCALC-TOOL-USE = 1\nCALC-TOOL-D = 8.0\n"
      "G01-DIVIDE = 3.5\nSEGMENT END\n# (END OF SEGMENT)\n");
  ASSERT_EQ(content.tools.size(), 1u);
  EXPECT_EQ(content.tools[0].mark, 1);
  EXPECT_DOUBLE_EQ(content.tools[0].calc.g01_divide, 3.5);
  EXPECT_EQ(content.tools[0].calc.calc_tool_use, 0);
  EXPECT_DOUBLE_EQ(content.tools[0].calc.calc_tool_d, 0);
  // A negative COUNT reads no tools even though a NAME block follows.
  EXPECT_EQ(ReadText("COUNT = -4\nNAME = A\n").tools.size(), 0u);
}

// Fills the table to kMaxTools with non-ASCII names and varied values, checks that one more Append
// is refused, then writes the file and reads it back.
TEST(ToolFile, FullTableRoundTripsWithRealForms) {
  testing::TempFolder folder;
  KtToolTable table;
  for (int i = 0; i < kMaxTools; ++i) {
    KtToolData tool;
    tool.name = "工具" + std::to_string(i);
    tool.type = i % 11;
    tool.diam = 1 + i * 0.25;
    // Tool 0 gets 0.0005 so the written file shows the exponent form of CUT_VOLUME next to the
    // fixed form 0.002000.
    tool.cut_volume = i == 0 ? 0.0005 : 0.002;
    tool.t_type = i % 2;
    tool.t_diam = 6;
    tool.calc.g01_divide = 2 + i % 7;
    tool.calc.depth_ck.SetText("$D*0.5");
    ASSERT_TRUE(table.Append(tool));
  }
  EXPECT_FALSE(table.Append(KtToolData()));
  const auto path = folder / "Tarvik.tld";
  // All tools in user mode 0, so the general-user skip of SaveFile does not apply.
  ASSERT_TRUE(table.SaveFile(path, true, 0));
  const std::string bytes = testing::ReadBytes(path);
  // The written lines end in CR LF.
  EXPECT_NE(bytes.find("VERSION = 1000\r\nCOUNT = 4096\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("CUT_VOLUME = 5.000000e-04\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("CUT_VOLUME = 0.002000\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("ANG = 0.000000\r\n"), std::string::npos);

  KtToolTable again;
  CalcReadContext context;
  ASSERT_TRUE(again.LoadFile(path, context));
  ASSERT_EQ(again.Count(), kMaxTools);
  for (int i = 0; i < kMaxTools; ++i) {
    const KtToolData& a = table.Tool(i);
    const KtToolData& b = again.Tool(i);
    // Describe is compared as a whole, so every field covered by it must survive the round trip.
    ASSERT_EQ(a.Describe(), b.Describe()) << i;
    ASSERT_EQ(b.calc.depth_ck.text(), "$D*0.5");
    ASSERT_DOUBLE_EQ(a.calc.g01_divide, b.calc.g01_divide);
  }
  // The first read turns EDGE-CK-MODE off, as every read of a set does;
  // from then on the file is written again byte for byte (apart from the
  // header's time stamp).
  for (int i = 0; i < kMaxTools; ++i) ASSERT_EQ(again.Tool(i).calc.edge_ck_mode, 0);
  ASSERT_TRUE(again.SaveFile(folder / "again.tld", true, 0));
  KtToolTable third;
  ASSERT_TRUE(third.LoadFile(folder / "again.tld", context));
  ASSERT_TRUE(third.SaveFile(folder / "third.tld", true, 0));
  std::string second = testing::ReadBytes(folder / "again.tld");
  std::string last = testing::ReadBytes(folder / "third.tld");
  // The third file is read with the same context as the second, and the two must match from
  // VERSION on.
  EXPECT_TRUE(second.substr(second.find("VERSION")) == last.substr(last.find("VERSION")));
}

// The system folder alone gives Tarvik there; a wizard folder takes over without doubling its
// trailing backslash; a project path alone changes nothing; only the TOOL-FOLDER flag picks the
// project's own copy, named after the project with the extension replaced.
TEST(ToolFilePlace, ProjectCopySharedFileAndSafetyCopy) {
  KtToolFilePlace place;
  place.system_tool_folder = "C:\\Tarvik\\Tool";
  EXPECT_EQ(ToolFilePath(place, ".tld"), "C:\\Tarvik\\Tool\\Tarvik.tld");
  place.wiz_tool_folder = "D:\\Wiz\\";
  EXPECT_EQ(ToolFilePath(place, ".hld"), "D:\\Wiz\\Tarvik.hld");
  place.project_path = "D:\\Jobs\\Part1.prj";
  EXPECT_EQ(ToolFilePath(place, ".tld"), "D:\\Wiz\\Tarvik.tld");
  place.project_tool_folder = true;
  EXPECT_EQ(ToolFilePath(place, ".tld"), "D:\\Jobs\\Part1.tld");
  EXPECT_EQ(SafetyCopyPath("/x/Tarvik.tld"), std::filesystem::path("/x/TarvikMax.tld"));
}

}  // namespace
}  // namespace tarvik
