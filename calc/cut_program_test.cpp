/*
 * Tests KtCutRun on a box work of 40 x 30 x 8 with nodes every 0.1 mm and a flat mill cutter set.
 * Programs parses text programs that share one sub-program registry and offers a lookup by O
 * number, and Visit keeps what the visitor was given. The tests check that a called program is cut
 * once, where the first call stands, with its caller's colour and under G55, and that a rapid into
 * the material marks without lowering in both rapid modes. They also check that two or three
 * threads give the same visits, totals and work as one, with and without a failing list limit, and
 * that a cancel or a failed segment stops the run.
 */
#include "calc/cut_program.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ui_port.h"
#include "nc/nc_subprogram.h"
#include "work/cutter_test_support.h"
#include "work/work_create.h"

namespace tarvik {
namespace {

// A box of 40 x 30 x 8 with nodes every 0.1 mm.
KtZmap2 BoxWork() {
  WorkCreateRequest request;
  request.sx = 40;
  request.sy = 30;
  request.sz = 8;
  request.pitch = 0.1;
  KtZmap2 work;
  EXPECT_EQ(BuildWork(request, work), "");
  return work;
}

std::unique_ptr<KtCutterSet> Flat10() {
  auto cutter = KtCutterSet::Build(testing::FlatMillInputs("F10", 10, 20, 30, 60));
  EXPECT_NE(cutter, nullptr);
  return cutter;
}

// Programs read as the slots of one run, with one registry.
class Programs {
 public:
  KtNCData& Read(std::string_view text, std::string_view name) {
    NCReadSettings settings;
    settings.registry = &registry_;
    // The slot number is the program's index in programs_, so programs read in order get 0, 1 and
    // so on.
    auto& data = programs_.emplace_back(std::make_unique<KtNCData>(static_cast<int>(programs_.size())));
    EXPECT_EQ(data->LoadTextBytes(text, name), kNcLoadOk);
    data->start_position = NCPosition{NCValue::FromUnits(0), NCValue::FromUnits(0), NCValue::FromUnits(50000)};
    data->calc.g01_divide = 0;  // one piece per line
    EXPECT_EQ(data->Parse(kNcCompModeCalculation, 10.0, false, settings), kNcLoadOk) << name;
    return *data;
  }
  NCProgramLookup Lookup() {
    // A linear search by program_no; an unknown number gives nullptr, and the run then does not
    // follow the call.
    return [this](int program_no) -> KtNCData* {
      for (auto& data : programs_) {
        if (data->program_no == program_no) return data.get();
      }
      return nullptr;
    };
  }

 private:
  KtSubProgramRegistry registry_;
  std::vector<std::unique_ptr<KtNCData>> programs_;
};

struct Visit {
  const KtNCData* program;
  KtPoint3d to;
  bool rapid;
  double volume;
  int edge_class;
};

// Main rapids to X10 Y15 Z20, calls O2 twice, selects G55 and rapids to the same point; O2 plunges
// to Z5, feeds to X30 and lifts. The second call is passed over because O2 was already cut, so
// five pieces are visited in all.
TEST(CutRun, CalledProgramIsCutOnceWhereTheCallStandsAndOffsetsShiftPieces) {
  Programs programs;
  KtNCData& main = programs.Read(
      "O1\nG90 G00 X10. Y15. Z20.\nM98 P2\nM98 P2\nG55\nG00 X10. Y15. Z20.\nM30\n", "main.nc");
  KtNCData& sub = programs.Read("O2\nG01 Z5. F100\nX30.\nG00 Z20.\nM99\n", "sub.nc");
  KtZmap2 work = BoxWork();
  auto cutter = Flat10();
  ASSERT_NE(cutter, nullptr);
  KtCutOptions options;
  // Index 1 is G55, since the run subtracts 54 from the offset number.
  options.work_offsets[1] = KtWorkOffset{5, 0, 0};  // G55
  options.lookup = programs.Lookup();
  KtCutRun run(work, *cutter, options, {0, 0, 50});
  std::vector<Visit> visits;
  run.SetVisitor([&visits](const KtPieceCut& cut) {
    visits.push_back({cut.program, cut.to, cut.rapid, cut.volume, cut.edge_class});
  });

  // The scripted port records the last progress it was given and answers the cancel polls.
  ScriptedUiPort port;
  ScopedUiPort scope(port);
  ASSERT_TRUE(run.Cut(main, 4).ok);
  EXPECT_TRUE(run.WasCut(sub));
  EXPECT_TRUE(run.Cut(sub, 5).ok) << "a program cut as a call is passed over";

  ASSERT_EQ(visits.size(), 5u);
  EXPECT_EQ(visits[0].program, &main);
  EXPECT_TRUE(visits[0].rapid);
  EXPECT_EQ(visits[0].volume, 0);
  // The sub-program's pieces, once, from where the first call stands.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(visits[i].program, &sub) << i;
  EXPECT_DOUBLE_EQ(visits[1].to.z, 5);
  EXPECT_EQ(visits[1].edge_class, kEdgePlunge);
  // The box top is at 8 and the plunge ends at Z5, 3 mm deep; the expected volume is 3 times pi
  // times 25, within 4.
  EXPECT_NEAR(visits[1].volume, 3 * 3.14159 * 25, 4.0);
  EXPECT_DOUBLE_EQ(visits[2].to.x, 30);
  EXPECT_EQ(visits[2].edge_class, kEdgeAcross);
  EXPECT_GT(visits[2].volume, 590);
  EXPECT_TRUE(visits[3].rapid);
  // G55 moves the last rapid by its offset.
  EXPECT_EQ(visits[4].program, &main);
  // The second G00 X10 is shifted by G55's x offset of 5, to 15.
  EXPECT_DOUBLE_EQ(visits[4].to.x, 15);
  EXPECT_DOUBLE_EQ(run.position().x, 15);

  const KtCutTotals& totals = run.totals();
  EXPECT_EQ(totals.pieces, 5);
  // Only the plunge and the feed count as cutting pieces; the three rapids do not.
  EXPECT_EQ(totals.cutting_pieces, 2);
  EXPECT_NEAR(totals.volume, visits[1].volume + visits[2].volume, 1e-9);
  EXPECT_EQ(totals.rapid_hits, 0);
  EXPECT_EQ(totals.flags, 0u);
  EXPECT_EQ(port.last_progress, (std::pair<long long, long long>{1000, 1000}));
  // At 0.1 mm pitch, node (200, 150) lies 20 mm and 15 mm from the first node, on the slot from
  // X10 to X30 at Y15.
  EXPECT_FLOAT_EQ(work.Height(200, 150), 5.0F);
  EXPECT_EQ(work.Code(200, 150), 4) << "the called program cuts with its caller's colour";
}

TEST(CutRun, RapidIntoTheMaterialMarksWithoutLowering) {
  Programs programs;
  // One rapid plunges from Z20 to Z5 into the box, which is 8 high, and another lifts back out.
  KtNCData& main = programs.Read("G90 G00 X20. Y15. Z20.\nZ5.\nZ20.\n", "rapid.nc");
  KtZmap2 work = BoxWork();
  auto cutter = Flat10();
  ASSERT_NE(cutter, nullptr);
  for (const int rapid_mode : {kRapidBox, kRapidStraight}) {
    // Each mode cuts its own copy, so the second mode starts from uncut work.
    KtZmap2 copy = work;
    KtCutRun run(copy, *cutter, KtCutOptions{.rapid_mode = rapid_mode}, {0, 0, 50});
    ASSERT_TRUE(run.Cut(main, 4).ok);
    EXPECT_EQ(run.totals().pieces, 3);
    EXPECT_EQ(run.totals().rapid_hits, 1) << rapid_mode;
    EXPECT_EQ(run.totals().volume, 0);
    EXPECT_EQ(run.totals().flags, kCutRapidHit);
    // The height stays 8: a rapid only marks the nodes it meets.
    EXPECT_FLOAT_EQ(copy.Height(200, 150), 8.0F);
    EXPECT_EQ(copy.Code(200, 150), kMarkRapid | 4) << "marked with the process colour";
  }
}

// A zig-zag of short feed pieces over the box: the cutter set cuts them in
// batches, with its threads on parts of the work.
std::string ZigZag() {
  // Starts at X2 Y2 and feeds down to Z6, then six rows of twelve 3 mm steps along X, alternating
  // direction, each row followed by a 4 mm step in Y.
  std::string text = "G90 G00 X2. Y2. Z20.\nG01 Z6. F100\n";
  for (int line = 0; line < 6; ++line) {
    for (int k = 1; k <= 12; ++k) {
      const int x = line % 2 == 0 ? 2 + 3 * k : 38 - 3 * k;
      text += "X" + std::to_string(x) + ".\n";
    }
    text += "Y" + std::to_string(2 + 4 * (line + 1)) + ".\n";
  }
  return text + "G00 Z20.\n";
}

// Every piece of a run with two or three threads is cut, counted and
// visited as with one, and leaves the same work; a failing segment stops
// the run at the same piece.
TEST(CutRun, ThreadsCutTheSameRun) {
  Programs programs;
  KtNCData& main = programs.Read(ZigZag(), "zigzag.nc");
  struct Outcome {
    KtZmap2 work;
    std::vector<Visit> visits;
    KtCutTotals totals;
    bool ok = true;
    KtPoint3d position;
  };
  // Each run gets fresh work and a fresh cutter set, so nothing carries over between thread
  // counts.
  auto run_with = [&](int threads, std::size_t list_limit) {
    Outcome out;
    out.work = BoxWork();
    auto cutter = Flat10();
    cutter->SetFastPath(true, threads);
    cutter->SetListLimit(list_limit);
    KtCutRun run(out.work, *cutter, {}, {0, 0, 50});
    run.SetVisitor([&out](const KtPieceCut& piece) {
      out.visits.push_back({piece.program, piece.to, piece.rapid, piece.volume, piece.edge_class});
    });
    out.ok = run.Cut(main, 4).ok;
    out.totals = run.totals();
    out.position = run.position();
    return out;
  };
  // A list one triangle short of a feed's along X takes the first rapid
  // (above the work, no triangle) and fails the plunge after it.
  std::size_t short_list = 0;
  {
    KtZmap2 work = BoxWork();
    auto probe = Flat10();
    KtSegmentRequest request;
    // The probe cuts a piece like the zig-zag's feeds, 3 mm along X at Z6, to learn how many
    // triangles such a piece needs.
    request.start = {2, 2, 6};
    request.end = {5, 2, 6};
    request.colour = 4;
    probe->CutSegment(work, request);
    short_list = probe->cut_list().size() - 1;
  }
  for (const std::size_t limit : {KtTriangleList::kDefaultMaxTriangles, short_list}) {
    const Outcome one = run_with(1, limit);
    EXPECT_EQ(one.ok, limit != short_list);
    // 81 pieces are 1 rapid, 1 plunge, 6 rows of 12 X steps plus a Y step each, and the final
    // rapid; with the short list only the first rapid is counted.
    EXPECT_EQ(one.totals.pieces, limit != short_list ? 81 : 1);
    for (int threads : {2, 3}) {
      const Outcome other = run_with(threads, limit);
      EXPECT_EQ(other.ok, one.ok) << threads;
      EXPECT_EQ(other.totals.pieces, one.totals.pieces) << threads;
      // Volumes are compared exactly, not within a tolerance: cutting in batches must not change
      // any result.
      EXPECT_EQ(other.totals.volume, one.totals.volume) << threads;
      EXPECT_EQ(other.totals.flags, one.totals.flags) << threads;
      EXPECT_EQ(other.position.x, one.position.x) << threads;
      EXPECT_EQ(other.position.y, one.position.y) << threads;
      ASSERT_EQ(other.visits.size(), one.visits.size()) << threads;
      for (std::size_t k = 0; k < one.visits.size(); ++k) {
        EXPECT_EQ(other.visits[k].volume, one.visits[k].volume) << threads << " piece " << k;
        EXPECT_EQ(other.visits[k].edge_class, one.visits[k].edge_class) << threads << " piece " << k;
      }
      const KtZmap2& a = one.work;
      const KtZmap2& b = other.work;
      // Heights and codes are compared node by node over the whole work.
      EXPECT_TRUE(std::equal(a.heights(), a.heights() + a.node_count(), b.heights())) << threads;
      EXPECT_TRUE(std::equal(a.codes(), a.codes() + a.node_count(), b.codes())) << threads;
    }
  }
}

TEST(CutRun, CancelAndAFailedSegmentStopTheRun) {
  Programs programs;
  KtNCData& main = programs.Read("G90 G00 X10. Y15. Z20.\nG01 Z5. F100\nX30.\nG00 Z20.\n", "slot.nc");
  auto cutter = Flat10();
  ASSERT_NE(cutter, nullptr);

  // Cancel asked at the third block's poll: two blocks were cut.
  {
    KtZmap2 work = BoxWork();
    KtCutRun run(work, *cutter, {}, {0, 0, 50});
    ScriptedUiPort port;
    // Two polls pass and the third cancels, so blocks one and two are cut and the progress stands
    // at 2 of 4, 500 per mille.
    port.cancel_after_polls = 2;
    ScopedUiPort scope(port);
    EXPECT_TRUE(run.Cut(main, 4).ok);
    EXPECT_TRUE(run.cancelled());
    EXPECT_EQ(run.totals().pieces, 2);
    EXPECT_EQ(port.last_progress, (std::pair<long long, long long>{500, 1000}));
    // A second Cut after a cancel returns ok and walks nothing.
    EXPECT_TRUE(run.Cut(main, 4).ok);
    EXPECT_EQ(run.totals().pieces, 2) << "nothing runs after a cancel";
  }

  // A segment whose triangles do not fit its list fails the run before it
  // cuts anything: the rapid above the work needs no triangle, the plunge
  // fails.
  {
    KtZmap2 work = BoxWork();
    const KtZmap2 before = work;
    cutter->SetListLimit(4);
    KtCutRun run(work, *cutter, {}, {0, 0, 50});
    int visited = 0;
    run.SetVisitor([&visited](const KtPieceCut&) { ++visited; });
    const platform::Status status = run.Cut(main, 4);
    EXPECT_FALSE(status.ok);
    EXPECT_FALSE(status.reason.empty());
    // The rapid is visited and counted; the failed plunge and every piece after it are not.
    EXPECT_EQ(visited, 1);
    EXPECT_EQ(run.totals().pieces, 1);
    // The heights equal the untouched copy: the rapid lowers nothing and the failed plunge cut
    // nothing.
    EXPECT_TRUE(std::equal(before.heights(), before.heights() + before.node_count(), work.heights()));
  }
}

}  // namespace
}  // namespace tarvik
