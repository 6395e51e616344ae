// tarvik cut: the resulting work, the CSV per piece, holders, rapids and
// the refusals.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "test_support.h"
#include "work/zmap.h"

namespace tarvik::cli {
namespace {

// True when part occurs anywhere in text, so a check passes whatever rows come before or after it;
// where several Row strings are joined, they must also appear in that order with nothing between
// them.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A line of the summary: the key padded to its column, the value.
std::string Row(const std::string& key, const std::string& value) {
  // Example: Row("holder", "H40") builds "  holder:" (9 characters), pads it with spaces to 20 and
  // gives it plus " H40\n"; a key of more than 17 characters would be cut by the resize instead of
  // padded.
  std::string label = "  " + key + ":";
  label.resize(20, ' ');
  return label + " " + value + "\n";
}

// A flat D10 with a 20 mm flute and a 30 mm stick-out on holder H40, the
// same tool with its flute as long as its stick-out (no shank shows), and
// that tool without a holder.
constexpr const char* kTools =
    "VERSION = 1000\r\nCOUNT = 3\r\n"
    "NO = 1\r\nNAME = F10\r\nHOLDER = H40\r\nTYPE = 0\r\nDIAM = 10.0\r\nEDGE = 20.0\r\nLENGTH = 60.0\r\n"
    "REAL_LEN = 30.0\r\nT_DIAM = 10.0\r\n# (END OF SEGMENT)\r\n"
    "NO = 2\r\nNAME = F10-LONG\r\nHOLDER = H40\r\nTYPE = 0\r\nDIAM = 10.0\r\nEDGE = 30.0\r\nLENGTH = 60.0\r\n"
    "REAL_LEN = 30.0\r\nT_DIAM = 10.0\r\n# (END OF SEGMENT)\r\n"
    "NO = 3\r\nNAME = F10-FREE\r\nTYPE = 0\r\nDIAM = 10.0\r\nEDGE = 30.0\r\nLENGTH = 60.0\r\n"
    "REAL_LEN = 30.0\r\n# (END OF SEGMENT)\r\n";

// A cylinder of diameter 40 and height 40 from the holder's tool-side end.
constexpr const char* kHolders =
    "NUMNAME = 0\r\nCOUNT = 1\r\nNAME = H40\r\nNUMSEG = 2\r\n"
    "DATA = 0 0 0.0 40.0 0 0 0\r\nDATA = 0 0 40.0 40.0 0 0 0\r\n# (END OF SEGMENT)\r\n";

// Over the work at Z20, a plunge to Z5 and a 20 mm slot along X at Y15, a
// rapid up.
constexpr const char* kSlot =
    "%\r\n"
    "O100\r\n"
    "G90 G00 X10. Y15. Z20.\r\n"
    "G01 Z5. F200\r\n"
    "X30.\r\n"
    "G00 Z20.\r\n"
    "M30\r\n"
    "%\r\n";

// Splits on CRLF only, so a lone LF stays inside its line; a final CRLF moves begin to the end and
// adds no empty last line, e.g. "a\r\nb\r\n" gives {"a", "b"}.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find("\r\n", begin);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 2;
  }
  return lines;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  std::string field;
  while (std::getline(stream, field, ',')) fields.push_back(field);
  // getline keeps empty middle fields, such as the empty class in "3,rapid,0.000000,,0.000,0x0"
  // (six fields), but gives nothing after a trailing comma, so that last empty field is added
  // here; an empty line gives no fields.
  if (!line.empty() && line.back() == ',') fields.emplace_back();
  return fields;
}

// Each test gets its own temporary folder holding an 8-high box work, the tool and holder files,
// and an output path that no run has created yet.
class CutCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work = Path("work.zmp");
    // The top at Z8 makes the slot program's plunge to Z5 cut 3 deep.
    CreateBox(work, "8");
    tools = Write("tools.tld", kTools);
    holders = Write("holders.hld", kHolders);
    // Not created here, so the refusal cases can check that a failed run leaves it absent.
    out = Path("result.zmp");
  }

  std::string Path(const std::string& name) const { return (folder / name).string(); }
  std::string Write(const std::string& name, std::string_view bytes) {
    testing::WriteBytes(folder / name, bytes);
    return Path(name);
  }
  // A box of 40 x 30 with its top at `height`, nodes every 0.1 mm.
  void CreateBox(const std::string& file, const std::string& height) {
    // A pitch of 0.1 puts nodes every 0.1 mm; the probe points in the tests, such as 15.05, are
    // chosen with that spacing in mind.
    CliRun run = Tarvik({"work", "create", "box", "--size", "40", "30", height, "--pitch", "0.1", file});
    // An ASSERT inside a void helper records a fatal failure but returns only from this helper,
    // not from the calling test.
    ASSERT_EQ(run.code, 0) << run.err;
  }
  // Every run cuts with F10 from 0,0,50, above the 8-high box, so no start warning appears. No
  // --holders is passed, so F10's holder H40 is not loaded. The extra arguments go at the end.
  CliRun Cut(const std::string& program, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"cut", work, "--tools", tools, "--tool", "F10", program, "--out", out,
                                     "--start", "0,0,50"};
    args.insert(args.end(), more.begin(), more.end());
    return Tarvik(args);
  }
  // EXPECT rather than ASSERT, so a failed load still returns the map and the test goes on with
  // whatever it holds.
  static KtZmap2 Load(const std::string& file) {
    KtZmap2 map;
    EXPECT_TRUE(map.LoadData(file)) << map.error();
    return map;
  }
  // Maps millimetres to the nearest node: index = lround((x - origin) / pitch). With pitch 0.1, a
  // point 15.05 mm from the origin is 150.5 and rounds away from zero to 151. The test points lie
  // well inside or outside a region, so a neighbouring node gives the same answer.
  static float HeightAt(const KtZmap2& map, double x, double y) {
    return map.Height(static_cast<int>(std::lround((x - map.origin_x()) / map.pitch_x())),
                      static_cast<int>(std::lround((y - map.origin_y()) / map.pitch_y())));
  }
  // Same node choice as HeightAt; reads the node's code, whose low part is the process colour or
  // class and whose higher bits are the marks set by rapids and the holder.
  static std::uint16_t CodeAt(const KtZmap2& map, double x, double y) {
    return map.Code(static_cast<int>(std::lround((x - map.origin_x()) / map.pitch_x())),
                    static_cast<int>(std::lround((y - map.origin_y()) / map.pitch_y())));
  }

  // Owns the temporary files; the string fields below are paths inside it, and work is pointed at
  // another box by one test.
  testing::TempFolder folder;
  std::string work;
  std::string tools;
  std::string holders;
  std::string out;
};

// The slot program's lines are numbered from the file's first line: 3 is the rapid over the work,
// 4 the plunge, 5 the slot and 6 the rapid up; the CSV's first column uses these numbers.
TEST_F(CutCommandTest, SlotAtItsDepthWithOneCsvLinePerPiece) {
  const std::string program = Write("slot.nc", kSlot);
  // Taken before the cut so the check at the end can show the input work file was not rewritten.
  const std::string input_bytes = testing::ReadBytes(work);
  const std::string csv = Path("volumes.csv");
  CliRun run = Cut(program, {"--csv", csv});
  ASSERT_EQ(run.code, 0) << run.err;
  // Exact match: F10 names holder H40 in kTools and no --holders is given, so this note is the
  // only text on standard error.
  EXPECT_EQ(run.err, "tarvik: note: tool F10 is held by H40; without --holders it is cut with its shank alone\n");
  EXPECT_TRUE(Has(run.out, program + ": cut into " + work + " with tool F10\n")) << run.out;
  EXPECT_TRUE(Has(run.out, Row("holder", "none (tool and shank only)")));
  EXPECT_TRUE(Has(run.out, Row("programs", "1")));
  // These three rows must appear next to each other in this order.
  EXPECT_TRUE(Has(run.out, Row("rapid hits", "0") + Row("holder hits", "0") + Row("jig hits", "0")));
  EXPECT_TRUE(Has(run.out, Row("result", out) + Row("csv", csv)));
  EXPECT_EQ(testing::ReadBytes(work), input_bytes) << "the input work is never written";

  const KtZmap2 result = Load(out);
  // The slot: 10 wide from Y10 to Y20, from the plunge at X10 to X30 and
  // rounded at both ends, 3 deep in the 8 high box.
  for (double x : {10.0, 20.0, 30.0}) {
    EXPECT_FLOAT_EQ(HeightAt(result, x, 15.05), 5.0F) << x;
    EXPECT_EQ(CodeAt(result, x, 15.05), 4) << "the first process's colour";
  }
  // The radius-5 cutter around Y15 clears Y10 to Y20: 10.25 and 19.75 lie 0.25 mm inside that
  // band, and 9.75 and 20.25 lie 0.25 mm outside it at the original height 8.
  EXPECT_FLOAT_EQ(HeightAt(result, 20.05, 10.25), 5.0F);
  EXPECT_FLOAT_EQ(HeightAt(result, 20.05, 19.75), 5.0F);
  EXPECT_FLOAT_EQ(HeightAt(result, 20.05, 9.75), 8.0F);
  EXPECT_FLOAT_EQ(HeightAt(result, 20.05, 20.25), 8.0F);
  // The rounded ends reach X5 and X35; 4.55 and 35.45 lie 0.45 mm beyond them.
  EXPECT_FLOAT_EQ(HeightAt(result, 4.55, 15.05), 8.0F);
  EXPECT_FLOAT_EQ(HeightAt(result, 35.45, 15.05), 8.0F);
  // Code 1 on untouched nodes, against 4 on the nodes the first process cut.
  EXPECT_EQ(CodeAt(result, 20.05, 25.05), 1) << "untouched material keeps its class";

  const std::string bytes = testing::ReadBytes(csv);
  // Lines drops the final CRLF silently, so its presence is checked on the raw bytes first.
  ASSERT_TRUE(bytes.ends_with("\r\n"));
  const std::vector<std::string> lines = Lines(bytes);
  // At least the header, the first rapid, one plunge piece, one slot piece and the last rapid.
  ASSERT_GE(lines.size(), 5u) << bytes;
  EXPECT_EQ(lines[0], "line,kind,volume,class,depth,flags");
  // The rapid from the start 0,0,50 to 10,15,20 stays above the work, so it has no volume, no
  // class, no depth and no flags.
  EXPECT_EQ(lines[1], "3,rapid,0.000000,,0.000,0x0");
  EXPECT_EQ(lines.back(), "6,rapid,0.000000,,0.000,0x0");
  // The plunge and the slot may each be divided into several pieces (G01
  // division); the pieces of the plunge above the work remove nothing.
  double plunge_volume = 0;
  double slot_volume = 0;
  int cutting_pieces = 0;
  std::string plunge_end;
  // Skips the header and the first rapid (index 0 and 1) and the final rapid (the last index).
  for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
    const std::vector<std::string> piece = Fields(lines[i]);
    ASSERT_EQ(piece.size(), 6u) << lines[i];
    EXPECT_EQ(piece[1], "linear") << lines[i];
    EXPECT_EQ(piece[5], "0x0") << lines[i];
    const double volume = std::stod(piece[2]);
    if (volume > 0) ++cutting_pieces;
    if (piece[0] == "4") {
      plunge_volume += volume;
      // Overwritten on each plunge piece, so it keeps the last one, the piece that reaches Z5.
      plunge_end = piece[3] + "," + piece[4];
    } else {
      ASSERT_EQ(piece[0], "5") << bytes;
      EXPECT_GT(volume, 0.0) << lines[i];
      EXPECT_EQ(piece[3] + "," + piece[4], "across,3.000") << lines[i];
      slot_volume += volume;
    }
  }
  EXPECT_EQ(plunge_end, "plunge,3.000");
  // A disk of radius 5 (area 25π, about 78.5) times the 3 mm depth is about 235.6 mm³.
  EXPECT_NEAR(plunge_volume, 3.0 * M_PI * 25.0, 4.0);
  // 20 x 10 x 3 less the facets' loss.
  EXPECT_NEAR(slot_volume, 600.0, 10.0);
  // The pieces row counts every CSV line except the header.
  EXPECT_TRUE(Has(run.out, Row("pieces", std::to_string(lines.size() - 1))));
  EXPECT_TRUE(Has(run.out, Row("cutting pieces", std::to_string(cutting_pieces))));

  // The same run as JSON.
  CliRun json = Cut(program, {"--json"});
  ASSERT_EQ(json.code, 0) << json.err;
  const nlohmann::json summary = nlohmann::json::parse(json.out);
  EXPECT_EQ(summary["tool"], "F10");
  EXPECT_TRUE(summary["holder"].is_null());
  EXPECT_EQ(summary["pieces"], lines.size() - 1);
  EXPECT_EQ(summary["cutting_pieces"], cutting_pieces);
  // The JSON total is the sum of all CSV volumes, the rapids adding zero.
  EXPECT_NEAR(summary["volume"].get<double>(), plunge_volume + slot_volume, 0.01);
  EXPECT_EQ(summary["rapid_hits"], 0);
  EXPECT_EQ(summary["holder_hits"], 0);
  EXPECT_TRUE(summary["csv"].is_null());
}

// The program's lines are 2 (rapid over the work), 3 (rapid down to Z5 into the 8-high box), 4
// (rapid along X) and 5 (rapid up). The CSV has one line for each of them, with no division.
TEST_F(CutCommandTest, RapidsOnlyMarkWhatTheyMeet) {
  // A rapid plunge into the material and a rapid along it.
  const std::string program = Write("rapid.nc",
                                    "%\r\nG90 G00 X10. Y15. Z20.\r\nZ5.\r\nX30.\r\nZ20.\r\nM30\r\n%\r\n");
  const std::string csv = Path("volumes.csv");
  CliRun run = Cut(program, {"--csv", csv});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(Has(run.out, Row("cutting pieces", "0"))) << run.out;
  EXPECT_TRUE(Has(run.out, Row("volume", "0.000 mm3")));
  EXPECT_TRUE(Has(run.out, Row("rapid hits", "2")));
  const KtZmap2 result = Load(out);
  EXPECT_FLOAT_EQ(HeightAt(result, 20.05, 15.05), 8.0F) << "a rapid lowers nothing";
  // 0x100 | 4 is 0x104: the rapid's mark bit together with the first process's colour.
  EXPECT_EQ(CodeAt(result, 20.05, 15.05), 0x100 | 4) << "but marks the nodes it met (with the colour)";
  const std::vector<std::string> lines = Lines(testing::ReadBytes(csv));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], "3,rapid,0.000000,,0.000,0x100");
  EXPECT_EQ(lines[3], "4,rapid,0.000000,,0.000,0x100");
  EXPECT_EQ(lines[4], "5,rapid,0.000000,,0.000,0x0");
}

TEST_F(CutCommandTest, HolderFromTheHolderFileMeetsDeepMaterial) {
  // A 40-high box, so a plunge to Z8 goes 32 deep.
  work = Path("deep.zmp");
  CreateBox(work, "40");
  // 32 deep: the flute reaches 30 up, the holder starts there.
  const std::string program = Write("deep.nc", "%\r\nG90 G00 X20. Y15. Z50.\r\nG01 Z8. F100\r\nG00 Z50.\r\n%\r\n");
  // Start at Z60, above the 40-high box. F10-LONG has a 30 mm flute equal to its stick-out, so no
  // shank shows.
  CliRun bare = Tarvik({"cut", work, "--tools", tools, "--tool", "F10-LONG", program, "--out", out, "--start",
                        "0,0,60"});
  ASSERT_EQ(bare.code, 0) << bare.err;
  EXPECT_TRUE(Has(bare.out, Row("holder", "none (tool and shank only)"))) << bare.out;
  EXPECT_TRUE(Has(bare.out, Row("holder hits", "0")));

  // H40 is a cylinder of diameter 40 starting 30 mm above the tip, so at 32 deep its bottom 2 mm
  // reach into the material over a radius of 20 around X20 Y15.
  CliRun held = Tarvik({"cut", work, "--tools", tools, "--tool", "F10-LONG", "--holders", holders, program, "--out",
                        out, "--start", "0,0,60"});
  ASSERT_EQ(held.code, 0) << held.err;
  EXPECT_TRUE(Has(held.out, Row("holder", "H40"))) << held.out;
  EXPECT_TRUE(Has(held.out, Row("holder hits", "1")));
  const KtZmap2 result = Load(out);
  // At the centre the flute removed the material, so the node has no 0x400 mark. At Y25.05, 10.05
  // mm from the centre, the point is outside the cutter's radius 5 but inside the holder's radius
  // 20, so the mark is set.
  EXPECT_EQ(CodeAt(result, 20.05, 15.05) & 0x400, 0) << "the flute cut there";
  EXPECT_NE(CodeAt(result, 20.05, 25.05) & 0x400, 0) << "the holder marked the material it met";

  // A tool that names no holder is cut with the holder file given too.
  CliRun free = Tarvik({"cut", work, "--tools", tools, "--tool", "F10-FREE", "--holders", holders, program, "--out",
                        out, "--start", "0,0,60"});
  ASSERT_EQ(free.code, 0) << free.err;
  EXPECT_EQ(free.err, "");
  EXPECT_TRUE(Has(free.out, Row("holder", "none (tool and shank only)"))) << free.out;
  EXPECT_TRUE(Has(free.out, Row("holder hits", "0")));

  // A holder the file does not hold.
  const std::string other = Write("other.hld", "NUMNAME = 0\r\nCOUNT = 0\r\n");
  // This run gives no --start and has its own output path, which must never be created because the
  // missing holder stops the run.
  CliRun missing = Tarvik({"cut", work, "--tools", tools, "--tool", "F10-LONG", "--holders", other, program,
                           "--out", Path("never.zmp")});
  EXPECT_EQ(missing.code, 1);
  EXPECT_TRUE(Has(missing.err, "no holder named H40 (the holder of tool F10-LONG)")) << missing.err;
  EXPECT_FALSE(std::filesystem::exists(folder / "never.zmp"));
}

TEST_F(CutCommandTest, RefusalsWriteNothing) {
  const std::string program = Write("slot.nc", kSlot);
  const std::string input_bytes = testing::ReadBytes(work);
  // One refusal: the arguments, the expected exit code and a part of the expected error text.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string error;
  };
  // Exit code 2 is used for clashing outputs and bad option values; 1 for files that cannot be
  // read or lack what is named, and for a program the reading refuses.
  const std::vector<Case> cases = {
      {{"cut", work, "--tools", tools, "--tool", "F10", program, "--out", work}, 2,
       "--out " + work + " is the work read by this command"},
      {{"cut", work, "--tools", tools, "--tool", "F10", program, "--out", out, "--csv", program}, 2,
       "--csv " + program + " is the NC file read by this command"},
      {{"cut", work, "--tools", tools, "--tool", "F10", program, "--out", out, "--csv", out}, 2,
       "--csv and --out name the same file"},
      {{"cut", work, "--tools", tools, "--tool", "F12", program, "--out", out}, 1,
       tools + ": no tool named F12\n"},
      {{"cut", work, "--tools", tools, "--tool", "F10", program, "--out", out, "--start", "1,2"}, 2,
       "--start: expected three numbers"},
      {{"cut", work, "--tools", tools, "--tool", "F10", program, "--out", out, "--tolerance", "0"}, 2,
       "--tolerance: expected a length above 0"},
      {{"cut", Write("bad.zmp", "not a work"), "--tools", tools, "--tool", "F10", program, "--out", out}, 1,
       "bad.zmp: the work file cannot be read"},
      {{"cut", work, "--tools", Write("bad.tld", "COUNT = 0\r\n"), "--tool", "F10", program, "--out", out}, 1,
       "bad.tld: no tool named F10"},
      {{"cut", work, "--tools", tools, "--tool", "F10", "--holders", Path("absent.hld"), program, "--out", out}, 1,
       "absent.hld: the holder file cannot be read"},
      {{"cut", work, "--tools", tools, "--tool", "F10", Path("absent.nc"), "--out", out}, 1,
       "absent.nc: the NC file cannot be read"},
      {{"cut", work, "--tools", tools, "--tool", "F10", Write("macro.nc", "%\r\nG00 Z20.\r\n#1=5\r\n%\r\n"), "--out",
        out},
       1, "was refused by the reading; nothing is cut"},
  };
  for (const Case& c : cases) {
    CliRun run = Tarvik(c.args);
    EXPECT_EQ(run.code, c.code) << c.error << "\n" << run.err;
    EXPECT_TRUE(Has(run.err, c.error)) << run.err;
    EXPECT_EQ(run.out, "");
    // After each case, neither the result nor a CSV may exist, even where --csv names another
    // path.
    EXPECT_FALSE(std::filesystem::exists(out)) << c.error;
    EXPECT_FALSE(std::filesystem::exists(folder / "volumes.csv"));
  }
  // The inputs are unchanged, including the NC file that one case named as --csv.
  EXPECT_EQ(testing::ReadBytes(work), input_bytes);
  EXPECT_EQ(testing::ReadBytes(program), kSlot);
}

TEST_F(CutCommandTest, CalculationSetFromTheFileElseFromTheTool) {
  // G01 division at the default 10 mm gives the 15 mm plunge and the 20 mm
  // slot two pieces each; a set without division one.
  const std::string program = Write("slot.nc", kSlot);
  // G01-DIVIDE of 0.0 turns division off, giving one piece per move.
  const std::string undivided = Write("undivided.set", "SEGMENT CALC\r\nG01-DIVIDE = 0.0\r\nSEGMENT END\r\n");
  // Default division: 2 rapids + 2 plunge pieces + 2 slot pieces = 6.
  CliRun divided = Cut(program);
  ASSERT_EQ(divided.code, 0) << divided.err;
  EXPECT_TRUE(Has(divided.out, Row("pieces", "6"))) << divided.out;
  CliRun from_file = Cut(program, {"--calc", undivided});
  ASSERT_EQ(from_file.code, 0) << from_file.err;
  EXPECT_TRUE(Has(from_file.out, Row("pieces", "4"))) << from_file.out;

  // Replaces the tools member, so the next Cut reads this file; its F10 carries its own
  // calculation set with no division.
  tools = Write("own.tld",
                "VERSION = 1000\r\nCOUNT = 1\r\nNAME = F10\r\nTYPE = 0\r\nDIAM = 10.0\r\nEDGE = 20.0\r\n"
                "REAL_LEN = 30.0\r\nCALC_DATA = 1\r\nSEGMENT CALC\r\nG01-DIVIDE = 0.0\r\nSEGMENT END\r\n"
                "# (END OF SEGMENT)\r\n");
  CliRun from_tool = Cut(program);
  ASSERT_EQ(from_tool.code, 0) << from_tool.err;
  EXPECT_TRUE(Has(from_tool.out, Row("pieces", "4"))) << from_tool.out;
  // With a 5 mm division, the 15 mm plunge gives 3 pieces and the 20 mm slot gives 4; with the 2
  // rapids that is 9. That only happens if --calc overrides the tool's undivided set.
  const std::string divide_by_5 = Write("five.set", "SEGMENT CALC\r\nG01-DIVIDE = 5.0\r\nSEGMENT END\r\n");
  CliRun file_first = Cut(program, {"--calc", divide_by_5});
  ASSERT_EQ(file_first.code, 0) << file_first.err;
  EXPECT_TRUE(Has(file_first.out, Row("pieces", "9"))) << "--calc goes before the tool's set\n" << file_first.out;
}

TEST_F(CutCommandTest, ThreadsCutTheSameWork) {
  const std::string program = Write("slot.nc", kSlot);
  ASSERT_EQ(Cut(program).code, 0);
  const std::string one_thread = testing::ReadBytes(out);
  // A second output path, so the bytes of the first result stay available to compare.
  out = Path("threads.zmp");
  CliRun run = Cut(program, {"--threads", "2"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(testing::ReadBytes(out), one_thread);
  // Zero threads is a usage error (exit 2).
  EXPECT_EQ(Cut(program, {"--threads", "0"}).code, 2);
}

TEST_F(CutCommandTest, EmptyProgramGivesTheWorkBack) {
  // Only the two % lines: no motion, so no pieces.
  const std::string program = Write("empty.nc", "%\r\n%\r\n");
  const std::string csv = Path("volumes.csv");
  CliRun run = Cut(program, {"--csv", csv});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(Has(run.out, Row("pieces", "0"))) << run.out;
  EXPECT_EQ(testing::ReadBytes(csv), "line,kind,volume,class,depth,flags\r\n");
  const KtZmap2 before = Load(work);
  const KtZmap2 after = Load(out);
  ASSERT_EQ(before.node_count(), after.node_count());
  // Compares each node height of the input and the result.
  EXPECT_TRUE(std::equal(before.heights(), before.heights() + before.node_count(), after.heights()));

  // The default start lies inside the 8 high box: a warning, not a refusal.
  CliRun inside = Tarvik({"cut", work, "--tools", tools, "--tool", "F10", program, "--out", out});
  ASSERT_EQ(inside.code, 0) << inside.err;
  EXPECT_TRUE(Has(inside.err, "warning: the start Z 0.000 lies below the work's top 8.000")) << inside.err;
}

}  // namespace
}  // namespace tarvik::cli
