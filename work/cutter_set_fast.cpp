// The cutter set's choice between the fast path and the reference for its
// sweeps and rasterisations (cutter_set.h, SetFastPath).
#include <algorithm>

#include "work/cutter_set.h"
#include "work/sweep.h"
#include "work/zmap_cut.h"

namespace tarvik {

// Clamps the thread count to 1 to kMaxCutThreads, so 0 or a negative count gives one band. Only an
// existing fast cutter is told the new count; one made later by FastCutter takes cut_threads_
// then. Turning the fast path off keeps the plans already made, but PlanFor stops handing them
// out.
void KtCutterSet::SetFastPath(bool fast, int threads) {
  fast_path_ = fast;
  cut_threads_ = std::clamp(threads, 1, kMaxCutThreads);
  if (fast_cutter_ != nullptr) fast_cutter_->SetThreads(cut_threads_);
}

// Band 0 is the band whose plans serve the set's own operations.
bool KtCutterSet::Sweep(const KtPolyTool& solid, const KtPoint3d& start, const KtPoint3d& end, double height_limit,
                        int mode, KtTriangleList& out, KtTriangleList* top_ring_out) {
  return SweepOn(0, solid, start, end, height_limit, mode, out, top_ring_out);
}

bool KtCutterSet::Place(const KtPolyTool& solid, const KtPoint3d& at, double height_limit, int mode,
                        KtTriangleList& out) {
  return PlaceOn(0, solid, at, height_limit, mode, out);
}

// A slot is found by the address of its solid, not by its shape, so a copy of a slot's solid gets
// null and is swept by the reference code. Band 0 always exists because plans_ starts with one
// entry; a higher band must first be made by PrepareBandPlans. A plan, once made, is kept for
// later calls.
KtSweepPlan* KtCutterSet::PlanFor(int band, const KtPolyTool& solid) {
  if (!fast_path_) return nullptr;
  auto& plans = plans_[static_cast<std::size_t>(band)];
  for (std::size_t k = 0; k < slots_.size(); ++k) {
    if (slots_[k].get() != &solid) continue;
    if (plans[k] == nullptr) plans[k] = std::make_unique<KtSweepPlan>(solid);
    return plans[k].get();
  }
  return nullptr;
}

bool KtCutterSet::SweepOn(int band, const KtPolyTool& solid, const KtPoint3d& start, const KtPoint3d& end,
                          double height_limit, int mode, KtTriangleList& out, KtTriangleList* top_ring_out) {
  // Without a plan (off the fast path, or a solid that is no slot) the reference SweepSolid runs
  // instead; the header holds both to give the same triangles.
  if (KtSweepPlan* plan = PlanFor(band, solid)) return plan->Sweep(start, end, height_limit, mode, out, top_ring_out);
  return SweepSolid(solid, start, end, height_limit, mode, out, top_ring_out);
}

bool KtCutterSet::PlaceOn(int band, const KtPolyTool& solid, const KtPoint3d& at, double height_limit, int mode,
                          KtTriangleList& out) {
  if (KtSweepPlan* plan = PlanFor(band, solid)) return plan->Place(at, height_limit, mode, out);
  return PlaceSolid(solid, at, height_limit, mode, out);
}

// plans_ only grows, never shrinks. Every missing plan of bands 1 and up is made here, so that
// PlanFor, when called for those bands on the window threads, only finds a plan and never creates
// one. Band 0 is left to PlanFor.
void KtCutterSet::PrepareBandPlans(int bands) {
  if (plans_.size() < static_cast<std::size_t>(bands)) plans_.resize(static_cast<std::size_t>(bands));
  for (std::size_t band = 1; band < plans_.size(); ++band) {
    for (std::size_t k = 0; k < slots_.size(); ++k) {
      if (slots_[k] != nullptr && plans_[band][k] == nullptr) {
        plans_[band][k] = std::make_unique<KtSweepPlan>(*slots_[k]);
      }
    }
  }
}

namespace {

// Widens `extent` to cover `by` in X and Y; the result is finite only when both were.
void Widen(KtXyExtent& extent, const KtXyExtent& by) {
  extent.finite = extent.finite && by.finite;
  extent.x0 = std::min(extent.x0, by.x0);
  extent.x1 = std::max(extent.x1, by.x1);
  extent.y0 = std::min(extent.y0, by.y0);
  extent.y1 = std::max(extent.y1, by.y1);
}

}  // namespace

// Any present slot without a plan fails the whole preparation, which is always the case off the
// fast path. most_triangles starts at 1 and becomes the largest count any plan can emit; the tool
// reach covers slots 0 and 4, the holder reach every present slot.
bool KtCutterSet::PrepareWindows(WindowSolids& solids) {
  solids = WindowSolids{};
  for (std::size_t k = 0; k < slots_.size(); ++k) {
    if (slots_[k] == nullptr) continue;
    const KtSweepPlan* plan = PlanFor(0, *slots_[k]);
    if (plan == nullptr) return false;
    solids.most_triangles = std::max(solids.most_triangles, plan->most_triangles());
    if (k == 0 || k == 4) Widen(solids.tool_reach, plan->reach());
    Widen(solids.holder_reach, plan->reach());
  }
  const std::size_t most = solids.most_triangles;
  if (most > list_limit_) return false;
  // The lists' limit is that most: a plan that emitted more (none can)
  // would fail visibly instead of outgrowing what the bands keep per
  // triangle of a list.
  window_slots_.resize(static_cast<std::size_t>(cut_threads_));
  for (auto& slot : window_slots_) {
    // All three lists of a band are built with the same limit, so checking the cut list alone
    // tells whether the band must be rebuilt for a new most.
    if (slot == nullptr || slot->cut.max_triangles() != most) slot = std::make_unique<SegmentSlot>(most);
    if (!slot->cut.Prepare(most) || !slot->holder.Prepare(most) || !slot->body.Prepare(most)) return false;
  }
  return true;
}

// Made on first use with the current thread count; SetFastPath keeps it in step after that.
KtFastCutter& KtCutterSet::FastCutter() {
  if (fast_cutter_ == nullptr) fast_cutter_ = std::make_unique<KtFastCutter>(cut_threads_);
  return *fast_cutter_;
}

double KtCutterSet::Rasterise(KtZmap2& zmap, const KtTriangleList& list, std::uint16_t write_code, int mode,
                              double threshold, double* largest_removal, double* highest_material_z,
                              std::uint32_t* flags, KtDirectionRecord* direction, bool* touched,
                              long long* hard_count) {
  // A set rasteriser wins over both paths; every out-pointer is passed on untouched to whichever
  // rasteriser runs.
  if (rasteriser_ != nullptr) {
    return rasteriser_(zmap, list, write_code, mode, threshold, largest_removal, highest_material_z, flags,
                       direction, touched, hard_count);
  }
  if (!fast_path_) {
    return CutTriangles(zmap, list, write_code, mode, threshold, largest_removal, highest_material_z, flags,
                        direction, touched, hard_count);
  }
  return FastCutter().CutTriangles(zmap, list, write_code, mode, threshold, largest_removal, highest_material_z,
                                    flags, direction, touched, hard_count);
}

}  // namespace tarvik
