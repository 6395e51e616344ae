// The fast rasteriser: CutTriangles (zmap_cut.h) with the same results on
// every output, bit for bit (heights, codes, volume, side and layer
// volumes, largest removal, highest material Z, flags, touched, the
// high-hardness count and the map's two triangle counters), only sooner.
//
// A node that is neither cut nor touched still counts for two outputs:
// the largest removal (its difference, even a negative one) and the
// highest material Z (its height). So a triangle, or a row of it, is passed
// over only when a bound proves that none of its material nodes can be
// touched or cut, nor exceed the largest difference and the highest height
// already known; otherwise it is walked exactly as the reference walks it.
// The bounds, from coarse to fine:
// - Block maxima: the highest material of blocks of 8 x 8 nodes, worked
//   out lazily and kept in the map (KtZmapCutBounds) from one cut to the
//   next. Heights only go down while a cut runs, so a block's maximum
//   stays an upper bound to its end; the blocks a cut lowered are worked
//   out anew in a later cut (at the latest a few cuts after the last that
//   lowered them, while their nodes are still in the caches; with several
//   bands, within a window), and the map drops every bound when anything
//   else writes it.
//   A triangle is passed over when every block under its bounding box
//   lies no more than the limit above its lowest vertex and no higher than
//   the highest height known.
// - Rows: each row of the bounding box is tested node by node (four at a
//   time with AVX2) against the triangle's plane less a margin: the walk's
//   edge points may lie 0.1 row off their row and its first column 0.05
//   node off the point it interpolates (clamped parameters, the "M itself"
//   rule), so a walked height is at least the plane less 0.05 |dz/du| +
//   0.1 |dz/dv|, less rounding (taken four times over), and never below
//   the lowest vertex. Only a row that may change an output is set up and
//   walked, the per-node work then starting with a load and two
//   comparisons.
// - The highest height known starts from seeds: a node that the walk of a
//   triangle certainly visits (well inside it, whatever the clamps do) has
//   its height at the start of the cut in the result, so no height up to it
//   can raise the result. Before a band writes any node, a look-ahead pass
//   sets every triangle up (what it is, its culling view) and seeds from
//   the node nearest each centroid, so early triangles are culled as well
//   as late ones.
// The depth layers are kept as counts (how many nodes filled how many
// layers) and spread once at the end, instead of a loop per node.
//
// Threads: the map is parted between the bands, across the axis along
// which a batch's cuts spread the most (columns for a zig-zag along X), at
// rows or columns of blocks; each band owns its part and cuts every cut of
// the batch that reaches it, in batch order, looking ahead, seeding and
// walking over its part alone. The parts do not overlap, so the bands
// never wait for one another between cuts, only once a batch (after
// finding where the lists lie). A node belongs to one band and sees its
// cuts in batch order and their triangles in list order, as in the
// reference; the sums are the order-free fixed-point sums of cut_sums.h
// and the maxima, flags and counts are order-free too, so any thread count
// and any split give the same bits. Each band's share of the cuts follows
// the bands' times in the last batch. A cut that reaches two parts is
// looked at by both; so a single CutTriangles call gains little from
// threads. Windows of many segments (CutWindow, for
// KtCutterSet::CutSegments) are what they are for: parted alike, from
// where the segments' solids can reach, each band plans the segments that
// reach its part itself and cuts each right after planning it, so that no
// list waits between its sweep and its cut, or goes from one band's caches
// to another's. The bands run on a persistent pool (cut_band_pool.h); 1
// thread runs on the caller alone.
//
// A KtFastCutter is not thread-safe: one cut at a time per cutter. The
// free function FastCutTriangles has CutTriangles' signature (for a cutter
// set's rasteriser seam) and uses one cutter per calling thread with the
// thread count of SetFastCutThreads.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "work/triangle_list.h"
#include "work/zmap.h"
#include "work/zmap_cut.h"

namespace tarvik {

class KtBandPool;

inline constexpr int kMaxCutThreads = 64;

// A window of segments for KtFastCutter::CutWindow.
struct KtWindowWork {
  // The most jobs a segment plans.
  static constexpr std::size_t kMostJobs = 4;
  // Per segment, where in machine X and Y the triangles of its lists may
  // lie (its points' box widened by the solids' reach).
  std::span<const KtXyExtent> reach;
  // The most triangles any list of a plan holds.
  std::size_t most_triangles = 0;
  // Plans segment `segment` on band `band` into that band's own lists and
  // returns its jobs (none when it has nothing to cut). Must not fail: a
  // window holds only segments whose lists cannot. The jobs stay valid to
  // the window's end; their lists only until the band plans its next.
  std::span<KtCutJob* const> (*plan)(void* context, std::size_t segment, int band) = nullptr;
  // Called once a segment's outputs are in the jobs band `band` planned for
  // it, on some band's thread, once for each segment; calls for different
  // segments may run at once.
  void (*finish)(void* context, std::size_t segment, int band) = nullptr;
  void* context = nullptr;
};

class KtFastCutter {
 public:
  // `threads` bands run at once; 1 (or less) runs every cut on the calling
  // thread and starts no worker.
  explicit KtFastCutter(int threads = 1);
  ~KtFastCutter();
  KtFastCutter(const KtFastCutter&) = delete;
  KtFastCutter& operator=(const KtFastCutter&) = delete;

  // Whether the AVX2 code runs where the processor has it (true by
  // default); the scalar code gives the same results. For the tests.
  static void UseAvx2(bool use);

  // Changes the thread count (1 .. kMaxCutThreads); the pool is rebuilt.
  void SetThreads(int threads);
  int threads() const { return threads_; }

  // CutTriangles, faster; the same contract and the same results.
  double CutTriangles(KtZmap2& zmap, const KtTriangleList& list, std::uint16_t write_code, int mode,
                      double threshold, double* largest_removal, double* highest_material_z, std::uint32_t* flags,
                      KtDirectionRecord* direction, bool* touched, long long* hard_count);

  // The jobs' CutTriangles one after the other, each on the map as the
  // ones before left it, with the same results; the outputs are left in
  // the jobs. Faster than one call a job with several threads: the bands
  // wait for one another once a batch, not twice a cut.
  void CutBatch(KtZmap2& zmap, std::span<KtCutJob* const> jobs);

  // The segments of a window one after the other, with the same results
  // as CutBatch on their jobs: each band plans every segment whose reach
  // meets its part of the map and cuts it over that part right away, while
  // its lists are in its caches, where a batch plans every segment first;
  // each segment's outputs are then handed over (`finish`). False, with
  // nothing planned or cut, when the map cannot be cut.
  bool CutWindow(KtZmap2& zmap, const KtWindowWork& work);

  // Per-band outputs and the batch's look-ahead records (internal).
  struct Band;
  struct Records;

 private:
  int threads_ = 1;
  std::unique_ptr<KtBandPool> pool_;
  std::vector<std::unique_ptr<Band>> bands_;
  std::unique_ptr<Records> records_;
  // Each band's share of a batch's cuts, balanced from batch to batch by
  // the bands' times.
  std::vector<double> shares_;
};

// The thread count the per-thread cutters of FastCutTriangles use (1 ..
// kMaxCutThreads; 1 by default). Takes effect at the next cut.
void SetFastCutThreads(int threads);
int FastCutThreads();

// For tests: whether every block maximum the map keeps for the fast cutter
// bounds the material heights of its block.
bool KeptBlockMaximaHold(KtZmap2& zmap);

// KtFastCutter::CutTriangles on a cutter of the calling thread.
double FastCutTriangles(KtZmap2& zmap, const KtTriangleList& list, std::uint16_t write_code, int mode,
                        double threshold, double* largest_removal, double* highest_material_z, std::uint32_t* flags,
                        KtDirectionRecord* direction, bool* touched, long long* hard_count);

}  // namespace tarvik
