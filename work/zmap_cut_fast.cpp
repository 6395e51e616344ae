#include "work/zmap_cut_fast.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/chrono.h"  // <thread> without <chrono>
#include "work/cut_band_pool.h"
#include "work/cut_sums.h"
// The walk itself, in the order its parts build on each other.
#include "work/zmap_cut_fast_settings.h"
#include "work/zmap_cut_fast_band.h"
#include "work/zmap_cut_fast_nodes.h"
#include "work/zmap_cut_fast_culling.h"
#include "work/zmap_cut_fast_walker.h"

namespace tarvik {
namespace {

// One cut of a batch as the bands see it.
struct BatchCut {
  Settings settings;
  const KtTriangleList* list = nullptr;
  std::size_t first_record = 0;  // its first triangle in the batch
  std::size_t count = 0;         // 0 for a list that is not cut
};

// Where the grid coordinates of a list's triangles lie (a little
// widened), or `everything` when a coordinate is not finite.
struct ListBox {
  double u0 = 0, u1 = -1, v0 = 0, v1 = -1;
  bool everything = false;
};

// How a batch's map is parted between the bands: across columns or rows,
// band k from line starts[k] on (the last to the map's end).
struct MapSplit {
  bool by_columns = true;
  std::vector<int> starts;
  // Scratch: the cuts' centres along the split's axis.
  std::vector<double> centres;
};

}  // namespace

// The batch being cut: its cuts, the lists' boxes, and each band's
// look-ahead records and split of the map.
struct KtFastCutter::Records {
  std::vector<BatchCut> cuts;
  std::vector<ListBox> boxes;
  std::vector<std::vector<TriangleRecord>> records;
  std::vector<MapSplit> splits;
  // A window's (CutWindow): per segment, the first and last band whose
  // parts its reach meets, and where its marks start when that is more
  // than one band; per band and segment, the jobs the band planned.
  std::vector<std::pair<int, int>> reach_bands;
  std::vector<std::size_t> marks_first;
  std::vector<std::vector<std::span<KtCutJob* const>>> planned;
};

namespace {

ListBox BoxOf(const Settings& s, const KtXyExtent& extent) {
  ListBox box;
  if (!extent.finite) {
    box.everything = true;
    return box;
  }
  const float x0 = extent.x0, x1 = extent.x1, y0 = extent.y0, y1 = extent.y1;
  // Two nodes more on every side than the walk can reach.
  box.u0 = (x0 - s.grid.origin_x) * s.reciprocal_pitch_x - 2;
  box.u1 = (x1 - s.grid.origin_x) * s.reciprocal_pitch_x + 2;
  box.v0 = (y0 - s.grid.origin_y) * s.reciprocal_pitch_y - 2;
  box.v1 = (y1 - s.grid.origin_y) * s.reciprocal_pitch_y + 2;
  box.everything = !(std::fabs(box.u0) < 1e15 && std::fabs(box.u1) < 1e15 && std::fabs(box.v0) < 1e15 &&
                     std::fabs(box.v1) < 1e15);
  return box;
}

// The bands' parts of the map for a batch: the map is cut across the axis
// along which the cuts spread the most, at rows or columns of blocks, so
// that each band gets its share of the cuts by their centres. (Counted as
// cuts, not triangles: a step across between lines sweeps many more
// triangles and removes little.) Every band works the same split out from
// the same boxes and shares.
// `cuts` empty: every box counts; else only those of cuts with triangles.
void SplitMap(std::span<const BatchCut> cuts, std::span<const ListBox> boxes, const std::vector<double>& shares,
              int columns, int rows, MapSplit& split) {
  const int bands = static_cast<int>(shares.size());
  const auto counts = [&](std::size_t c) { return !boxes[c].everything && (cuts.empty() || cuts[c].count != 0); };
  double u_low = kInfinity, u_high = -kInfinity, v_low = kInfinity, v_high = -kInfinity;
  for (std::size_t c = 0; c < boxes.size(); ++c) {
    if (!counts(c)) continue;
    const double u = (boxes[c].u0 + boxes[c].u1) / 2, v = (boxes[c].v0 + boxes[c].v1) / 2;
    u_low = std::min(u_low, u);
    u_high = std::max(u_high, u);
    v_low = std::min(v_low, v);
    v_high = std::max(v_high, v);
  }
  split.by_columns = !(v_high - v_low > u_high - u_low);
  split.centres.clear();
  for (std::size_t c = 0; c < boxes.size(); ++c) {
    if (!counts(c)) continue;
    const ListBox& box = boxes[c];
    split.centres.push_back(split.by_columns ? (box.u0 + box.u1) / 2 : (box.v0 + box.v1) / 2);
  }
  std::sort(split.centres.begin(), split.centres.end());
  const std::size_t total = split.centres.size();
  const int extent = split.by_columns ? columns : rows;
  split.starts.assign(static_cast<std::size_t>(bands) + 1, 0);
  split.starts[static_cast<std::size_t>(bands)] = std::numeric_limits<int>::max();
  double before = 0;  // the shares of the bands before band k
  for (int k = 1; k < bands; ++k) {
    before += shares[static_cast<std::size_t>(k) - 1];
    // Band k starts at the centre of the first cut past the bands' before it.
    const auto wanted = static_cast<std::size_t>(static_cast<double>(total) * before + 0.5);
    const double at = wanted < total ? split.centres[wanted] : extent;
    const int line = static_cast<int>(std::clamp(at, 0.0, static_cast<double>(extent)));
    const int start = std::min(extent, (line + kBlock / 2) >> kBlockShift << kBlockShift);
    split.starts[static_cast<std::size_t>(k)] = std::max(split.starts[static_cast<std::size_t>(k) - 1], start);
  }
}

BandRect RectOf(const MapSplit& split, int band) {
  BandRect rect;
  const int first = split.starts[static_cast<std::size_t>(band)];
  const int end = split.starts[static_cast<std::size_t>(band) + 1];
  if (split.by_columns) {
    rect.column_first = first;
    rect.column_end = end;
  } else {
    rect.row_first = first;
    rect.row_end = end;
  }
  return rect;
}

// The first and last band whose parts a list's box may reach.
std::pair<int, int> BandsOf(const MapSplit& split, const ListBox& box) {
  const int bands = static_cast<int>(split.starts.size()) - 1;
  if (box.everything) return {0, bands - 1};
  const double low = split.by_columns ? box.u0 : box.v0, high = split.by_columns ? box.u1 : box.v1;
  int first = 0, last = bands - 1;
  while (first < bands - 1 && split.starts[static_cast<std::size_t>(first) + 1] <= low) ++first;
  while (last > first && split.starts[static_cast<std::size_t>(last)] > high) --last;
  return {first, last};
}

struct BatchJob {
  const std::vector<BatchCut>* cuts;
  std::vector<ListBox>* boxes;
  std::size_t triangles;  // in the whole batch
  std::vector<std::vector<TriangleRecord>>* records;
  std::vector<MapSplit>* splits;
  std::vector<std::unique_ptr<Band>>* bands;
  KtBandPool* pool;
  int columns, rows;
  // Each band's share of the cuts (summing to 1).
  const std::vector<double>* shares;
  // Where the cuts' outputs go, and a node's area.
  std::span<KtCutJob* const> jobs;
  double node_area;
};

// A cut's outputs from `count` bands, outputs(k) the k-th's; every
// combination here is order-free. Returns the triangles that removed
// material (with one band; with several, the batch counts them).
template <class Outputs>
long long GatherOutputs(std::size_t count, Outputs outputs, double area, std::int64_t thickness_units,
                        KtCutJob& job) {
  if (!job.list->ok()) {
    job.volume = NothingCut(job.direction, &job.largest_removal, &job.highest_material_z, &job.touched);
    return 0;
  }
  BandOutputs total;
  long long touching = 0;
  int deepest = 0;  // no band's outputs reach layers past it
  for (std::size_t b = 0; b < count; ++b) {
    const BandOutputs& band = outputs(b);
    deepest = std::max(deepest, band.layers);
    total.sum += band.sum;
    for (int k = 0; k < 3; ++k) total.sides[k] += band.sides[k];
    for (int l = 0; l < std::min(band.layers, kDirectionLayers); ++l) total.layer_rest[l] += band.layer_rest[l];
    for (int l = 0; l < band.layers; ++l) total.filled[l] += band.filled[l];
    if (band.largest > total.largest) total.largest = band.largest;
    if (band.highest > total.highest) total.highest = band.highest;
    if (band.seed_highest > total.highest) total.highest = band.seed_highest;
    if (band.direction_largest > total.direction_largest) total.direction_largest = band.direction_largest;
    total.touched = total.touched || band.touched;
    total.flags |= band.flags;
    total.hard += band.hard;
    touching += band.touching;
  }
  // A zero comes out as +0, as the reference gives it: which zero a maximum
  // keeps depends on the order its nodes are met in.
  job.largest_removal = total.largest + 0.0;
  job.highest_material_z = total.highest + 0.0;
  job.flags |= total.flags;
  job.touched = total.touched;
  job.hard_count += total.hard;
  if (KtDirectionRecord* direction = job.direction; direction != nullptr) {
    direction->right_volume = static_cast<float>(UnitsToVolume(total.sides[0], area));
    direction->band_volume = static_cast<float>(UnitsToVolume(total.sides[1], area));
    direction->left_volume = static_cast<float>(UnitsToVolume(total.sides[2], area));
    // The layers no removal reached come out as the volume of no units.
    const float nothing = static_cast<float>(UnitsToVolume(0, area));
    for (int l = kDirectionLayers; l > deepest; --l) direction->layers[l - 1] = nothing;
    // Layer l holds a whole thickness for every node that filled more than
    // l layers, plus the rests that ended in it.
    long long beyond = 0;
    for (int l = std::min(deepest, kDirectionLayers); l >= 1; --l) {
      beyond += total.filled[l];
      const KtUnitSum units = total.layer_rest[l - 1] + KtUnitSum{thickness_units} * beyond;
      direction->layers[l - 1] = static_cast<float>(UnitsToVolume(units, area));
    }
    direction->largest_removal = static_cast<float>(total.direction_largest);
  }
  job.volume = UnitsToVolume(total.sum, area);
  return touching;
}

// Cut c's outputs from every band of a batch.
long long GatherCut(std::span<const std::unique_ptr<Band>> bands, double area, std::int64_t thickness_units,
                    std::size_t c, KtCutJob& job) {
  const auto outputs = [&](std::size_t k) -> const BandOutputs& { return bands[k]->outputs[c]; };
  return GatherOutputs(bands.size(), outputs, area, thickness_units, job);
}

// The triangles from `from` (a multiple of 8) to `to` of a batch that
// removed material in any band's part, eight marks at a time: a mark is a
// byte of 0 or 1, so the sum of the bytes of a word of marks OR-ed over
// the bands counts its triangles (the padding after the batch's marks is
// 0). The sum is at most 8, so multiplying by 0x0101... gathers it in the
// top byte without a carry: no popcount, which is a library call where
// the baseline instruction set has no POPCNT.
long long CountMet(std::span<const std::unique_ptr<Band>> bands, std::size_t from, std::size_t to) {
  static_assert(kMetPadding >= sizeof(std::uint64_t));
  long long count = 0;
  for (std::size_t k = from; k < to; k += sizeof(std::uint64_t)) {
    std::uint64_t marks = 0;
    for (const auto& band : bands) {
      std::uint64_t word;
      std::memcpy(&word, band->met.data() + kMetPadding + k, sizeof word);
      marks |= word;
    }
    count += static_cast<long long>((marks * 0x0101010101010101ULL) >> 56);
  }
  return count;
}

// With several bands, once every band has cut the batch: this band's
// share of the cuts' outputs gathered into their jobs, and of the
// triangles that removed material counted, so that the caller is left
// with little to do alone. Out of line: inlined into RunBand, it made the
// one-band walk there compile to about 1 % more instructions.
__attribute__((noinline)) void GatherShare(BatchJob& job, int band_index) {
  job.pool->Gather();
  const std::vector<std::unique_ptr<Band>>& bands = *job.bands;
  const auto b = static_cast<std::size_t>(band_index);
  const std::vector<BatchCut>& cuts = *job.cuts;
  for (std::size_t c = b; c < cuts.size(); c += bands.size()) {
    GatherCut(bands, job.node_area, cuts[c].settings.thickness_units, c, *job.jobs[c]);
  }
  // Whole words of marks each.
  const std::size_t words = (job.triangles + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);
  const std::size_t from = words * b / bands.size(), to = words * (b + 1) / bands.size();
  bands[b]->batch_touching = CountMet(bands, from * sizeof(std::uint64_t), to * sizeof(std::uint64_t));
}

// One band's part of a batch. With several bands, each finds where its
// share of the lists lie; once all have, each parts the map alike and
// takes its own part. Then every band cuts every cut that may reach its
// part, in turn, looked at and walked over that part alone. The parts do
// not overlap, so a band never waits for another: each node still sees
// its cuts in batch order and their triangles in list order.
void RunBand(void* context, int band_index) {
  BatchJob& job = *static_cast<BatchJob*>(context);
  const auto b = static_cast<std::size_t>(band_index);
  const std::vector<BatchCut>& cuts = *job.cuts;
  const int bands = static_cast<int>(job.bands->size());
  Band& band = *(*job.bands)[b];
  TriangleRecord* records = (*job.records)[b].data();
  band.StartBatch(job.triangles, bands > 1);
  BandRect rect;
  MapSplit& split = (*job.splits)[b];
  if (bands > 1) {
    std::vector<ListBox>& boxes = *job.boxes;
    for (std::size_t c = b; c < cuts.size(); c += static_cast<std::size_t>(bands)) {
      const BatchCut& cut = cuts[c];
      if (cut.count == 0) continue;
      boxes[c] = BoxOf(cut.settings, MeasureXyExtent(*cut.list, cut.count));
    }
    job.pool->Gather();
    SplitMap(cuts, boxes, *job.shares, job.columns, job.rows, split);
    rect = RectOf(split, band_index);
  }
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t c = 0; c < cuts.size(); ++c) {
    const BatchCut& cut = cuts[c];
    const auto [first, last] = bands > 1 ? BandsOf(split, (*job.boxes)[c]) : std::pair<int, int>{0, 0};
    if (cut.count == 0 || band_index < first || band_index > last) {
      band.outputs[c].Empty();
      continue;
    }
    BandWalker walker(cut.settings, *cut.list, records, cut.first_record, rect, band_index == first, band, false);
    walker.LookAhead(cut.count);
    walker.Walk(cut.count);
    band.CopyTo(band.outputs[c]);
  }
  band.cut_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (bands > 1) {
    band.DropAging();
    GatherShare(job, band_index);
  }
}

// The bands' shares of the cuts for the next batch, from how long each
// took over its share in this one: a band's time per share is taken to
// hold, and the shares move half way to those that would have made the
// times equal. (The work of a cut depends on where it lies, so equal
// counts of cuts are seldom equal work.) Results never depend on the
// shares; only the balance does.
void Rebalance(const std::vector<std::unique_ptr<Band>>& bands, std::vector<double>& shares) {
  constexpr double kShortest = 100e-6;  // seconds; a shorter batch says too little
  constexpr double kLeast = 0.1;        // no share below this part of an equal one
  double total_time = 0;
  for (const auto& band : bands) total_time += band->cut_seconds;
  if (!(total_time > kShortest)) return;
  double ideal_sum = 0;
  std::vector<double> ideal(shares.size());
  for (std::size_t b = 0; b < shares.size(); ++b) {
    ideal[b] = std::max(shares[b], 1e-6) / std::max(bands[b]->cut_seconds, 1e-9);
    ideal_sum += ideal[b];
  }
  const double least = kLeast / static_cast<double>(shares.size());
  double sum = 0;
  for (std::size_t b = 0; b < shares.size(); ++b) {
    shares[b] = std::max(least, 0.5 * shares[b] + 0.5 * ideal[b] / ideal_sum);
    sum += shares[b];
  }
  for (double& share : shares) share /= sum;
}

// The units of a direction record's depth layer; 0 without layers.
std::int64_t LayerUnits(const KtDirectionRecord* direction) {
  if (direction == nullptr) return 0;
  const double thickness = direction->layer_thickness;
  return thickness >= 1e-6 ? RemovalUnits(thickness) : 0;
}

Settings MakeSettings(KtZmap2& zmap, std::uint16_t write_code, int mode, double threshold,
                      const KtDirectionRecord* direction, int bands) {
  Settings s;
  if (std::isnan(threshold)) threshold = 0;
  s.theta = mode == kCutExactThreshold ? threshold : (threshold >= 0 ? kDefaultThreshold : threshold);
  s.top_limit = double{zmap.top_z()} + (s.theta < 0 ? -s.theta : 0.0);
  s.skip_above = mode == kCutSkipAbove || mode == kCutExactThreshold;
  s.cut_limit = std::min(kTouchedDiff, s.theta);
  s.grid = {zmap.origin_x(), zmap.origin_y(), zmap.pitch_x(), zmap.pitch_y(), zmap.nx(), zmap.ny()};
  const KtZmap2::CutAccess access = zmap.AccessForCutting();
  s.heights = access.heights;
  s.codes = access.codes;
  s.row_length = static_cast<std::size_t>(zmap.nx());
  s.node_count = static_cast<std::size_t>(zmap.node_count());
  s.reciprocal_pitch_x = 1.0 / s.grid.pitch_x;
  s.reciprocal_pitch_y = 1.0 / s.grid.pitch_y;
  s.write_code = write_code;
  if (direction != nullptr) {
    s.direction = true;
    s.ref_x = direction->ref_x;
    s.ref_y = direction->ref_y;
    s.dir_x = direction->dir_x;
    s.dir_y = direction->dir_y;
    s.half_width = direction->half_width;
    s.thickness_units = LayerUnits(direction);
    if (s.thickness_units > 0) {
      const bool fits = s.thickness_units <= std::numeric_limits<std::int64_t>::max() / kDirectionLayers;
      s.all_layers_units = fits ? s.thickness_units * kDirectionLayers : std::numeric_limits<std::int64_t>::max();
      s.reciprocal_thickness = 1.0 / static_cast<double>(s.thickness_units);
    }
  }
  s.bands = bands;
  return s;
}

// The block maxima kept in the map, sized for the map.
Settings BlockSettings(KtZmap2& zmap) {
  Settings s;
  KtZmapCutBounds& bounds = *zmap.AccessForCutting().bounds;
  s.blocks_x = (zmap.nx() + kBlock - 1) >> kBlockShift;
  s.blocks_y = (zmap.ny() + kBlock - 1) >> kBlockShift;
  s.block_stride = (static_cast<std::size_t>(s.blocks_x) + kLine - 1) / kLine * kLine;
  if (bounds.blocks_x != s.blocks_x || bounds.blocks_y != s.blocks_y) {
    bounds.blocks.assign(BlockEntries(s), KtBlockBound{});
    bounds.blocks_x = s.blocks_x;
    bounds.blocks_y = s.blocks_y;
  }
  s.blocks = AtLineStart(bounds.blocks.data());
  s.generation = bounds.generation;
  return s;
}

void CopyBlockSettings(const Settings& from, Settings& to) {
  to.blocks = from.blocks;
  to.generation = from.generation;
  to.blocks_x = from.blocks_x;
  to.blocks_y = from.blocks_y;
  to.block_stride = from.block_stride;
}

// A window being cut (CutWindow).
struct WindowJob {
  const KtWindowWork* work;
  KtZmap2* zmap;
  Settings blocks;  // the block settings every cut shares
  const MapSplit* split;
  const std::vector<std::pair<int, int>>* reach_bands;
  const std::vector<std::size_t>* marks_first;
  // Marks from one job of a segment to the next (a multiple of 8).
  std::size_t mark_stride;
  std::size_t marks;  // in all
  std::vector<std::vector<TriangleRecord>>* records;
  std::vector<std::unique_ptr<Band>>* bands;
  std::vector<std::vector<std::span<KtCutJob* const>>>* planned;
  KtBandPool* pool;
  double node_area;
};

// One band's part of a window: every segment that may reach the band's
// part is planned and cut over that part at once, in window order. A
// segment that reaches no other band's part is gathered and finished right
// after its cut; once every band is through, the band gathers and
// finishes its share of the others, from the jobs of the first band that
// planned each.
void RunWindowBand(void* context, int band_index) {
  WindowJob& job = *static_cast<WindowJob*>(context);
  const KtWindowWork& work = *job.work;
  const auto b = static_cast<std::size_t>(band_index);
  const std::vector<std::unique_ptr<Band>>& bands = *job.bands;
  const std::vector<std::pair<int, int>>& reach_bands = *job.reach_bands;
  Band& band = *bands[b];
  band.StartBatch(job.marks, job.marks > 0);
  const BandRect rect = bands.size() > 1 ? RectOf(*job.split, band_index) : BandRect{};
  TriangleRecord* records = (*job.records)[b].data();
  std::vector<std::span<KtCutJob* const>>& planned = (*job.planned)[b];
  long long touching = 0;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < work.reach.size(); ++i) {
    const auto [first, last] = reach_bands[i];
    if (band_index < first || band_index > last) continue;
    const std::span<KtCutJob* const> jobs = work.plan(work.context, i, band_index);
    planned[i] = jobs;
    // A cut that one band alone cuts counts its triangles that removed
    // material itself; one cut by several marks them.
    const bool shared = first != last;
    for (std::size_t k = 0; k < jobs.size(); ++k) {
      KtCutJob& cut = *jobs[k];
      Settings settings =
          MakeSettings(*job.zmap, cut.write_code, cut.mode, cut.threshold, cut.direction, shared ? 2 : 1);
      CopyBlockSettings(job.blocks, settings);
      const std::size_t count = cut.list->ok() ? cut.list->size() : 0;
      const std::size_t marks = shared ? (*job.marks_first)[i] + k * job.mark_stride : 0;
      BandWalker walker(settings, *cut.list, records, marks, rect, band_index == first, band, !shared);
      walker.LookAhead(count);
      walker.Walk(count);
      if (shared) {
        band.CopyTo(band.outputs[i * KtWindowWork::kMostJobs + k]);
      } else {
        const auto own = [&](std::size_t) -> const BandOutputs& { return band; };
        touching += GatherOutputs(1, own, job.node_area, settings.thickness_units, cut);
      }
    }
    if (!shared) work.finish(work.context, i, band_index);
  }
  band.cut_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (bands.size() > 1) {
    band.DropAging();
    job.pool->Gather();
  }
  std::size_t shared_index = 0;
  for (std::size_t i = 0; i < work.reach.size(); ++i) {
    const auto [first, last] = reach_bands[i];
    if (first == last || shared_index++ % bands.size() != b) continue;
    const std::span<KtCutJob* const> jobs = (*job.planned)[static_cast<std::size_t>(first)][i];
    const std::span<const std::unique_ptr<Band>> reached(bands.data() + first,
                                                         static_cast<std::size_t>(last - first) + 1);
    for (std::size_t k = 0; k < jobs.size(); ++k) {
      KtCutJob& cut = *jobs[k];
      const std::size_t c = i * KtWindowWork::kMostJobs + k;
      touching += GatherCut(reached, job.node_area, LayerUnits(cut.direction), c, cut);
      const std::size_t marks = (*job.marks_first)[i] + k * job.mark_stride;
      touching += CountMet(reached, marks, marks + job.mark_stride);
    }
    work.finish(work.context, i, first);
  }
  band.batch_touching = touching;
}

std::atomic<int> g_fast_cut_threads{1};

}  // namespace

KtFastCutter::KtFastCutter(int threads) { SetThreads(threads); }

void KtFastCutter::UseAvx2(bool use) { g_use_avx2.store(use, std::memory_order_relaxed); }

KtFastCutter::~KtFastCutter() = default;

void KtFastCutter::SetThreads(int threads) {
  threads = std::clamp(threads, 1, kMaxCutThreads);
  if (pool_ != nullptr && threads == threads_) return;
  pool_.reset();
  threads_ = threads;
  pool_ = std::make_unique<KtBandPool>(threads);
  bands_.clear();
  for (int k = 0; k < threads; ++k) bands_.push_back(std::make_unique<Band>());
  shares_.assign(static_cast<std::size_t>(threads), 1.0 / threads);
}

double KtFastCutter::CutTriangles(KtZmap2& zmap, const KtTriangleList& list, std::uint16_t write_code, int mode,
                                  double threshold, double* largest_removal, double* highest_material_z,
                                  std::uint32_t* flags, KtDirectionRecord* direction, bool* touched,
                                  long long* hard_count) {
  KtCutJob job;
  job.list = &list;
  job.write_code = write_code;
  job.mode = mode;
  job.threshold = threshold;
  job.direction = direction;
  KtCutJob* const jobs[1] = {&job};
  CutBatch(zmap, jobs);
  if (largest_removal != nullptr) *largest_removal = job.largest_removal;
  if (highest_material_z != nullptr) *highest_material_z = job.highest_material_z;
  if (flags != nullptr) *flags |= job.flags;
  if (touched != nullptr) *touched = job.touched;
  if (hard_count != nullptr) *hard_count += job.hard_count;
  return job.volume;
}

void KtFastCutter::CutBatch(KtZmap2& zmap, std::span<KtCutJob* const> jobs) {
  if (!Usable(zmap)) {
    for (KtCutJob* job : jobs) job->volume = NothingCut(job->direction, &job->largest_removal,
                                                        &job->highest_material_z, &job->touched);
    return;
  }
  const int bands = threads_;
  const Settings shared = BlockSettings(zmap);
  if (records_ == nullptr) records_ = std::make_unique<Records>();
  std::vector<BatchCut>& cuts = records_->cuts;
  cuts.resize(jobs.size());
  std::size_t triangles = 0;
  for (std::size_t c = 0; c < jobs.size(); ++c) {
    const KtCutJob& job = *jobs[c];
    BatchCut& cut = cuts[c];
    cut.settings = MakeSettings(zmap, job.write_code, job.mode, job.threshold, job.direction, bands);
    CopyBlockSettings(shared, cut.settings);
    cut.list = job.list;
    cut.first_record = triangles;
    cut.count = job.list->ok() ? job.list->size() : 0;
    triangles += cut.count;
  }
  std::size_t longest = 0;
  for (const BatchCut& cut : cuts) longest = std::max(longest, cut.count);
  records_->records.resize(static_cast<std::size_t>(bands));
  for (auto& records : records_->records) {
    if (records.size() < longest) records.resize(longest);
  }
  records_->boxes.resize(cuts.size());
  records_->splits.resize(static_cast<std::size_t>(bands));
  for (MapSplit& split : records_->splits) {
    split.starts.reserve(static_cast<std::size_t>(bands) + 1);
    split.centres.reserve(cuts.size());
  }
  for (auto& band : bands_) band->Reserve(jobs.size(), triangles, BlockEntries(shared), bands > 1, zmap.nx());
  const double node_area = double{zmap.pitch_x()} * double{zmap.pitch_y()};
  BatchJob job{&cuts,       &records_->boxes, triangles, &records_->records, &records_->splits, &bands_,
               pool_.get(), zmap.nx(),       zmap.ny(), &shares_,          jobs,               node_area};
  if (bands == 1) {
    RunBand(&job, 0);
  } else {
    pool_->Run(&RunBand, &job);
    Rebalance(bands_, shares_);
  }

  long long rasterised = 0, touching = 0;
  for (const auto& band : bands_) rasterised += band->rasterised;
  if (bands > 1) {
    for (const auto& band : bands_) touching += band->batch_touching;
  } else {
    for (std::size_t c = 0; c < jobs.size(); ++c) {
      touching += GatherCut(bands_, node_area, cuts[c].settings.thickness_units, c, *jobs[c]);
    }
  }
  zmap.triangles_rasterised += rasterised;
  zmap.triangles_touching += touching;
}

bool KtFastCutter::CutWindow(KtZmap2& zmap, const KtWindowWork& work) {
  if (!Usable(zmap)) return false;
  const std::size_t segments = work.reach.size();
  const int bands = threads_;
  if (records_ == nullptr) records_ = std::make_unique<Records>();
  Records& r = *records_;
  const Settings grid = MakeSettings(zmap, 0, 0, 0.0, nullptr, bands);
  r.boxes.resize(segments);
  for (std::size_t i = 0; i < segments; ++i) r.boxes[i] = BoxOf(grid, work.reach[i]);
  r.splits.resize(1);
  MapSplit& split = r.splits[0];
  if (bands > 1) SplitMap({}, r.boxes, shares_, zmap.nx(), zmap.ny(), split);
  const std::size_t stride = (work.most_triangles + 7) / 8 * 8;
  r.reach_bands.resize(segments);
  r.marks_first.resize(segments);
  std::size_t marks = 0;
  for (std::size_t i = 0; i < segments; ++i) {
    const auto reach = bands > 1 ? BandsOf(split, r.boxes[i]) : std::pair<int, int>{0, 0};
    r.reach_bands[i] = reach;
    r.marks_first[i] = marks;
    if (reach.first != reach.second) marks += KtWindowWork::kMostJobs * stride;
  }
  r.records.resize(static_cast<std::size_t>(bands));
  for (auto& records : r.records) {
    if (records.size() < work.most_triangles) records.resize(work.most_triangles);
  }
  r.planned.resize(static_cast<std::size_t>(bands));
  for (auto& planned : r.planned) planned.resize(segments);
  // (The block settings first: they size the bands' lowered flags and
  // their room for lowered blocks.)
  const Settings blocks = BlockSettings(zmap);
  for (auto& band : bands_) {
    band->Reserve(segments * KtWindowWork::kMostJobs, marks, BlockEntries(blocks), marks > 0, zmap.nx());
  }
  WindowJob job{&work,          &zmap,  blocks, &split,      &r.reach_bands, &r.marks_first,
                stride,         marks,  &r.records, &bands_, &r.planned,     pool_.get(),
                double{zmap.pitch_x()} * double{zmap.pitch_y()}};
  if (bands == 1) {
    RunWindowBand(&job, 0);
  } else {
    pool_->Run(&RunWindowBand, &job);
    Rebalance(bands_, shares_);
  }
  for (const auto& band : bands_) {
    zmap.triangles_rasterised += band->rasterised;
    zmap.triangles_touching += band->batch_touching;
  }
  return true;
}

bool KeptBlockMaximaHold(KtZmap2& zmap) {
  if (zmap.AccessForCutting().bounds->blocks.empty()) return true;
  Settings s = MakeSettings(zmap, 0, 0, 0.0, nullptr, 1);
  CopyBlockSettings(BlockSettings(zmap), s);
  for (int by = 0; by < s.blocks_y; ++by) {
    for (int bx = 0; bx < s.blocks_x; ++bx) {
      const KtBlockBound block = s.blocks[static_cast<std::size_t>(by) * s.block_stride + static_cast<std::size_t>(bx)];
      if (block.stamp == s.generation && ComputeBlockMaxScalar(s, bx, by) > block.max) return false;
    }
  }
  return true;
}

void SetFastCutThreads(int threads) { g_fast_cut_threads.store(std::clamp(threads, 1, kMaxCutThreads)); }

int FastCutThreads() { return g_fast_cut_threads.load(); }

double FastCutTriangles(KtZmap2& zmap, const KtTriangleList& list, std::uint16_t write_code, int mode,
                        double threshold, double* largest_removal, double* highest_material_z, std::uint32_t* flags,
                        KtDirectionRecord* direction, bool* touched, long long* hard_count) {
  thread_local KtFastCutter cutter;
  cutter.SetThreads(FastCutThreads());
  return cutter.CutTriangles(zmap, list, write_code, mode, threshold, largest_removal, highest_material_z, flags,
                             direction, touched, hard_count);
}

}  // namespace tarvik
