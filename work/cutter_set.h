// KtCutterSet: the solids one process cuts and checks with, built once per
// tool and holder before a program is calculated.
//
// Slots (heights are measured from the tool tip; D the tool diameter, G =
// 1.155 c0, w = max(2 (G + u), 0)):
//   0 the tool, diameter D (cutting)
//   1 the tool, diameter D - 2G (move check, mode 0)
//   2 the tool, diameter D + 2s (move check, negative mode)
//   3 the tool, diameter D + 2 max(c0, s) (the tool standing at a point)
//   4 the tool, diameter D + w (rapid plunges and rises; never closed on top)
//   5 the holder solid: the shank rows and the holder rows
//   6 the tool of diameter D with the shank and holder rows (colour code 0)
//   7 stick-out search solid 1: the holder rows alone
//   8 stick-out search solid 2 (taper shank only): a cone from radius
//     D/2 + c0 at the tip to the shank radius + c0 where the shank begins
//   9 the body of an insert tool: a cylinder of the recess diameter from
//     the insert's centre depth (CENTER_D) up to the effective length
// A slot that does not apply, or a check copy whose shape cannot be built
// (a reduced insert without room for its recess), is absent (null).
//
// The effective cutting length E is the smaller of EDGE and REAL_LEN; the
// tool's flank rises to E above the tip (given Z + E - r with the centre
// reference). The rows list is the tool's shank outline between E and the
// stick-out REAL_LEN (for a polyline tool the shank section of its profile,
// cut at REAL_LEN, its first point skipped when its radius is at most 1)
// followed by the holder profile entries, whose heights already include the
// stick-out (the holder profile offset of the holder data).
//
// Choices made here, where the calculation parameters have no key:
// - c0 is given by the caller; the side clearance s, the extension count,
//   the full-sweep option and the stick-out search switch are inputs with
//   defaults (0, 0, off, on). ApplyCalcSetClearances takes the two that have
//   a near key: the extra clearance u from G00-SPACE-XY (the XY margin of
//   the escape interference avoidance, whose rise is tested with slot 4) and
//   the rapid-clearance flag from G00-TO-G01-UP.
// - The centre reference is honoured for the shapes that have a corner
//   centre (ball, radius and the two inserts); for other types the flag
//   changes nothing.
// - A polyline tool's diameter is twice the largest radius of its edge
//   points (DIAM is not edited for that type); its check copies move every
//   edge point out (or in) by the slot's change of radius; it gets no flank
//   ring, its profile being the whole edge.
// - Tilt: every slot turns about the same point, the pivot height above the
//   real tip. The tool's own rings, its flank and the shank and holder rows
//   of slot 6 all use the first matrix: tool, shank and holder turn as one
//   body. Slots 5, 7, 8 and 9 are not tilted.
// - Rows: kind 1 a rectangle (X extent = diameter, Y extent = quill, the
//   diameter when the quill is not above 0), kind 2 a rounded rectangle,
//   kinds 4 and 5 a polygon (a circle of the row's diameter when the polygon
//   has no outline; skipped when that is 0 too), any other kind a circle.
//   A kind-5 row following a row of another kind closes the solid so far and
//   starts a separate shell (the swivel unit, placed at its own height);
//   further kind-5 rows continue that shell. The first row of slot 5 starts
//   a KtPolyToolBox for kinds 1 and 2, a KtPolyToolLoop for kinds 4 and 5,
//   else a KtPolyToolFlat. Shank rows carry no tag, holder rows their part
//   bit.
// - The radius of a row for the step table is how far its section reaches
//   from the axis (a rectangle's corner), so the quick check never misses a
//   corner. Steps within 0.1 in Z (inclusive) merge.
//
// Mends:
// - A polyline tool whose profile file cannot be read or has fewer than two
//   edge points, and any tool whose cutting solid (slot 0) cannot be built,
//   fails the build with a message naming the file or the tool: an empty
//   tool would make every cut look like air.
// - The faces of shank and holder rows take their outside from their build
//   order instead of from one point on the axis above the highest row, which
//   would turn every upward-facing face (a narrowing step, the top cover)
//   inwards; the tool's own faces keep the orientation they were built with.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "calc/calc_set_data.h"
#include "platform/status.h"
#include "tooling/holder.h"
#include "tooling/tool.h"
#include "work/cut_segment.h"
#include "work/point3d.h"
#include "work/poly_tool.h"
#include "work/sweep_fast.h"
#include "work/triangle_list.h"
#include "work/zmap.h"
#include "work/zmap_cut_fast.h"

namespace tarvik {

inline constexpr int kCutterSlots = 10;
inline constexpr int kToolHolderTag = 0x10000;   // slot 6
inline constexpr int kHolderCapTag = 0x1000000;  // closing faces of holder solids
inline constexpr int kInsertBodyTag = 0x4000000;  // slot 9
inline constexpr std::size_t kMaxHolderSteps = 10;
inline constexpr double kHolderStepMergeZ = 0.1;

struct KtCutterInputs {
  KtToolData tool;  // after the process's overrides
  // The holder profile entries, heights above the tool tip.
  std::vector<KtProfileEntry> holder;
  double tolerance = 0.01;      // chordal tolerance t
  double clearance = 0;         // c0
  double side_clearance = 0;    // s
  double extra_clearance = 0;   // u
  int edge_extensions = 0;      // EDGE grows by 50 per extension
  bool centre_reference = false;
  float x = 0;
  float y = 0;
  float tip_z = 0;  // the given Z (the corner centre with the centre reference)
  int face_tag = 0;
  double tilt_b = 0;  // degrees
  double tilt_c = 0;
  bool tip_pivot = false;
  bool rapid_clearance = false;
  bool stick_out_search = true;
  bool full_sweep = false;
  // Where a polyline tool's profile lives (stored form, the system's
  // TOOL-FOLDER).
  std::string tool_folder;
};

// Takes the extra clearance and the rapid-clearance flag from a
// calculation parameter set (values evaluated).
void ApplyCalcSetClearances(const KtCalcSetData& set, KtCutterInputs& inputs);

// One row of the holder solids.
struct KtHolderRow {
  double diameter = 0;  // or X extent (kinds 1 and 2)
  double quill = 0;     // Y extent (kinds 1 and 2)
  double z = 0;         // height above the tip
  int kind = 0;
  int tag = 0;
  std::vector<std::pair<double, double>> polygon;  // kinds 4 and 5
};

// How far a row's section reaches from the axis.
double HolderRowReach(const KtHolderRow& row);

// A step of the quick holder check: from `z` (above the tip) upwards the
// holder reaches at most `radius` from the axis.
struct KtHolderStep {
  double z = 0;
  double radius = 0;
};

// Adds a step to the table: merged into an entry within 0.1 in Z (larger
// radius), dropped above an entry at least as wide, else inserted in
// ascending Z; a full table (10 entries) merges it into the entry at its
// place (lower Z, larger radius).
void AddHolderStep(std::vector<KtHolderStep>& table, const KtHolderStep& step);

// The step table of a rows list: (0, reach of the first row), then for
// every pair of successive rows (lower Z, larger reach).
std::vector<KtHolderStep> HolderSteps(const std::vector<KtHolderRow>& rows);

struct KtWindowCutters;

class KtCutterSet {
 public:
  // Builds every slot; null after a message (through the UI port) when the
  // tool cannot be built: a taper shank with an unusable angle
  // ("テーパ角度が間違っています。"), a polyline profile that cannot be read
  // or has fewer than two points, a cutting solid that cannot be built.
  static std::unique_ptr<KtCutterSet> Build(const KtCutterInputs& inputs);
  ~KtCutterSet();
  KtCutterSet(const KtCutterSet&) = delete;
  KtCutterSet& operator=(const KtCutterSet&) = delete;

  // The solid of a slot (0 to 9), or null when absent.
  KtPolyTool* Slot(int index) const;

  // The corner radius when the tool is referenced at its corner centre,
  // else 0: how far the tip lies below the given Z.
  double CentreOffset() const { return centre_offset_; }

  double diameter() const { return diameter_; }
  double tool_radius() const { return diameter_ / 2.0; }
  double corner_radius() const { return corner_radius_; }
  double edge_length() const { return edge_length_; }  // E
  double reduction() const { return reduction_; }      // G
  const std::vector<KtHolderRow>& holder_rows() const { return rows_; }
  const std::vector<KtHolderStep>& holder_steps() const { return steps_; }
  // The highest row above the tip (0 without rows).
  double holder_height() const;

  bool rapid_clearance() const { return rapid_clearance_; }
  bool stick_out_search() const { return stick_out_search_; }
  bool full_sweep() const { return full_sweep_; }

  // The running required stick-out of the two search solids (slots 7 and 8);
  // they start at 0 and only grow over a process.
  std::array<double, 2>& stick_out() { return stick_out_; }
  const std::array<double, 2>& stick_out() const { return stick_out_; }

  // Segment operations (cut_segment.h, cut_segment.cpp).
  // Cuts one straight motion into the work.
  KtSegmentResult CutSegment(KtZmap2& zmap, const KtSegmentRequest& request);
  // CutSegment for each request in order, the results into `results`
  // (as long as `requests`), with the same results and the same work at
  // the end; stops after the first segment whose result is not ok (the
  // later ones are not cut) and returns how many were cut. On the fast
  // path with several threads the segments are cut in windows: each
  // thread sweeps the segments that reach its part of the work and cuts
  // each over that part right away (KtFastCutter::CutWindow). A segment
  // with a stick-out search or a box check is cut alone, after the window
  // before it; with one thread, or where a list could overflow (a limit
  // below what a sweep may emit), every segment is.
  std::size_t CutSegments(KtZmap2& zmap, std::span<const KtSegmentRequest> requests,
                          std::span<KtSegmentResult> results);
  // The tool standing at `point`: slot 3 (slot 0 when absent) swept from
  // 1 above the point down to it, rasterised in mode 0 with `write_code`
  // (0: no writing) and `threshold`.
  KtCheckResult CutPoint(KtZmap2& zmap, std::uint16_t write_code, double threshold, const KtPoint3d& point);
  // Mode 0: slot 1 raised by G, negative: slot 2 raised by G, both without
  // writing; positive: slot 0 as given, written with the mode as code.
  KtCheckResult CheckMove(KtZmap2& zmap, int mode, const KtPoint3d& start, const KtPoint3d& end);
  // Material near the segment for each holder step (the tool radius when
  // the table is empty), widened by `offset`.
  KtQuickHolderResult QuickHolderCheck(const KtZmap2& zmap, double offset, const KtPoint3d& start,
                                       const KtPoint3d& end) const;
  // Raises the running stick-out of each search solid (slots 7, 8) until it
  // clears the work along the segment.
  platform::Status SearchStickOut(KtZmap2& zmap, const KtPoint3d& start, const KtPoint3d& end);
  // The unit tool axis (tip to shank) of the cutting solid.
  KtPoint3d ToolAxis() const;

  // Puts another rasteriser under every segment operation (CutTriangles
  // by default); null restores the default.
  void SetRasteriser(KtRasteriser rasteriser) { rasteriser_ = rasteriser; }
  // The fast path under every segment operation (the default): the slots
  // swept and placed through sweep plans (sweep_fast.h) and rasterised by
  // KtFastCutter with `threads` bands (zmap_cut_fast.h); or, with false,
  // the reference SweepSolid, PlaceSolid and CutTriangles. Both give the
  // same results bit for bit. A rasteriser set with SetRasteriser goes
  // before either.
  void SetFastPath(bool fast, int threads = 1);
  bool fast_path() const { return fast_path_; }
  int cut_threads() const { return cut_threads_; }
  // Replaces the four triangle lists by lists holding at most
  // `max_triangles` each.
  void SetListLimit(std::size_t max_triangles);
  // The triangle lists of the last operation (not of CutSegments).
  const KtTriangleList& cut_list() const { return *cut_list_; }
  const KtTriangleList& holder_list() const { return *holder_list_; }
  const KtTriangleList& body_list() const { return *body_list_; }
  const KtTriangleList& search_list() const { return *search_list_; }

 private:
  KtCutterSet();

  std::array<std::unique_ptr<KtPolyTool>, kCutterSlots> slots_;
  std::vector<KtHolderRow> rows_;
  std::vector<KtHolderStep> steps_;
  double centre_offset_ = 0;
  double diameter_ = 0;
  double corner_radius_ = 0;
  double edge_length_ = 0;
  double reduction_ = 0;
  bool rapid_clearance_ = false;
  bool stick_out_search_ = true;
  bool full_sweep_ = false;
  std::array<double, 2> stick_out_{};
  // Reused from segment to segment; cleared at the start of each.
  std::unique_ptr<KtTriangleList> cut_list_ = std::make_unique<KtTriangleList>();
  std::unique_ptr<KtTriangleList> holder_list_ = std::make_unique<KtTriangleList>();
  std::unique_ptr<KtTriangleList> body_list_ = std::make_unique<KtTriangleList>();
  std::unique_ptr<KtTriangleList> search_list_ = std::make_unique<KtTriangleList>();
  // Each band's lists for the windows of CutSegments, with room for the
  // most triangles a plan emits (and that as their limit, which the set's
  // limit is not below), so that no list of a window can fail.
  struct SegmentSlot {
    explicit SegmentSlot(std::size_t limit) : cut(limit), holder(limit), body(limit) {}
    KtTriangleList cut, holder, body;
  };
  std::vector<std::unique_ptr<SegmentSlot>> window_slots_;
  // Each band's cutters for the segments of a window (cut_segment.cpp),
  // kept from call to call: a program is cut in many calls.
  std::unique_ptr<KtWindowCutters> window_cutters_;
  // What windows need to know of the slots' solids: the most triangles
  // one list of a segment can hold, and the reach in X and Y about the tool
  // point of the solids a segment sweeps without holder checks (the tool's,
  // slots 0 and 4) and with them (those and the holder's and body's).
  struct WindowSolids {
    std::size_t most_triangles = 1;
    KtXyExtent tool_reach, holder_reach;
  };
  // WindowSolids, and each band's lists made room in. False when a window
  // cannot be had: a list could fail (its limit, no memory) or a solid has
  // no plan.
  bool PrepareWindows(WindowSolids& solids);
  std::size_t CutInWindows(KtZmap2& zmap, std::span<const KtSegmentRequest> requests,
                           std::span<KtSegmentResult> results, const WindowSolids& solids);
  std::size_t list_limit_ = KtTriangleList::kDefaultMaxTriangles;
  KtRasteriser rasteriser_ = nullptr;
  // The fast path (cutter_set_fast.cpp): a plan per slot and the fast
  // rasteriser, made on first use.
  bool fast_path_ = true;
  int cut_threads_ = 1;
  // A set of plans a band: band 0's serve the set's own operations and are
  // made on first use; the other bands' (planning the segments of a
  // window on their threads) are all made before a window
  // (PrepareBandPlans).
  std::vector<std::array<std::unique_ptr<KtSweepPlan>, kCutterSlots>> plans_ =
      std::vector<std::array<std::unique_ptr<KtSweepPlan>, kCutterSlots>>(1);
  void PrepareBandPlans(int bands);
  // Band `band`'s plan for one of the set's slots (made when missing), or
  // null off the fast path or for a solid that is no slot.
  KtSweepPlan* PlanFor(int band, const KtPolyTool& solid);
  std::unique_ptr<KtFastCutter> fast_cutter_;
  KtFastCutter& FastCutter();
  bool Sweep(const KtPolyTool& solid, const KtPoint3d& start, const KtPoint3d& end, double height_limit, int mode,
             KtTriangleList& out, KtTriangleList* top_ring_out = nullptr);
  bool Place(const KtPolyTool& solid, const KtPoint3d& at, double height_limit, int mode, KtTriangleList& out);
  // Sweep and Place with band `band`'s plans.
  bool SweepOn(int band, const KtPolyTool& solid, const KtPoint3d& start, const KtPoint3d& end, double height_limit,
               int mode, KtTriangleList& out, KtTriangleList* top_ring_out = nullptr);
  bool PlaceOn(int band, const KtPolyTool& solid, const KtPoint3d& at, double height_limit, int mode,
               KtTriangleList& out);
  double Rasterise(KtZmap2& zmap, const KtTriangleList& list, std::uint16_t write_code, int mode, double threshold,
                   double* largest_removal, double* highest_material_z, std::uint32_t* flags,
                   KtDirectionRecord* direction, bool* touched, long long* hard_count);

  friend class KtCutterBuilder;
  friend class KtSegmentCutter;
};

}  // namespace tarvik
