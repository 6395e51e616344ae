/*
 * Tests the calculation set and its parameter texts. They cover the post-read rules across sets
 * sharing one context, the zero-fraction rule on ADD-MAX, and the SetValue and SetText rules. They
 * also cover a round trip through a set file, the modes-off form, the feed percentages, colour
 * bands and divide length, EvaluateAll's check order through a scripted UI port, IsSame's
 * tolerance and field subset, and reading files with unknown lines.
 */
#include "calc/calc_set_data.h"

#include <gtest/gtest.h>

#include "calc/calc_set_file.h"
#include "core/ui_port.h"
#include "test_support.h"

namespace tarvik {
namespace {

// The caller's context is passed through, so consecutive calls with one context count as later
// sets.
KtCalcSetData ReadSet(const std::string& body, CalcReadContext& context) {
  ParamLineReader lines(body);
  KtCalcSetData set;
  EXPECT_EQ(set.ReadSegment(lines, context), 1);
  return set;
}

TEST(KtCalcSetData, ReadsWithThePostReadRules) {
  CalcReadContext context;
  KtCalcSetData fresh;
  EXPECT_EQ(fresh.opt_calc_mode, 4);
  EXPECT_EQ(fresh.edge_ck_mode, 1);
  EXPECT_EQ(fresh.opt_feed_zero.value(), 3000) << "a default text has its value";
  EXPECT_EQ(fresh.aircut_app_len.value(), 50.0);

  // The text after SEGMENT END must stay unread. "abc" leaves G01-DIVIDE at its default, and
  // "12abc" reads as 12.
  KtCalcSetData first = ReadSet(
      "SEGMENT CALC\nOPT-CALC-MODE = 7\nEDGE-CK-MODE = 1\nCYCLE-MODE = 1\nDEPTH-CK = 2.000000\n"
      "AUTO-CLEAR-SPACE = $D*0.5\nOPT-FEED-ZERO = 2500\nG01-DIVIDE = abc\nNC-COLFEED0 = 12abc\nSEGMENT END\n"
      "OPT-FEED-MAX = 1\n",
      context);
  // OPT-CALC-MODE is read as a flag, so 7 is stored as 1.
  EXPECT_EQ(first.opt_calc_mode, 1);
  EXPECT_EQ(first.edge_ck_mode, 0);
  EXPECT_EQ(first.cycle_mode, 1) << "the first set read keeps CYCLE-MODE";
  // "2.000000" lost its zero fraction on reading.
  EXPECT_EQ(first.depth_ck.text(), "2");
  EXPECT_EQ(first.depth_ck.value(), 2.0);
  EXPECT_EQ(first.auto_clear_space.text(), "$D*0.5");
  EXPECT_EQ(first.auto_clear_space.value(), 0.0) << "an expression has no value until evaluated";
  EXPECT_EQ(first.opt_feed_zero.value(), 2500);
  EXPECT_EQ(first.g01_divide, 10.0) << "an unreadable number keeps the default";
  EXPECT_EQ(first.nc_colfeed0, 12);
  EXPECT_EQ(first.opt_feed_max, 2000) << "reading stops at SEGMENT END";

  KtCalcSetData second = ReadSet("CYCLE-MODE = 1\n", context);
  EXPECT_EQ(second.cycle_mode, 0) << "every later set loses CYCLE-MODE";
  EXPECT_EQ(second.opt_calc_mode, 4) << "a missing OPT-CALC-MODE keeps 4";

  CalcReadContext sheets;
  sheets.csv_type = 11;
  // An empty body still counts as the first set for this context.
  ReadSet("", sheets);
  EXPECT_EQ(ReadSet("CYCLE-MODE = 1\n", sheets).cycle_mode, 1) << "instruction-sheet variant 11 keeps it";
}

TEST(KtCalcSetData, ZeroFractionsAreDroppedOnlyWhereTheyAreAllZeros) {
  const std::pair<const char*, const char*> cases[] = {
      {"2.000000", "2"},           {"-10.000000", "-10"},       {"0.000005", "0.000005"},
      {"$D*0.000001", "$D*0.000001"}, {"2.000000*$D", "2*$D"},  {"0.500000", "0.500000"},
      {"1.00000", "1"},            {"1.0000", "1.0000"},        {".000000", ".000000"},
  };
  for (const auto& [typed, kept] : cases) {
    CalcReadContext context;
    // ADD-MAX is a real key, so the typed text passes through DropZeroFractions.
    KtCalcSetData set = ReadSet(std::string("ADD-MAX = ") + typed + "\n", context);
    EXPECT_EQ(set.add_max.text(), kept) << typed;
  }
}

TEST(KtCalcPara, SetValueAndTextRules) {
  KtCalcParaDouble real;
  real.SetValue(10);
  EXPECT_EQ(real.text(), "10");
  real.SetValue(0.5);
  EXPECT_EQ(real.text(), "0.500000");
  // The trailing blank in "$D " is trimmed by SetText.
  real.SetValue(1, "$D ");
  EXPECT_EQ(real.text(), "$D");
  real.SetText("x\t\t\t");
  EXPECT_EQ(real.text(), "x\t") << "at most two trailing bytes are dropped";
  // The 64-byte text ends in a two-byte character that would cross 63 bytes, so the whole
  // character is removed.
  real.SetText(std::string(62, 'a') + "\x95\x5C");
  EXPECT_EQ(real.text(), std::string(62, 'a')) << "cut on a character boundary at 63 bytes";

  KtCalcParaInt integer;
  integer.SetValue(-3);
  EXPECT_EQ(integer.text(), "-3");
  integer.SetText("$F/2");
  integer.ParseText();
  EXPECT_EQ(integer.value(), 0);
  // The result is "$F/2" with feed 501, that is 250.5.
  EXPECT_EQ(integer.Evaluate(NamedValues::FromTool(10, 0, 0, 501)), 1);
  EXPECT_EQ(integer.value(), 251) << "an integer field takes the whole part of the value plus 0.5";
}

TEST(KtCalcSetData, WritesAndReadsBackEqual) {
  testing::TempFolder folder;
  KtCalcSetData original;
  original.opt_calc_mode = 1;
  original.edge_ck_mode = 0;
  // 0.0005 must survive the file, as IsSame compares G01-DIVIDE within 0.001.
  original.g01_divide = 0.0005;
  original.nc_colfeed1 = 777;
  original.depth_ck.SetText("$D*0.5");
  // SetValue without a text makes the text "350", which parses as a number and is therefore
  // written.
  original.g00_esc_feed2.SetValue(350);
  original.calc_tool_hname.SetText("BT40-\x95\x5C");
  original.cycle_r_val.SetText("5");
  original.tool_init_sz = 123.25;
  KtCalcCommon common;
  common.work_save = 0;
  common.tool_init_z = 50;

  // Both segments go into one file, and both must come back with no unknown lines.
  ASSERT_TRUE(WriteCalcSetFile(folder / "set.cal", original, common).ok);
  CalcReadContext context;
  CalcSetFile back;
  ASSERT_TRUE(ReadCalcSetFile(folder / "set.cal", context, back).ok);
  EXPECT_TRUE(back.has_calc);
  EXPECT_TRUE(back.has_common);
  EXPECT_TRUE(back.unrecognised.empty());
  EXPECT_TRUE(back.set.IsSame(original));
  EXPECT_EQ(back.set.Describe(), original.Describe()) << "every field, texts included";
  EXPECT_EQ(back.common.Describe(), common.Describe());
}

TEST(KtCalcSetData, ModesOffFormAndExpressionEscapeFeed) {
  testing::TempFolder folder;
  KtCalcSetData set;
  set.opt_calc_mode = 1;
  set.aircut_mode = 1;
  set.g00_esc_feed2.SetText("$F*0.5");
  {
    KtTextFile file(OsPath{folder / "off.txt"}, KtTextFile::kWrite);
    set.WriteSegment(file, true);
    ASSERT_TRUE(file.Close());
  }
  std::string written = testing::ReadBytes(folder / "off.txt");
  // The written file holds CRLF line ends, and OPT-CALC-MODE 1 comes out as 0 in this form.
  EXPECT_EQ(written.rfind("SEGMENT CALC\r\nOPT-CALC-MODE = 0\r\nNC-COLOR = 0\r\n", 0), 0u) << written;
  EXPECT_NE(written.find("AIRCUT-MODE = 0\r\n"), std::string::npos);
  EXPECT_NE(written.find("G00-TO-G01 = 0\r\n"), std::string::npos);
  EXPECT_NE(written.find("OPT-FEED-MODE = 0\r\n"), std::string::npos);
  EXPECT_EQ(written.find("G00-ESC-FEED2"), std::string::npos) << "an expression text is not written";
  // The default texts "10" are written as they are, with no fraction.
  EXPECT_NE(written.find("AUTO-CLEAR-SPACE = 10\r\nAUTO-CLEAR-SPXY = 10\r\n"), std::string::npos);
  // 13 is the length of "SEGMENT END\r\n".
  EXPECT_EQ(written.substr(written.size() - 13), "SEGMENT END\r\n");
}

TEST(KtCalcSetData, FeedPercentColourBandsAndDivideLength) {
  KtCalcSetData set;
  // The defaults 130 and 85 percent of 1000 give 1300 and 850.
  EXPECT_EQ(set.ApplyFeedPercent(1000), 1);
  EXPECT_EQ(set.opt_feed_max, 1300);
  EXPECT_EQ(set.opt_feed_min, 850);
  set.opt_feed_orig = 1;
  set.ApplyFeedPercent(1000);
  EXPECT_EQ(set.opt_feed_max, 1000);
  // A feed of 0 fails while OPT-FEED-PER is 1.
  EXPECT_EQ(set.ApplyFeedPercent(0), 0);
  set.opt_feed_per = 0;
  set.opt_feed_max = 5;
  // With OPT-FEED-PER 0 the call succeeds even at feed 0, and the limits stay untouched.
  EXPECT_EQ(set.ApplyFeedPercent(0), 1);
  EXPECT_EQ(set.opt_feed_max, 5);

  KtCalcSetData bands;  // OPT-FEED-MIN 50, OPT-FEED-MAX 2000, OPT-FEED-ZERO 3000 by default
  // Band 50 to 2000 with OPT-FEED-ZERO 3000 above it: the step is 243, giving a top of 2243 and a
  // middle of 1146.
  bands.UpdateColorBands(1000);
  EXPECT_EQ(bands.nc_colfeed0, 50);
  EXPECT_EQ(bands.nc_colfeed1, 1146);
  EXPECT_EQ(bands.nc_colfeed2, 2243);
  KtCalcSetData below;
  below.opt_feed_min = 0;
  below.opt_feed_max = 0;
  below.rapid_f_cam = 100;  // below the band of the feed alone
  below.opt_feed_zero.SetValue(0);
  // Both limits fall back to 1000, so the step is 0 and the low end does not move although 100
  // lies below it.
  below.UpdateColorBands(1000);
  EXPECT_EQ(below.nc_colfeed0, 1000);
  EXPECT_EQ(below.nc_colfeed2, 1000);
  KtCalcSetData manual;
  manual.nc_autocolor = 0;
  manual.UpdateColorBands(1000);
  // With NC-AUTOCOLOR 0 the default middle feed of 1000 is kept.
  EXPECT_EQ(manual.nc_colfeed1, 1000);

  KtCalcSetData divide;
  // Mode 0 returns G01-DIVIDE itself; mode 1 gives 10 percent of 10.
  EXPECT_EQ(divide.GetDivideLength(10), 10.0);
  divide.g01_divide_mode = 1;
  EXPECT_EQ(divide.GetDivideLength(10), 1.0);
}

TEST(KtCalcSetData, EvaluateAllChecksInOrder) {
  ScriptedUiPort port;
  ScopedUiPort scope(port);
  KtCalcSetData set;
  set.depth_ck_mode = 1;
  set.depth_ck.SetText("$D*0.5");
  set.aircut_app_feed.SetText("$F*0.5");
  set.opt_feed_use = 1;
  set.opt_feed_base = 800;
  // The tool values are D 10 and feed 1000; OPT-FEED-BASE replaces the feed with 800.
  ASSERT_EQ(set.EvaluateAll(10, 1, 20, 1000), 1);
  EXPECT_EQ(set.depth_ck.value(), 5.0);
  EXPECT_EQ(set.aircut_app_feed.value(), 400) << "OPT-FEED-BASE replaces the feed";
  EXPECT_TRUE(port.shown.empty());

  set.g00_space_xy.SetText("-1");
  // -1 passes because only values below -1 fail this check.
  EXPECT_EQ(set.EvaluateAll(10, 1, 20, 1000), 1) << "-1 is the lowest XY margin";
  set.g00_space_xy.SetText("-1.5");
  EXPECT_EQ(set.EvaluateAll(10, 1, 20, 1000), 0);
  ASSERT_EQ(port.shown.size(), 1u);
  EXPECT_EQ(port.shown.back().text, "Esc干渉回避の余裕値がマイナスです。");

  set.auto_clear_space.SetText("0-$C");
  set.aircut_app_len.SetText("0-1");
  // Both AUTO-CLEAR-SPACE and AIRCUT-APP-LEN come out negative, and AIRCUT-APP-LEN's check comes
  // earlier in the list.
  EXPECT_EQ(set.EvaluateAll(10, 1, 20, 1000), 0);
  EXPECT_EQ(port.shown.back().text, "Zアプローチ長がマイナスです。") << "the first failing check is shown";

  set.add_max.SetText("$Q");
  // An unknown variable fails inside the evaluator, whose own message names the variable.
  EXPECT_EQ(set.EvaluateAll(10, 1, 20, 1000), 0);
  EXPECT_EQ(port.shown.back().text, "使用できない変数があります。[$Q]");
}

TEST(KtCalcSetData, IsSameComparesOnlyResultFields) {
  KtCalcSetData a;
  KtCalcSetData b;
  EXPECT_TRUE(a.IsSame(b));
  b.g01_divide += 0.0009;
  // CYCLE-MODE, DEPTH-CK and TOOL-INIT-SX are outside the compared fields.
  b.cycle_mode = 1;
  b.depth_ck.SetText("7");
  b.tool_init_sx = 9;
  EXPECT_TRUE(a.IsSame(b)) << "tolerance 0.001 and fields outside the comparison";
  // "0.0" differs from the default "0" as text, even though the values are equal.
  b.add_max.SetText("0.0");
  EXPECT_FALSE(a.IsSame(b)) << "ADD-MAX texts compare exactly";
  KtCalcSetData c;
  c.cutapp_feed = 1;
  EXPECT_FALSE(a.IsSame(c));
}

TEST(CalcSetFile, ReportsUnreadableFilesAndKeepsUnknownLines) {
  testing::TempFolder folder;
  CalcReadContext context;
  CalcSetFile result;
  // A file that does not exist fails instead of giving a default set.
  EXPECT_FALSE(ReadCalcSetFile(folder / "missing.cal", context, result).ok);

  // Both a key outside any segment and an unknown key inside CALC are expected to be collected.
  testing::WriteBytes(folder / "odd.cal", "TOP = 1\r\nSEGMENT CALC\r\nNOPE = 2\r\nG01-DIVIDE = 2.5\r\n");
  ASSERT_TRUE(ReadCalcSetFile(folder / "odd.cal", context, result).ok);
  EXPECT_EQ(result.set.g01_divide, 2.5);
  ASSERT_EQ(result.unrecognised.size(), 2u);
  EXPECT_EQ(result.unrecognised[0].line_number, 1);
  EXPECT_EQ(result.unrecognised[1].text, "NOPE = 2");
  EXPECT_EQ(result.unrecognised[1].segment, "CALC");
  // The check looks for a CALC segment header; a COMMON segment alone does not qualify.
  EXPECT_TRUE(LooksLikeCalcSetFile("# x\nSEGMENT CALC\n"));
  EXPECT_FALSE(LooksLikeCalcSetFile("SEGMENT COMMON\n"));
}

}  // namespace
}  // namespace tarvik
