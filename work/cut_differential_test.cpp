// The fast cutting path against the reference: random works, triangles,
// tools and pieces, every output compared bit for bit (the returned volume,
// largest removal, highest material Z, flags, touched flag, high-hardness
// count, the whole direction record, the map's counters and the height and
// code of every node), with one, two and three threads. The sweep plans are
// compared with the reference sweep triangle by triangle.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/ui_port.h"
#include "work/cut_segment.h"
#include "work/cutter_set.h"
#include "work/cutter_test_support.h"
#include "work/sweep.h"
#include "work/sweep_fast.h"
#include "work/zmap_cut.h"
#include "work/zmap_cut_fast.h"
#include "work/zmap_test_support.h"

namespace tarvik {
namespace {

using Rng = std::mt19937_64;

// Switches the rasteriser's AVX2 code back on when a test ends, even one
// that a failed assertion ended early.
struct Avx2BackOn {
  ~Avx2BackOn() { KtFastCutter::UseAvx2(true); }
};

double Uniform(Rng& rng, double low, double high) { return std::uniform_real_distribution<double>(low, high)(rng); }
int Pick(Rng& rng, int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }
bool Chance(Rng& rng, double p) { return Uniform(rng, 0, 1) < p; }

template <class T>
const T& OneOf(Rng& rng, const std::vector<T>& values) {
  return values[static_cast<std::size_t>(Pick(rng, 0, static_cast<int>(values.size()) - 1))];
}

// A work of a few thousand nodes: a wavy surface with steps and pockets,
// empty patches, jig, high-hardness nodes, steep-wall and other marks, and
// now and then a NaN or a height above 10000.
KtZmap2 RandomWork(Rng& rng) {
  KtZmap2 map;
  const int nx = Pick(rng, 6, 80), ny = Pick(rng, 6, 80);
  const float pitch_x = static_cast<float>(OneOf<double>(rng, {0.05, 0.1, 0.25, 0.37, 0.5, 1.0}));
  const float pitch_y = Chance(rng, 0.7) ? pitch_x : static_cast<float>(OneOf<double>(rng, {0.1, 0.3, 0.5}));
  map.set_grid(nx, ny);
  map.set_pitch(pitch_x, pitch_y);
  map.set_origin(static_cast<float>(Uniform(rng, -20, 20)), static_cast<float>(Uniform(rng, -20, 20)));
  map.set_bottom_z(0);
  map.set_base_z(0);
  EXPECT_TRUE(map.AllocData(true, kClassMaterial, 10));
  const double base = Uniform(rng, 0, 20), wave = Uniform(rng, 0, 3), step = Uniform(rng, -2, 2);
  const double fx = Uniform(rng, 0.05, 1), fy = Uniform(rng, 0.05, 1);
  const int step_column = Pick(rng, 0, nx);
  double highest = -1e9;
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      double h = base + wave * std::sin(i * fx) * std::cos(j * fy) + (i >= step_column ? step : 0.0);
      if (Chance(rng, 0.05)) h += Uniform(rng, -1, 1);
      map.Height(i, j) = static_cast<float>(h);
      highest = std::max(highest, h);
    }
  }
  const double special = Uniform(rng, 0, 0.08);
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      if (!Chance(rng, special)) continue;
      const int kind = Pick(rng, 0, 9);
      std::uint16_t& code = map.Code(i, j);
      if (kind == 0) code = 0;
      if (kind == 1) code = kClassJig;
      if (kind == 2) code = kClassHard;
      if (kind == 3) code = kClassHardCut;
      if (kind == 4) code = static_cast<std::uint16_t>(code | kMarkSteepWall);
      if (kind == 5) code = static_cast<std::uint16_t>(code | kMarkRapid | 7);
      if (kind == 6) map.Height(i, j) = std::numeric_limits<float>::quiet_NaN();
      if (kind == 7) map.Height(i, j) = static_cast<float>(Uniform(rng, 10000, 30000));
      if (kind == 8) map.Height(i, j) = static_cast<float>(base - Uniform(rng, 1000, 3000));
    }
  }
  // An empty region now and then (a work that is not a full box).
  if (Chance(rng, 0.2)) {
    const int i0 = Pick(rng, 0, nx - 1), j0 = Pick(rng, 0, ny - 1);
    for (int j = j0; j < std::min(ny, j0 + Pick(rng, 1, 20)); ++j) {
      for (int i = i0; i < std::min(nx, i0 + Pick(rng, 1, 20)); ++i) map.Code(i, j) = 0;
    }
  }
  map.set_top_z(static_cast<float>(highest + OneOf<double>(rng, {0.0, 0.001, 0.3, 2.0, -0.5})));
  return map;
}

// A point of the work's XY range (widened a little) at a height near it.
KtPoint3d RandomPoint(Rng& rng, const KtZmap2& map, double z_low, double z_high) {
  const double x0 = map.origin_x(), y0 = map.origin_y();
  const double x1 = x0 + map.pitch_x() * (map.nx() - 1), y1 = y0 + map.pitch_y() * (map.ny() - 1);
  const double mx = (x1 - x0) * 0.2 + 1, my = (y1 - y0) * 0.2 + 1;
  return {Uniform(rng, x0 - mx, x1 + mx), Uniform(rng, y0 - my, y1 + my), Uniform(rng, z_low, z_high)};
}

// Triangles straight from the generator: ordinary, flat, flagged flat,
// slivers, vertical, huge, tagged, now and then a NaN vertex.
void RandomTriangles(Rng& rng, const KtZmap2& map, KtTriangleList& list) {
  const double top = map.top_z();
  const int count = Pick(rng, 1, 40);
  for (int n = 0; n < count; ++n) {
    KtTriangle t;
    const KtPoint3d a = RandomPoint(rng, map, top - 8, top + 2);
    KtPoint3d b = RandomPoint(rng, map, top - 8, top + 2);
    KtPoint3d c = RandomPoint(rng, map, top - 8, top + 2);
    const int shape = Pick(rng, 0, 11);
    if (shape == 1 || shape == 2) b.z = c.z = a.z;                 // flat
    if (shape == 3) {                                               // sliver
      const double s = Uniform(rng, -1e-3, 1e-3);
      c = {a.x + (b.x - a.x) * 0.5 + s, a.y + (b.y - a.y) * 0.5 - s, c.z};
    }
    if (shape == 4) c = {a.x, a.y, c.z};                            // vertical
    if (shape == 5) {                                               // small
      b = {a.x + Uniform(rng, -1, 1), a.y + Uniform(rng, -1, 1), a.z + Uniform(rng, -1, 1)};
      c = {a.x + Uniform(rng, -1, 1), a.y + Uniform(rng, -1, 1), a.z + Uniform(rng, -1, 1)};
    }
    if (shape == 6) {                                               // almost flat
      b.z = a.z + Uniform(rng, -1e-6, 1e-6);
      c.z = a.z + Uniform(rng, -1e-6, 1e-6);
    }
    if (shape == 7) {                                               // steep
      c.z = a.z + Uniform(rng, -500, 500);
    }
    if (shape == 8) {                                               // rows under 0.05 apart
      b.y = a.y + Uniform(rng, -0.04, 0.04) * map.pitch_y();
    }
    const KtPoint3d p[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) {
      t.v[k][0] = static_cast<float>(p[k].x);
      t.v[k][1] = static_cast<float>(p[k].y);
      t.v[k][2] = static_cast<float>(p[k].z);
    }
    if (shape == 9 && Chance(rng, 0.3)) t.v[Pick(rng, 0, 2)][Pick(rng, 0, 2)] = std::numeric_limits<float>::quiet_NaN();
    if (shape == 11) {
      const int vertex = Pick(rng, 0, 2);
      if (Chance(rng, 0.3)) {  // too far away to be trusted, or infinite
        t.v[vertex][Pick(rng, 0, 1)] = OneOf<float>(rng, {1e30F, -1e30F, std::numeric_limits<float>::infinity()});
      } else {  // flat, its rows spanning about 0.001 node
        const double row = a.y + Uniform(rng, -1e-7, 1e-7) * map.pitch_y();
        for (int k = 0; k < 3; ++k) t.v[k][2] = static_cast<float>(a.z);
        t.v[(vertex + 1) % 3][1] = static_cast<float>(row + 0.001 * map.pitch_y());
        t.v[(vertex + 2) % 3][1] = static_cast<float>(a.y);
        t.v[vertex][1] = static_cast<float>(a.y + 0.0005 * map.pitch_y());
      }
    }
    t.flags = OneOf<std::int32_t>(rng, {kTriangleUntagged, kTriangleUntagged, 0, kTriangleVertical,
                                        static_cast<std::int32_t>(kTagToolAndHolder | kTriangleUntagged),
                                        static_cast<std::int32_t>(kTagInsertBody), static_cast<std::int32_t>(kTagHolderCap)});
    if (shape == 2 || (shape == 10 && Chance(rng, 0.5))) t.flags |= kTriangleHorizontal;
    t.n[2] = -1;
    list.Add(t);
  }
}

// A random tool of one of the shapes, with a holder now and then.
KtCutterInputs RandomCutterInputs(Rng& rng, double scale) {
  KtCutterInputs in;
  KtToolData& tool = in.tool;
  tool.name = "T";
  const std::vector<KtToolType> types = {KtToolType::Flat,      KtToolType::Ball,      KtToolType::Radius,
                                         KtToolType::Drill,     KtToolType::Chamfer,   KtToolType::RoundChip,
                                         KtToolType::SquareChip, KtToolType::LensBarrel, KtToolType::RCut};
  const KtToolType type = OneOf(rng, types);
  tool.type = static_cast<int>(type);
  tool.diam = Uniform(rng, 1, 6) * scale;
  tool.rad = type == KtToolType::Ball ? tool.diam / 2 : Uniform(rng, 0, tool.diam / 4);
  tool.ang = type == KtToolType::Drill ? Uniform(rng, 60, 140) : Uniform(rng, 10, 40);
  tool.edge = Uniform(rng, 2, 8) * scale;
  tool.real_len = tool.edge + Uniform(rng, 1, 8) * scale;
  tool.length = tool.real_len + 10;
  tool.center_d = Uniform(rng, 0, tool.rad);
  tool.chip_w = tool.diam / 4;
  tool.barrel_z = Uniform(rng, 0, 3) * scale;
  tool.barrel_r = Uniform(rng, 0, 3) * scale;
  tool.lens_r = Chance(rng, 0.5) ? Uniform(rng, tool.diam, 3 * tool.diam) : 0;
  in.tolerance = Uniform(rng, 0.02, 0.3) * scale;
  in.clearance = Chance(rng, 0.5) ? Uniform(rng, 0, 0.5) : 0;
  in.side_clearance = Chance(rng, 0.5) ? Uniform(rng, 0, 0.5) : 0;
  in.face_tag = Chance(rng, 0.3) ? 0x20000 : 0;
  if (Chance(rng, 0.4)) {
    KtProfileEntry low, high;
    low.z = tool.real_len;
    low.diameter = tool.diam * 2;
    high.z = tool.real_len + Uniform(rng, 2, 10);
    high.diameter = tool.diam * Uniform(rng, 2, 3);
    high.kind = OneOf<int>(rng, {0, 0, 1, 2});
    high.quill = high.diameter * 0.7;
    high.part_bit = 0x40000;
    in.holder = {low, high};
  }
  if (Chance(rng, 0.15)) {
    in.tilt_b = Uniform(rng, -30, 30);
    in.tilt_c = Uniform(rng, 0, 360);
  }
  in.rapid_clearance = Chance(rng, 0.3);
  in.stick_out_search = Chance(rng, 0.3);
  in.full_sweep = Chance(rng, 0.1);
  return in;
}

std::unique_ptr<KtCutterSet> BuildQuietly(const KtCutterInputs& in) {
  ScriptedUiPort port;
  ScopedUiPort scoped(port);
  return KtCutterSet::Build(in);
}

std::unique_ptr<KtCutterSet> RandomCutterSet(Rng& rng, double scale) {
  return BuildQuietly(RandomCutterInputs(rng, scale));
}

// The settings of one rasterisation.
struct CutCall {
  std::uint16_t write_code = 0;
  int mode = 0;
  double threshold = 0;
  bool direction = false;
  KtDirectionRecord record;
  bool pointers = true;
};

CutCall RandomCall(Rng& rng, const KtZmap2& map) {
  CutCall call;
  call.write_code = OneOf<std::uint16_t>(rng, {0, 0, 5, 5, 37, 0x105, 0x409, 0x400, 0x100, 1});
  call.mode = OneOf<int>(rng, {0, 0, 0, 1, 2, 3});
  call.threshold = OneOf<double>(rng, {0, 0, 1e-4, 0.01, 0.3, -0.01, -0.5, std::numeric_limits<double>::quiet_NaN()});
  call.direction = Chance(rng, 0.7);
  call.pointers = Chance(rng, 0.85);
  KtDirectionRecord& r = call.record;
  const KtPoint3d ref = RandomPoint(rng, map, 0, 0);
  r.ref_x = static_cast<float>(ref.x);
  r.ref_y = static_cast<float>(ref.y);
  const double angle = Uniform(rng, 0, 6.3);
  r.dir_x = static_cast<float>(std::cos(angle));
  r.dir_y = static_cast<float>(std::sin(angle));
  r.half_width = static_cast<float>(Uniform(rng, 0, 3));
  r.passed = 7;
  r.layer_thickness = static_cast<float>(OneOf<double>(rng, {0, 1e-7, 1e-6, 0.01, 0.1, 0.5, 3}));
  return call;
}

// One rasteriser's outputs.
struct CutOutputs {
  double volume = 0;
  double largest = 0;
  double highest = 0;
  std::uint32_t flags = 0;
  bool touched = false;
  long long hard = 0;
  KtDirectionRecord record;
};

using Rasteriser = std::function<double(KtZmap2&, const KtTriangleList&, std::uint16_t, int, double, double*,
                                        double*, std::uint32_t*, KtDirectionRecord*, bool*, long long*)>;

CutOutputs RunCut(const Rasteriser& cut, KtZmap2& map, const KtTriangleList& list, const CutCall& call) {
  CutOutputs out;
  out.record = call.record;
  out.largest = out.highest = 123;
  out.flags = 0x3;
  out.hard = 11;
  out.volume = cut(map, list, call.write_code, call.mode, call.threshold, call.pointers ? &out.largest : nullptr,
                   call.pointers ? &out.highest : nullptr, call.pointers ? &out.flags : nullptr,
                   call.direction ? &out.record : nullptr, call.pointers ? &out.touched : nullptr,
                   call.pointers ? &out.hard : nullptr);
  return out;
}

bool SameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Empty when both runs agree on everything; else what differs.
std::string Differences(const CutOutputs& a, const KtZmap2& map_a, const CutOutputs& b, const KtZmap2& map_b) {
  std::ostringstream why;
  if (!SameBits(a.volume, b.volume)) why << " volume " << a.volume << " vs " << b.volume;
  if (!SameBits(a.largest, b.largest)) why << " largest " << a.largest << " vs " << b.largest;
  if (!SameBits(a.highest, b.highest)) why << " highest " << a.highest << " vs " << b.highest;
  if (a.flags != b.flags) why << " flags " << std::hex << a.flags << " vs " << b.flags << std::dec;
  if (a.touched != b.touched) why << " touched";
  if (a.hard != b.hard) why << " hard " << a.hard << " vs " << b.hard;
  if (std::memcmp(&a.record, &b.record, sizeof(KtDirectionRecord)) != 0) why << " direction record";
  if (map_a.triangles_rasterised != map_b.triangles_rasterised) {
    why << " rasterised " << map_a.triangles_rasterised << " vs " << map_b.triangles_rasterised;
  }
  if (map_a.triangles_touching != map_b.triangles_touching) {
    why << " touching " << map_a.triangles_touching << " vs " << map_b.triangles_touching;
  }
  const std::size_t nodes = static_cast<std::size_t>(map_a.node_count());
  int nodes_differing = 0;
  for (std::size_t k = 0; k < nodes; ++k) {
    if (std::memcmp(&map_a.heights()[k], &map_b.heights()[k], sizeof(float)) != 0 ||
        map_a.codes()[k] != map_b.codes()[k]) {
      ++nodes_differing;
    }
  }
  if (nodes_differing > 0) why << " " << nodes_differing << " nodes";
  return why.str();
}

// The reference and fast cutters with one, two and three threads, each on
// its own copy of a work.
class Contestants {
 public:
  explicit Contestants(const KtZmap2& work) {
    for (int k = 0; k < 4; ++k) maps_.push_back(work);
  }

  // Runs one rasterisation on every copy; empty when all agree.
  std::string Cut(const KtTriangleList& list, const CutCall& call) {
    const CutOutputs expected = RunCut(&CutTriangles, maps_[0], list, call);
    std::string why;
    for (int k = 1; k < 4; ++k) {
      KtFastCutter& fast = *fast_[static_cast<std::size_t>(k - 1)];
      const Rasteriser cut = [&fast](auto&&... args) { return fast.CutTriangles(args...); };
      const CutOutputs got = RunCut(cut, maps_[static_cast<std::size_t>(k)], list, call);
      const std::string differs = Differences(expected, maps_[0], got, maps_[static_cast<std::size_t>(k)]);
      if (!differs.empty()) why += " [" + std::to_string(k) + " threads:" + differs + "]";
    }
    return why;
  }

  const KtZmap2& reference_map() const { return maps_[0]; }

  // The same change to every copy.
  void WriteEvery(const std::function<void(KtZmap2&)>& write) {
    for (KtZmap2& map : maps_) write(map);
  }

 private:
  std::vector<KtZmap2> maps_;
  static std::vector<std::unique_ptr<KtFastCutter>> fast_;

 public:
  static void Start() {
    if (!fast_.empty()) return;
    for (int k = 1; k <= 3; ++k) fast_.push_back(std::make_unique<KtFastCutter>(k));
  }
  // The shared fast cutter with 1 to 3 threads.
  static KtFastCutter& Fast(int threads) { return *fast_[static_cast<std::size_t>(threads - 1)]; }
};

std::vector<std::unique_ptr<KtFastCutter>> Contestants::fast_;

std::string CallText(const CutCall& call) {
  std::ostringstream text;
  text << "write " << call.write_code << " mode " << call.mode << " threshold " << call.threshold
       << (call.direction ? " with record, thickness " + std::to_string(call.record.layer_thickness) : "");
  return text.str();
}

TEST(CutDifferential, RandomTrianglesOnRandomWorks) {
  Contestants::Start();
  Rng rng(20240611);
  KtTriangleList list;  // reused: a list allocates 3.4 MB at its first triangle
  const Avx2BackOn avx2_back_on;
  for (int c = 0; c < 2000; ++c) {
    // Every other case without the AVX2 code (where the processor has it).
    KtFastCutter::UseAvx2(c % 2 == 0);
    const KtZmap2 work = RandomWork(rng);
    Contestants contestants(work);
    for (int cut = 0; cut < 3; ++cut) {
      list.Clear();
      RandomTriangles(rng, work, list);
      const CutCall call = RandomCall(rng, work);
      const std::string why = contestants.Cut(list, call);
      ASSERT_TRUE(why.empty()) << "case " << c << " cut " << cut << " (" << CallText(call) << "):" << why;
    }
  }
}

// Small triangles, flat and sloped, whose vertices lie on twentieths of a
// node (a vertex on a row, an edge spanning about 0.05 row, a span's end
// on a node or 0.05 beyond one) or a float's step beside them, partly off
// the grid: the row and column ends where the walk's rounding decides.
TEST(CutDifferential, TrianglesOnTwentiethsOfANode) {
  Contestants::Start();
  Rng rng(20261213);
  KtTriangleList list;
  const Avx2BackOn avx2_back_on;
  for (int c = 0; c < 600; ++c) {
    KtFastCutter::UseAvx2(c % 2 == 0);
    const KtZmap2 work = RandomWork(rng);
    Contestants contestants(work);
    const double top = work.top_z();
    const auto coordinate = [&rng](double origin, double pitch, int nodes) {
      const double at = origin + pitch * (Pick(rng, -40, nodes * 20 + 40) / 20.0);
      const int nudge = Pick(rng, -3, 3);
      auto value = static_cast<float>(at);
      if (nudge < 0) value = std::nextafter(value, -std::numeric_limits<float>::infinity());
      if (nudge > 0) value = std::nextafter(value, std::numeric_limits<float>::infinity());
      return value;
    };
    list.Clear();
    for (int n = Pick(rng, 1, 30); n > 0; --n) {
      KtTriangle t;
      const bool flat = Chance(rng, 0.6);
      const double z = top - Uniform(rng, 0, 3);
      const int reach = Pick(rng, 1, 40);  // rows and columns the triangle may span
      const float x0 = coordinate(work.origin_x(), work.pitch_x(), work.nx());
      const float y0 = coordinate(work.origin_y(), work.pitch_y(), work.ny());
      const auto step = [&rng, reach](double pitch) { return pitch * (Pick(rng, -reach * 20, reach * 20) / 20.0); };
      for (int k = 0; k < 3; ++k) {
        t.v[k][0] = k == 0 ? x0 : static_cast<float>(x0 + step(work.pitch_x()));
        t.v[k][1] = k == 0 ? y0 : static_cast<float>(y0 + step(work.pitch_y()));
        t.v[k][2] = static_cast<float>(flat ? z : z + Uniform(rng, -1, 1));
      }
      t.flags = kTriangleUntagged;
      t.n[2] = -1;
      list.Add(t);
    }
    CutCall call = RandomCall(rng, work);
    if (Chance(rng, 0.7)) {
      call.write_code = 5;
      call.mode = 0;
      call.threshold = 1e-4;
    }
    const std::string why = contestants.Cut(list, call);
    ASSERT_TRUE(why.empty()) << "case " << c << " (" << CallText(call) << "):" << why;
  }
}

// Batches of random cuts (one list of them not ok) through CutBatch with
// one, two and three threads: every job's outputs and the map at the end
// are the reference's, cut one call after the other.
TEST(CutDifferential, BatchesOfRandomCuts) {
  Contestants::Start();
  Rng rng(4711);
  std::vector<std::unique_ptr<KtTriangleList>> lists;
  for (int k = 0; k < 12; ++k) lists.push_back(std::make_unique<KtTriangleList>(k == 11 ? 3 : 100));
  for (int c = 0; c < 400; ++c) {
    const KtZmap2 work = RandomWork(rng);
    const std::size_t count = static_cast<std::size_t>(Pick(rng, 1, 12));
    std::vector<CutCall> calls;
    for (std::size_t k = 0; k < count; ++k) {
      lists[k]->Clear();
      RandomTriangles(rng, work, *lists[k]);  // the twelfth list overflows
      calls.push_back(RandomCall(rng, work));
    }
    KtZmap2 expected_map = work;
    std::vector<CutOutputs> expected;
    for (std::size_t k = 0; k < count; ++k) {
      expected.push_back(RunCut(&CutTriangles, expected_map, *lists[k], calls[k]));
    }
    for (int threads = 1; threads <= 3; ++threads) {
      KtZmap2 map = work;
      std::vector<CutOutputs> got(count);
      std::vector<KtCutJob> jobs(count);
      std::vector<KtCutJob*> pointers;
      for (std::size_t k = 0; k < count; ++k) {
        got[k].record = calls[k].record;
        jobs[k].list = lists[k].get();
        jobs[k].write_code = calls[k].write_code;
        jobs[k].mode = calls[k].mode;
        jobs[k].threshold = calls[k].threshold;
        jobs[k].direction = calls[k].direction ? &got[k].record : nullptr;
        jobs[k].flags = 0x3;
        jobs[k].hard_count = 11;
        pointers.push_back(&jobs[k]);
      }
      Contestants::Fast(threads).CutBatch(map, pointers);
      for (std::size_t k = 0; k < count; ++k) {
        CutOutputs& out = got[k];
        out.volume = jobs[k].volume;
        if (calls[k].pointers) {
          out.largest = jobs[k].largest_removal;
          out.highest = jobs[k].highest_material_z;
          out.flags = jobs[k].flags;
          out.touched = jobs[k].touched;
          out.hard = jobs[k].hard_count;
        } else {
          out.largest = out.highest = 123;
          out.flags = 0x3;
          out.hard = 11;
        }
        // The map comparison belongs to the last job only.
        const std::string why = Differences(expected[k], k + 1 == count ? expected_map : map, out, map);
        ASSERT_TRUE(why.empty()) << "case " << c << " job " << k << " of " << count << ", " << threads
                                 << " threads (" << CallText(calls[k]) << "):" << why;
      }
    }
  }
}

// A triangle of the given corners, cut as untagged.
KtTriangle Corners(const float (&corners)[3][3]) {
  KtTriangle t;
  std::memcpy(t.v, corners, sizeof(corners));
  t.flags = kTriangleUntagged;
  return t;
}

// A cut with write code 5 and a direction record of a path along X from
// (ref_x, ref_y).
CutCall CutAlongX(float ref_x, float ref_y, float half_width, float layer_thickness) {
  CutCall call;
  call.write_code = 5;
  call.direction = true;
  call.record.ref_x = ref_x;
  call.record.ref_y = ref_y;
  call.record.dir_x = 1;
  call.record.half_width = half_width;
  call.record.layer_thickness = layer_thickness;
  return call;
}

// Removals at the cap (9e9 mm a node) overflow 64 bits of units within a
// few nodes of a row; the sums must still come out exactly as the
// reference's.
TEST(CutDifferential, RemovalsBeyondSixtyFourBitsOfUnits) {
  Contestants::Start();
  KtZmap2 work = testing::MaterialGrid(12, 6, 2e10F);
  work.Height(3, 2) = 5;  // one shallow removal among them
  KtTriangleList list;
  list.Add(Corners({{-1, -1, 0}, {30, -1, 1}, {-1, 30, 2}}));
  for (const float thickness : {0.0F, 0.1F, 1e9F}) {
    Contestants contestants(work);
    const std::string why = contestants.Cut(list, CutAlongX(6, 3, 1, thickness));
    EXPECT_TRUE(why.empty()) << "thickness " << thickness << ":" << why;
  }
}

// A flat triangle removes at most 10,000 mm a node, so its units overflow
// 64 bits only over about 1.8 million nodes: here once, part way through
// a row. The path runs along X, so that every row lies on one side of its
// band (or inside it) as a whole, and the row's units are handed over in
// two parts.
TEST(CutDifferential, FlatRemovalsBeyondSixtyFourBitsOfUnits) {
  Contestants::Start();
  KtZmap2 work = testing::MaterialGrid(1400, 1400, 9999.5F);
  KtTriangleList list;
  list.Add(Corners({{-1, -1, 0}, {3000, -1, 0}, {-1, 3000, 0}}));
  Contestants contestants(work);
  const std::string why = contestants.Cut(list, CutAlongX(700, 700, 100, 0.1F));
  EXPECT_TRUE(why.empty()) << why;
}

// Two flat triangles at one height, one tagged tool-and-holder, whose
// depths do not count for the largest removal: the other's nodes lie at
// the height the first removed from and must still count, in either order.
TEST(CutDifferential, FlatTrianglesOfOneHeightWithAnotherTag) {
  Contestants::Start();
  const KtZmap2 work = testing::MaterialGrid(40, 40, 3);
  KtTriangle lower = Corners({{-1, -1, 1}, {50, -1, 1}, {-1, 50, 1}});
  KtTriangle upper = Corners({{50, -1, 1}, {50, 50, 1}, {-1, 50, 1}});
  for (const bool holder_first : {true, false}) {
    (holder_first ? lower : upper).flags = static_cast<std::int32_t>(kTagToolAndHolder | kTriangleUntagged);
    (holder_first ? upper : lower).flags = kTriangleUntagged;
    KtTriangleList list;
    list.Add(lower);
    list.Add(upper);
    Contestants contestants(work);
    const std::string why = contestants.Cut(list, CutAlongX(20, 20, 5, 0.5F));
    EXPECT_TRUE(why.empty()) << (holder_first ? "holder first" : "holder second") << ":" << why;
  }
}

// Heights of -0 and +0 side by side (a node lowered onto a vertex at
// Z -0. next to stock at 0): the highest material Z and the largest
// removal are zeros whose sign would follow the order the nodes are met
// in, which differs between the rasterisers and between threads.
TEST(CutDifferential, SignedZeroHeightsGiveTheSameMaxima) {
  Contestants::Start();
  // Columns 0 to 23 at -5 in row 0 and -0 above it, columns 24 to 31 at
  // +0; the triangle's box is centred on column 24, where two threads part
  // the map.
  KtZmap2 split = testing::MaterialGrid(32, 8, 0);
  for (int j = 0; j < 8; ++j) {
    for (int i = 0; i < 24; ++i) split.Height(i, j) = j == 0 ? -5.0F : -0.0F;
  }
  // Row 0 at -5, row 1 at -0, the rest at +0, under a triangle rising with
  // the rows (seeded from +0 nodes).
  KtZmap2 seeded = testing::MaterialGrid(16, 16, 0);
  for (int i = 0; i < 16; ++i) {
    seeded.Height(i, 0) = -5.0F;
    seeded.Height(i, 1) = -0.0F;
  }
  struct Case {
    const char* name;
    const KtZmap2* work;
    KtTriangle triangle;
  };
  const Case cases[] = {
      {"split", &split, Corners({{-1, -1, 100}, {49, -1, 100}, {-1, 49, 100}})},
      {"seeded", &seeded, Corners({{-1, -1, 100}, {60, -1, 100}, {-1, 60, 160}})},
  };
  for (const Case& c : cases) {
    KtTriangleList list;
    list.Add(c.triangle);
    CutCall call;
    call.mode = kCutEverything;
    Contestants contestants(*c.work);
    const std::string why = contestants.Cut(list, call);
    EXPECT_TRUE(why.empty()) << c.name << ":" << why;
  }
}

// One cut lowering more blocks than a band lists (65,536 of 8 x 8 nodes):
// the rest are found by their flags, and the next cut still agrees.
TEST(CutDifferential, CutLoweringMoreBlocksThanABandLists) {
  Contestants::Start();
  Contestants contestants(testing::MaterialGrid(2056, 2056, 10));
  for (const float z : {5.0F, 4.0F}) {
    KtTriangleList list;
    list.Add(Corners({{-1, -1, z}, {3000, -1, z}, {-1, 3000, z - 1}}));
    list.Add(Corners({{3000, -1, z}, {3000, 3000, z - 1}, {-1, 3000, z - 1}}));
    CutCall call;
    call.write_code = 5;
    const std::string why = contestants.Cut(list, call);
    EXPECT_TRUE(why.empty()) << "at " << z << ":" << why;
  }
}

// The fast cutter keeps block maxima in the map from one cut to the next.
// Every other way of writing the map must drop them: a cut after a write
// that raised material would otherwise pass over it.
TEST(CutDifferential, KeptBoundsFollowEveryOtherWrite) {
  Contestants::Start();
  using Write = std::function<void(KtZmap2&, const KtZmap2&)>;
  // Raises the nodes of the middle third of the grid to the work's top.
  const auto raise_middle = [](KtZmap2& map, const std::function<void(KtZmap2&, int, int)>& raise) {
    for (int j = map.ny() / 3; j < 2 * map.ny() / 3; ++j) {
      for (int i = map.nx() / 3; i < 2 * map.nx() / 3; ++i) raise(map, i, j);
    }
  };
  const std::vector<std::pair<const char*, Write>> writers = {
      {"Height", [&](KtZmap2& m, const KtZmap2&) {
         raise_middle(m, [](KtZmap2& map, int i, int j) { map.Height(i, j) = map.top_z(); });
       }},
      {"heights", [&](KtZmap2& m, const KtZmap2&) {
         float* heights = m.heights();
         raise_middle(m, [heights](KtZmap2& map, int i, int j) { heights[map.Index(i, j)] = map.top_z(); });
       }},
      {"Code", [&](KtZmap2& m, const KtZmap2&) {
         raise_middle(m, [](KtZmap2& map, int i, int j) {
           if (map.Code(i, j) == 0) map.Code(i, j) = kClassMaterial;
         });
       }},
      {"RaiseNode", [&](KtZmap2& m, const KtZmap2&) {
         raise_middle(m, [](KtZmap2& map, int i, int j) { map.RaiseNode(i, j, map.top_z(), kClassMaterial); });
       }},
      {"ShiftZ", [](KtZmap2& m, const KtZmap2&) { m.ShiftZ(1.5F); }},
      {"assignment", [](KtZmap2& m, const KtZmap2& original) { m = original; }},
      {"AllocData", [](KtZmap2& m, const KtZmap2&) { m.AllocData(true, kClassMaterial, m.top_z()); }},
  };
  Rng rng(5150);
  KtTriangleList list;
  for (const auto& [name, write] : writers) {
    for (int c = 0; c < 60; ++c) {
      const KtZmap2 work = RandomWork(rng);
      Contestants contestants(work);
      for (int cut = 0; cut < 4; ++cut) {
        if (cut == 2) contestants.WriteEvery([&](KtZmap2& map) { write(map, work); });
        list.Clear();
        RandomTriangles(rng, work, list);
        const CutCall call = RandomCall(rng, work);
        const std::string why = contestants.Cut(list, call);
        ASSERT_TRUE(why.empty()) << name << ": case " << c << " cut " << cut << " (" << CallText(call) << "):" << why;
      }
    }
  }
}

// Sweeps and placements of random tools along random pieces (feed, plunge,
// vertical, rapid-like level moves), cut in sequence on one work.
TEST(CutDifferential, RandomToolsAndPieces) {
  Contestants::Start();
  Rng rng(777);
  int cuts = 0;
  KtTriangleList list;
  const Avx2BackOn avx2_back_on;
  for (int c = 0; c < 500; ++c) {
    KtFastCutter::UseAvx2(c % 2 == 0);
    const KtZmap2 work = RandomWork(rng);
    const double scale = std::max(work.pitch_x(), work.pitch_y()) * Uniform(rng, 2, 8);
    const std::unique_ptr<KtCutterSet> set = RandomCutterSet(rng, scale);
    if (set == nullptr) continue;
    Contestants contestants(work);
    KtPoint3d at = RandomPoint(rng, work, work.top_z() - 2, work.top_z() + 1);
    for (int piece = 0; piece < 6; ++piece) {
      KtPoint3d next = at;
      const int kind = Pick(rng, 0, 5);
      if (kind <= 1) next = RandomPoint(rng, work, work.top_z() - 4, work.top_z() + 1);  // anywhere
      if (kind == 2) next.z -= Uniform(rng, 0, 3);                                        // plunge
      if (kind == 3) {                                                                    // short, level
        next.x += Uniform(rng, -2, 2) * scale;
        next.y += Uniform(rng, -2, 2) * scale;
      }
      if (kind == 4) next.x += Uniform(rng, -0.0009, 0.0009);                             // vertical
      if (kind == 5) {                                                                    // along X
        next.x += Uniform(rng, 0.5, 3) * scale;
        next.z += Uniform(rng, -0.3, 0.1);
      }
      const int slot = OneOf<int>(rng, {0, 0, 0, 1, 2, 3, 4, 5, 6, 9});
      const KtPolyTool* solid = set->Slot(slot);
      if (solid == nullptr) solid = set->Slot(0);
      CutCall call = RandomCall(rng, work);
      const double limit = work.top_z() + (call.threshold < 0 ? -call.threshold : 0.0);
      const int sweep_mode = OneOf<int>(rng, {kSweepCut, kSweepCut, kSweepCut, kSweepClearance, kSweepEverything});
      list.Clear();
      const bool vertical = std::fabs(next.x - at.x) < 0.001 && std::fabs(next.y - at.y) < 0.001;
      if (vertical && Chance(rng, 0.5)) {
        PlaceSolid(*solid, next, limit, sweep_mode, list);
      } else {
        SweepSolid(*solid, at, next, limit, sweep_mode, list, Chance(rng, 0.2) ? &list : nullptr);
      }
      const std::string why = contestants.Cut(list, call);
      ASSERT_TRUE(why.empty()) << "case " << c << " piece " << piece << " slot " << slot << " ("
                               << CallText(call) << ", " << list.size() << " triangles):" << why;
      ++cuts;
      at = next;
    }
  }
  EXPECT_GT(cuts, 2000);
}

// A plan sweeps and places exactly as the reference does.
TEST(CutDifferential, SweepPlansMatchTheReferenceSweep) {
  Rng rng(4242);
  int compared = 0;
  KtTriangleList expected, got, expected_ring, got_ring, placed_expected, placed_got;
  for (int c = 0; c < 250; ++c) {
    const std::unique_ptr<KtCutterSet> set = RandomCutterSet(rng, Uniform(rng, 0.3, 3));
    if (set == nullptr) continue;
    for (int slot = 0; slot < kCutterSlots; ++slot) {
      const KtPolyTool* solid = set->Slot(slot);
      if (solid == nullptr) continue;
      KtSweepPlan plan(*solid);
      for (int move = 0; move < 4; ++move) {
        const KtPoint3d start{Uniform(rng, -50, 50), Uniform(rng, -50, 50), Uniform(rng, -10, 10)};
        KtPoint3d end{start.x + Uniform(rng, -5, 5), start.y + Uniform(rng, -5, 5), start.z + Uniform(rng, -5, 5)};
        if (move == 1) end = {start.x + Uniform(rng, -0.0009, 0.0009), start.y, start.z - 1};
        if (move == 2) end = {start.x + 1, start.y, start.z};
        const double limit = start.z + Uniform(rng, -2, 8);
        for (int mode : {kSweepCut, kSweepClearance, kSweepEverything}) {
          const bool top_ring = Chance(rng, 0.3);
          for (KtTriangleList* list : {&expected, &got, &expected_ring, &got_ring, &placed_expected, &placed_got}) {
            list->Clear();
          }
          const bool expected_ok =
              SweepSolid(*solid, start, end, limit, mode, expected, top_ring ? &expected_ring : nullptr);
          const bool got_ok = plan.Sweep(start, end, limit, mode, got, top_ring ? &got_ring : nullptr);
          ASSERT_EQ(expected_ok, got_ok);
          for (const auto& [a, b] : {std::pair{&expected, &got}, std::pair{&expected_ring, &got_ring}}) {
            ASSERT_EQ(a->size(), b->size()) << "case " << c << " slot " << slot << " mode " << mode;
            for (std::size_t k = 0; k < a->size(); ++k) {
              ASSERT_EQ(std::memcmp(&(*a)[k], &(*b)[k], sizeof(KtTriangle)), 0)
                  << "case " << c << " slot " << slot << " mode " << mode << " triangle " << k;
            }
          }
          PlaceSolid(*solid, end, limit, mode, placed_expected);
          plan.Place(end, limit, mode, placed_got);
          ASSERT_EQ(placed_expected.size(), placed_got.size());
          for (std::size_t k = 0; k < placed_expected.size(); ++k) {
            ASSERT_EQ(std::memcmp(&placed_expected[k], &placed_got[k], sizeof(KtTriangle)), 0);
          }
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 3000);
}

// A plan reports a list that cannot take its triangles as the reference
// does.
TEST(CutDifferential, SweepPlanStopsAtAFullList) {
  Rng rng(5);
  std::unique_ptr<KtCutterSet> set;
  while (set == nullptr) set = RandomCutterSet(rng, 1);
  KtSweepPlan plan(*set->Slot(0));
  KtTriangleList expected(3), got(3);
  const KtPoint3d start{0, 0, 0}, end{3, 1, -1};
  EXPECT_FALSE(SweepSolid(*set->Slot(0), start, end, 100, kSweepCut, expected));
  EXPECT_FALSE(plan.Sweep(start, end, 100, kSweepCut, got));
  EXPECT_FALSE(got.ok());
  ASSERT_EQ(expected.size(), got.size());
}

// Whole segments through the cutter set, the fast path (one and two
// threads) against the reference, on one work each, piece after piece.
std::string SegmentDifferences(const KtSegmentResult& a, const KtSegmentResult& b) {
  std::ostringstream why;
  if (a.flags != b.flags) why << " flags " << std::hex << a.flags << " vs " << b.flags << std::dec;
  if (!SameBits(a.volume, b.volume)) why << " volume " << a.volume << " vs " << b.volume;
  if (!SameBits(a.rapid_volume, b.rapid_volume)) why << " rapid volume";
  if (!SameBits(a.largest_removal, b.largest_removal)) why << " largest";
  if (!SameBits(a.highest_material_z, b.highest_material_z)) why << " highest";
  if (a.holder_depth.has_value() != b.holder_depth.has_value() ||
      (a.holder_depth && !SameBits(*a.holder_depth, *b.holder_depth))) {
    why << " holder depth";
  }
  if (a.cutting_depth.has_value() != b.cutting_depth.has_value() ||
      (a.cutting_depth && !SameBits(*a.cutting_depth, *b.cutting_depth))) {
    why << " cutting depth";
  }
  if (a.cut_class != b.cut_class) why << " class " << a.cut_class << " vs " << b.cut_class;
  if (a.hard_count != b.hard_count) why << " hard";
  if (std::memcmp(a.histogram.data(), b.histogram.data(), sizeof(float) * a.histogram.size()) != 0) {
    why << " histogram";
  }
  if (a.status.ok != b.status.ok) why << " status";
  return why.str();
}

// Empty when two works and their cutter sets agree on every node, the
// triangle counters and the stick-out; else what differs. (Read through
// const maps: the writable accessors would drop the bounds the fast path
// keeps from one segment to the next.)
std::string WorkDifferences(const KtZmap2& expected, const KtCutterSet& expected_set, const KtZmap2& got,
                            const KtCutterSet& got_set) {
  std::string why;
  if (std::memcmp(expected.heights(), got.heights(), sizeof(float) * expected.node_count()) != 0 ||
      std::memcmp(expected.codes(), got.codes(), sizeof(std::uint16_t) * expected.node_count()) != 0) {
    why += " nodes";
  }
  if (expected.triangles_rasterised != got.triangles_rasterised ||
      expected.triangles_touching != got.triangles_touching) {
    why += " counters";
  }
  if (expected_set.stick_out() != got_set.stick_out()) why += " stick-out";
  return why;
}

TEST(CutDifferential, SegmentsThroughTheCutterSet) {
  Rng rng(99);
  int segments = 0;
  for (int c = 0; c < 200; ++c) {
    const KtZmap2 work = RandomWork(rng);
    const double scale = std::max(work.pitch_x(), work.pitch_y()) * Uniform(rng, 2, 8);
    const KtCutterInputs inputs = RandomCutterInputs(rng, scale);
    // The reference; the fast path with one and two threads; the reference
    // sweep with FastCutTriangles put in through the rasteriser seam; the
    // fast path with one and two threads cutting the whole program with
    // CutSegments.
    std::unique_ptr<KtCutterSet> sets[6];
    for (auto& set : sets) set = BuildQuietly(inputs);
    if (sets[0] == nullptr) continue;
    sets[0]->SetFastPath(false);
    sets[1]->SetFastPath(true, 1);
    sets[2]->SetFastPath(true, 2);
    sets[3]->SetFastPath(false);
    sets[3]->SetRasteriser(&FastCutTriangles);
    sets[4]->SetFastPath(true, 1);
    sets[5]->SetFastPath(true, 2);
    SetFastCutThreads(c % 2 + 1);
    KtZmap2 maps[6] = {work, work, work, work, work, work};
    std::vector<KtSegmentRequest> program;
    std::vector<KtSegmentResult> expected;
    KtPoint3d at = RandomPoint(rng, work, work.top_z() - 2, work.top_z() + 1);
    for (int piece = 0; piece < 8; ++piece) {
      KtSegmentRequest request;
      request.start = at;
      request.end = RandomPoint(rng, work, work.top_z() - 3, work.top_z() + 1);
      if (Chance(rng, 0.2)) request.end = {at.x + Uniform(rng, -0.0009, 0.0009), at.y, at.z - Uniform(rng, -1, 2)};
      if (Chance(rng, 0.2)) request.end = {at.x + scale, at.y + Uniform(rng, -0.3, 0.3), at.z};
      request.rapid_mode = OneOf<int>(rng, {kRapidNone, kRapidNone, kRapidNone, kRapidStraight, kRapidBox});
      request.colour = OneOf<int>(rng, {0, 5, 5, 9});
      request.holder_mode = OneOf<int>(rng, {0, 0, 1, 10, 20, 21});
      request.threshold = OneOf<double>(rng, {0, 0, 1e-4, 0.02, -0.05});
      request.want_holder_depth = Chance(rng, 0.5);
      request.histogram = Chance(rng, 0.5);
      request.layer_thickness = OneOf<double>(rng, {0.05, 0.2, 1});
      request.histogram_passed = 3;
      program.push_back(request);
      KtSegmentResult results[4];
      for (int k = 0; k < 4; ++k) results[k] = sets[k]->CutSegment(maps[k], request);
      expected.push_back(results[0]);
      for (int k = 1; k < 4; ++k) {
        const std::string why = SegmentDifferences(results[0], results[k]) +
                                WorkDifferences(maps[0], *sets[0], maps[k], *sets[k]);
        ASSERT_TRUE(why.empty()) << "case " << c << " piece " << piece << " rapid " << request.rapid_mode
                                 << " colour " << request.colour << " holder " << request.holder_mode << " ("
                                 << (k == 1 ? "one thread" : k == 2 ? "two threads" : "seam") << "):" << why;
      }
      ++segments;
      at = request.end;
    }
    for (int k = 4; k < 6; ++k) {
      std::vector<KtSegmentResult> results(program.size());
      ASSERT_EQ(sets[k]->CutSegments(maps[k], program, results), program.size());
      std::string why;
      for (std::size_t piece = 0; piece < program.size(); ++piece) {
        const std::string differs = SegmentDifferences(expected[piece], results[piece]);
        if (!differs.empty()) why += " [piece " + std::to_string(piece) + ":" + differs + "]";
      }
      why += WorkDifferences(maps[0], *sets[0], maps[k], *sets[k]);
      ASSERT_TRUE(why.empty()) << "case " << c << ", CutSegments with " << k - 3 << " threads:" << why;
    }
  }
  SetFastCutThreads(1);
  EXPECT_GT(segments, 1200);
}

// Roughing with a flat end mill: layers of overlapping lines, so that the
// bottom meets long runs of nodes at one height (the layer before), among
// them jig, high-hardness and steep-wall nodes; removals thinner and
// thicker than a layer. The fast path on one and two threads, one segment
// at a time and through CutSegments (in windows on two threads), as the
// reference.
TEST(CutDifferential, FlatBottomsOverRunsOfOneHeight) {
  Rng rng(31);
  KtZmap2 work = testing::MaterialGrid(120, 90, 10, 0.1F);
  for (int k = 0; k < 300; ++k) {
    std::uint16_t& code = work.Code(Pick(rng, 0, 119), Pick(rng, 0, 89));
    code = OneOf<std::uint16_t>(rng, {kClassJig, kClassHard, kClassHardCut,
                                      static_cast<std::uint16_t>(kClassMaterial | kMarkSteepWall)});
  }
  const KtCutterInputs inputs = testing::FlatMillInputs("F2", 2, 8, 12, 30);
  std::vector<KtSegmentRequest> program;
  KtPoint3d at{1, 1, 10.5};
  for (const double z : {9.95, 9.0, 8.96}) {  // thinner than a layer, then thicker
    for (int line = 0; line < 8; ++line) {
      const double y = 1 + 0.8 * line, from = line % 2 == 0 ? 1 : 11, to = line % 2 == 0 ? 11 : 1;
      const KtPoint3d points[] = {{from, y, z + 0.5}, {from, y, z}, {(from + to) / 2, y, z}, {to, y, z}};
      for (const KtPoint3d& point : points) {
        KtSegmentRequest request;
        request.start = at;
        request.end = point;
        request.colour = 5;
        request.holder_mode = kHolderChecksOff;
        request.histogram = true;
        request.layer_thickness = 0.1;
        program.push_back(request);
        at = point;
      }
    }
  }
  auto reference = BuildQuietly(inputs);
  ASSERT_NE(reference, nullptr);
  reference->SetFastPath(false);
  KtZmap2 expected_map = work;
  std::vector<KtSegmentResult> expected;
  for (const KtSegmentRequest& request : program) expected.push_back(reference->CutSegment(expected_map, request));
  for (int threads : {1, 2}) {
    for (const bool together : {false, true}) {
      auto fast = BuildQuietly(inputs);
      fast->SetFastPath(true, threads);
      KtZmap2 map = work;
      std::vector<KtSegmentResult> results(program.size());
      if (together) {
        ASSERT_EQ(fast->CutSegments(map, program, results), program.size());
      } else {
        for (std::size_t k = 0; k < program.size(); ++k) results[k] = fast->CutSegment(map, program[k]);
      }
      for (std::size_t k = 0; k < program.size(); ++k) {
        ASSERT_EQ(SegmentDifferences(expected[k], results[k]), "")
            << "segment " << k << ", " << threads << " threads" << (together ? ", through CutSegments" : "");
      }
      EXPECT_EQ(WorkDifferences(expected_map, *reference, map, *fast), "") << threads << " threads";
    }
  }
}

// A zig-zag program from (2, 2, 9.5): level moves 3 mm along X, ten a
// line, then a move `step` along Y and `drop` down to the next line; colour
// 5, the histogram on, no holder checks. `vary(piece, request)` may change
// a piece; the next starts where it ends.
template <class Vary>
std::vector<KtSegmentRequest> ZigZag(int pieces, double step, double drop, Vary&& vary) {
  std::vector<KtSegmentRequest> program;
  KtPoint3d at{2, 2, 9.5};
  for (int piece = 0; piece < pieces; ++piece) {
    KtSegmentRequest request;
    request.start = at;
    const double along = piece % 20 < 10 ? 3 : -3;
    request.end = piece % 10 == 9 ? KtPoint3d{at.x, at.y + step, at.z - drop} : KtPoint3d{at.x + along, at.y, at.z};
    request.colour = 5;
    request.holder_mode = kHolderChecksOff;
    request.histogram = true;
    request.layer_thickness = 0.1;
    vary(piece, request);
    program.push_back(request);
    at = request.end;
  }
  return program;
}

// A long program through CutSegments in windows, with box checks in
// between (cut one at a time, after the window before them and before the
// one after) and two segments from a point that is not finite (whose
// reach is the whole map): the results and the work as one at a time
// gives them.
TEST(CutDifferential, CutSegmentsAroundSegmentsCutAlone) {
  Rng rng(77);
  const KtZmap2 work = testing::MaterialGrid(160, 120, 10, 0.25);
  KtCutterInputs inputs = RandomCutterInputs(rng, 2.0);
  inputs.stick_out_search = false;
  const std::vector<KtSegmentRequest> program = ZigZag(900, 0.2, 0.01, [](int piece, KtSegmentRequest& request) {
    if (piece == 300 || piece == 301 || piece == 580 || piece == 899) {
      request.rapid_mode = kRapidBox;
      request.box_check = true;
      request.end = {request.start.x + 1, request.start.y + 0.5, request.start.z};  // through the material
    }
    if (piece == 450) request.start.x = std::numeric_limits<double>::quiet_NaN();
    if (piece == 451) request.start.y = std::numeric_limits<double>::infinity();
  });
  auto sequential = BuildQuietly(inputs);
  ASSERT_NE(sequential, nullptr);
  sequential->SetFastPath(true, 1);
  KtZmap2 expected_map = work;
  std::vector<KtSegmentResult> expected;
  for (const KtSegmentRequest& request : program) expected.push_back(sequential->CutSegment(expected_map, request));
  for (int threads : {2, 3}) {
    auto windowed = BuildQuietly(inputs);
    windowed->SetFastPath(true, threads);
    KtZmap2 map = work;
    std::vector<KtSegmentResult> results(program.size());
    ASSERT_EQ(windowed->CutSegments(map, program, results), program.size()) << threads << " threads";
    for (std::size_t k = 0; k < program.size(); ++k) {
      ASSERT_EQ(SegmentDifferences(expected[k], results[k]), "") << "segment " << k << ", " << threads << " threads";
    }
    EXPECT_EQ(WorkDifferences(expected_map, *sequential, map, *windowed), "") << threads << " threads";
  }
}

// The block maxima the fast cutter keeps in the map bound the material of
// their blocks after every piece of a roughing-like program: those a cut
// worked out, and those worked out a few cuts after the last cut that
// lowered them; on one thread and on two, one piece at a time and in
// windows.
TEST(CutDifferential, KeptBlockMaximaBoundTheirBlocks) {
  const KtZmap2 work = testing::MaterialGrid(160, 120, 10, 0.25);
  const KtCutterInputs inputs = testing::FlatMillInputs("F2", 2, 8, 12, 30);
  const std::vector<KtSegmentRequest> program = ZigZag(200, 0.8, 0.2, [](int, KtSegmentRequest&) {});
  for (int threads : {1, 2}) {
    auto fast = BuildQuietly(inputs);
    ASSERT_NE(fast, nullptr);
    fast->SetFastPath(true, threads);
    KtZmap2 map = work;
    for (std::size_t k = 0; k < program.size(); ++k) {
      ASSERT_TRUE(fast->CutSegment(map, program[k]).status.ok);
      ASSERT_TRUE(KeptBlockMaximaHold(map)) << "after piece " << k << ", " << threads << " threads";
    }
  }
  auto windowed = BuildQuietly(inputs);
  ASSERT_NE(windowed, nullptr);
  windowed->SetFastPath(true, 2);
  KtZmap2 map = work;
  std::vector<KtSegmentResult> results(program.size());
  ASSERT_EQ(windowed->CutSegments(map, program, results), program.size());
  EXPECT_TRUE(KeptBlockMaximaHold(map));
}

// A long program through CutSegments whose cuts spread over the map, with
// a list that overflows at one segment: the segments before it are cut as
// one at a time cuts them, and none after it. (A list limit below what a
// sweep may emit keeps CutSegments from windows, whose lists must not fail;
// it then cuts one segment at a time.)
TEST(CutDifferential, CutSegmentsStopsAtTheFirstFailure) {
  Rng rng(2026);
  const KtZmap2 work = testing::MaterialGrid(160, 120, 10, 0.25);
  KtCutterInputs inputs = RandomCutterInputs(rng, 2.0);
  inputs.stick_out_search = false;
  // Level moves along X, then a ramp across, whose sweep takes more
  // triangles than any of them: the limit is set just below it.
  // 400 segments before the failing one.
  constexpr int kFailing = 400;
  const std::vector<KtSegmentRequest> program = ZigZag(600, 0.6, 0, [](int piece, KtSegmentRequest& request) {
    if (piece == kFailing) request.end = {request.start.x + 5, request.start.y + 4, request.start.z - 1};
  });
  auto probe = BuildQuietly(inputs);
  ASSERT_NE(probe, nullptr);
  KtZmap2 probe_map = work;
  std::size_t largest_before = 0, ramp = 0;
  for (std::size_t k = 0; k <= kFailing; ++k) {
    probe->CutSegment(probe_map, program[k]);
    std::size_t& most = k < kFailing ? largest_before : ramp;
    most = std::max(most, probe->cut_list().size());
  }
  ASSERT_LT(largest_before, ramp);
  for (int threads : {1, 2, 3}) {
    auto sequential = BuildQuietly(inputs);
    auto fast = BuildQuietly(inputs);
    sequential->SetFastPath(false);
    fast->SetFastPath(true, threads);
    sequential->SetListLimit(ramp - 1);
    fast->SetListLimit(ramp - 1);
    KtZmap2 expected_map = work, map = work;
    std::vector<KtSegmentResult> expected;
    for (const KtSegmentRequest& request : program) {
      expected.push_back(sequential->CutSegment(expected_map, request));
      if (!expected.back().status.ok) break;
    }
    ASSERT_EQ(expected.size(), kFailing + 1U);
    std::vector<KtSegmentResult> results(program.size());
    ASSERT_EQ(fast->CutSegments(map, program, results), expected.size()) << threads << " threads";
    for (std::size_t k = 0; k < expected.size(); ++k) {
      ASSERT_EQ(SegmentDifferences(expected[k], results[k]), "") << "segment " << k << ", " << threads << " threads";
    }
    EXPECT_FALSE(results[kFailing].status.ok);
    const KtZmap2& a = expected_map;
    const KtZmap2& b = map;
    EXPECT_EQ(std::memcmp(a.heights(), b.heights(), sizeof(float) * a.node_count()), 0) << threads << " threads";
    EXPECT_EQ(std::memcmp(a.codes(), b.codes(), sizeof(std::uint16_t) * a.node_count()), 0) << threads << " threads";
  }
}

}  // namespace
}  // namespace tarvik
