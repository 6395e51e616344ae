/*
 * Checks how ParamFileReader hands lines to the top level and to segments, and which lines it
 * collects as unrecognised. Recorder stores the value of each key A, B or C per level.
 * ReadWithSegments builds a reader over a string with a top level and the segments CALC and
 * COMMON, runs it and returns the unrecognised lines. The tests cover dispatch, a missing SEGMENT
 * END, a segment nobody handles, ignored against reported keys, and the cell split of SplitRow.
 */
#include "core/param_file.h"

#include <gtest/gtest.h>

#include <map>

#include "core/ui_port.h"

namespace tarvik {
namespace {

// Records which level saw which key, for a file with segments CALC and COMMON.
struct Recorder {
  std::map<std::string, std::string> top;
  std::map<std::string, std::string> calc;
  std::map<std::string, std::string> common;
  int calc_ends = 0;

  // Takes only lines of the form "KEY = value" with KEY one of A, B or C and no leading blank; the
  // first " = " splits key and value, so "A = calc" gives key "A" and value "calc". Any other line
  // returns false and is left to the reader as unrecognised.
  static bool Take(std::map<std::string, std::string>& level, const ParamLine& line) {
    auto equals = line.text.find(" = ");
    if (equals == std::string::npos || line.text.substr(0, 1) == " ") return false;
    std::string key = line.text.substr(0, equals);
    if (key != "A" && key != "B" && key != "C") return false;
    level[key] = line.text.substr(equals + 3);
    return true;
  }
};

// The list is copied out because the reader is local to this call; calc_unknown chooses only how
// the CALC segment treats unknown keys.
std::vector<UnrecognisedLine> ReadWithSegments(const std::string& content, Recorder& recorder,
                                               UnknownKeys calc_unknown = UnknownKeys::kIgnore) {
  ParamLineReader lines(content);
  ParamFileReader reader(lines);
  reader.SetTopLevel({"", [&](const ParamLine& l) { return Recorder::Take(recorder.top, l); }});
  reader.AddSegment({"CALC", [&](const ParamLine& l) { return Recorder::Take(recorder.calc, l); }, nullptr,
                     [&] { ++recorder.calc_ends; }, calc_unknown});
  reader.AddSegment({"COMMON", [&](const ParamLine& l) { return Recorder::Take(recorder.common, l); }});
  reader.Run();
  return reader.unrecognised();
}

TEST(ParamFileReader, DispatchesSegmentsAndTopLevelKeys) {
  Recorder r;
  auto unknown = ReadWithSegments(
      "A = top\n"
      "SEGMENT CALC\n"
      "A = calc\n"
      "SEGMENT END\n"
      "B = between\n"
      "SEGMENT COMMON\n"
      "C = common\n"
      "SEGMENT END\n"
      "C = after\n",
      r);
  EXPECT_EQ(r.top, (std::map<std::string, std::string>{{"A", "top"}, {"B", "between"}, {"C", "after"}}));
  EXPECT_EQ(r.calc, (std::map<std::string, std::string>{{"A", "calc"}}));
  EXPECT_EQ(r.common, (std::map<std::string, std::string>{{"C", "common"}}));
  // The end handler runs once, at the SEGMENT END line.
  EXPECT_EQ(r.calc_ends, 1);
  EXPECT_TRUE(unknown.empty());
}

TEST(ParamFileReader, AMissingSegmentEndReadsToTheEndOfTheFile) {
  Recorder r;
  auto unknown = ReadWithSegments("SEGMENT CALC\nA = 1\nB = 2\n", r);
  EXPECT_EQ(r.calc.size(), 2u);
  // The end handler runs even when the file ends inside the segment.
  EXPECT_EQ(r.calc_ends, 1);
  EXPECT_TRUE(r.top.empty());
  EXPECT_TRUE(unknown.empty());
}

TEST(ParamFileReader, AnUnknownSegmentIsReadAtTheTopLevel) {
  Recorder r;
  auto unknown = ReadWithSegments("SEGMENT OTHER\nA = 1\nX = 9\nSEGMENT END\nB = 2\n", r);
  EXPECT_EQ(r.top, (std::map<std::string, std::string>{{"A", "1"}, {"B", "2"}}));
  // Three lines match nothing at the top level: the SEGMENT line itself, the X key and the SEGMENT
  // END; A and B are still taken.
  ASSERT_EQ(unknown.size(), 3u);
  EXPECT_EQ(unknown[0].text, "SEGMENT OTHER");
  EXPECT_EQ(unknown[0].line_number, 1);
  EXPECT_EQ(unknown[1].text, "X = 9");
  EXPECT_EQ(unknown[2].text, "SEGMENT END");
}

TEST(ParamFileReader, UnknownKeysAreIgnoredOrReported) {
  ScriptedUiPort port;
  ScopedUiPort scope(port);
  Recorder r;
  // The blank-only line arrives as empty text; the test expects only the Z line among the
  // unrecognised.
  auto ignored = ReadWithSegments("SEGMENT CALC\nZ = 1\n   \nSEGMENT END\n", r, UnknownKeys::kIgnore);
  EXPECT_TRUE(port.shown.empty());
  ASSERT_EQ(ignored.size(), 1u);
  EXPECT_EQ(ignored[0].segment, "CALC");

  // The trailing blank of "Z = 1 " is trimmed, so the message shows "[Z = 1]".
  auto reported = ReadWithSegments("SEGMENT CALC\nZ = 1 \nA = 2\nSEGMENT END\n", r, UnknownKeys::kReport);
  ASSERT_EQ(port.shown.size(), 1u);
  EXPECT_EQ(port.shown[0].text, "Error SEGMENT CALC [Z = 1]");
  EXPECT_EQ(port.shown[0].buttons, MsgButtons::Ok);
  EXPECT_EQ(r.calc["A"], "2") << "reading goes on after the message";
  EXPECT_EQ(reported.size(), 1u);
}

TEST(SplitRow, SplitsAtEveryComma) {
  EXPECT_EQ(SplitRow("HOLDER,BT40,,3.5"), (std::vector<std::string>{"HOLDER", "BT40", "", "3.5"}));
  EXPECT_EQ(SplitRow("NAME"), (std::vector<std::string>{"NAME"}));
  // The two bytes in the middle stay one cell.
  EXPECT_EQ(SplitRow("N,\x95\x5C,"), (std::vector<std::string>{"N", "\x95\x5C", ""}));
}

}  // namespace
}  // namespace tarvik
