// tarvik nc: programs of a file, their totals, messages, options and bad input.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "core/text/utf8_literal.h"
#include "test_support.h"

namespace tarvik::cli {
namespace {

// A substring check, so each assertion pins one part of the report without depending on the rest
// of the output.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One tool, one cut: a rapid to (10, 0, 5), a plunge to Z-1 and 10 mm along
// X at F100, a rapid up to Z5.
constexpr const char* kOneCut =
    "%\r\n"
    "O100\r\n"
    "T1 M06\r\n"
    "G00 X10. Y0 Z5.\r\n"
    "G01 Z-1. F100\r\n"
    "X20.\r\n"
    "G00 Z5.\r\n"
    "M30\r\n"
    "%\r\n";

// Each test gets its own temporary folder. Write puts input files there, and FolderFiles counts
// what the command left behind.
class NcCommandTest : public ::testing::Test {
 protected:
  // Returns the path in the same string form the report echoes, so expectations such as file + ":
  // 1 program" match.
  std::string Write(const std::string& name, std::string_view bytes) {
    testing::WriteBytes(folder / name, bytes);
    return (folder / name).string();
  }
  // Lists only the folder's top level. That is enough because split parts are written beside the
  // input.
  std::vector<std::filesystem::path> FolderFiles() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) files.push_back(entry.path());
    return files;
  }

  testing::TempFolder folder;
};

TEST_F(NcCommandTest, OneProgramWithItsTotals) {
  const std::string file = Write("cut.nc", kOneCut);
  CliRun run = Tarvik({"nc", file});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(Has(run.out, file + ": 1 program\nprogram 1: lines 1-9\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "  result:            read\n"));
  EXPECT_TRUE(Has(run.out, "  program number:    O100\n"));
  EXPECT_TRUE(Has(run.out, "  tool:              T1\n"));
  EXPECT_TRUE(Has(run.out, "  lines:             9\n"));
  EXPECT_TRUE(Has(run.out, "  pieces:            4\n"));
  // sqrt(10^2 + 5^2) + 6 at 12000 mm/min; 6 + 10 at F100.
  EXPECT_TRUE(Has(run.out, "  rapid distance:    17.180 mm\n  rapid time:        0.001 min\n"));
  EXPECT_TRUE(Has(run.out, "  cutting distance:  16.000 mm\n  cutting time:      0.160 min\n"));
  // The rapids at Z5 are the highest point; the cut runs at Z-1.
  EXPECT_TRUE(Has(run.out, "  highest Z:         5.000\n"));
  EXPECT_TRUE(Has(run.out, "  full circles:      0\n  holes:             0\n"));
  EXPECT_TRUE(Has(run.out, "  compensation:      not used\n  incremental:       not used\n"));
  EXPECT_TRUE(Has(run.out, "  messages:          none\n"));
  // Without --pieces the report has no per-piece listing.
  EXPECT_FALSE(Has(run.out, "  pieces:\n"));
  // Reading alone creates no part files, even though the split ran; only cut.nc is in the folder.
  EXPECT_EQ(FolderFiles().size(), 1u);  // nothing written

  // The start position moves the first rapid: only the 6 mm lift is left.
  CliRun started = Tarvik({"nc", file, "--start", "10, 0,+5"});
  // Blanks and a '+' are accepted around the numbers. A start at (10, 0, 5) makes the first rapid
  // zero in length.
  ASSERT_EQ(started.code, 0) << started.err;
  EXPECT_TRUE(Has(started.out, "  rapid distance:    6.000 mm\n")) << started.out;
  // The '=' form carries a value that begins with '-'. From X-10 the first rapid is 20 mm, plus
  // the 6 mm lift, giving 26.
  CliRun negative = Tarvik({"nc", file, "--start=-10,0,5"});
  ASSERT_EQ(negative.code, 0) << negative.err;
  EXPECT_TRUE(Has(negative.out, "  rapid distance:    26.000 mm\n")) << negative.out;
}

TEST_F(NcCommandTest, PiecesAndJson) {
  const std::string file = Write("cut.nc", kOneCut);
  CliRun text = Tarvik({"nc", file, "--pieces"});
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_TRUE(Has(text.out,
                  "  pieces:\n"
                  "    line 4      N0      rapid       10.000      0.000      5.000  F1000   11.180\n"
                  "    line 5      N0      linear      10.000      0.000     -1.000  F100    6.000\n"
                  "    line 6      N0      linear      20.000      0.000     -1.000  F100    10.000\n"
                  "    line 7      N0      rapid       20.000      0.000      5.000  F100    6.000\n"))
      << text.out;

  CliRun json = Tarvik({"nc", file, "--json", "--pieces"});
  ASSERT_EQ(json.code, 0) << json.err;
  // The JSON output is an array with one object per program, even when there is only one.
  const nlohmann::json programs = nlohmann::json::parse(json.out);
  ASSERT_TRUE(programs.is_array());
  ASSERT_EQ(programs.size(), 1u);
  const nlohmann::json& program = programs[0];
  EXPECT_EQ(program["result"], "read");
  // The program number from "O100" is given as an integer, and the tool from "T1" likewise.
  EXPECT_EQ(program["program_no"], 100);
  EXPECT_EQ(program["tool"], 1);
  EXPECT_EQ(program["line_count"], 9);
  EXPECT_EQ(program["piece_count"], 4);
  // The exact sum is 11.1803 + 6 = 17.1803, so an exact 17.18 shows that JSON values are rounded
  // to three decimals like the text report.
  EXPECT_DOUBLE_EQ(program["rapid_distance"].get<double>(), 17.18);
  EXPECT_DOUBLE_EQ(program["cutting_distance"].get<double>(), 16.0);
  EXPECT_DOUBLE_EQ(program["cutting_time"].get<double>(), 0.16);
  EXPECT_DOUBLE_EQ(program["highest_z"].get<double>(), 5.0);
  EXPECT_EQ(program["compensation"], false);
  // With no messages the key still holds an empty array.
  EXPECT_EQ(program["messages"], nlohmann::json::array());
  ASSERT_EQ(program["pieces"].size(), 4u);
  EXPECT_EQ(program["pieces"][2],
            nlohmann::json::parse(R"({"line":6,"n":0,"kind":"linear","x":20.0,"y":0.0,"z":-1.0,"feed":100,)"
                                  R"("length":10.0})"));
}

// Two tools: the second program starts where the first ended, its lines and
// messages are named by their lines in the input file.
constexpr const char* kTwoTools =
    "O200\r\n"
    "T1 M06\r\n"
    "G00 X10. Y20. Z30.\r\n"
    "T2 M06\r\n"
    "G91 G00 X5.\r\n"
    "G01 X5.; F100\r\n"
    "M30\r\n";

TEST_F(NcCommandTest, ProgramsOfASplitFileFollowEachOther) {
  const std::string file = Write("two.nc", kTwoTools);
  CliRun run = Tarvik({"nc", file});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(Has(run.out, file + ": 2 programs\n")) << run.out;
  const std::string second = (folder / "two-L000004.nc").string();
  // Only a split part shows its file name in parentheses. A file that stays whole is named once,
  // in the heading.
  EXPECT_TRUE(Has(run.out, "program 2: lines 4-7 (" + second + ")\n")) << run.out;
  // Later checks use only the text from program 2 onward, so T1 and the totals of program 1 cannot
  // match them.
  const std::size_t at = run.out.find("program 2:");
  ASSERT_NE(at, std::string::npos);
  const std::string tail = run.out.substr(at);
  EXPECT_TRUE(Has(tail, "  tool:              T2\n"));
  // From (10, 20, 30), 5 mm incremental; the unreadable X keeps its place.
  EXPECT_TRUE(Has(tail, "  rapid distance:    5.000 mm\n")) << tail;
  EXPECT_TRUE(Has(tail, "  incremental:       used\n"));
  EXPECT_TRUE(Has(tail, "  messages:          1\n    line 6: ")) << tail;
  // Without --split, reading still writes nothing.
  EXPECT_EQ(FolderFiles().size(), 1u);

  CliRun split = Tarvik({"nc", file, "--split"});
  ASSERT_EQ(split.code, 0) << split.err;
  // --split writes the two parts beside the input: two.nc plus two part files.
  EXPECT_EQ(FolderFiles().size(), 3u);
  // The part's bytes are copied as they stand, CR LF included, from the tool change to the end.
  EXPECT_EQ(testing::ReadBytes(second), "T2 M06\r\nG91 G00 X5.\r\nG01 X5.; F100\r\nM30\r\n");
  // The input file is left unchanged.
  EXPECT_EQ(testing::ReadBytes(file), kTwoTools);
}

TEST_F(NcCommandTest, SubProgramLaterInTheFileIsFollowed) {
  const std::string file = Write("main.nc",
                                 "O1\n"
                                 "G00 X0 Y0 Z0\n"
                                 "M98 P2\n"
                                 "G00 X0 Y0\n"
                                 "M30\n"
                                 "O2\n"
                                 "G91 G01 X10. F100\n"
                                 "M99\n");
  // --json is also accepted before the command name.
  CliRun run = Tarvik({"--json", "nc", file});
  ASSERT_EQ(run.code, 0) << run.err << run.out;
  const nlohmann::json programs = nlohmann::json::parse(run.out);
  ASSERT_EQ(programs.size(), 2u);
  // The main program's cut is the sub-program's, where the call put it.
  EXPECT_DOUBLE_EQ(programs[0]["cutting_distance"].get<double>(), 10.0);
  // The first rapid to the origin has no length, so the 10 mm is the rapid back to X0 Y0 from
  // where the sub-program's cut ended.
  EXPECT_DOUBLE_EQ(programs[0]["rapid_distance"].get<double>(), 10.0);
  EXPECT_EQ(programs[1]["program_no"], 2);
  // Program 2 is also reported on its own, with its own G91.
  EXPECT_EQ(programs[1]["incremental"], true);
  EXPECT_DOUBLE_EQ(programs[1]["cutting_distance"].get<double>(), 10.0);
}

TEST_F(NcCommandTest, RefusalAndViewWarningsAreListedWithTheirLines) {
  const std::string file = Write("macro.nc",
                                 "O300\n"
                                 "T1 M06\n"
                                 "G01 X10. F0\n"
                                 "T2 M06\n"
                                 "G00 X1.\n"
                                 "IF [#1 GT 0] GOTO 10\n"
                                 "G00 X2.\n");
  CliRun run = Tarvik({"nc", file});
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(Has(run.out, "    line 3: a cutting move with feed 0: it adds no cutting time\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "  result:            refused: the reading stopped at line 6\n")) << run.out;
  // The reader's own message text, in UTF-8, is followed by the offending line in brackets.
  EXPECT_TRUE(Has(run.out, "    line 6: " + text::FromU8(u8"マクロが使用されています。 [IF [#1 GT 0] GOTO 10]")))
      << run.out;
  // The reason once on standard error, no message box text of its own.
  EXPECT_EQ(run.err, "tarvik: error: " + file + ": program 2: refused: the reading stopped at line 6\n");

  CliRun json = Tarvik({"nc", file, "--json"});
  EXPECT_EQ(json.code, 1);
  const nlohmann::json programs = nlohmann::json::parse(json.out);
  ASSERT_EQ(programs.size(), 2u);
  EXPECT_EQ(programs[0]["result"], "read");
  EXPECT_EQ(programs[1]["result"], "refused");
  // Each message carries its file line and a severity; a refusal has severity "refusal".
  EXPECT_EQ(programs[1]["messages"][0]["line"], 6);
  EXPECT_EQ(programs[1]["messages"][0]["severity"], "refusal");
}

TEST_F(NcCommandTest, MachineAndCalculationSetAreUsed) {
  const std::string file = Write("comp.nc",
                                 "T1 M06\n"
                                 "G00 X0 Y-20. Z0\n"
                                 "G41 D1 G01 X0 Y0 F100\n"
                                 "Y30.\n"
                                 "G40 X0 Y50.\n"
                                 "Y60.\n");
  // With this machine file the D1 offset reads 4.000 mm. Without a machine file it is 0.000.
  const std::string machine = Write("mill.mcn",
                                    "SEGMENT GENERAL\r\nATC-NUM = 2\r\nSEGMENT END\r\n"
                                    "SEGMENT ATC\r\nOFFSET-RAD = 0\r\nTOOL-NO = 0\r\nR-OFFSET = 4.0\r\n"
                                    "SEGMENT END\r\n");
  // This calculation set sets a G01 division of 2.5 mm.
  const std::string calc = Write("fine.cal", "SEGMENT CALC\r\nG01-DIVIDE = 2.5\r\nSEGMENT END\r\n");

  CliRun plain = Tarvik({"nc", file});
  ASSERT_EQ(plain.code, 0) << plain.err;
  EXPECT_TRUE(Has(plain.out, "  compensation:      used (D1, offset 0.000 mm)\n")) << plain.out;

  CliRun with_machine = Tarvik({"nc", file, "--machine", machine, "--calc", calc});
  ASSERT_EQ(with_machine.code, 0) << with_machine.err;
  EXPECT_TRUE(Has(with_machine.out, "  compensation:      used (D1, offset 4.000 mm)\n")) << with_machine.out;

  // A G01 division of 2.5 mm cuts the last, uncompensated 10 mm move into 4.
  CliRun divided = Tarvik({"--json", "nc", file, "--calc", calc});
  CliRun undivided = Tarvik({"--json", "nc", file});
  ASSERT_EQ(divided.code, 0);
  ASSERT_EQ(undivided.code, 0);
  // Only the difference is checked: one piece becoming four adds 3.
  EXPECT_EQ(nlohmann::json::parse(divided.out)[0]["piece_count"].get<int>(),
            nlohmann::json::parse(undivided.out)[0]["piece_count"].get<int>() + 3);
}

// The README's main command on the bundled example.
TEST(NcCommandExample, BracketReadsCleanlyOnTheBundledMachine) {
  // The examples folder is found from the test data folder that TARVIK_TESTDATA_DIR names.
  const std::filesystem::path examples = std::filesystem::path(TARVIK_TESTDATA_DIR) / ".." / "examples";
  CliRun run = Tarvik(
      {"--json", "nc", (examples / "bracket.nc").string(), "--machine", (examples / "mill.mcn").string()});
  ASSERT_EQ(run.code, 0) << run.err;
  const nlohmann::json programs = nlohmann::json::parse(run.out);
  ASSERT_EQ(programs.size(), 2u);
  EXPECT_EQ(programs[0]["program_no"], 1000);
  EXPECT_EQ(programs[0]["tool"], 1);
  EXPECT_EQ(programs[0]["compensation"], true);
  // The 5.0 offset comes from the bundled mill.mcn.
  EXPECT_DOUBLE_EQ(programs[0]["comp_amount"].get<double>(), 5.0);
  EXPECT_EQ(programs[0]["full_circles"], 0);
  EXPECT_EQ(programs[1]["tool"], 2);
  EXPECT_EQ(programs[1]["holes"], 4);
  for (const nlohmann::json& program : programs) {
    EXPECT_EQ(program["result"], "read");
    EXPECT_EQ(program["messages"], nlohmann::json::array()) << program["messages"];
  }
  // Reading the example writes no split part beside it.
  EXPECT_FALSE(std::filesystem::exists(examples / "bracket-L000027.nc"));
}

TEST_F(NcCommandTest, BadCommandLinesAndFiles) {
  const std::string file = Write("cut.nc", kOneCut);
  // Rejected: two or four fields, letters, a number that overflows a double, NaN, an empty
  // argument, an empty middle field, trailing letters, and 3e6, which lies beyond the coordinate
  // range.
  for (const char* start : {"1,2", "a,b,c", "1,2,3,4", "1e400,0,0", "nan,0,0", "", "1,,2", "1.5x,0,0", "3e6,0,0"}) {
    CliRun run = Tarvik({"nc", file, "--start", start});
    // A bad --start is a command-line error with code 2, and the message names the option.
    EXPECT_EQ(run.code, 2) << start;
    EXPECT_TRUE(Has(run.err, "--start")) << start << run.err;
  }
  const std::string missing = (folder / "absent.nc").string();
  CliRun absent = Tarvik({"nc", missing});
  // A missing input file gives code 1, names the path on standard error and writes no report.
  EXPECT_EQ(absent.code, 1);
  EXPECT_TRUE(Has(absent.err, missing)) << absent.err;
  EXPECT_TRUE(absent.out.empty());

  const std::string no_machine = (folder / "absent.mcn").string();
  CliRun machine = Tarvik({"nc", file, "--machine", no_machine});
  EXPECT_EQ(machine.code, 1);
  EXPECT_TRUE(Has(machine.err, no_machine)) << machine.err;
  const std::string no_calc = (folder / "absent.cal").string();
  CliRun calc = Tarvik({"nc", file, "--calc", no_calc});
  EXPECT_EQ(calc.code, 1);
  EXPECT_TRUE(Has(calc.err, no_calc)) << calc.err;
  // A folder given as the input file also fails with code 1.
  CliRun folder_as_file = Tarvik({"nc", folder.path().string()});
  EXPECT_EQ(folder_as_file.code, 1);
}

TEST_F(NcCommandTest, AnyFileIsReadWithoutACrash) {
  CliRun empty = Tarvik({"nc", Write("empty.nc", "")});
  EXPECT_EQ(empty.code, 0) << empty.err;
  // An empty file is no error; it has zero programs.
  EXPECT_TRUE(Has(empty.out, ": 0 programs\n")) << empty.out;
  // In JSON, zero programs is an empty array followed by a newline.
  EXPECT_EQ(Tarvik({"--json", "nc", Write("empty.nc", "")}).out, "[]\n");

  CliRun long_line = Tarvik({"nc", Write("long.nc", "G01 X1. F100" + std::string(100 * 1024, '0') + "\n")});
  EXPECT_EQ(long_line.code, 0) << long_line.err;
  EXPECT_TRUE(Has(long_line.out, "  messages:          ")) << long_line.out;
  EXPECT_TRUE(Has(long_line.out, "    line 1: ")) << long_line.out;

  std::string garbage;
  std::uint32_t seed = 12345;
  // A fixed-seed linear congruential generator gives the same 64 KiB of bytes on every run.
  for (int i = 0; i < 64 * 1024; ++i) {
    seed = seed * 1103515245u + 12345u;
    garbage.push_back(static_cast<char>(seed >> 16));
  }
  // All 256 byte values are appended so that each one appears at least once.
  for (int i = 0; i < 256; ++i) garbage.push_back(static_cast<char>(i));
  CliRun binary = Tarvik({"nc", Write("garbage.nc", garbage)});
  // Either result is accepted; the test only requires a finished run, not a crash.
  EXPECT_TRUE(binary.code == 0 || binary.code == 1) << binary.err;
  CliRun binary_json = Tarvik({"--json", "nc", (folder / "garbage.nc").string(), "--pieces"});
  EXPECT_TRUE(binary_json.code == 0 || binary_json.code == 1);
  // Even for binary input, the JSON output stays a parseable array.
  EXPECT_TRUE(nlohmann::json::parse(binary_json.out).is_array());
}

}  // namespace
}  // namespace tarvik::cli
