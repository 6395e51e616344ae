#include "nc/nc_split.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/ui_port.h"
#include "platform/stored_path.h"
#include "test_support.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

struct PartView {
  std::uint32_t first_line;
  std::uint32_t line_count;
  int program_id;
  int tool;
  friend bool operator==(const PartView&, const PartView&) = default;
};

std::ostream& operator<<(std::ostream& out, const PartView& p) {
  return out << "{" << p.first_line << ", " << p.line_count << ", O" << p.program_id << ", T" << p.tool << "}";
}

std::vector<PartView> Parts(const NCSplitResult& result) {
  std::vector<PartView> parts;
  for (const NCSplitPart& p : result.parts) parts.push_back({p.first_line, p.line_count, p.program_id, p.tool});
  return parts;
}

// Two programs ended by M30: the first changes tool on its first lines and
// again in its middle, the second has no tool change of its own.
constexpr std::string_view kTwoPrograms =
    "%\r\n"              // 1
    "O0001\r\n"          // 2
    "T1 M6\r\n"          // 3
    "G00 X0 Y0\r\n"      // 4
    "G01 X10 F500\r\n"   // 5
    "T2 M6\r\n"          // 6
    "G01 Y10\r\n"        // 7
    "M30\r\n"            // 8
    "%\r\n"              // 9
    "O0002\r\n"          // 10
    "G01 X20\r\n"        // 11
    "M30\r\n"            // 12
    "%\r\n";             // 13

TEST(NCSplitTest, TwoProgramsWithThreeToolsGiveThreeFiles) {
  TempFolder folder;
  WriteBytes(folder / "part.nc", kTwoPrograms);
  const std::string stored = platform::FromOsPath(folder / "part.nc");

  const NCSplitResult result = SplitNCFile(stored, KtMachineGeneral(), true, NCSplitOutput::kWriteFiles);
  ASSERT_EQ(result.code, 1003) << result.error;
  EXPECT_EQ(Parts(result), (std::vector<PartView>{{1, 5, 1, 1}, {6, 3, 0, 2}, {9, 5, 2, 2}}));
  EXPECT_EQ(result.line_count, 13u);
  const char* names[] = {"part-L000001.nc", "part-L000006.nc", "part-L000009.nc"};
  std::string joined;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(result.parts[i].file_name, platform::FromOsPath(folder / names[i]));
    joined += ReadBytes(folder / names[i]);
  }
  // The parts are consecutive runs of the input, byte for byte.
  EXPECT_EQ(joined, kTwoPrograms);
  EXPECT_EQ(ReadBytes(folder / names[1]), "T2 M6\r\nG01 Y10\r\nM30\r\n");
  EXPECT_EQ(ReadBytes(folder / "part.nc"), kTwoPrograms);
}

TEST(NCSplitTest, ComputeOnlyNamesThePartsButWritesNothing) {
  TempFolder folder;
  WriteBytes(folder / "part.nc", kTwoPrograms);
  const NCSplitResult result = SplitNCFile(platform::FromOsPath(folder / "part.nc"), KtMachineGeneral(), true,
                                           NCSplitOutput::kComputeOnly);
  EXPECT_EQ(result.code, 1003);
  EXPECT_EQ(result.parts[2].file_name, platform::FromOsPath(folder / "part-L000009.nc"));
  EXPECT_FALSE(fs::exists(folder / "part-L000001.nc"));
}

TEST(NCSplitTest, SplitFlagOffGivesTheWholeFileAsOneProgram) {
  TempFolder folder;
  WriteBytes(folder / "part.nc", kTwoPrograms);
  const std::string stored = platform::FromOsPath(folder / "part.nc");
  const NCSplitResult result = SplitNCFile(stored, KtMachineGeneral(), false, NCSplitOutput::kWriteFiles);
  EXPECT_EQ(result.code, kNcSplitOneProgram);
  EXPECT_EQ(Parts(result), (std::vector<PartView>{{1, 13, 1, 1}}));
  EXPECT_EQ(result.parts[0].file_name, stored);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);

  // An empty file is one (empty) program without splitting, none with it.
  EXPECT_EQ(SplitNCText("", KtMachineGeneral(), false).code, kNcSplitOneProgram);
  const NCSplitResult empty = SplitNCText("", KtMachineGeneral(), true);
  EXPECT_EQ(empty.code, kNcSplitWrittenBase);
  EXPECT_TRUE(empty.parts.empty());
}

TEST(NCSplitTest, ASingleProgramIsReadFromTheFileItself) {
  const NCSplitResult result = SplitNCText("%\nO12\nT3M6\nG0X1\nM30\n%\n", KtMachineGeneral(), true);
  EXPECT_EQ(result.code, kNcSplitOneProgram);
  EXPECT_EQ(Parts(result), (std::vector<PartView>{{1, 6, 12, 3}}));
}

TEST(NCSplitTest, ToolChangeDetectionFollowsTheAtcMode) {
  struct Case {
    int atc_mode;
    std::string atc_code;
    std::string text;
    std::vector<PartView> parts;
  };
  const Case cases[] = {
      // ATC-MODE 0: a T word; T0 is in IGNORE-T, a repeated T is no change.
      {0, "", "T1\nG0X1\nT0\nG0X2\nT1\nG0X3\nT2\nG0X4\n", {{1, 6, 0, 1}, {7, 2, 0, 2}}},
      // ATC-MODE 1: only an M6 line changes, with the last T seen; M60 is no M6.
      {1, "", "T1\nM6\nG0X1\nT2\nM60\nG0X2\nM06\nG0X3\n", {{1, 6, 0, 1}, {7, 2, 0, 2}}},
      // ATC-MODE 1 with the ignored T0 selected: M6 changes nothing.
      {1, "", "T1M6\nG0X1\nT0M6\nG0X2\n", {{1, 4, 0, 1}}},
      // ATC-MODE 2: the machine's own code.
      {2, "M98P9000", "T5\nM98P9000\nG0X1\nT6\nM98P9000\nG0X2\n", {{1, 4, 0, 5}, {5, 2, 0, 6}}},
      // ATC-MODE 2 without a code: nothing is a tool change.
      {2, "", "T5M6\nG0X1\nT6M6\nG0X2\n", {{1, 4, 0, -1}}},
  };
  for (const Case& c : cases) {
    KtMachineGeneral machine;
    machine.atc_mode = c.atc_mode;
    machine.atc_code = c.atc_code;
    EXPECT_EQ(Parts(SplitNCText(c.text, machine, true)), c.parts) << c.atc_mode << " " << c.text;
  }
}

TEST(NCSplitTest, ProgramEndsAndTheLinesAfterThem) {
  struct Case {
    std::string text;
    std::vector<PartView> parts;
  };
  const Case cases[] = {
      // M99 and M199 end programs as M30 does; '%' and empty lines after the
      // last end join the program that ended.
      {"O1\nT1M6\nM98P2\nM30\nO2\nG0X1\nM99\n%\n\n", {{1, 4, 1, 1}, {5, 5, 2, 1}}},
      {"O1\nT1M6\nM199\nO2\nG0X1\nM199\n", {{1, 3, 1, 1}, {4, 3, 2, 1}}},
      // A program after an end that opens with its own tool change is one
      // part, not a part of only "%" and "O" lines followed by another.
      {"O1\nT1M6\nG0X1\nM30\n%\nO2\nT2M6\nG0X2\nM30\n", {{1, 4, 1, 1}, {5, 5, 2, 2}}},
      // Codes are words: M300 and M990 end nothing.
      {"T1M6\nM300\nM990\nG0X1\n", {{1, 4, 0, 1}}},
      // '/' lines neither start nor end a program.
      {"T1M6\n/M30\n/T2M6\nG0X1\n", {{1, 4, 0, 1}}},
      // CR LF line ends, and a last line without a line end.
      {"T1M6\r\nM30\r\nO2\r\nG0X1", {{1, 2, 0, 1}, {3, 2, 2, 1}}},
  };
  for (const Case& c : cases) {
    const NCSplitResult result = SplitNCText(c.text, KtMachineGeneral(), true);
    EXPECT_EQ(Parts(result), c.parts) << c.text;
    EXPECT_EQ(result.code, c.parts.size() == 1 ? 1 : 1000 + static_cast<int>(c.parts.size())) << c.text;
    if (!result.parts.empty()) {
      EXPECT_EQ(result.parts.back().byte_end, c.text.size()) << c.text;
    }
  }
}

TEST(NCSplitTest, CommentsNeverStartOrEndAProgramWhateverTheLineLength) {
  const std::string long_comment = "G01X1(" + std::string(200, 'A') + " T12 M30 M6)";
  const std::string text = "T1M6\n" + long_comment + "\n(T12)(M30)G01X2\n  (CHANGE TO T3)\nM30\n";
  const NCSplitResult result = SplitNCText(text, KtMachineGeneral(), true);
  EXPECT_EQ(Parts(result), (std::vector<PartView>{{1, 5, 0, 1}}));

  EXPECT_EQ(CleanSplitLine(" \t(A)O1(B) X1"), "O1 X1");
  EXPECT_EQ(CleanSplitLine("G01 (open comment T5"), "G01 ");
  // A double-byte character whose trail byte is 'T' (0x54) is no T word.
  EXPECT_EQ(SplitNCText("T1M6\nG0X1\x83T2\nG0X2\n", KtMachineGeneral(), true).parts.size(), 1u);
}

TEST(NCSplitTest, ProgramLimitStopsTheReadingAndReportsTheRest) {
  // 800 tool changes, each followed by one move.
  std::string text;
  for (int i = 0; i < 800; ++i) text += "T" + std::to_string(i % 2 + 1) + "M6\nG0X" + std::to_string(i) + "\n";
  text += std::string("G0Z100\n");  // line 1601
  ScriptedUiPort port;
  ScopedUiPort scoped(port);
  TempFolder folder;
  WriteBytes(folder / "big.nc", text);
  const NCSplitResult result = SplitNCFile(platform::FromOsPath(folder / "big.nc"), KtMachineGeneral(), true,
                                           NCSplitOutput::kComputeOnly);
  ASSERT_EQ(result.parts.size(), 700u);
  EXPECT_EQ(result.code, 1700);
  // The 701st program would start at line 1401; the last part takes 100 more lines.
  EXPECT_EQ(result.parts.back().first_line, 1399u);
  EXPECT_EQ(result.parts.back().line_count, 102u);
  EXPECT_TRUE(result.limit_reached);
  EXPECT_EQ(result.first_unsplit_line, 1501u);
  EXPECT_EQ(result.line_count, 1601u);
  ASSERT_EQ(port.shown.size(), 1u);
  EXPECT_NE(port.shown[0].text.find("1501"), std::string::npos);

  // When the further lines hold the rest of the file nothing is left out.
  const std::string short_tail = text.substr(0, text.find("T1M6\nG0X700\n"));
  const NCSplitResult fits = SplitNCText(short_tail + "T1M6\nG0X700\n", KtMachineGeneral(), true);
  EXPECT_EQ(fits.parts.size(), 700u);
  EXPECT_FALSE(fits.limit_reached);
  EXPECT_EQ(fits.parts.back().line_count, 4u);
}

TEST(NCSplitTest, FileErrorsGiveMinusTwo) {
  TempFolder folder;
  EXPECT_EQ(SplitNCFile(platform::FromOsPath(folder / "missing.nc"), KtMachineGeneral(), true,
                        NCSplitOutput::kWriteFiles)
                .code,
            kNcSplitFileError);

  // A folder in the place of the second part's file cannot be replaced.
  WriteBytes(folder / "part.nc", kTwoPrograms);
  fs::create_directory(folder / "part-L000006.nc");
  const NCSplitResult result = SplitNCFile(platform::FromOsPath(folder / "part.nc"), KtMachineGeneral(), true,
                                           NCSplitOutput::kWriteFiles);
  EXPECT_EQ(result.code, kNcSplitFileError);
  EXPECT_NE(result.error.find("part-L000006.nc"), std::string::npos);
  EXPECT_EQ(ReadBytes(folder / "part.nc"), kTwoPrograms);
}

TEST(NCSplitTest, PartNamesKeepTheStoredForm) {
  EXPECT_EQ(SplitPartFileName("D:\\NC\\part01.nc", 12), "D:\\NC\\part01-L000012.nc");
  EXPECT_EQ(SplitPartFileName("prog", 1), "prog-L000001");
}

}  // namespace
}  // namespace tarvik
