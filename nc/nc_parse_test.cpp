/*
 * Exercises KtNCData's loading and parsing of NC program text through a fixture that gives
 * NCReadSettings its own machine, tool changer and sub-program registry, and sends every UI
 * message to a scripted port. Each test loads text with LoadTextBytes, runs Parse, then checks the
 * blocks, end position, chained events, read messages and shown boxes. Several tests change
 * machine or settings fields between reads on the same fixture, so each later read sees the
 * earlier changes. KtNCData objects built with a number share the one registry with the fixture's
 * data, which lets the tests cover sub-program calls and the programs they call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ui_port.h"
#include "nc/nc_data.h"
#include "nc/nc_motion.h"
#include "nc/nc_read_settings.h"
#include "nc/nc_subprogram.h"
#include "test_support.h"
#include "tooling/machine.h"

namespace tarvik {
namespace {

using Ints = std::vector<int>;

// Follows the block's event chain from first() along each next pointer, so tests can count and
// index the events one line appended; the block keeps owning them.
std::vector<const NCEvent*> Events(const NCBlock& block) {
  std::vector<const NCEvent*> events;
  for (const NCEvent* event = block.events.first(); event != nullptr; event = event->next.get()) {
    events.push_back(event);
  }
  return events;
}

// One program read with a machine, a tool changer and a registry of its own;
// every message goes to a scripted port.
class NCParseTest : public ::testing::Test {
 protected:
  // All three pointers are to fixture members, so they stay valid through every Read and every
  // direct Parse call in a test.
  NCParseTest() {
    settings.machine = &machine;
    settings.atc = &atc;
    settings.registry = &registry;
  }

  // Uses data unless another KtNCData is given. The port scope lasts only for this call, and the
  // load must succeed before Parse runs. The Parse result is returned so tests can tell an ok read
  // from a refused one.
  int Read(std::string_view text, int comp_mode = 0, KtNCData* into = nullptr) {
    KtNCData& target = into != nullptr ? *into : data;
    ScopedUiPort scope(port);
    EXPECT_EQ(target.LoadTextBytes(text, "prog.nc"), kNcLoadOk);
    return target.Parse(comp_mode, 10.0, false, settings);
  }

  // Read never clears port.shown, so a test that reads several times and compares boxes clears it
  // first.
  std::vector<std::string> Shown() const {
    std::vector<std::string> texts;
    for (const ScriptedUiPort::Shown& shown : port.shown) texts.push_back(shown.text);
    return texts;
  }

  // Raw units of the end X; with decimal type 0, X1. reads as 1000 units.
  int EndX() const { return data.end_position.x.units; }

  KtMachineGeneral machine;
  KtMachineATC atc;
  KtSubProgramRegistry registry;
  NCReadSettings settings;
  ScriptedUiPort port;
  KtNCData data;
};

// With no decimal point, type 0 counts the digits as units, type 1 gives a tenth of that (1050),
// and type 2 gives a thousand times as much (10500000). With a point, types 0 and 1 agree at
// 10500, and a leading sign before a bare fraction reads as ±500.
TEST_F(NCParseTest, NumbersFollowDecimalTypeAndSigns) {
  struct Case {
    int decimal_type;
    const char* line;
    int units;
  };
  const Case cases[] = {
      {0, "G00X10.5", 10500},   {0, "G00X10500", 10500}, {1, "G00X10500", 1050},
      {2, "G00X10500", 10500000}, {1, "G00X10.5", 10500},  {0, "G00X-.5", -500},
      {0, "G00X+.5", 500},
  };
  // The same fixture is read again for each case. EndX equals the block's X because each program
  // is one absolute line.
  for (const Case& c : cases) {
    machine.decimal_type = c.decimal_type;
    ASSERT_EQ(Read(c.line), kNcLoadOk) << c.line;
    EXPECT_EQ(data.block(0).x.units, c.units) << c.line;
    EXPECT_EQ(EndX(), c.units) << c.line;
  }
}

TEST_F(NCParseTest, StartStateFeedAndLineNumbers) {
  ASSERT_EQ(Read("N10G01X10.\nX20.F200\n(comment only)\nN20X30.\nG00X40.\n"), kNcLoadOk);
  EXPECT_EQ(data.block(0).feed, 1000);  // F defaults to 1000 until the first F
  EXPECT_EQ(data.block(0).dist_mode, kNcDistAbsolute);
  // G17 is the starting plane before any plane code.
  EXPECT_EQ(data.block(0).plane, 17);
  EXPECT_EQ(data.block(0).abs_axes, 7);
  EXPECT_EQ(data.block(1).feed, 200);
  // Feed is modal: block 3 has no F and keeps the 200 of block 1.
  EXPECT_EQ(data.block(3).feed, 200);
  EXPECT_EQ(data.block(4).kind, kNcRapid);
  Ints line_numbers;
  for (std::size_t i = 0; i < data.block_count(); ++i) line_numbers.push_back(data.block(i).line_no);
  // A line without N keeps the last N (X20. has 10, G00X40. has 20). The comment-only line is
  // still a block of its own, with line number 0, so block indices follow source lines.
  EXPECT_EQ(line_numbers, (Ints{10, 10, 0, 20, 20}));
  EXPECT_TRUE(port.shown.empty());
  EXPECT_TRUE(data.read_messages().empty());
}

TEST_F(NCParseTest, BlockSkipAndPercentLines) {
  const std::string skipped = "G00X1.\n/G00X5.\n";
  ASSERT_EQ(Read(skipped), kNcLoadOk);
  // The '/' line is skipped by default, so X stays at 1 mm; no_skip makes it read.
  EXPECT_EQ(EndX(), 1000);
  machine.no_skip = 1;
  ASSERT_EQ(Read(skipped), kNcLoadOk);
  EXPECT_EQ(EndX(), 5000);

  const std::string percents = "G00X1.\n%\nG00X2.\nG00Y3.\n%\nG00X3.\n";
  ASSERT_EQ(Read(percents), kNcLoadOk);
  // Without percent_nc the % lines are passed over and every move counts, ending at X3.
  EXPECT_EQ(EndX(), 3000);
  machine.percent_nc = 1;
  ASSERT_EQ(Read(percents), kNcLoadOk);
  // With percent_nc only the lines between the first two % move. Block 0 comes before them and
  // block 5 after them, so X ends at 2 and Y at 3.
  EXPECT_EQ(data.block(0).moved, 0);
  EXPECT_EQ(data.block(2).moved, 1);
  EXPECT_EQ(data.block(5).moved, 0);
  EXPECT_EQ(EndX(), 2000);
  EXPECT_EQ(data.end_position.y.units, 3000);
}

TEST_F(NCParseTest, WordsAfterG43AndIgnoredGCodesAreNotRead) {
  ASSERT_EQ(Read("G43H1Z50.\nG00X10.G43H1Z50.\nG118X20.\nX30.G118\nG00Y5.G120\n"), kNcLoadOk);
  // G43 stops the reading of its line, so H1 and Z50. are never read.
  EXPECT_EQ(data.block(0).moved, 0);
  EXPECT_EQ(data.block(1).x.units, 10000);
  EXPECT_EQ(data.block(1).z.units, 0);
  // The default machine ignores G118 and G120 here, and an ignored G drops the whole line,
  // including words read before it.
  EXPECT_EQ(data.block(2).moved, 0);
  EXPECT_EQ(data.block(3).moved, 0);  // read before the code, still no motion
  EXPECT_EQ(data.block(4).moved, 0);
  EXPECT_EQ(EndX(), 10000);
  EXPECT_EQ(data.end_position.y.units, 0);
  EXPECT_EQ(data.end_position.z.units, 0);
}

TEST_F(NCParseTest, ParameterWordsOfDwellDataSettingAndMacroCallDoNotMove) {
  // G04 and G10 mark parameter lines, and G65 also turns its P into a call, so their X and Y words
  // are values, not targets.
  ASSERT_EQ(Read("G00X1.\nG04X2.\nG10L2P1X-100.Y-50.\nG65P9010X10.Y20.\nG00X3.\n"), kNcLoadOk);
  for (std::size_t i : {1u, 2u, 3u}) EXPECT_EQ(data.block(i).moved, 0) << i;
  EXPECT_EQ(data.block(4).x.units, 3000);
  // Y stays 0 because the Y-50. of G10 and the Y20. of G65 never move the tool.
  EXPECT_EQ(data.end_position.y.units, 0);
}

TEST_F(NCParseTest, OnlyTheFirst16WordsOfALineAreRead) {
  // G00 is word 1 and the 14 M05 are words 2 to 15, so X lands as word 16 and is read while Y as
  // word 17 is not. The 22 trailing M05 show that a longer line still loads.
  std::string line = "G00";
  for (int i = 0; i < 14; ++i) line += "M05";
  line += "X1.Y2.";  // X is word 16, Y word 17
  for (int i = 0; i < 22; ++i) line += "M05";
  ASSERT_EQ(Read(line), kNcLoadOk);
  EXPECT_EQ(EndX(), 1000);
  EXPECT_EQ(data.end_position.y.units, 0);
}

TEST_F(NCParseTest, MacroLinesEndTheReadingWithTheirMessage) {
  for (const std::string line : {"IF[#1GT0]GOTO10", "GOTO 5", "G00X#101"}) {
    port.shown.clear();
    // A macro line refuses the whole read; the message quotes the line, and source_line counts
    // from 1.
    ASSERT_EQ(Read("G00X1.\n" + line + "\nG00X2.\n"), kNcLoadRefused) << line;
    EXPECT_EQ(Shown(), std::vector<std::string>{"マクロが使用されています。 [" + line + "]"});
    ASSERT_EQ(data.read_messages().size(), 1u);
    EXPECT_EQ(data.read_messages()[0].severity, NCReadSeverity::kRefusal);
    EXPECT_EQ(data.read_messages()[0].source_line, 2u);
    EXPECT_EQ(data.block(0).moved, 1);  // what came before is kept
    EXPECT_EQ(data.block(2).moved, 0);
    EXPECT_EQ(EndX(), 1000);
  }
}

TEST_F(NCParseTest, MoveClassesForAirCutHandling) {
  // With RAPID-F-CAM at 10000, the G01 at F20000 on block 9 is classed like a rapid.
  data.calc.rapid_f_cam = 10000;
  ASSERT_EQ(Read("G00Z50.\n"
                 "X10.Y10.\n"
                 "Z-5.\n"
                 "G01Z-10.F100\n"
                 "X20.\n"
                 "Z0\n"
                 "G00X30.\n"
                 "G02X40.R5.\n"
                 "G00Z-1.\n"
                 "G01X50.F20000\n"
                 "G00X60.Y20.Z5.\n"),
            kNcLoadOk);
  Ints classes;
  for (std::size_t i = 0; i < data.block_count(); ++i) classes.push_back(data.block(i).move_class);
  // lift, traverse between lift and plunge, plunge, feed plunge, feed, feed
  // lift, traverse after a lift (the arc after it ends the sequence), arc,
  // rapid plunge, a G01 at RAPID-F-CAM taken as a rapid, a 3-D move.
  EXPECT_EQ(classes, (Ints{1, 32, 3, 13, 12, 11, 22, -1, 3, 2, -1}));
  // Only the class treats block 9 as a rapid; its kind stays linear.
  EXPECT_EQ(data.block(9).kind, kNcLinear);
}

TEST_F(NCParseTest, CannedCycleTurnsATraverseIntoALiftedOneOnlyWithClearanceModes) {
  const std::string program = "G00Z50.\nX10.\nG81X10.Y10.Z-5.R2.F100\n";
  ASSERT_EQ(Read(program), kNcLoadOk);
  // Without auto_clear_mode the traverse before the cycle keeps class 22, and ReadCycleG marks the
  // cycle line itself 'F'.
  EXPECT_EQ(data.block(1).move_class, 22);
  EXPECT_EQ(data.block(2).move_class, 'F');
  data.calc.auto_clear_mode = 1;
  // The same text is parsed again with auto_clear_mode on, and the traverse becomes the lifted
  // class 32.
  ASSERT_EQ(Read(program), kNcLoadOk);
  EXPECT_EQ(data.block(1).move_class, 32);
}

TEST_F(NCParseTest, CannedCyclesDrillEveryHoleFromTheirLevels) {
  ASSERT_EQ(Read("G00Z50.\n"
                 "G98G81X10.Y20.Z-5.R2.F100\n"
                 "X30.\n"
                 "G99X40.\n"
                 "X50.L0\n"
                 "M05\n"
                 "G80\n"
                 "G00X0\n"),
            kNcLoadOk);
  // Three holes: X10., X30. and X40.; the L0 line only stores, and the M05 line names no hole.
  EXPECT_EQ(data.holes, 3);
  EXPECT_TRUE(data.cycle_used);
  EXPECT_EQ(data.last_cycle, 81);
  const NCBlock& first = data.block(1);
  EXPECT_EQ(first.motion, 81);
  // The first hole's extra pieces hold the R level and the bottom, while the block itself ends at
  // the return level.
  ASSERT_EQ(data.ExtraPieces(first).size(), 3u);
  EXPECT_EQ(data.ExtraPieces(first)[1].z.units, 2000);   // R level
  EXPECT_EQ(data.ExtraPieces(first)[2].z.units, -5000);  // the hole bottom
  EXPECT_EQ(first.z.units, 50000);                       // G98: back to the initial level
  EXPECT_EQ(data.block(2).x.units, 30000);
  EXPECT_EQ(data.block(2).z.units, 50000);
  EXPECT_EQ(data.block(3).z.units, 2000);  // G99: back to the R level
  EXPECT_EQ(data.block(4).moved, 0);       // L0 only stores
  EXPECT_EQ(data.block(5).moved, 0);       // no hole named
  EXPECT_EQ(data.block(7).motion, 0);
  EXPECT_EQ(EndX(), 0);
  EXPECT_EQ(data.end_position.y.units, 20000);
  // The last hole was under G99, so Z ends at the R level 2 mm, and Y keeps the 20 mm of the first
  // hole.
  EXPECT_EQ(data.end_position.z.units, 2000);
}

TEST_F(NCParseTest, CycleLevelsWithIncRefAndIncrementalBottom) {
  machine.inc_ref = 1;
  ASSERT_EQ(Read("G00Z50.\nG99G81X10.Z-5.R-45.F100\nG91X10.Z-10.\n"), kNcLoadOk);
  EXPECT_EQ(data.ExtraPieces(data.block(1))[1].z.units, 5000);  // R level = initial Z + R
  EXPECT_EQ(data.block(1).z.units, 5000);
  // G91 adds X10. to the X10. of the previous hole.
  EXPECT_EQ(data.block(2).x.units, 20000);
  EXPECT_EQ(data.ExtraPieces(data.block(2))[2].z.units, -5000);  // bottom = current Z - 10
}

TEST_F(NCParseTest, G80KeepsTheCycleRValueAsTheLevelOrZero) {
  // The second G81 has no R word, so its R level comes from what G80 stored.
  const std::string program = "G00Z50.\nG81X10.Z-5.R2.F100\nG80\nG00Z30.\nG81X20.Z-5.\n";
  ASSERT_EQ(Read(program), kNcLoadOk);
  EXPECT_EQ(data.ExtraPieces(data.block(4))[1].z.units, 50000);  // the Z at G80
  EXPECT_EQ(data.block(4).z.units, 30000);                      // the new initial level
  machine.inc_ref = 1;
  ASSERT_EQ(Read(program), kNcLoadOk);
  EXPECT_EQ(data.ExtraPieces(data.block(4))[1].z.units, 30000);  // initial level + 0
}

TEST_F(NCParseTest, ExactIncrementalSumsOverManyLines) {
  std::string program = "G91G00\n";
  // 30000 lines of X0.1 make exactly 3000 mm (3000000 units), and 30000 × -0.003 makes -90 mm.
  // Integer units keep the sum exact, so value() is exactly 3000.0.
  for (int i = 0; i < 30000; ++i) program += "X0.1Y-0.003\n";
  ASSERT_EQ(Read(program), kNcLoadOk);
  EXPECT_EQ(data.end_position.x.units, 3000000);
  EXPECT_EQ(data.end_position.x.value(), 3000.0);
  EXPECT_EQ(data.end_position.y.units, -90000);
}

TEST_F(NCParseTest, CoordinateSetIsAbsoluteAndMovesNothing) {
  // G92 sets X0Y0 even under G91; the next X1. then moves incrementally from 0 to 1 mm.
  ASSERT_EQ(Read("G00X10.Y5.\nG91G92X0Y0\nX1.\n"), kNcLoadOk);
  const NCBlock& set = data.block(1);
  EXPECT_EQ(set.motion, kNcMotionCoordinateSet);
  EXPECT_EQ(set.kind, kNcNoMotion);
  EXPECT_EQ(set.x.units, 0);
  EXPECT_EQ(set.y.units, 0);
  EXPECT_EQ(data.block(2).x.units, 1000);
  EXPECT_EQ(data.block(2).dist_mode, kNcDistIncremental);
}

TEST_F(NCParseTest, ValuesThatCannotBeTrustedAreNotRead) {
  const std::string long_word = "G00X" + std::string(130, '1');
  ASSERT_EQ(Read("G00X1.\n"
                 "G00X3000000.\n"  // beyond the 32-bit count of 0.001 mm
                 "G91X2000000.\n"
                 "X2000000.\n"  // the incremental sum overflows
                 + long_word + "\n"
                 "G90X5.;\n"),
            kNcLoadOk);
  for (std::size_t i : {1u, 3u, 4u, 5u}) EXPECT_EQ(data.block(i).moved, 0) << i;
  EXPECT_EQ(data.block(2).x.units, 2000001000);
  EXPECT_EQ(EndX(), 2000001000);
  std::vector<std::uint32_t> lines;
  for (const NCReadMessage& message : data.read_messages()) {
    EXPECT_EQ(message.severity, NCReadSeverity::kWarning);
    lines.push_back(message.source_line);
  }
  // Each warning keeps its source line, so the box can list every line with its number.
  EXPECT_EQ(lines, (std::vector<std::uint32_t>{2, 4, 5, 6}));
  // One box names them all, with the file.
  ASSERT_EQ(port.shown.size(), 1u);
  EXPECT_NE(port.shown[0].text.find("（4 件）。 [ prog.nc ]"), std::string::npos);
  EXPECT_NE(port.shown[0].text.find("\n  4 行: "), std::string::npos);
}

TEST_F(NCParseTest, CutLinesOfTheLoadingAreWarnings) {
  // The 1100-character comment makes the loading cut the line, but X2. comes before the cut and
  // still moves.
  ASSERT_EQ(Read("G00X1.\nG00X2.(" + std::string(1100, 'A') + ")\n"), kNcLoadOk);
  ASSERT_EQ(data.read_messages().size(), 1u);
  EXPECT_EQ(data.read_messages()[0].source_line, 2u);
  EXPECT_EQ(EndX(), 2000);
  EXPECT_EQ(port.shown.size(), 1u);
}

TEST_F(NCParseTest, HeadAndTailCodes) {
  machine.nc_head_code = "(START)";
  machine.nc_tail_code = "M30";
  ASSERT_EQ(Read("G00X1.\n(START)\nG00X2.\nM30\nG00X3.\n"), kNcLoadOk);
  // Lines before the head code and after the tail code are not read as motion.
  EXPECT_EQ(data.block(0).moved, 0);
  EXPECT_EQ(data.block(2).moved, 1);
  EXPECT_EQ(data.block(4).moved, 0);
  EXPECT_TRUE(data.head_code_found);
  EXPECT_TRUE(port.shown.empty());

  // The machine still has the head code, so a program without it warns, yet the read completes.
  ASSERT_EQ(Read("G00X1.\n"), kNcLoadOk);  // a warning: the reading completes
  EXPECT_EQ(Shown(), std::vector<std::string>{"先頭部コード [ (START) ] がありません。 [ prog.nc ]"});
  ASSERT_EQ(data.read_messages().size(), 1u);
  EXPECT_EQ(data.read_messages()[0].source_line, 0u);
}

TEST_F(NCParseTest, MissingG40IsReportedOnlyForTheCalculation) {
  const std::string open = "G41D1G01X10.F100\nX20.\n";
  // With comp mode 0 an open G41 shows nothing.
  ASSERT_EQ(Read(open, 0), kNcLoadOk);
  EXPECT_TRUE(port.shown.empty());
  EXPECT_TRUE(data.comp_used);
  EXPECT_EQ(data.block(1).comp_side, kNcCompLeft);
  ASSERT_EQ(Read(open + "G40X30.\n", kNcCompModeCalculation), kNcLoadOk);
  EXPECT_TRUE(port.shown.empty());
  // The G40 after G41 records which side it cancelled.
  EXPECT_EQ(data.block(2).comp_side, kNcCompCancelLeft);

  // A batch run takes it through its sink and goes on.
  std::vector<std::string> seen;
  // The batch sink gets the message instead of a box, and Parse still returns ok.
  BatchUiPort batch([&](std::string_view text, MsgIcon, MsgButtons, MsgAnswer) { seen.emplace_back(text); });
  ScopedUiPort scope(batch);
  ASSERT_EQ(data.LoadTextBytes(open, "prog.nc"), kNcLoadOk);
  ASSERT_EQ(data.Parse(kNcCompModeCalculation, 10.0, false, settings), kNcLoadOk);
  EXPECT_EQ(seen, std::vector<std::string>{"径補正キャンセル(G40)が抜けています。[ prog.nc ]"});
}

TEST_F(NCParseTest, RefusedArcWarnsAndStillEndsAtItsEndPoint) {
  // Worked: the arc starts at (0,0) with centre I4, so its radius is 4 at the start and 6 at the
  // end point (10,0). The arc is kept with a warning and still ends at X10.
  ASSERT_EQ(Read("G17G02X10.Y0I4.J0F100\nG00X20.\n"), kNcLoadOk);
  EXPECT_TRUE(data.arc_radius_warning);
  EXPECT_EQ(data.block(0).moved, 1);
  EXPECT_EQ(data.block(0).x.units, 10000);
  EXPECT_EQ(data.block(0).motion, 2);
  EXPECT_EQ(Shown(), std::vector<std::string>{"円弧の始終点での半径が違います。[ prog.nc ]"});
  ASSERT_EQ(data.read_messages().size(), 2u);  // the line, and the box
  EXPECT_EQ(data.read_messages()[0].source_line, 1u);
  EXPECT_EQ(EndX(), 20000);
}

TEST_F(NCParseTest, ToolWordsFollowTheToolChangeMode) {
  // T0 is on the machine's ignore list here, so it adds no event.
  ASSERT_EQ(Read("T1M06\nT0\nT2M06\nT1\n"), kNcLoadOk);  // IGNORE-T "0"
  EXPECT_EQ(data.first_t, 1);
  EXPECT_EQ(data.tool_no, 1);
  EXPECT_TRUE(data.several_tools);
  ASSERT_EQ(Events(data.block(0)).size(), 1u);
  EXPECT_EQ(Events(data.block(0))[0]->kind, kNcEventToolChange);
  EXPECT_EQ(Events(data.block(0))[0]->value, 1);
  EXPECT_TRUE(Events(data.block(1)).empty());
  EXPECT_EQ(Events(data.block(2))[0]->value, 2);
  // The event carries the tool current when it was read; tool_no stays at the first tool.
  EXPECT_EQ(Events(data.block(2))[0]->tool, 1);
  // Mode is the distance mode at the time, G90 by default.
  EXPECT_EQ(Events(data.block(2))[0]->mode, 90);

  // With M06 changes a T alone only prepares the next tool, once the
  // program has one.
  machine.atc_mode = 1;
  KtNCData m06;
  // T1 alone is read because no tool is set yet. After that, T2 and N5T3 alone only prepare, since
  // N does not count as another word, and T2M06 changes.
  ASSERT_EQ(Read("T1\nM06\nT2\nN5T3\nT2M06\n", 0, &m06), kNcLoadOk);
  EXPECT_EQ(m06.tool_no, 1);
  EXPECT_EQ(Events(m06.block(0)).size(), 1u);
  EXPECT_TRUE(Events(m06.block(2)).empty());
  EXPECT_TRUE(Events(m06.block(3)).empty());
  EXPECT_EQ(Events(m06.block(4))[0]->value, 2);
  EXPECT_TRUE(m06.several_tools);

  // Sub-programs of several tools are no program of several tools.
  registry.set_sub_program_mode(true);
  KtNCData sub;
  // The registry is in sub-program mode, so a second T does not count as several tools.
  ASSERT_EQ(Read("T1M06\nT2M06\n", 0, &sub), kNcLoadOk);
  EXPECT_FALSE(sub.several_tools);
}

TEST_F(NCParseTest, SpindleWorkOffsetsRotationAndWWords) {
  // Only the first S counts. W0.0005 is within 0.001 of zero and is passed over, W5. sets w_value,
  // and W6. and W7. only add to w_count.
  ASSERT_EQ(Read("S1000\nS2000\nG55\nG68X0Y0R30.\nW0.0005\nW5.\nW6.\nW7.\n"), kNcLoadOk);
  EXPECT_EQ(data.spindle_speed, 1000);
  EXPECT_EQ(data.calc.opt_s_change, 1000);
  EXPECT_TRUE(Events(data.block(0)).empty());
  ASSERT_EQ(Events(data.block(2)).size(), 1u);
  EXPECT_EQ(Events(data.block(2))[0]->kind, kNcEventWorkOffset);
  EXPECT_EQ(Events(data.block(2))[0]->value, 55);
  EXPECT_TRUE(data.not_optimizable);
  EXPECT_EQ(data.w_value, 5.0);
  EXPECT_EQ(data.w_count, 2);

  settings.spin_set = true;
  settings.csv_varne = true;
  KtNCData marked;
  // With spin_set an S becomes a tool-change event carrying the speed marker and sets no speed;
  // with csv_varne G68 no longer marks the program as not optimizable.
  ASSERT_EQ(Read("S1000\nG68X0Y0R30.\n", 0, &marked), kNcLoadOk);
  EXPECT_EQ(marked.spindle_speed, 0);
  ASSERT_EQ(Events(marked.block(0)).size(), 1u);
  EXPECT_EQ(Events(marked.block(0))[0]->kind, kNcEventToolChange);
  EXPECT_EQ(Events(marked.block(0))[0]->value, kNcSpeedMarkerTool);
  EXPECT_FALSE(marked.not_optimizable);
}

TEST_F(NCParseTest, CompensationAmountFromTheToolChanger) {
  // Pockets are 0-based, so pocket 1 holds the offset of D2.
  atc.Resize(3);
  atc.Pocket(1)->r_offset = 2.5;
  ASSERT_EQ(Read("G00X1.\n"), kNcLoadOk);
  data.tool_no = 2;  // as the process gives it
  // Parse runs again on the loaded text without loading it again, keeping the tool number set just
  // before.
  ASSERT_EQ(data.Parse(0, 10.0, false, settings), kNcLoadOk);
  EXPECT_EQ(data.comp_amount, 2.5);  // D of the program's tool at the start
  ASSERT_EQ(Read("D3\n"), kNcLoadOk);
  EXPECT_EQ(data.d_no, 3);
  EXPECT_EQ(data.comp_amount, 0.0);
  ASSERT_EQ(Read("D9\n"), kNcLoadOk);  // outside the table
  EXPECT_EQ(data.comp_amount, 0.0);
  atc.offset_rad = 1;
  ASSERT_EQ(Read("D2\n"), kNcLoadOk);
  // With offset_rad set, the 2.5 of pocket 1 gives 5.0, and comp_diameter takes the 10.0 passed to
  // Parse.
  EXPECT_EQ(data.comp_amount, 5.0);
  EXPECT_EQ(data.comp_diameter, 10.0);
}

TEST_F(NCParseTest, SubProgramCallsOnSlotZeroSwitchToSubProgramMode) {
  // The fixture's data is the main program; its first M98 turns sub-program mode on in the
  // registry.
  ASSERT_EQ(Read("G00X5.Y6.Z7.\nG00X8.M98P1000\nG91M98P2000\nM98P9001\nM98P1000\n"), kNcLoadOk);
  EXPECT_TRUE(registry.sub_program_mode());
  const std::vector<const NCEvent*> call = Events(data.block(1));
  ASSERT_EQ(call.size(), 1u);
  EXPECT_EQ(call[0]->kind, kNcEventSubCall);
  EXPECT_EQ(call[0]->value, 1000);
  EXPECT_TRUE(Events(data.block(3)).empty());  // a built-in program
  // P1000 is called twice but listed once, and the built-in P9001 is not listed at all.
  EXPECT_EQ(registry.UnresolvedCallsText(), "MAIN  -> P1000\r\n  MAIN  -> P2000\r\n  ");

  // Reading the main program again records nothing twice.
  ASSERT_EQ(Read("G00X5.Y6.Z7.\nG00X8.M98P1000\nG91M98P2000\nM98P9001\nM98P1000\n"), kNcLoadOk);
  EXPECT_EQ(registry.MissingCount(), 2u);

  // The absolute call's program starts where the call's line ended.
  KtNCData absolute(1);
  ASSERT_EQ(Read("O1000\nG01Y1.\n", 0, &absolute), kNcLoadOk);
  EXPECT_EQ(absolute.program_no, 1000);
  // O1000 was called absolutely from a line ending at (8,6,7), so G01Y1. ends at (8,1,7).
  EXPECT_EQ(absolute.block(1).x.units, 8000);
  EXPECT_EQ(absolute.block(1).y.units, 1000);
  EXPECT_EQ(absolute.block(1).z.units, 7000);

  // The incremental call's program moves from a zero origin.
  KtNCData incremental(2);
  ASSERT_EQ(Read("O2000\nX1.\nG91X1.\n", 0, &incremental), kNcLoadOk);
  EXPECT_EQ(incremental.block(1).dist_mode, kNcDistZeroOrigin);
  // The G91 on the last line keeps the zero-origin mode, so X1. then G91X1. ends at 2 mm from the
  // call point.
  EXPECT_EQ(incremental.block(2).dist_mode, kNcDistZeroOrigin);
  EXPECT_EQ(incremental.end_position.x.units, 2000);
  EXPECT_EQ(incremental.end_position.z.units, 0);
  // Opening both called programs leaves no missing call.
  EXPECT_EQ(registry.MissingCount(), 0u);

  KtNCData caller(3);
  ASSERT_EQ(Read("O12\nM98P3000\n", 0, &caller), kNcLoadOk);
  // A numbered caller appears as O plus four digits instead of MAIN.
  EXPECT_EQ(registry.UnresolvedCallsText(), "O0012 -> P3000\r\n  ");
}

TEST_F(NCParseTest, SubProgramCallOutsideSubProgramModeIsRefused) {
  KtNCData other(1);
  // This program is not the main one and the registry is not in sub-program mode, so the call
  // refuses the read after the first line has moved.
  ASSERT_EQ(Read("G00X1.\nM98P1000\nG00X2.\n", 0, &other), kNcLoadRefused);
  EXPECT_EQ(Shown(), std::vector<std::string>{"連続モードでサブプロは使用できません。 [P1000]"});
  EXPECT_EQ(other.end_position.x.units, 1000);
  // A refused call is not recorded as missing.
  EXPECT_EQ(registry.MissingCount(), 0u);
  // A built-in program is no sub-program call.
  port.shown.clear();
  ASSERT_EQ(Read("M98P9001\n", 0, &other), kNcLoadOk);
  EXPECT_TRUE(port.shown.empty());
}

TEST_F(NCParseTest, ConversationalDialectOnlyFromTheFirstLine) {
  // The conversational header is only recognised on the first line.
  ASSERT_EQ(Read("0 BEGIN PGM TEST MM\n"), kNcLoadOk);
  EXPECT_EQ(data.dialect, kNcConversational);
  ASSERT_EQ(Read("G00X1.\n0 BEGIN PGM TEST MM\n"), kNcLoadOk);
  EXPECT_EQ(data.dialect, kNcIso);
}

TEST_F(NCParseTest, ParsingAgainGivesTheSameResult) {
  // Covers events, arcs and cycle pieces, so a second Parse must reset each of them.
  ASSERT_EQ(Read("T1M06\nG01X100.F100\nG02X120.Y20.R20.\nG81X10.Z-5.R2.\n"), kNcLoadOk);
  const std::size_t pieces = data.extra_store_size();
  const int holes = data.holes;
  ASSERT_EQ(data.Parse(0, 10.0, false, settings), kNcLoadOk);
  EXPECT_EQ(data.extra_store_size(), pieces);
  EXPECT_EQ(data.holes, holes);
  // The tool-change event is not appended twice.
  EXPECT_EQ(Events(data.block(0)).size(), 1u);
}

TEST(NCLoadTest, LoadsAFileOrSaysItIsMissing) {
  testing::TempFolder folder;
  // CRLF line ends read like LF.
  testing::WriteBytes(folder / "a.nc", "G00X1.\r\nG00X2.\r\n");
  KtNCData data;
  ScriptedUiPort port;
  ScopedUiPort scope(port);
  const NCReadSettings settings;  // a default machine, no tool changer, no registry
  EXPECT_EQ(data.Load(folder / "a.nc", 0, 10.0, false, settings), kNcLoadOk);
  EXPECT_EQ(data.end_position.x.units, 2000);
  EXPECT_EQ(data.Load(folder / "missing.nc", 0, 10.0, false, settings), kNcLoadFileError);
  // A missing file is reported only by the return value; no box is shown.
  EXPECT_TRUE(port.shown.empty());
}

}  // namespace
}  // namespace tarvik
