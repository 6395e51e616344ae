/*
 * The reference rasteriser lowers material nodes under a list of triangles and answers height and
 * steep-wall queries on the work. A Cutter takes its threshold, top limit and grid from the map
 * once. Cut (or CutFlat) walks each triangle's nodes through triangle_scan.h and sends each node
 * through Node, which sums the removal in fixed-point units and writes the node when a write code
 * is given. Finish then turns the sums into volumes and fills the caller's outputs. CutTriangles
 * cuts the triangles in list order, so a later triangle sees the heights an earlier one left. Each
 * walked triangle bumps the map's two triangle counters.
 */
#include "work/zmap_cut.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "work/cut_rules.h"
#include "work/cut_sums.h"
#include "work/node_code.h"
#include "work/triangle_scan.h"

namespace tarvik {
namespace {

using namespace cut_rules;

// One rasterisation: the settings, the running outputs and the node update.
class Cutter {
 public:
  Cutter(KtZmap2& zmap, std::uint16_t write_code, int mode, double threshold, KtDirectionRecord* direction)
      : zmap_(zmap), write_code_(write_code), mode_(mode), direction_(direction) {
    // A NaN threshold becomes 0, so modes other than 2 then use the default threshold and mode 2
    // uses exactly 0.
    if (std::isnan(threshold)) threshold = 0;
    // For example, mode 0 with threshold 0.5 gives theta = kDefaultThreshold, while threshold -0.2
    // gives theta = -0.2 in every mode.
    theta_ = mode == kCutExactThreshold ? threshold : (threshold >= 0 ? kDefaultThreshold : threshold);
    // A negative theta counts nodes up to |theta| below a triangle, so the skip limit rises by the
    // same amount: theta -0.2 gives top_z + 0.2.
    top_limit_ = double{zmap.top_z()} + (theta_ < 0 ? -theta_ : 0.0);
    grid_ = {zmap.origin_x(), zmap.origin_y(), zmap.pitch_x(), zmap.pitch_y(), zmap.nx(), zmap.ny()};
    if (direction_ != nullptr) {
      ref_x_ = direction_->ref_x;
      ref_y_ = direction_->ref_y;
      dir_x_ = direction_->dir_x;
      dir_y_ = direction_->dir_y;
      half_width_ = direction_->half_width;
      const double thickness = direction_->layer_thickness;
      // A thickness below 1e-6 gives 0 units, and then every removal goes to layer 0.
      thickness_units_ = thickness >= 1e-6 ? RemovalUnits(thickness) : 0;
    }
  }

  void Cut(const KtTriangle& t) {
    // A triangle flagged horizontal, or found flat by LiesFlat, is cut as a flat triangle at its
    // lowest vertex Z.
    if ((static_cast<std::uint32_t>(t.flags) & kTriangleHorizontal) != 0 || LiesFlat(t)) {
      CutFlat(t);
      return;
    }
    // The triangle is skipped only when all three vertices are at or above the limit, and a
    // skipped triangle counts in neither map counter.
    if (SkipsAboveTop() && double{t.v[0][2]} >= top_limit_ && double{t.v[1][2]} >= top_limit_ &&
        double{t.v[2][2]} >= top_limit_) {
      return;
    }
    const std::uint32_t tag_bits = static_cast<std::uint32_t>(t.flags) & kTriangleTagMask;
    // Reset for each triangle, so that Count sees whether this triangle removed material at one
    // node at least.
    met_ = false;
    const bool walked = ScanSlopedTriangle(grid_, t, [&](int i, int j, double z) { Node(i, j, z, tag_bits, false); });
    Count(walked);
  }

  void CutFlat(const KtTriangle& t) {
    const double z = LowestZ(t);
    if (SkipsAboveTop() && z >= top_limit_) return;
    const std::uint32_t tag_bits = static_cast<std::uint32_t>(t.flags) & kTriangleTagMask;
    met_ = false;
    const bool walked = ScanFlatTriangle(grid_, t, [&](int i, int j) { Node(i, j, z, tag_bits, true); });
    Count(walked);
  }

  // Writes the out values; returns the volume.
  double Finish(double* largest_removal, double* highest_material_z, std::uint32_t* flags, bool* touched,
                long long* hard_count) const {
    const double area = double{zmap_.pitch_x()} * double{zmap_.pitch_y()};
    // A zero comes out as +0: which zero a maximum keeps depends on the
    // order its nodes are met in, and a faster rasteriser meets them in
    // another.
    if (largest_removal != nullptr) *largest_removal = largest_ + 0.0;
    if (highest_material_z != nullptr) *highest_material_z = highest_ + 0.0;
    if (flags != nullptr) *flags |= flags_;
    if (touched != nullptr) *touched = touched_;
    if (hard_count != nullptr) *hard_count += hard_;
    if (direction_ != nullptr) {
      direction_->right_volume = static_cast<float>(UnitsToVolume(right_, area));
      direction_->band_volume = static_cast<float>(UnitsToVolume(band_, area));
      direction_->left_volume = static_cast<float>(UnitsToVolume(left_, area));
      for (int l = 0; l < kDirectionLayers; ++l) {
        direction_->layers[l] = static_cast<float>(UnitsToVolume(layers_[l], area));
      }
      direction_->largest_removal = static_cast<float>(direction_largest_);
    }
    return UnitsToVolume(sum_, area);
  }

 private:
  bool SkipsAboveTop() const { return mode_ == kCutSkipAbove || mode_ == kCutExactThreshold; }

  // A triangle whose walk reports false leaves both counters unchanged.
  void Count(bool walked) {
    if (!walked) return;
    ++zmap_.triangles_rasterised;
    if (met_) ++zmap_.triangles_touching;
  }

  void Node(int i, int j, double z, std::uint32_t tag_bits, bool flat) {
    const std::size_t index = zmap_.Index(i, j);
    // The writable accessors drop the map's cut bounds at every visited node, so after a reference
    // cut no block maximum kept by the fast cutter counts any more.
    std::uint16_t& code = zmap_.codes()[index];
    // An empty node adds nothing to the sums, and it changes neither the largest removal nor the
    // highest material Z.
    if (code == 0) return;
    float& height = zmap_.heights()[index];
    const double before = height;
    double diff = before - z;
    // For a flat triangle, a difference outside the flat limits counts as 0 (above 10000 or below
    // -1000, per the header).
    if (flat && (diff > kFlatDiffHigh || diff < kFlatDiffLow)) diff = 0.0;
    if (diff > kTouchedDiff) touched_ = true;
    if (diff > theta_) {
      // The clamp matters only for a negative theta: diff -0.1 with theta -0.2 counts as a removal
      // of 1e-4.
      const double removal = diff > kSmallestRemoval ? diff : kSmallestRemoval;
      const std::int64_t units = RemovalUnits(removal);
      if (direction_ != nullptr) AddToDirection(i, j, removal, units);
      flags_ |= tag_bits;
      if (write_code_ != 0) {
        Write(code, height, z);
      } else if (NodeClass(code) != kClassJig && IsHardClass(code)) {
        ++hard_;
      }
      sum_ += units;
      met_ = true;
    }
    // The tool-and-holder solid's own faces may reach into material while
    // writing; that depth is not a removal by the tool.
    if (diff > largest_ && !(write_code_ != 0 && (tag_bits & kTagToolAndHolder) != 0)) largest_ = diff;
    // For flat triangles, only heights below the flat height limit enter the highest material Z.
    if ((!flat || before < kFlatHeightLimit) && before > highest_) highest_ = before;
  }

  void Write(std::uint16_t& code, float& height, double z) {
    // A jig node only gets the jig-hit mark and the cut flag; its height stays, and it never
    // raises the steep-wall flag.
    if (NodeClass(code) == kClassJig) {
      code = static_cast<std::uint16_t>(code | kMarkJigHit);
      flags_ |= kCutJigHit;
      return;
    }
    // A write code with any bit in its high byte marks nodes without lowering them; otherwise a
    // node is only ever lowered, never raised.
    if ((write_code_ & 0xFF00) == 0 && z < double{height}) height = static_cast<float>(z);
    if ((code & kMarkSteepWall) != 0) flags_ |= kCutSteepWall;
    if ((write_code_ & kClassMask) != 0) code = MergeCutCode(code, write_code_, hard_);
  }

  void AddToDirection(int i, int j, double removal, std::int64_t units) {
    const double x = grid_.origin_x + i * grid_.pitch_x;
    const double y = grid_.origin_y + j * grid_.pitch_y;
    // With a unit direction, s is the signed distance from the reference line, positive on the
    // right. For dir (1, 0), a node 2 below ref_y gives s = 2, so a half width of 1 puts it right
    // of the band.
    const double s = (x - ref_x_) * dir_y_ - (y - ref_y_) * dir_x_;
    if (s >= half_width_) {
      right_ += units;
    } else if (s <= -half_width_) {
      left_ += units;
    } else {
      band_ += units;
    }
    if (thickness_units_ == 0) {
      layers_[0] += units;
    } else {
      std::int64_t rest = units;
      // With 10 units per layer, a removal of 25 units fills layers 0, 1 and 2 with 10, 10 and 5.
      // Units left after layer 50 are dropped.
      for (int l = 0; l < kDirectionLayers && rest > 0; ++l) {
        const std::int64_t share = rest < thickness_units_ ? rest : thickness_units_;
        layers_[l] += share;
        rest -= share;
      }
    }
    if (removal > direction_largest_) direction_largest_ = removal;
  }

  KtZmap2& zmap_;
  std::uint16_t write_code_;
  int mode_;
  KtDirectionRecord* direction_;
  KtScanGrid grid_;
  double theta_ = kDefaultThreshold;
  double top_limit_ = 0;

  KtUnitSum sum_ = 0;
  double largest_ = kNoValue;
  double highest_ = kNoValue;
  bool touched_ = false;
  bool met_ = false;
  std::uint32_t flags_ = 0;
  long long hard_ = 0;

  double ref_x_ = 0, ref_y_ = 0, dir_x_ = 0, dir_y_ = 0, half_width_ = 0;
  std::int64_t thickness_units_ = 0;  // 0: the whole removal goes to layer 0
  KtUnitSum right_ = 0, band_ = 0, left_ = 0;
  KtUnitSum layers_[kDirectionLayers] = {};
  double direction_largest_ = 0;
};

// Nearest integer, halves away from zero, limited to [low, high].
int RoundAwayWithin(double value, int low, int high) {
  // For example, 2.5 rounds to 3 and -2.5 to -3. A NaN fails the r >= low test and gives low.
  const double r = value < 0 ? std::ceil(value - 0.5) : std::floor(value + 0.5);
  if (!(r >= low)) return low;
  if (r > high) return high;
  return static_cast<int>(r);
}

}  // namespace

double CutTriangles(KtZmap2& zmap, const KtTriangleList& list, std::uint16_t write_code, int mode, double threshold,
                    double* largest_removal, double* highest_material_z, std::uint32_t* flags,
                    KtDirectionRecord* direction, bool* touched, long long* hard_count) {
  // NothingCut resets the outputs, and no node or counter changes.
  if (!list.ok() || !Usable(zmap)) {
    return NothingCut(direction, largest_removal, highest_material_z, touched);
  }
  // A work carrying five-axis columns is to be cut through its columns
  // instead of its heights: that branch belongs here, before any node is
  // visited, and walks the nodes with the same triangle_scan.h walks.
  Cutter cutter(zmap, write_code, mode, threshold, direction);
  // The order matters: each triangle is cut against the heights the triangles before it left.
  for (std::size_t k = 0; k < list.size(); ++k) cutter.Cut(list[k]);
  return cutter.Finish(largest_removal, highest_material_z, flags, touched, hard_count);
}

double CutFlatTriangle(KtZmap2& zmap, const KtTriangle& triangle, std::uint16_t write_code, int mode,
                       double threshold, double* largest_removal, double* highest_material_z, std::uint32_t* flags,
                       KtDirectionRecord* direction, bool* touched, long long* hard_count) {
  if (!Usable(zmap)) return NothingCut(direction, largest_removal, highest_material_z, touched);
  Cutter cutter(zmap, write_code, mode, threshold, direction);
  cutter.CutFlat(triangle);
  return cutter.Finish(largest_removal, highest_material_z, flags, touched, hard_count);
}

bool MaxHeightNearSegment(const KtZmap2& zmap, double widening, const KtPoint3d& start, const KtPoint3d& end,
                          double* z) {
  double highest = kNoValue;
  bool found = false;
  if (Usable(zmap)) {
    const double ox = zmap.origin_x(), oy = zmap.origin_y(), px = zmap.pitch_x(), py = zmap.pitch_y();
    const int nx = zmap.nx(), ny = zmap.ny();
    // The exclusive upper bound may be n: a box reaching the last node
    // scans it (clipped at n - 1, the far border would never be seen).
    const int i_low = RoundAwayWithin((std::min(start.x, end.x) - widening - ox) / px, 0, nx - 1);
    const int i_high = RoundAwayWithin((std::max(start.x, end.x) + widening - ox) / px, 0, nx);
    const int j_low = RoundAwayWithin((std::min(start.y, end.y) - widening - oy) / py, 0, ny - 1);
    const int j_high = RoundAwayWithin((std::max(start.y, end.y) + widening - oy) / py, 0, ny);
    for (int j = j_low; j < j_high; ++j) {
      for (int i = i_low; i < i_high; ++i) {
        // Only the code's low byte decides material here, so a node carrying only high-byte marks
        // counts as empty.
        if ((zmap.Code(i, j) & 0xFF) == 0) continue;
        const double h = zmap.Height(i, j);
        if (!found || h > highest) highest = h;
        found = true;
      }
    }
  }
  // With no material in the box, z gets kNoValue and the result is false.
  if (z != nullptr) *z = found ? highest : kNoValue;
  return found;
}

void MarkSteepWalls(KtZmap2& zmap, double angle_deg, double height) {
  if (!Usable(zmap)) return;
  // Every steep mark is cleared first, so marks from an earlier call with other settings never
  // stay.
  zmap.ClearSteepMarks();
  // A NaN angle also fails this test and is taken as 75 degrees.
  if (!(angle_deg >= 45.0 && angle_deg <= 90.0)) angle_deg = 75.0;
  const int nx = zmap.nx(), ny = zmap.ny();
  // Worked examples: angle 75, height 2 and pitch 0.5 give 0.268 * 2 / 0.5 + 0.5 = 1.57, trunc 1.
  // Angle 45, height 3 and pitch 1 give 3.5, trunc 3.
  const double reach_nodes =
      std::trunc(std::tan((90.0 - angle_deg) * std::numbers::pi / 180.0) * height / zmap.pitch_x() + 0.5);
  // Further than the grid reaches changes nothing; the limit keeps the
  // conversion to int defined for any height.
  const int grid_reach = std::max(nx, ny);
  int reach = 1;
  if (reach_nodes >= grid_reach) {
    reach = grid_reach;
  } else if (reach_nodes > 1) {
    reach = static_cast<int>(reach_nodes);
  }
  auto material = [&](int i, int j) { return zmap.Code(i, j) != 0; };
  auto lower_within_reach = [&](int i, int j, double below) {
    static constexpr int kSteps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (const auto& step : kSteps) {
      for (int k = 1; k <= reach; ++k) {
        const int a = i + step[0] * k, b = j + step[1] * k;
        // Each of the four walks stops at the grid border. An empty node on the way does not stop
        // it.
        if (a < 0 || b < 0 || a >= nx || b >= ny) break;
        if (material(a, b) && double{zmap.Height(a, b)} < below) return true;
      }
    }
    return false;
  };
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      const std::uint16_t code = zmap.Code(i, j);
      // Empty and jig nodes are never marked.
      if (code == 0 || NodeClass(code) == kClassJig) continue;
      // Border nodes are marked without a neighbour test; the short-circuit keeps the neighbour
      // reads inside the grid.
      bool steep = i == 0 || j == 0 || i == nx - 1 || j == ny - 1 || !material(i - 1, j) || !material(i + 1, j) ||
                   !material(i, j - 1) || !material(i, j + 1);
      // Only an interior node with four material neighbours needs the deeper search along the four
      // directions.
      if (!steep) steep = lower_within_reach(i, j, double{zmap.Height(i, j)} - height);
      if (steep) zmap.Code(i, j) = static_cast<std::uint16_t>(code | kMarkSteepWall);
    }
  }
}

}  // namespace tarvik
