/*
 * Checks CalcViewData and FeedColor on programs built in memory: Program loads empty N lines, each
 * test fills block fields and extra pieces directly, View runs both passes into a RecordingSink,
 * and the tests compare totals, corrected lengths, warnings, end positions and the recorded lines,
 * stipples and colours. CallFixture links programs by O number for the sub-program tests.
 */
#include "nc/nc_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "nc/nc_data.h"

namespace tarvik {
namespace {

// FromMm is dereferenced, so every coordinate a test passes must lie within the unit range.
NCPosition Position(double x, double y, double z) {
  return {*NCValue::FromMm(x), *NCValue::FromMm(y), *NCValue::FromMm(z)};
}

// moved is set to 1 so the view does not skip the block as motionless; length defaults to 0 where
// the view is expected to correct it.
void SetPiece(NCMove& piece, double x, double y, double z, int kind, int feed, double length = 0.0) {
  piece.x = *NCValue::FromMm(x);
  piece.y = *NCValue::FromMm(y);
  piece.z = *NCValue::FromMm(z);
  piece.kind = static_cast<std::uint8_t>(kind);
  piece.feed = feed;
  piece.opt_feed = feed;
  piece.length = length;
  piece.moved = 1;
}

// A program of `lines` empty lines ("N1" ...) whose blocks the tests fill.
std::unique_ptr<KtNCData> Program(int lines, int program_no = 0) {
  auto data = std::make_unique<KtNCData>();
  std::string text;
  for (int i = 1; i <= lines; ++i) text += "N" + std::to_string(i) + "\n";
  EXPECT_EQ(data->LoadTextBytes(text, "test.nc"), kNcLoadOk);
  for (std::size_t i = 0; i < data->block_count(); ++i) {
    data->block(i).line_no = static_cast<std::int32_t>(i + 1);
    // All three axes absolute, so the display origin adds nothing unless a test clears bits;
    // line_no is set one-based to match the warnings.
    data->block(i).abs_axes = 7;
  }
  data->program_no = program_no;
  return data;
}

// The block's own piece as a straight move (motion = kind).
NCBlock& Move(KtNCData& data, std::size_t i, int kind, double x, double y, double z, int feed = 1000) {
  NCBlock& block = data.block(i);
  SetPiece(block, x, y, z, kind, feed);
  // motion equals the piece kind so ThinningOf takes the rapid or linear branch; a single piece is
  // never thinned anyway.
  block.motion = static_cast<std::uint8_t>(kind);
  return block;
}

struct Segment {
  NCViewPoint from;
  NCViewPoint to;
};

// Keeps each list's calls in order; lists[0] is the rapid list because pass 0 begins first,
// lists[1] the cutting list.
class RecordingSink : public NCViewSink {
 public:
  struct List {
    NCViewList kind;
    std::vector<Segment> lines;
    std::vector<NCViewColor> colors;
    std::vector<std::pair<std::uint16_t, int>> stipples;
    bool ended = false;
  };

  void BeginList(NCViewList list) override { lists.push_back({list, {}, {}, {}, false}); }
  void SetStipple(std::uint16_t pattern, int factor) override { lists.back().stipples.emplace_back(pattern, factor); }
  void SetColor(const NCViewColor& color) override { lists.back().colors.push_back(color); }
  void Line(const NCViewPoint& from, const NCViewPoint& to) override { lists.back().lines.push_back({from, to}); }
  void EndList() override { lists.back().ended = true; }

  const List& rapid() const { return lists.at(0); }
  const List& cutting() const { return lists.at(1); }

  std::vector<List> lists;
};

NCViewSettings DefaultSettings() {
  NCViewSettings settings;
  settings.slot_color = {0.5f, 0.25f, 1.0f};
  return settings;
}

struct ViewRun {
  NCViewTotals totals;
  RecordingSink sink;
  NCPosition end;
};

// run.end starts as the start position and CalcViewData leaves it at the program's end.
ViewRun View(KtNCData& program, const NCPosition& start, const NCViewSettings& settings = DefaultSettings(),
         const NCProgramLookup& lookup = {}) {
  ViewRun run;
  run.end = start;
  EXPECT_EQ(CalcViewData(program, run.end, settings, &run.sink, lookup, run.totals), 1);
  return run;
}

void ExpectPoint(const NCViewPoint& point, double x, double y, double z) {
  EXPECT_NEAR(point.x, x, 1e-9);
  EXPECT_NEAR(point.y, y, 1e-9);
  EXPECT_NEAR(point.z, z, 1e-9);
}

TEST(NCViewTest, TotalsAndListsOfRapidAndCuttingMoves) {
  auto program = Program(4);
  Move(*program, 0, kNcRapid, 0, 0, 10);
  Move(*program, 1, kNcLinear, 30, 40, 10, 600);
  Move(*program, 2, kNcRapid, 0, 0, 100);
  NCViewSettings settings = DefaultSettings();
  settings.g00_feed = 0;  // not set: 12000
  // 100.0004 rounds to 100.000, so the first rapid is 90 mm down to z 10.
  ViewRun run = View(*program, Position(0, 0, 100.0004), settings);

  // The return rapid from (30, 40, 10) to (0, 0, 100): sqrt(900 + 1600 + 8100) ≈ 102.96 mm.
  const double return_move = std::sqrt(30.0 * 30 + 40 * 40 + 90 * 90);
  EXPECT_NEAR(run.totals.rapid_distance, 90 + return_move, 1e-9);
  EXPECT_NEAR(run.totals.rapid_time, (90 + return_move) / 12000, 1e-12);
  EXPECT_NEAR(run.totals.cutting_distance, 50, 1e-9);
  // 50 mm at feed 600 is 1/12 min; block 3 is left unfilled and adds nothing to totals or lists.
  EXPECT_NEAR(run.totals.cutting_time, 50.0 / 600, 1e-12);
  EXPECT_DOUBLE_EQ(run.totals.highest_z, 100);
  EXPECT_EQ(run.totals.origin.z.units, 100000);  // the start rounded to 0.001 mm
  EXPECT_EQ(run.end.x.units, 0);
  EXPECT_EQ(run.end.z.units, 100000);
  EXPECT_DOUBLE_EQ(program->block(1).length, 50);
  EXPECT_TRUE(run.totals.warnings.empty());

  ASSERT_EQ(run.sink.lists.size(), 2u);
  const auto& rapid = run.sink.rapid();
  EXPECT_EQ(rapid.kind, NCViewList::kRapid);
  EXPECT_EQ(rapid.stipples, (std::vector<std::pair<std::uint16_t, int>>{{0xF0F0, 1}}));
  ASSERT_EQ(rapid.lines.size(), 2u);
  ExpectPoint(rapid.lines[0].from, 0, 0, 100);
  // The second rapid starts at the cut's end: a piece drawn in the other list still moves the pen.
  ExpectPoint(rapid.lines[1].from, 30, 40, 10);
  const auto& cutting = run.sink.cutting();
  EXPECT_EQ(cutting.kind, NCViewList::kCutting);
  EXPECT_EQ(cutting.stipples, (std::vector<std::pair<std::uint16_t, int>>{{kNcSolidStipple, 1}}));
  // NC-COLOR is off, so the cutting list gets only the slot colour.
  EXPECT_EQ(cutting.colors, (std::vector<NCViewColor>{{0.5f, 0.25f, 1.0f}}));
  ASSERT_EQ(cutting.lines.size(), 1u);
  ExpectPoint(cutting.lines[0].from, 0, 0, 10);
  ExpectPoint(cutting.lines[0].to, 30, 40, 10);
  EXPECT_TRUE(rapid.ended && cutting.ended);

  // Without a sink only the totals are made.
  NCPosition position = Position(0, 0, 100);
  NCViewTotals totals;
  EXPECT_EQ(CalcViewData(*program, position, settings, nullptr, {}, totals), 1);
  EXPECT_NEAR(totals.cutting_distance, 50, 1e-9);
}

TEST(NCViewTest, CannedCyclePlaceholderLengthsBecomeTrueLengths) {
  auto program = Program(2);
  NCBlock& cycle = program->block(0);
  // Three extra pieces plus the block's own make four; motion 81 is neither rapid, linear nor arc,
  // so nothing is thinned and the placeholder lengths 1, -2, 7 and 1 are all replaced.
  ASSERT_TRUE(program->ReserveExtra(cycle, 3));
  SetPiece(program->WriteExtra(cycle, 0), 10, 20, 50, kNcRapid, 100, 1);   // over the hole
  SetPiece(program->WriteExtra(cycle, 1), 10, 20, 2, kNcRapid, 100, -2);   // down to R
  SetPiece(program->WriteExtra(cycle, 2), 10, 20, -5, kNcLinear, 100, 7);  // feed to the bottom
  SetPiece(cycle, 10, 20, 2, kNcRapid, 100, 1);                            // back to R (G99)
  cycle.motion = 81;
  ViewRun run = View(*program, Position(0, 0, 50));

  const auto pieces = program->ExtraPieces(cycle);
  // (0, 0, 50) to (10, 20, 50) is sqrt(100 + 400); then z 50 down to 2 is 48, 2 to -5 is 7, and
  // back up to 2 is 7.
  EXPECT_NEAR(pieces[0].length, std::sqrt(500.0), 1e-9);
  EXPECT_NEAR(pieces[1].length, 48, 1e-9);
  EXPECT_NEAR(pieces[2].length, 7, 1e-9);
  EXPECT_NEAR(cycle.length, 7, 1e-9);
  EXPECT_NEAR(run.totals.rapid_distance, std::sqrt(500.0) + 48 + 7, 1e-9);
  // Only the feed to the bottom cuts: 7 mm at feed 100.
  EXPECT_NEAR(run.totals.cutting_time, 7.0 / 100, 1e-12);
  // A cycle is never thinned: all three rapids are drawn.
  EXPECT_EQ(run.sink.rapid().lines.size(), 3u);
  EXPECT_EQ(run.sink.cutting().lines.size(), 1u);
}

TEST(NCViewTest, FeedOfZeroAddsNoTimeAndIsReportedOnce) {
  auto program = Program(3);
  Move(*program, 0, kNcLinear, 10, 0, 0, 0);
  Move(*program, 1, kNcLinear, 20, 0, 0, -5);
  Move(*program, 2, kNcLinear, 30, 0, 0, 100);
  program->program_no = 7;
  ViewRun run = View(*program, Position(0, 0, 0));
  EXPECT_NEAR(run.totals.cutting_distance, 30, 1e-9);
  EXPECT_NEAR(run.totals.cutting_time, 0.1, 1e-12);
  ASSERT_EQ(run.totals.warnings.size(), 1u);
  const NCViewWarning& warning = run.totals.warnings[0];
  EXPECT_EQ(warning.kind, NCViewWarning::kNoFeed);
  EXPECT_EQ(warning.program_no, 7);
  EXPECT_EQ(warning.line_no, 1);
  EXPECT_EQ(warning.source_line, 1u);
  EXPECT_EQ(warning.value, 0);
}

TEST(NCViewTest, CoordinateSetMovesTheDisplayPointWithoutALine) {
  auto program = Program(3);
  Move(*program, 0, kNcLinear, 5, 0, 0, 100);
  NCBlock& set = program->block(1);
  // The G92 block jumps the display point to x 100 without a line, so the cuts are 5 mm and then
  // 10 mm: 15 mm at feed 100 is 0.15 min.
  SetPiece(set, 100, 0, 0, kNcNoMotion, 100);
  set.motion = kNcMotionCoordinateSet;
  Move(*program, 2, kNcLinear, 110, 0, 0, 100);
  ViewRun run = View(*program, Position(0, 0, 0));
  EXPECT_NEAR(run.totals.cutting_distance, 15, 1e-9);
  EXPECT_NEAR(run.totals.cutting_time, 0.15, 1e-12);
  ASSERT_EQ(run.sink.cutting().lines.size(), 2u);
  ExpectPoint(run.sink.cutting().lines[1].from, 100, 0, 0);
  EXPECT_EQ(run.end.x.units, 110000);
}

TEST(NCViewTest, ToolChangeAndCallBlocksDrawNothingOfTheirOwn) {
  auto program = Program(3);
  Move(*program, 0, kNcRapid, 0, 0, 50);
  // The tool-change block's rapid to z 200 is neither drawn nor counted and never raises the
  // highest Z; the rapids are 100 → 50 (50 mm) and then 10 mm across.
  NCBlock& change = Move(*program, 1, kNcRapid, 0, 0, 200);
  change.events.Append(kNcEventToolChange, 2, 90, 1);
  Move(*program, 2, kNcRapid, 10, 0, 50);
  ViewRun run = View(*program, Position(0, 0, 100));
  EXPECT_NEAR(run.totals.rapid_distance, 60, 1e-9);
  ASSERT_EQ(run.sink.rapid().lines.size(), 2u);
  ExpectPoint(run.sink.rapid().lines[1].from, 0, 0, 50);
  EXPECT_DOUBLE_EQ(run.totals.highest_z, 50);
}

TEST(NCViewTest, WorkOffsetsAndTheDisplayOrigin) {
  auto program = Program(4);
  // 55 - 54 selects slot 1, set to (100, 200, -50) below; the event is read before the block's own
  // piece.
  program->block(0).events.Append(kNcEventWorkOffset, 55, 90, 0);
  Move(*program, 0, kNcRapid, 1, 2, 3);
  NCBlock& relative = Move(*program, 1, kNcRapid, 1, 2, 3);
  relative.abs_axes = 4;  // X and Y are shifted by the display origin
  program->block(2).events.Append(kNcEventWorkOffset, 53, 90, 0);  // no such offset: zero
  Move(*program, 2, kNcRapid, 1, 2, 3);
  NCViewSettings settings = DefaultSettings();
  settings.work_offsets[1] = {100, 200, -50};
  ViewRun run = View(*program, Position(10, 20, 30), settings);
  const auto& lines = run.sink.rapid().lines;
  ASSERT_EQ(lines.size(), 3u);
  // (1, 2, 3) plus the G55 offset; the next point also adds the origin's X 10 and Y 20; the third
  // has no offset at all.
  ExpectPoint(lines[0].to, 101, 202, -47);
  ExpectPoint(lines[1].to, 111, 222, -47);
  ExpectPoint(lines[2].to, 1, 2, 3);
  // The highest Z is the largest of -47, -47 and 3.
  EXPECT_DOUBLE_EQ(run.totals.highest_z, 3);
}

// Programs that call each other by O number.
class CallFixture {
 public:
  // Each program has two blocks: block 0 carries calls and block 1 cuts to x, so a call always
  // runs before the program's own move.
  KtNCData& Add(int program_no, double x) {
    programs_.push_back(Program(2, program_no));
    Move(*programs_.back(), 1, kNcLinear, x, 0, 0, 100);
    return *programs_.back();
  }
  // The event value is the called O number; the last argument ends up as the called program's
  // tool_no.
  static void Call(KtNCData& caller, int called, int tool = 0) {
    caller.block(0).events.Append(kNcEventSubCall, called, 90, tool);
  }
  NCProgramLookup Lookup() {
    // The lookup captures this, so the fixture must outlive every View that uses it.
    return [this](int program_no) -> KtNCData* {
      for (auto& program : programs_) {
        if (program->program_no == program_no) return program.get();
      }
      return nullptr;
    };
  }

 private:
  std::vector<std::unique_ptr<KtNCData>> programs_;
};

TEST(NCViewTest, SubProgramsAreFollowedAndRecursionIsBounded) {
  CallFixture fixture;
  KtNCData& main = fixture.Add(1, 1);
  KtNCData& sub = fixture.Add(2, 2);
  CallFixture::Call(main, 2, 5);
  CallFixture::Call(sub, 1);   // calls its caller back
  ViewRun run = View(main, Position(0, 0, 0), DefaultSettings(), fixture.Lookup());
  // main calls sub (to x 2), sub's call back to main is refused, then main goes to x 1.
  EXPECT_NEAR(run.totals.cutting_distance, 3, 1e-9);
  // The call's tool 5 is written into the called program.
  EXPECT_EQ(sub.tool_no, 5);
  ASSERT_EQ(run.totals.warnings.size(), 1u);
  EXPECT_EQ(run.totals.warnings[0].kind, NCViewWarning::kRecursiveCall);
  // The warning names sub, where the refused call was made, with main's number as its value.
  EXPECT_EQ(run.totals.warnings[0].program_no, 2);
  EXPECT_EQ(run.totals.warnings[0].value, 1);
  EXPECT_EQ(run.sink.cutting().lines.size(), 2u);

  // A program calling itself.
  CallFixture self;
  KtNCData& alone = self.Add(3, 4);
  // alone is on the call stack when it calls itself, so the call is refused and only its own 4 mm
  // cut counts.
  CallFixture::Call(alone, 3);
  ViewRun again = View(alone, Position(0, 0, 0), DefaultSettings(), self.Lookup());
  EXPECT_NEAR(again.totals.cutting_distance, 4, 1e-9);
  ASSERT_EQ(again.totals.warnings.size(), 1u);
  EXPECT_EQ(again.totals.warnings[0].kind, NCViewWarning::kRecursiveCall);

  // A missing program is skipped without a word.
  CallFixture missing;
  KtNCData& caller = missing.Add(4, 1);
  CallFixture::Call(caller, 99);
  // The lookup does not find 99: no warning and no moves from the call.
  EXPECT_TRUE(View(caller, Position(0, 0, 0), DefaultSettings(), missing.Lookup()).totals.warnings.empty());
}

TEST(NCViewTest, CallChainsAreFollowedTenLevelsDeep) {
  // Program k (1..13) moves to x = k after calling program k + 1.
  CallFixture fixture;
  std::vector<KtNCData*> chain;
  for (int k = 1; k <= 13; ++k) chain.push_back(&fixture.Add(k, k));
  for (int k = 1; k < 13; ++k) CallFixture::Call(*chain[static_cast<std::size_t>(k - 1)], k + 1);
  // Program k runs at depth k - 1, so program 11, at depth 10, is refused its call to 12; the cuts
  // then unwind from x 0 to 11 and one millimetre per return down to x 1.
  ViewRun run = View(*chain[0], Position(0, 0, 0), DefaultSettings(), fixture.Lookup());
  // Programs 1 .. 11 run (ten levels of calls below the first): 11, 10, ..., 1.
  EXPECT_NEAR(run.totals.cutting_distance, 11 + 10, 1e-9);
  ASSERT_EQ(run.totals.warnings.size(), 1u);
  EXPECT_EQ(run.totals.warnings[0].kind, NCViewWarning::kCallTooDeep);
  EXPECT_EQ(run.totals.warnings[0].program_no, 11);
  EXPECT_EQ(run.totals.warnings[0].value, 12);
}

// An arc of radius 10 around the origin from angle 0 to 90 degrees, cut into
// `count` pieces of which the last is the block's own.
NCBlock& Arc(KtNCData& program, std::size_t index, int count, double first_length) {
  NCBlock& block = program.block(index);
  // count - 1 extra pieces, all linear; the last piece is the block itself, an arc, so ThinningOf
  // takes the arc branch.
  EXPECT_TRUE(program.ReserveExtra(block, static_cast<std::uint32_t>(count - 1)));
  for (int i = 1; i <= count; ++i) {
    const double angle = std::numbers::pi / 2 * i / count;
    NCMove& piece = i < count ? program.WriteExtra(block, static_cast<std::uint32_t>(i - 1)) : block;
    // Only the first piece stores first_length, the chord ThinningOf reads; the rest store 0.449.
    SetPiece(piece, 10 * std::cos(angle), 10 * std::sin(angle), 0, i < count ? kNcLinear : kNcArcCCW, 500,
             i == 1 ? first_length : 0.449);
  }
  block.motion = kNcArcCCW;
  return block;
}

TEST(NCViewTest, FinelyDividedMovesAreThinnedForDrawingOnly) {
  struct Case {
    bool nc_color;
    int count;
    double first_length;
    std::size_t arc_lines;
  };
  // Traces: 0.2 gives step 5, pieces 5, 10, ..., 35, seven lines; 35 tiny pieces give 35/24 + 0.5
  // = 1.96 → 1; 60 long pieces give step 3, 60 / 3 = 20 lines; 20 long pieces give 1.33 → 1.
  const Case cases[] = {
      {false, 35, 0.449, 18},   // 0.001 < C < 0.5: every floor(1/C) = 2nd piece and the last
      {false, 35, 0.2, 7},      // every 5th
      {false, 35, 0.0005, 35},  // tiny chord, more than 24 pieces: 35/24 + 0.5 truncated = 1
      {false, 20, 0.0005, 10},  // 24 pieces or fewer: 20/12 + 0.5 -> every 2nd
      {false, 20, 12.0, 20},    // long chord: 20/24 + 0.5 -> 1
      {false, 60, 12.0, 20},    // 60/24 + 0.5 -> every 3rd
      {true, 35, 0.449, 35},    // NC-COLOR: every piece
  };
  for (const Case& c : cases) {
    auto program = Program(3);
    Move(*program, 0, kNcRapid, 10, 0, 0);
    Arc(*program, 1, c.count, c.first_length);
    NCViewSettings settings = DefaultSettings();
    settings.nc_color = c.nc_color;
    ViewRun run = View(*program, Position(10, 0, 0), settings);
    const auto& lines = run.sink.cutting().lines;
    EXPECT_EQ(lines.size(), c.arc_lines) << c.count << " " << c.first_length;
    ASSERT_FALSE(lines.empty());
    // The first drawn line starts at the arc's start even when early pieces are skipped, because
    // the pen stays put until a piece is drawn.
    ExpectPoint(lines.front().from, 10, 0, 0);
    EXPECT_NEAR(lines.back().to.y, 10, 1e-9);
    // Lines join up even where pieces are left out.
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].from, lines[i - 1].to);
    // The distance always counts every chord; lengths are replaced only
    // where nothing is thinned (the points lie on the 0.001 mm grid).
    const double chord = 2 * 10 * std::sin(std::numbers::pi / 4 / c.count);
    EXPECT_NEAR(run.totals.cutting_distance, c.count * chord, 0.01);
    // When thinned, the first piece keeps first_length; with NC-COLOR it becomes the true chord.
    EXPECT_NEAR(program->ExtraPieces(program->block(1))[0].length, c.nc_color ? chord : c.first_length, 0.001);
  }

  // A G01 divided into five pieces is drawn as one line to its end.
  auto program = Program(1);
  NCBlock& line = program->block(0);
  ASSERT_TRUE(program->ReserveExtra(line, 4));
  for (int i = 1; i <= 4; ++i) SetPiece(program->WriteExtra(line, static_cast<std::uint32_t>(i - 1)), 2.0 * i, 0, 0, kNcLinear, 100, 2);
  SetPiece(line, 10, 0, 0, kNcLinear, 100, 2);
  line.motion = kNcLinear;
  ViewRun run = View(*program, Position(0, 0, 0));
  ASSERT_EQ(run.sink.cutting().lines.size(), 1u);
  ExpectPoint(run.sink.cutting().lines[0].from, 0, 0, 0);
  ExpectPoint(run.sink.cutting().lines[0].to, 10, 0, 0);
  EXPECT_NEAR(run.totals.cutting_distance, 10, 1e-9);
}

TEST(NCViewTest, FeedColourRamp) {
  struct Case {
    double feed;
    int c0, c1, c2;
    NCViewColor color;
  };
  // 257.5 gives e = 2 · 247.5 / 990 = 0.5; 1.5 with NC-COLFEED1 0 holds c1 at 2 and c0 at 1, e =
  // 1, cyan; 1000.5 with c2 500 tops at 1001, e = 1, yellow.
  const Case cases[] = {
      {10, 10, 1000, 10000, {0, 0, 1}},
      {0, 10, 1000, 10000, {0, 0, 1}},  // below NC-COLFEED0
      {257.5, 10, 1000, 10000, {0, 0.5f, 1}},
      {505, 10, 1000, 10000, {0, 1, 1}},
      {752.5, 10, 1000, 10000, {0, 1, 0.5f}},
      {1000, 10, 1000, 10000, {0, 1, 0}},
      {3250, 10, 1000, 10000, {0.5f, 1, 0}},
      {5500, 10, 1000, 10000, {1, 1, 0}},
      {10000, 10, 1000, 10000, {1, 0, 0}},
      {50000, 10, 1000, 10000, {1, 0, 0}},  // above NC-COLFEED2
      {1.5, 10, 0, 10000, {0, 1, 1}},        // NC-COLFEED1 held at 2, NC-COLFEED0 at 1
      {1000.5, 10, 1000, 500, {1, 1, 0}},    // NC-COLFEED2 not above NC-COLFEED1: top = 1001
  };
  for (const Case& c : cases) {
    const NCViewColor color = FeedColor(c.feed, c.c0, c.c1, c.c2);
    EXPECT_NEAR(color.r, c.color.r, 1e-6) << c.feed;
    EXPECT_NEAR(color.g, c.color.g, 1e-6) << c.feed;
    EXPECT_NEAR(color.b, c.color.b, 1e-6) << c.feed;
  }
}

TEST(NCViewTest, FeedColoursAreSentOnlyWhenTheFeedChanges) {
  auto program = Program(3);
  // The first two cuts share feed 100, so only the third's 2000 sends a second colour.
  Move(*program, 0, kNcLinear, 1, 0, 0, 100);
  Move(*program, 1, kNcLinear, 2, 0, 0, 100);
  Move(*program, 2, kNcLinear, 3, 0, 0, 2000);
  NCViewSettings settings = DefaultSettings();
  settings.nc_color = true;
  ViewRun run = View(*program, Position(0, 0, 0), settings);
  const auto& colors = run.sink.cutting().colors;
  ASSERT_EQ(colors.size(), 2u);
  EXPECT_EQ(colors[0], FeedColor(100, 10, 1000, 10000));
  EXPECT_EQ(colors[1], FeedColor(2000, 10, 1000, 10000));
}

TEST(NCViewTest, SettingsComeFromTheMachineAndTheCalculationSet) {
  KtMachine machine;
  // A negative machine G00 feed reads back as 12000 through G00Feed.
  machine.general.g00_feed = -1;
  // Slot 5 is G59's offset, copied as it is.
  machine.work.offsets[5] = {1, 2, 3};
  KtCalcSetData calc;
  calc.nc_color = 1;
  calc.nc_colfeed1 = 2500;
  const NCViewSettings settings = MakeViewSettings(machine, calc, {1, 0, 0});
  EXPECT_EQ(settings.g00_feed, 12000);
  EXPECT_EQ(settings.work_offsets[5], (KtWorkOffset{1, 2, 3}));
  EXPECT_TRUE(settings.nc_color);
  EXPECT_EQ(settings.colfeed1, 2500);
  EXPECT_EQ(settings.slot_color, (NCViewColor{1, 0, 0}));
}

}  // namespace
}  // namespace tarvik
