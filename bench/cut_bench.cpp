// Cutting whole programs with CutSegments (as the program cut does): the
// reference (SweepSolid and CutTriangles, one segment after the other)
// against the fast path with one and two threads.
//
// Finishing: a ball end mill R5 over a 100 x 100 mm work at pitch 0.05
// (2001 x 2001 nodes) left 0.3 mm above a wavy surface, zig-zag along X,
// 1000 lines 0.1 mm apart of 100 one-millimetre pieces each (100,000
// pieces, and the 999 steps between lines), the tip following the surface.
// Roughing: a flat end mill D10 over a 100 x 100 x 30 mm block at pitch
// 0.1, five layers 2 mm deep of 21 zig-zag lines 5 mm apart, 100 pieces of
// 1 mm each (10,500 pieces, with the steps and the plunges between layers).
// Every piece is a feed move with colour 5, the histogram on (0.1 mm
// layers), no holder checks and no stick-out search.
//
// Each run cuts the whole program once on a fresh copy of the work, made
// and dropped outside the timing. On the fast path one untimed cut first
// makes what a cutter set makes once (its sweep plans, its threads, their
// lists), so that the runs measure cutting, as a long program sees it; the
// reference makes nothing of the kind.
// Counters: pieces per second, and node visits per second, the visits
// being the nodes the reference rasteriser walks over for the program (the
// same count for both paths; the fast path skips most of them).
// fast_2_independent is no way of cutting one work: it runs two one-thread
// cuts of the program at once, each on its own copy of the work with its
// own cutter set, and counts both. What it gains over fast_1_thread is what
// two threads of this machine can give this work at best (a machine whose
// two cores share one, or whose memory is the limit, gives less than two);
// fast_2_threads is best read against it.
//
// On a machine whose speed drifts over minutes, compare the paths with
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true,
// which spreads the drift over all of them.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "platform/chrono.h"  // std::thread
#include "work/cut_segment.h"
#include "work/cutter_set.h"
#include "work/sweep.h"
#include "work/triangle_scan.h"
#include "work/zmap.h"
#include "work/zmap_cut.h"

namespace {

using tarvik::KtPoint3d;

struct Piece {
  KtPoint3d start, end;
};

struct Scenario {
  tarvik::KtZmap2 work;
  tarvik::KtCutterInputs inputs;
  std::vector<Piece> program;
  long long node_visits = 0;
};

tarvik::KtCutterInputs ToolInputs(bool ball) {
  tarvik::KtCutterInputs in;
  tarvik::KtToolData& tool = in.tool;
  tool.name = ball ? "B10" : "F10";
  tool.type = static_cast<int>(ball ? tarvik::KtToolType::Ball : tarvik::KtToolType::Flat);
  tool.diam = 10;
  tool.rad = ball ? 5 : 0;
  tool.edge = 20;
  tool.real_len = 30;
  tool.length = 60;
  in.tolerance = 0.01;
  in.stick_out_search = false;
  return in;
}

tarvik::KtZmap2 Block(int nodes, float pitch, float top) {
  tarvik::KtZmap2 work;
  work.set_grid(nodes, nodes);
  work.set_pitch(pitch, pitch);
  work.set_origin(0, 0);
  work.set_bottom_z(0);
  work.set_base_z(0);
  work.set_top_z(top);
  work.AllocData(true, tarvik::kClassMaterial, top);
  return work;
}

double Surface(double x, double y) { return 15.0 + 2.0 * std::sin(x / 15.0) * std::cos(y / 20.0); }

// The nodes the reference rasteriser walks over for every piece, from the
// triangles the reference sweep emits (a count that depends only on the
// triangles and the grid).
long long CountVisits(const Scenario& s) {
  auto set = tarvik::KtCutterSet::Build(s.inputs);
  const tarvik::KtPolyTool& tool = *set->Slot(0);
  const tarvik::KtScanGrid grid{s.work.origin_x(), s.work.origin_y(), s.work.pitch_x(),
                                s.work.pitch_y(),  s.work.nx(),       s.work.ny()};
  const double top = s.work.top_z();
  tarvik::KtTriangleList list;
  long long visits = 0;
  for (const Piece& piece : s.program) {
    list.Clear();
    const bool vertical =
        std::fabs(piece.end.x - piece.start.x) + std::fabs(piece.end.y - piece.start.y) <= 0.001;
    if (vertical) {
      if (!(piece.start.z > piece.end.z)) continue;
      tarvik::PlaceSolid(tool, piece.end, top, tarvik::kSweepCut, list);
    } else {
      tarvik::SweepSolid(tool, piece.start, piece.end, top, tarvik::kSweepCut, list);
    }
    for (std::size_t k = 0; k < list.size(); ++k) {
      const tarvik::KtTriangle& t = list[k];
      const bool flat = (t.flags & tarvik::kTriangleHorizontal) != 0 ||
                        std::fabs(double{t.v[0][2]} - t.v[1][2]) + std::fabs(double{t.v[1][2]} - t.v[2][2]) < 1e-6;
      const double lowest = std::min({double{t.v[0][2]}, double{t.v[1][2]}, double{t.v[2][2]}});
      if (flat) {
        if (lowest >= top) continue;
        tarvik::ScanFlatTriangle(grid, t, [&](int, int) { ++visits; });
      } else {
        if (double{t.v[0][2]} >= top && double{t.v[1][2]} >= top && double{t.v[2][2]} >= top) continue;
        tarvik::ScanSlopedTriangle(grid, t, [&](int, int, double) { ++visits; });
      }
    }
  }
  return visits;
}

const Scenario& Finishing() {
  static const std::unique_ptr<Scenario> scenario = [] {
    auto s = std::make_unique<Scenario>();
    s->work = Block(2001, 0.05F, 17.3F);
    for (int j = 0; j < 2001; ++j) {
      for (int i = 0; i < 2001; ++i) s->work.Height(i, j) = static_cast<float>(Surface(i * 0.05, j * 0.05) + 0.3);
    }
    s->inputs = ToolInputs(true);
    for (int line = 0; line < 1000; ++line) {
      const double y = 0.05 + 0.1 * line;
      const bool forward = line % 2 == 0;
      for (int k = 0; k < 100; ++k) {
        const double x0 = forward ? k : 100 - k, x1 = forward ? k + 1 : 99 - k;
        s->program.push_back({{x0, y, Surface(x0, y)}, {x1, y, Surface(x1, y)}});
      }
      if (line + 1 < 1000) {
        const double x = forward ? 100 : 0, next_y = y + 0.1;
        s->program.push_back({{x, y, Surface(x, y)}, {x, next_y, Surface(x, next_y)}});
      }
    }
    s->node_visits = CountVisits(*s);
    return s;
  }();
  return *scenario;
}

const Scenario& Roughing() {
  static const std::unique_ptr<Scenario> scenario = [] {
    auto s = std::make_unique<Scenario>();
    s->work = Block(1001, 0.1F, 30.0F);
    s->inputs = ToolInputs(false);
    KtPoint3d at{0, 0, 30};
    for (int layer = 0; layer < 5; ++layer) {
      const double z = 28.0 - 2.0 * layer;
      s->program.push_back({at, {at.x, at.y, z}});
      at.z = z;
      for (int line = 0; line < 21; ++line) {
        const bool forward = at.x < 50;
        for (int k = 0; k < 100; ++k) {
          const KtPoint3d next{forward ? at.x + 1 : at.x - 1, at.y, z};
          s->program.push_back({at, next});
          at = next;
        }
        if (line + 1 < 21) {
          const KtPoint3d next{at.x, layer % 2 == 0 ? at.y + 5 : at.y - 5, z};
          s->program.push_back({at, next});
          at = next;
        }
      }
    }
    s->node_visits = CountVisits(*s);
    return s;
  }();
  return *scenario;
}

std::vector<tarvik::KtSegmentRequest> Requests(const Scenario& s) {
  std::vector<tarvik::KtSegmentRequest> requests;
  for (const Piece& piece : s.program) {
    tarvik::KtSegmentRequest request;
    request.start = piece.start;
    request.end = piece.end;
    request.colour = 5;
    request.holder_mode = tarvik::kHolderChecksOff;
    request.histogram = true;
    request.layer_thickness = 0.1;
    requests.push_back(request);
  }
  return requests;
}

// `cuts` whole programs cut per run: pieces and visits per second, and the
// volume one program removed.
void SetCounters(benchmark::State& state, const Scenario& s, int cuts, double volume) {
  // (The removed volume is reported, not passed to DoNotOptimize, which
  // may hand a double through an integer register and spoil it.)
  const double runs = static_cast<double>(state.iterations());
  const double programs = runs * cuts;
  state.counters["pieces/s"] =
      benchmark::Counter(programs * static_cast<double>(s.program.size()), benchmark::Counter::kIsRate);
  state.counters["visits/s"] =
      benchmark::Counter(programs * static_cast<double>(s.node_visits), benchmark::Counter::kIsRate);
  state.counters["removed_mm3"] = volume / programs;
}

// Cuts the program with the reference (threads 0) or the fast path.
void RunProgram(benchmark::State& state, const Scenario& s, int threads) {
  std::unique_ptr<tarvik::KtCutterSet> set = tarvik::KtCutterSet::Build(s.inputs);
  if (set == nullptr) {
    state.SkipWithError("the cutter set cannot be built");
    return;
  }
  set->SetFastPath(threads > 0, threads > 0 ? threads : 1);
  const std::vector<tarvik::KtSegmentRequest> requests = Requests(s);
  std::vector<tarvik::KtSegmentResult> results(requests.size());
  auto work = std::make_unique<tarvik::KtZmap2>(s.work);
  if (threads > 0 && set->CutSegments(*work, requests, results) != requests.size()) {
    state.SkipWithError("a segment could not be cut");
    return;
  }
  double volume = 0;
  for (auto _ : state) {
    state.PauseTiming();
    work = std::make_unique<tarvik::KtZmap2>(s.work);
    state.ResumeTiming();
    if (set->CutSegments(*work, requests, results) != requests.size()) {
      state.SkipWithError("a segment could not be cut");
      return;
    }
    for (const tarvik::KtSegmentResult& result : results) volume += result.volume;
    benchmark::DoNotOptimize(work->heights());
  }
  SetCounters(state, s, 1, volume);
}

// Two one-thread cuts of the program at once, each on its own work.
void RunIndependent(benchmark::State& state, const Scenario& s) {
  struct Cut {
    std::unique_ptr<tarvik::KtCutterSet> set;
    tarvik::KtZmap2 work;
    std::vector<tarvik::KtSegmentResult> results;
    bool ok = true;
  };
  std::array<Cut, 2> cuts;
  for (Cut& cut : cuts) {
    cut.set = tarvik::KtCutterSet::Build(s.inputs);
    if (cut.set == nullptr) {
      state.SkipWithError("the cutter set cannot be built");
      return;
    }
    cut.set->SetFastPath(true, 1);
  }
  const std::vector<tarvik::KtSegmentRequest> requests = Requests(s);
  const auto run = [&requests](Cut& cut) {
    cut.ok = cut.set->CutSegments(cut.work, requests, cut.results) == requests.size();
  };
  for (Cut& cut : cuts) {
    cut.work = s.work;
    cut.results.assign(requests.size(), {});
    run(cut);
  }
  double volume = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (Cut& cut : cuts) {
      cut.work = s.work;
      cut.results.assign(requests.size(), {});
    }
    state.ResumeTiming();
    std::thread second(run, std::ref(cuts[1]));
    run(cuts[0]);
    second.join();
    for (Cut& cut : cuts) {
      if (!cut.ok) {
        state.SkipWithError("a segment could not be cut");
        return;
      }
      for (const tarvik::KtSegmentResult& result : cut.results) volume += result.volume;
      benchmark::DoNotOptimize(cut.work.heights());
    }
  }
  SetCounters(state, s, 2, volume);
}

// Threads 0: the reference; kTwoIndependent: RunIndependent.
constexpr int kTwoIndependent = -2;

void Run(benchmark::State& state, const Scenario& s, int threads) {
  if (threads == kTwoIndependent) {
    RunIndependent(state, s);
  } else {
    RunProgram(state, s, threads);
  }
}

void BM_CutFinishingBallR5(benchmark::State& state, int threads) { Run(state, Finishing(), threads); }
BENCHMARK_CAPTURE(BM_CutFinishingBallR5, reference, 0)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CutFinishingBallR5, fast_1_thread, 1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CutFinishingBallR5, fast_2_threads, 2)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CutFinishingBallR5, fast_2_independent, kTwoIndependent)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_CutRoughingFlatD10(benchmark::State& state, int threads) { Run(state, Roughing(), threads); }
BENCHMARK_CAPTURE(BM_CutRoughingFlatD10, reference, 0)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CutRoughingFlatD10, fast_1_thread, 1)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CutRoughingFlatD10, fast_2_threads, 2)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CutRoughingFlatD10, fast_2_independent, kTwoIndependent)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
