// The segment operations of KtCutterSet; the order of the steps and the
// arithmetic are described in cut_segment.h.
#include "work/cut_segment.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

#include "work/cutter_set.h"
#include "work/node_code.h"
#include "work/sweep.h"

namespace tarvik {
namespace {

constexpr double kNoValue = -1000000.0;
// |dx| + |dy| above this: the move is swept, else it is vertical.
constexpr double kSweptMove = 0.001;
// S and E closer than this in X or in Y: the rapid box is a line.
constexpr double kBoxLine = 0.001;
// S higher than zl by more than this: the box check drops from S first.
constexpr double kBoxDrop = 0.001;
// Segments in one window of CutSegments: at most this many, and fewer
// when their marks (room for the most triangles a list can hold, for each
// job of each segment) would pass kWindowMarks, but not fewer than
// kLeastWindow. (512 rather than 256: the bands wait for each other once
// a window, and roughing on two threads took 2 to 3 % less time; 1024
// gained no more.)
constexpr std::size_t kWindowSegments = 512;
constexpr std::size_t kWindowMarks = std::size_t{1} << 21;
constexpr std::size_t kLeastWindow = 8;
// D / |dz| below this (steeper than about 75 degrees): a plunge.
constexpr double kPlungeRatio = 0.268;
constexpr double kPlungeMinDz = 1e-6;
// A move up with the rapid-clearance flag is tested this far above S.
constexpr double kRiseTest = 5.0;
// The stick-out search stands once the volume is below this, grows by
// volume / 10000 (at most 50) above the large volume, and gives up at 2000.
constexpr double kStickOutClear = 1e-6;
constexpr double kStickOutLargeVolume = 10000.0;
constexpr double kStickOutLargeStep = 50.0;
constexpr double kStickOutGiveUp = 2000.0;
// |ax| + |ay| up to this: a vertical axis, searched in finer steps.
constexpr double kVerticalAxis = 0.01;

KtPoint3d Offset(const KtPoint3d& p, double dx, double dy, double dz) { return {p.x + dx, p.y + dy, p.z + dz}; }

platform::Status ListFailure(const KtTriangleList& list) {
  return list.ok() ? platform::Status::Fail("a triangle list could not take its triangles") : list.status();
}

// trunc(value) limited to [low, high], defined for any value.
int TruncWithin(double value, int low, int high) {
  if (!(value > low)) return low;  // NaN too
  if (value >= high) return high;
  return std::max(low, static_cast<int>(std::trunc(value)));
}

double StickOutStep(double volume, double v, bool vertical_axis) {
  if (volume > kStickOutLargeVolume) return std::min(volume / kStickOutLargeVolume, kStickOutLargeStep);
  if (v < 200.0) return vertical_axis ? 0.1 : 1.0;
  if (v < 500.0) return vertical_axis ? 0.2 : 2.0;
  return vertical_axis ? 1.0 : 5.0;
}

}  // namespace

// The triangle lists one segment is emitted into: the cutter set's own for
// a segment cut alone, a band's own for a segment of a window of
// CutSegments.
struct KtSegmentLists {
  KtTriangleList* cut;
  KtTriangleList* holder;
  KtTriangleList* body;
};

// One CutSegment call: the request after step 1, the heights, and the
// state the steps share. The rasterisations are planned first (Plan), run
// in order (here by Execute, or by the bands of a window of CutSegments),
// and their outputs read at the end (Finish).
class KtSegmentCutter {
 public:
  KtSegmentCutter(KtCutterSet& set, KtZmap2& zmap, const KtSegmentRequest& request, const KtSegmentLists& lists)
      : set_(set), zmap_(zmap), request_(request), lists_(lists), start_(request.start), end_(request.end) {
    holder_mode_ = request.holder_mode;
    if (holder_mode_ == kHolderChecksOff) {
      holder_checks_ = false;
      holder_mode_ = 0;
    }
    if (holder_mode_ >= kHolderWidenBox) {
      widen_box_ = true;
      holder_mode_ -= kHolderWidenBox;
    }
    colour_ = static_cast<std::uint16_t>(request.colour);
    rapid_ = request.rapid_mode != kRapidNone;
  }
  KtSegmentCutter(const KtSegmentCutter&) = delete;
  KtSegmentCutter& operator=(const KtSegmentCutter&) = delete;

  KtSegmentResult Run() {
    if (request_.rapid_mode == kRapidBox && request_.box_check) return BoxCheck();
    if (!Plan()) return result_;
    Execute();
    return Finish();
  }

  // Whether the segment can be cut in a window: its steps neither read the
  // work before they plan their rasterisations (the stick-out search) nor
  // cut it through other segments (the box check).
  static bool Windowable(const KtCutterSet& set, const KtSegmentRequest& request) {
    if (request.rapid_mode == kRapidBox && request.box_check) return false;
    return !SearchesStickOut(set, request);
  }

  // Steps 2 to 7 up to the rasterisations, which are planned in order,
  // with band `band`'s sweep plans. False when the result is already
  // final: nothing to rasterise, or a failure (in result().status).
  bool Plan(int band = 0) {
    band_ = band;
    ClearLists();
    SetHeights();
    const double dx = end_.x - start_.x, dy = end_.y - start_.y;
    vertical_ = !(std::fabs(dx) + std::fabs(dy) > kSweptMove || set_.full_sweep());
    if (vertical_ && !(start_.z > end_.z) && !set_.rapid_clearance()) return false;
    if (!EmitTriangles()) return false;
    if (SearchesStickOut(set_, request_)) {
      result_.status = set_.SearchStickOut(zmap_, start_, end_);
      if (!result_.status.ok) return false;
    }
    const bool holder_tests = holder_checks_ && Slot(5) != nullptr;
    if (holder_tests && !Tool().SkipsSideHolderCheck() && (!vertical_ || body_placed_)) {
      PlanHolderTest(Step::kHolderBefore, body_placed_ && !lists_.body->empty() ? *lists_.body : *lists_.holder);
    }
    if (rapid_) {
      PlanRapidCut();
    } else {
      PlanMainCut();
    }
    if (holder_tests && (IsInsert() || vertical_)) {
      PlanHolderTest(Step::kHolderAfter, *lists_.holder);
      if (IsInsert()) PlanHolderTest(Step::kBodyAfter, *lists_.body);
    }
    return true;
  }

  // The planned rasterisations, to be run in order.
  std::span<KtCutJob* const> jobs() { return {job_pointers_.data(), step_count_}; }

  // Runs the planned rasterisations through the cutter set's rasteriser.
  void Execute() {
    for (KtCutJob* job : jobs()) {
      job->volume = set_.Rasterise(zmap_, *job->list, job->write_code, job->mode, job->threshold,
                                   &job->largest_removal, &job->highest_material_z, &job->flags, job->direction,
                                   &job->touched, &job->hard_count);
    }
  }

  // The result from the rasterisations' outputs.
  KtSegmentResult Finish() {
    for (std::size_t k = 0; k < step_count_; ++k) {
      const KtCutJob& job = steps_[k].job;
      switch (steps_[k].kind) {
        case Step::kHolderBefore:
        case Step::kHolderAfter: result_.holder_depth = HolderOutcome(job); break;
        case Step::kBodyAfter: result_.holder_depth = std::max(*result_.holder_depth, HolderOutcome(job)); break;
        case Step::kRapid: RapidOutcome(job); break;
        case Step::kMain: MainOutcome(job); break;
      }
    }
    return result_;
  }

  const KtSegmentResult& result() const { return result_; }

 private:
  // A planned rasterisation and what its outputs mean.
  struct Step {
    enum Kind { kHolderBefore, kMain, kRapid, kHolderAfter, kBodyAfter };
    Kind kind = kMain;
    KtCutJob job;
  };
  static constexpr std::size_t kMostSteps = 4;
  static_assert(kMostSteps <= KtWindowWork::kMostJobs, "a window keeps the outputs of every step of a segment");

  // Whether the segment searches the stick-out: a cutting move of a set
  // with the search on.
  static bool SearchesStickOut(const KtCutterSet& set, const KtSegmentRequest& request) {
    return set.stick_out_search() && request.rapid_mode == kRapidNone && (request.colour & kClassMask) != 0;
  }

  KtPolyTool* Slot(int index) const { return set_.Slot(index); }
  KtPolyTool& Tool() const { return *set_.Slot(0); }
  bool IsInsert() const { return Tool().HasBody(); }

  KtCutJob& PlanStep(Step::Kind kind, const KtTriangleList& list, std::uint16_t write_code, int mode,
                     KtDirectionRecord* direction) {
    Step& step = steps_[step_count_];
    job_pointers_[step_count_] = &step.job;
    ++step_count_;
    step.kind = kind;
    step.job = KtCutJob{};
    step.job.list = &list;
    step.job.write_code = write_code;
    step.job.mode = mode;
    step.job.threshold = request_.threshold;
    step.job.direction = direction;
    return step.job;
  }

  void ClearLists() {
    lists_.cut->Clear();
    lists_.holder->Clear();
    lists_.body->Clear();
    if (band_ == 0) set_.search_list_->Clear();
  }

  void SetHeights() {
    const double top = zmap_.top_z();
    tool_limit_ = top + (request_.threshold < 0 ? -request_.threshold : 0.0);
    holder_limit_ = top;
    if (request_.want_holder_depth && holder_mode_ != 0) {
      holder_limit_ = top + set_.holder_height();
      tool_limit_ = std::max(tool_limit_, holder_limit_);
    }
  }

  // Steps 3 and 4, plus the insert's body at E for the test after the cut,
  // so that a list failure is known before anything is rasterised.
  bool EmitTriangles() {
    bool emitted = vertical_ ? PlaceVertical() : SweepMove();
    if (emitted && holder_checks_ && Slot(5) != nullptr && IsInsert() && lists_.body->empty() &&
        Slot(9) != nullptr) {
      emitted = set_.PlaceOn(band_, *Slot(9), end_, holder_limit_, kSweepCut, *lists_.body);
    }
    if (emitted) return true;
    for (const KtTriangleList* list : {lists_.cut, lists_.holder, lists_.body}) {
      if (!list->ok()) {
        result_.status = list->status();
        return false;
      }
    }
    result_.status = ListFailure(*lists_.cut);
    return false;
  }

  bool SweepMove() {
    KtTriangleList& cut = *lists_.cut;
    const bool swept =
        set_.full_sweep() ? set_.SweepOn(band_, Tool(), start_, end_, tool_limit_, kSweepClearance, cut, &cut)
                          : set_.SweepOn(band_, Tool(), start_, end_, tool_limit_, kSweepCut, cut);
    if (!swept) return false;
    if (!holder_checks_) return true;
    if (colour_ != 0 && Slot(5) != nullptr) {
      return set_.SweepOn(band_, *Slot(5), start_, end_, holder_limit_, kSweepCut, *lists_.holder);
    }
    if (colour_ == 0 && Slot(6) != nullptr) {
      return set_.SweepOn(band_, *Slot(6), start_, end_, holder_limit_, kSweepClearance, *lists_.holder);
    }
    return true;
  }

  bool PlaceVertical() {
    KtTriangleList& cut = *lists_.cut;
    KtPolyTool* widened = Slot(4) != nullptr ? Slot(4) : &Tool();
    if (!(start_.z > end_.z)) {
      // A rise (or a level move) tested with the rapid-clearance flag: a
      // rapid with the widened tool above S, a feed move with the tool at E.
      if (rapid_) return set_.PlaceOn(band_, *widened, Offset(start_, 0, 0, kRiseTest), tool_limit_, kSweepCut, cut);
      return set_.PlaceOn(band_, Tool(), end_, tool_limit_, kSweepCut, cut);
    }
    const KtPolyTool& tool = rapid_ && set_.rapid_clearance() ? *widened : Tool();
    if (!set_.PlaceOn(band_, tool, end_, tool_limit_, kSweepCut, cut)) return false;
    if (!holder_checks_) return true;
    if (colour_ != 0) {
      if (Slot(5) != nullptr && !set_.PlaceOn(band_, *Slot(5), end_, holder_limit_, kSweepCut, *lists_.holder)) {
        return false;
      }
      if (IsInsert() && Slot(9) != nullptr) {
        body_placed_ = true;
        return set_.PlaceOn(band_, *Slot(9), end_, holder_limit_, kSweepCut, *lists_.body);
      }
      return true;
    }
    if (Slot(6) != nullptr) return set_.PlaceOn(band_, *Slot(6), end_, holder_limit_, kSweepClearance, *lists_.holder);
    return true;
  }

  // A holder (or body) list rasterised with marks only.
  void PlanHolderTest(Step::Kind kind, const KtTriangleList& list) {
    const std::uint16_t write = colour_ != 0 ? static_cast<std::uint16_t>(colour_ | kMarkHolder) : 0;
    PlanStep(kind, list, write, holder_mode_, nullptr);
  }

  // How far a holder test reached into material.
  double HolderOutcome(const KtCutJob& job) {
    if (job.volume > 0) {
      const std::uint32_t tags = job.flags & kTriangleTagMask;
      result_.flags |= tags != 0 ? tags : kCutHolderHit;
    }
    return job.largest_removal;
  }

  void PlanRapidCut() {
    const std::uint16_t write = colour_ != 0 ? static_cast<std::uint16_t>(colour_ | kMarkRapid) : 0;
    PlanStep(Step::kRapid, *lists_.cut, write, kCutSkipAbove, nullptr);
  }

  // A rapid move only marks: what its rasteriser flags say besides is
  // dropped.
  void RapidOutcome(const KtCutJob& job) {
    result_.largest_removal = job.largest_removal;
    result_.highest_material_z = job.highest_material_z;
    result_.rapid_volume = job.volume;
    if (job.volume > 0) result_.flags |= kCutRapidHit;
  }

  void PlanMainCut() {
    const double dx = end_.x - start_.x, dy = end_.y - start_.y, dz = end_.z - start_.z;
    const double length = std::sqrt(dx * dx + dy * dy);
    plunge_ = std::fabs(dz) > kPlungeMinDz && length / std::fabs(dz) < kPlungeRatio;
    if (plunge_) {
      PlanStep(Step::kMain, *lists_.cut, colour_, holder_mode_, nullptr);
      return;
    }
    record_ = KtDirectionRecord{};
    record_.ref_x = static_cast<float>(start_.x);
    record_.ref_y = static_cast<float>(start_.y);
    record_.dir_x = length > 0 ? static_cast<float>(dx / length) : 0.0F;
    record_.dir_y = length > 0 ? static_cast<float>(dy / length) : 0.0F;
    record_.half_width = static_cast<float>(set_.diameter() / 4.0);
    record_.passed = static_cast<float>(request_.histogram_passed);
    record_.layer_thickness = request_.histogram ? static_cast<float>(request_.layer_thickness) : 0.0F;
    PlanStep(Step::kMain, *lists_.cut, colour_, kCutSkipAbove, &record_);
  }

  void MainOutcome(const KtCutJob& job) {
    const double volume = job.volume;
    result_.largest_removal = job.largest_removal;
    result_.highest_material_z = job.highest_material_z;
    result_.flags |= job.flags;
    result_.hard_count += job.hard_count;
    if (plunge_) {
      result_.cut_class = kCutClassPlunge;
    } else {
      result_.cut_class = SideClass(record_, volume);
      if (request_.histogram) {
        std::copy(std::begin(record_.layers), std::end(record_.layers), result_.histogram.begin());
        result_.histogram[kDirectionLayers] = record_.largest_removal;
      }
    }
    if (job.touched) result_.cut_class += kCutClassTouched;
    result_.volume = volume;
    result_.cutting_depth = result_.highest_material_z - std::min(start_.z, end_.z);
  }

  static int SideClass(const KtDirectionRecord& record, double volume) {
    if (!(volume > 0)) return kCutClassRight;
    if (double{record.right_volume} >= 0.5 * volume) return kCutClassRight;
    if (double{record.left_volume} >= 0.5 * volume) return kCutClassLeft;
    return kCutClassAcross;
  }

  // Rapid mode -1: the nodes of the XY box above the lower end, then the
  // drop and the two dog-leg paths as straight rapids.
  KtSegmentResult BoxCheck() {
    if (std::fabs(start_.x - end_.x) < kBoxLine || std::fabs(start_.y - end_.y) < kBoxLine) {
      KtSegmentRequest straight = request_;
      straight.rapid_mode = kRapidStraight;
      return set_.CutSegment(zmap_, straight);
    }
    const double low_z = std::min(start_.z, end_.z);
    double box_largest = kNoValue;
    const double box_volume = MarkBox(low_z, &box_largest);
    result_.rapid_volume = box_volume;
    result_.largest_removal = box_largest;

    const KtPoint3d start_low{start_.x, start_.y, low_z};
    const KtPoint3d end_low{end_.x, end_.y, low_z};
    const KtPoint3d corner_a{start_.x, end_.y, low_z};
    const KtPoint3d corner_b{end_.x, start_.y, low_z};
    auto part = [&](const KtPoint3d& from, const KtPoint3d& to) {
      if (!result_.status.ok) return;
      KtSegmentRequest straight = request_;
      straight.rapid_mode = kRapidStraight;
      straight.start = from;
      straight.end = to;
      AddPart(set_.CutSegment(zmap_, straight));
    };
    if (start_.z - low_z > kBoxDrop) part(start_, start_low);
    part(start_low, corner_a);
    part(corner_a, end_low);
    part(start_low, corner_b);
    part(corner_b, end_low);
    if (result_.rapid_volume > 0) result_.flags |= kCutRapidHit;
    return result_;
  }

  void AddPart(const KtSegmentResult& part) {
    if (!part.status.ok) result_.status = part.status;
    result_.flags |= part.flags;
    result_.rapid_volume += part.rapid_volume;
    result_.largest_removal = std::max(result_.largest_removal, part.largest_removal);
    result_.highest_material_z = std::max(result_.highest_material_z, part.highest_material_z);
    result_.hard_count += part.hard_count;
    if (part.holder_depth) {
      result_.holder_depth = result_.holder_depth ? std::max(*result_.holder_depth, *part.holder_depth)
                                                  : *part.holder_depth;
    }
  }

  // The node box of S and E: every material node above `low_z` adds its
  // height over it; with a colour, the node is marked as the normal cut
  // writes a rapid mark. Returns the volume.
  double MarkBox(double low_z, double* largest) {
    const double ox = zmap_.origin_x(), oy = zmap_.origin_y();
    const double px = zmap_.pitch_x(), py = zmap_.pitch_y();
    if (!zmap_.HasArrays() || !(px > 0) || !(py > 0)) return 0.0;
    const double widen_x = widen_box_ ? px : 0.0, widen_y = widen_box_ ? py : 0.0;
    const int nx = zmap_.nx(), ny = zmap_.ny();
    const int i_low = TruncWithin((std::min(start_.x, end_.x) - widen_x - ox) / px, 0, nx);
    const int i_high = TruncWithin((std::max(start_.x, end_.x) + widen_x - ox) / px + 0.5, 0, nx);
    const int j_low = TruncWithin((std::min(start_.y, end_.y) - widen_y - oy) / py, 0, ny);
    const int j_high = TruncWithin((std::max(start_.y, end_.y) + widen_y - oy) / py + 0.5, 0, ny);
    const std::uint16_t write = static_cast<std::uint16_t>(colour_ | kMarkRapid);
    long long hard = 0;
    double sum = 0;
    for (int j = j_low; j < j_high; ++j) {
      for (int i = i_low; i < i_high; ++i) {
        std::uint16_t& code = zmap_.Code(i, j);
        if (code == 0) continue;
        const double diff = double{zmap_.Height(i, j)} - low_z;
        if (!(diff > 0)) continue;
        sum += diff;
        if (diff > *largest) *largest = diff;
        if (colour_ == 0) continue;
        code = NodeClass(code) == kClassJig ? static_cast<std::uint16_t>(code | kMarkJigHit)
                                            : MergeCutCode(code, write, hard);
      }
    }
    return sum * (px * py);
  }

  KtCutterSet& set_;
  KtZmap2& zmap_;
  const KtSegmentRequest& request_;
  const KtSegmentLists lists_;
  const KtPoint3d start_;
  const KtPoint3d end_;
  int holder_mode_ = 0;
  bool holder_checks_ = true;
  bool widen_box_ = false;
  std::uint16_t colour_ = 0;
  bool rapid_ = false;
  bool vertical_ = false;
  bool body_placed_ = false;
  double tool_limit_ = 0;
  double holder_limit_ = 0;
  bool plunge_ = false;
  int band_ = 0;  // whose sweep plans (KtCutterSet::SweepOn)
  KtDirectionRecord record_;  // the main cut's, when not a plunge
  std::array<Step, kMostSteps> steps_;
  std::array<KtCutJob*, kMostSteps> job_pointers_{};
  std::size_t step_count_ = 0;
  KtSegmentResult result_;
};

KtSegmentResult KtCutterSet::CutSegment(KtZmap2& zmap, const KtSegmentRequest& request) {
  return KtSegmentCutter(*this, zmap, request, {cut_list_.get(), holder_list_.get(), body_list_.get()}).Run();
}

// Each band's cutters for the segments of a window, one a segment.
struct KtWindowCutters {
  std::vector<std::unique_ptr<std::optional<KtSegmentCutter>[]>> bands;
};

// (Here, where the window cutters are known.)
KtCutterSet::KtCutterSet() = default;
KtCutterSet::~KtCutterSet() = default;

namespace {

// Consecutive segments cut in a window (KtFastCutter::CutWindow): each
// band plans the segments that may reach its part of the map into lists of
// its own, with a cutter of its own for each.
struct SegmentWindow {
  KtCutterSet* set = nullptr;
  KtZmap2* zmap = nullptr;
  std::span<const KtSegmentRequest> requests;  // the window's
  std::vector<KtXyExtent> reach;
  struct BandPart {
    KtSegmentLists lists;
    std::optional<KtSegmentCutter>* cutters;  // kWindowSegments of them
  };
  std::vector<BandPart> bands;
  std::span<KtSegmentResult> results;  // the window's

  static std::span<KtCutJob* const> Plan(void* context, std::size_t segment, int band) {
    SegmentWindow& window = *static_cast<SegmentWindow*>(context);
    BandPart& part = window.bands[static_cast<std::size_t>(band)];
    KtSegmentCutter& cutter =
        part.cutters[segment].emplace(*window.set, *window.zmap, window.requests[segment], part.lists);
    if (!cutter.Plan(band)) return {};
    return cutter.jobs();
  }

  // The result of a segment whose outputs are in band `band`'s cutter. (A
  // planned segment has a job at least: its main or rapid cut.)
  static void Finish(void* context, std::size_t segment, int band) {
    SegmentWindow& window = *static_cast<SegmentWindow*>(context);
    KtSegmentCutter& cutter = *window.bands[static_cast<std::size_t>(band)].cutters[segment];
    window.results[segment] = cutter.jobs().empty() ? cutter.result() : cutter.Finish();
  }
};

// Where a segment's triangles may lie in X and Y: its points' box widened
// by the reach of the solids it sweeps, and by more than rounding to float
// can move a coordinate.
KtXyExtent ReachOf(const KtSegmentRequest& request, const KtXyExtent& solids) {
  const double x0 = std::min(request.start.x, request.end.x) + solids.x0;
  const double x1 = std::max(request.start.x, request.end.x) + solids.x1;
  const double y0 = std::min(request.start.y, request.end.y) + solids.y0;
  const double y1 = std::max(request.start.y, request.end.y) + solids.y1;
  KtXyExtent reach;
  reach.finite = solids.finite && std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1);
  if (!reach.finite) return reach;
  constexpr float kDown = -std::numeric_limits<float>::infinity(), kUp = std::numeric_limits<float>::infinity();
  const auto margin = [](double v) { return std::fabs(v) * 0x1p-20 + 1e-30; };
  reach.x0 = std::nextafter(static_cast<float>(x0 - margin(x0)), kDown);
  reach.x1 = std::nextafter(static_cast<float>(x1 + margin(x1)), kUp);
  reach.y0 = std::nextafter(static_cast<float>(y0 - margin(y0)), kDown);
  reach.y1 = std::nextafter(static_cast<float>(y1 + margin(y1)), kUp);
  return reach;
}

}  // namespace

std::size_t KtCutterSet::CutInWindows(KtZmap2& zmap, std::span<const KtSegmentRequest> requests,
                                      std::span<KtSegmentResult> results, const WindowSolids& solids) {
  const std::size_t count = std::min(requests.size(), results.size());
  SegmentWindow window;
  window.set = this;
  window.zmap = &zmap;
  if (window_cutters_ == nullptr) window_cutters_ = std::make_unique<KtWindowCutters>();
  auto& cutters = window_cutters_->bands;
  while (cutters.size() < static_cast<std::size_t>(cut_threads_)) {
    cutters.push_back(std::make_unique<std::optional<KtSegmentCutter>[]>(kWindowSegments));
  }
  window.bands.resize(static_cast<std::size_t>(cut_threads_));
  for (std::size_t b = 0; b < window.bands.size(); ++b) {
    SegmentSlot& slot = *window_slots_[b];
    window.bands[b].lists = {&slot.cut, &slot.holder, &slot.body};
    window.bands[b].cutters = cutters[b].get();
  }
  const std::size_t most = std::clamp(kWindowMarks / solids.most_triangles, kLeastWindow, kWindowSegments);
  std::size_t k = 0;
  while (k < count) {
    if (!KtSegmentCutter::Windowable(*this, requests[k])) {
      results[k] = CutSegment(zmap, requests[k]);
      if (!results[k].status.ok) return k + 1;
      ++k;
      continue;
    }
    std::size_t end = k;
    while (end < count && end - k < most && KtSegmentCutter::Windowable(*this, requests[end])) ++end;
    window.requests = requests.subspan(k, end - k);
    window.reach.clear();
    for (const KtSegmentRequest& request : window.requests) {
      const bool holder_checks = request.holder_mode != kHolderChecksOff;
      window.reach.push_back(ReachOf(request, holder_checks ? solids.holder_reach : solids.tool_reach));
    }
    window.results = results.subspan(k, end - k);
    const KtWindowWork work{window.reach, solids.most_triangles, &SegmentWindow::Plan, &SegmentWindow::Finish,
                            &window};
    if (!FastCutter().CutWindow(zmap, work)) {
      // A map that cannot be cut: each segment alone says what that gives.
      for (; k < end; ++k) {
        results[k] = CutSegment(zmap, requests[k]);
        if (!results[k].status.ok) return k + 1;
      }
      continue;
    }
    for (; k < end; ++k) {
      if (!results[k].status.ok) return k + 1;
    }
  }
  return count;
}

std::size_t KtCutterSet::CutSegments(KtZmap2& zmap, std::span<const KtSegmentRequest> requests,
                                     std::span<KtSegmentResult> results) {
  const std::size_t count = std::min(requests.size(), results.size());
  if (fast_path_ && rasteriser_ == nullptr && cut_threads_ > 1) {
    PrepareBandPlans(cut_threads_);
    WindowSolids solids;
    if (PrepareWindows(solids)) return CutInWindows(zmap, requests.first(count), results.first(count), solids);
  }
  // One thread gains nothing from a window, whose lists would only crowd
  // the caches; and where a list could fail, each segment is cut alone.
  for (std::size_t k = 0; k < count; ++k) {
    results[k] = CutSegment(zmap, requests[k]);
    if (!results[k].status.ok) return k + 1;
  }
  return count;
}

KtCheckResult KtCutterSet::CutPoint(KtZmap2& zmap, std::uint16_t write_code, double threshold,
                                    const KtPoint3d& point) {
  KtCheckResult result;
  const KtPolyTool& solid = Slot(3) != nullptr ? *Slot(3) : *Slot(0);
  const double limit = double{zmap.top_z()} + (threshold < 0 ? -threshold : 0.0);
  KtTriangleList& list = *cut_list_;
  list.Clear();
  if (!Sweep(solid, Offset(point, 0, 0, 1.0), point, limit, kSweepCut, list)) {
    result.status = ListFailure(list);
    return result;
  }
  result.volume =
      Rasterise(zmap, list, write_code, kCutSkipAbove, threshold, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  return result;
}

KtCheckResult KtCutterSet::CheckMove(KtZmap2& zmap, int mode, const KtPoint3d& start, const KtPoint3d& end) {
  KtCheckResult result;
  const int slot = mode == 0 ? 1 : (mode < 0 ? 2 : 0);
  const KtPolyTool& solid = Slot(slot) != nullptr ? *Slot(slot) : *Slot(0);
  const double raise = mode > 0 ? 0.0 : reduction_;
  const std::uint16_t write_code = mode > 0 ? static_cast<std::uint16_t>(mode) : 0;
  KtTriangleList& list = *cut_list_;
  list.Clear();
  if (!Sweep(solid, Offset(start, 0, 0, raise), Offset(end, 0, 0, raise), zmap.top_z(), kSweepCut, list)) {
    result.status = ListFailure(list);
    return result;
  }
  result.volume =
      Rasterise(zmap, list, write_code, kCutSkipAbove, 0.0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  return result;
}

KtQuickHolderResult KtCutterSet::QuickHolderCheck(const KtZmap2& zmap, double offset, const KtPoint3d& start,
                                                  const KtPoint3d& end) const {
  KtQuickHolderResult result;
  const double tip = std::min(start.z, end.z) - centre_offset_;
  auto test = [&](const KtHolderStep& step) {
    double highest = kNoValue;
    if (!MaxHeightNearSegment(zmap, step.radius + offset, start, end, &highest)) return;
    ++result.hits;
    result.height = std::max(result.height, highest - (tip + step.z));
  };
  if (steps_.empty()) {
    test({0.0, tool_radius()});
  } else {
    for (const KtHolderStep& step : steps_) test(step);
  }
  return result;
}

platform::Status KtCutterSet::SearchStickOut(KtZmap2& zmap, const KtPoint3d& start, const KtPoint3d& end) {
  const KtPoint3d axis = ToolAxis();
  const bool vertical_axis = std::fabs(axis.x) + std::fabs(axis.y) <= kVerticalAxis;
  KtTriangleList& list = *search_list_;
  for (int k = 0; k < 2; ++k) {
    const KtPolyTool* solid = Slot(7 + k);
    if (solid == nullptr) continue;
    double& v = stick_out_[static_cast<std::size_t>(k)];
    while (v < kStickOutGiveUp) {
      list.Clear();
      const double ox = v * axis.x, oy = v * axis.y, oz = v * axis.z;
      if (!Sweep(*solid, Offset(start, ox, oy, oz), Offset(end, ox, oy, oz), zmap.top_z(), kSweepCut, list)) {
        return ListFailure(list);
      }
      const double volume =
          Rasterise(zmap, list, 0, kCutSkipAbove, 0.0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
      if (volume < kStickOutClear) break;
      v += StickOutStep(volume, v, vertical_axis);
    }
  }
  return platform::Status::Ok();
}

KtPoint3d KtCutterSet::ToolAxis() const {
  const KtPolyTool* tool = Slot(0);
  if (tool == nullptr || !tool->tilted()) return {0.0, 0.0, 1.0};
  // (0, 0, 1) turned by b about Y, then by 90 - c about Z (poly_tool.h).
  constexpr double kDegree = std::numbers::pi / 180.0;
  const double b = tool->tilt_b() * kDegree, c = tool->tilt_c() * kDegree;
  return {-std::sin(b) * std::sin(c), std::sin(b) * std::cos(c), std::cos(b)};
}

void KtCutterSet::SetListLimit(std::size_t max_triangles) {
  list_limit_ = max_triangles;
  window_slots_.clear();
  cut_list_ = std::make_unique<KtTriangleList>(max_triangles);
  holder_list_ = std::make_unique<KtTriangleList>(max_triangles);
  body_list_ = std::make_unique<KtTriangleList>(max_triangles);
  search_list_ = std::make_unique<KtTriangleList>(max_triangles);
}

}  // namespace tarvik
