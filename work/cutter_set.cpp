/*
 * Builds a cutter set from the cutting inputs. A one-shot builder first reads a polyline profile
 * or checks the taper angle, then derives the clearance figures and fills the set's slots with
 * solids: five cutting solids of different sizes (0 to 4), a coarser copy of the tool for holder
 * checks (6), two holder solids (5 and 7), a taper search solid (8) and an insert body (9). The
 * order of steps matters: Derive feeds every later step, CollectRows needs slot 0 and gives the
 * shank that the taper step uses, and BuildHolderSolids needs the flank flag and the rows. Holder
 * rows are the shank outline followed by the holder entries, and they also give the set's table of
 * height and reach steps.
 */
#include "work/cutter_set.h"

#include <algorithm>
#include <cmath>

#include "core/messages.h"
#include "core/printf_format.h"
#include "core/ui_port.h"
#include "platform/stored_path.h"
#include "tooling/ptl_file.h"
#include "work/poly_tool_outline.h"
#include "work/tool_shank.h"

namespace tarvik {
namespace {

// Message number shown with kMsgTool when a non-polyline tool's taper angle is unusable; the build
// then stops with no set.
constexpr int kMsgWrongTaperAngle = 14;  // TOOL-MSG
// Added once per edge extension before the cap at the real length: edge 20 with 2 extensions gives
// 120, and a real length of 80 then makes the edge length 80.
constexpr double kEdgeExtension = 50.0;
// 1.1 c0 widened by 5 %.
constexpr double kReductionFactor = 1.155;
// A tilt counts only when B or C exceeds this in size; otherwise the solids stay upright.
constexpr double kTiltEpsilon = 1e-6;
constexpr double kSameRow = 1e-6;
// The first shank point of a profile at or inside this radius is the axis
// point that closes the edge section, not a part of the shank.
constexpr double kProfileAxisRadius = 1.0;

// For these types a centre reference moves the real tip down by the corner radius (see Derive).
bool HasCornerCentre(KtToolType type) {
  return type == KtToolType::Ball || type == KtToolType::Radius ||
         type == KtToolType::RoundChip || type == KtToolType::SquareChip;
}

// Only these types get an insert body in slot 9.
bool IsInsert(KtToolType type) {
  return type == KtToolType::RoundChip || type == KtToolType::SquareChip;
}

// Kind, tag and polygon must match exactly; the three sizes may differ by up to kSameRow.
bool SameRow(const KtHolderRow& a, const KtHolderRow& b) {
  return a.kind == b.kind && a.tag == b.tag && std::fabs(a.z - b.z) <= kSameRow &&
         std::fabs(a.diameter - b.diameter) <= kSameRow &&
         std::fabs(a.quill - b.quill) <= kSameRow && a.polygon == b.polygon;
}

// Only a row equal to the last one is dropped, so an equal row that comes after some other row is
// kept.
void AppendRow(std::vector<KtHolderRow>& rows, KtHolderRow row) {
  if (!rows.empty() && SameRow(rows.back(), row)) return;
  rows.push_back(std::move(row));
}

// A row with no positive quill is as deep as it is wide.
double YExtent(const KtHolderRow& row) { return row.quill > 0 ? row.quill : row.diameter; }

// The section of a row as an outline; empty when it has none.
std::vector<KtOutlinePoint> RowOutline(const KtHolderRow& row, double tolerance) {
  // Kind 1 is a rectangle and kind 2 is a rounded outline with a corner radius of 0, both from
  // half the width and half the depth. Kinds 4 and 5 use the polygon, or a circle when the polygon
  // gives no outline. Any other kind is a circle.
  switch (row.kind) {
    case 1:
      return RectangleOutline(row.diameter / 2.0, YExtent(row) / 2.0);
    case 2:
      return RoundedOutline(row.diameter / 2.0, YExtent(row) / 2.0, 0.0, tolerance);
    case 4:
    case 5: {
      std::vector<KtOutlinePoint> outline = PolygonOutline(row.polygon);
      if (!outline.empty()) return outline;
      return CircleOutline(row.diameter / 2.0, tolerance);
    }
    default:
      return CircleOutline(row.diameter / 2.0, tolerance);
  }
}

}  // namespace

// The XY space is later added to the reduction in Derive to set the widening of slot 4.
void ApplyCalcSetClearances(const KtCalcSetData& set, KtCutterInputs& inputs) {
  inputs.extra_clearance = set.g00_space_xy.value();
  inputs.rapid_clearance = set.g00_to_g01_up != 0;
}

// The distance of the section's farthest point from the axis. For kind 1 with diameter 30 and
// quill 40 this is hypot(15, 20) = 25; for kind 2 it is half the larger of the two extents.
double HolderRowReach(const KtHolderRow& row) {
  switch (row.kind) {
    case 1:
      return std::hypot(row.diameter / 2.0, YExtent(row) / 2.0);
    case 2:
      return std::max(row.diameter, YExtent(row)) / 2.0;
    case 4:
    case 5: {
      const std::vector<KtOutlinePoint> outline = PolygonOutline(row.polygon);
      if (!outline.empty()) return OutlineReach(outline);
      return row.diameter / 2.0;
    }
    default:
      return row.diameter / 2.0;
  }
}

void AddHolderStep(std::vector<KtHolderStep>& table, const KtHolderStep& step) {
  // 1e-9 keeps 40.1 - 40.0 within the 0.1 it is meant to be.
  for (KtHolderStep& entry : table) {
    // The first entry within the merge distance keeps its height and takes the larger radius, so
    // no new step is added.
    if (std::fabs(entry.z - step.z) <= kHolderStepMergeZ + 1e-9) {
      entry.radius = std::max(entry.radius, step.radius);
      return;
    }
  }
  // A step above an existing lower step that reaches at least as far adds nothing; an equal height
  // was already merged above.
  for (const KtHolderStep& entry : table) {
    if (entry.z < step.z && entry.radius >= step.radius) return;
  }
  // The step goes before the first higher entry, which keeps the table sorted by z.
  auto place = std::find_if(table.begin(), table.end(),
                            [&](const KtHolderStep& entry) { return entry.z > step.z; });
  if (table.size() < kMaxHolderSteps) {
    table.insert(place, step);
    return;
  }
  // With the table full the step is folded into the next higher entry, or into the last entry when
  // none is higher. That entry takes the lower height and the larger radius, so the table can only
  // grow wider.
  if (place == table.end()) place = std::prev(table.end());
  place->z = std::min(place->z, step.z);
  place->radius = std::max(place->radius, step.radius);
}

// The first step starts at 0 with row 0's reach. Each pair of neighbouring rows adds a step at the
// lower of their heights with the larger of their reaches: rows at z 10 (reach 5) and z 30 (reach
// 8) give (0, 5) and then (10, 8).
std::vector<KtHolderStep> HolderSteps(const std::vector<KtHolderRow>& rows) {
  std::vector<KtHolderStep> table;
  if (rows.empty()) return table;
  table.push_back({0.0, HolderRowReach(rows[0])});
  for (std::size_t i = 1; i < rows.size(); ++i) {
    AddHolderStep(table, {std::min(rows[i - 1].z, rows[i].z),
                          std::max(HolderRowReach(rows[i - 1]), HolderRowReach(rows[i]))});
  }
  return table;
}

// Gives nullptr for an index outside the slots and for an empty slot.
KtPolyTool* KtCutterSet::Slot(int index) const {
  if (index < 0 || index >= kCutterSlots) return nullptr;
  return slots_[static_cast<std::size_t>(index)].get();
}

// The greatest row height; 0 when there are no rows.
double KtCutterSet::holder_height() const {
  double height = 0;
  for (const KtHolderRow& row : rows_) height = std::max(height, row.z);
  return height;
}

// The building steps, one method each.
class KtCutterBuilder {
 public:
  // Holds references to the inputs and their tool, so the builder must not outlive them.
  explicit KtCutterBuilder(const KtCutterInputs& inputs)
      : in_(inputs), tool_(inputs.tool), type_(static_cast<KtToolType>(inputs.tool.type)),
        polyline_(type_ == KtToolType::Polyline) {}

  // Gives nullptr after a warning when the profile, the taper angle or slot 0 fails; the other
  // slots may be left empty without failing the build.
  std::unique_ptr<KtCutterSet> Run() {
    set_ = std::unique_ptr<KtCutterSet>(new KtCutterSet());
    if (polyline_) {
      if (!ReadProfile()) return nullptr;
    } else if (TaperAngleUnusable(tool_)) {
      UiPort().Inform(Msg(kMsgTool, kMsgWrongTaperAngle, "テーパ角度が間違っています。"), MsgIcon::Warning);
      return nullptr;
    }
    Derive();
    if (!BuildToolSlots()) return nullptr;
    AddFlanks();
    CollectRows();
    BuildHolderSolids();
    BuildTaperSearchSolid();
    BuildInsertBody();
    // The four triangle lists (cut, holder, body, search) come with the set
    // itself (cutter_set.h) and are reused by every segment.
    CloseTops();
    set_->rapid_clearance_ = in_.rapid_clearance;
    set_->stick_out_search_ = in_.stick_out_search;
    set_->full_sweep_ = in_.full_sweep;
    // Hands over the set, which leaves set_ empty.
    return std::move(set_);
  }

 private:
  // Writable access to a slot; callers use indices 0 to 9.
  std::unique_ptr<KtPolyTool>& slot(int index) { return set_->slots_[static_cast<std::size_t>(index)]; }

  bool ReadProfile() {
    const std::optional<std::string> stored = PtlFilePath(in_.tool_folder, tool_);
    if (!stored) {
      // When the tool has no profile name, the message shows the tool name instead.
      const std::string& name = tool_.ptl_name.empty() ? tool_.name : tool_.ptl_name;
      UiPort().Inform(FormatPrintf("ポリライン工具のファイル名が正しくありません。\n[ %s ]", {name}),
                      MsgIcon::Warning);
      return false;
    }
    KtPtlProfile profile;
    if (!ReadPtlFile(platform::ToOsPath(*stored), profile)) {
      UiPort().Inform(FormatPrintf("ポリライン工具のファイルが読み込めません。\n[ %s ]", {*stored}),
                      MsgIcon::Warning);
      return false;
    }
    // An edge needs at least two points; extra points beyond kMaxLinePoints are cut off on the
    // next lines.
    if (profile.edge.size() < 2) {
      UiPort().Inform(
          FormatPrintf("ポリライン工具のファイルに刃形状の点が 2 点以上ありません。\n[ %s ]", {*stored}),
          MsgIcon::Warning);
      return false;
    }
    edge_points_ = std::move(profile.edge);
    if (edge_points_.size() > kMaxLinePoints) edge_points_.resize(kMaxLinePoints);
    shank_points_ = std::move(profile.shank);
    return true;
  }

  // With c0 = 0.2 and an extra clearance of 0.1, the reduction is 0.231 and the widening is 2 *
  // 0.331 = 0.662. The max with 0 keeps the widening from going negative when the extra clearance
  // is below -0.231.
  void Derive() {
    c0_ = in_.clearance;
    reduction_ = kReductionFactor * c0_;
    widening_ = std::max(2.0 * (reduction_ + in_.extra_clearance), 0.0);
    double edge = tool_.edge;
    if (in_.edge_extensions > 0) edge += kEdgeExtension * in_.edge_extensions;
    edge_length_ = std::min(edge, tool_.real_len);
    corner_ = tool_.rad;
    diameter_ = tool_.diam;
    // A profile's diameter is twice the largest edge radius; the tool data's diameter is not used
    // for it.
    if (polyline_) {
      double reach = 0;
      for (const KtPtlPoint& p : edge_points_) reach = std::max(reach, p.second);
      diameter_ = 2.0 * reach;
    }
    centre_reference_ = in_.centre_reference && HasCornerCentre(type_);
    centre_offset_ = centre_reference_ ? corner_ : 0.0;
    real_tip_ = in_.tip_z - centre_offset_;
    set_->centre_offset_ = centre_offset_;
    set_->diameter_ = diameter_;
    set_->corner_radius_ = corner_;
    set_->edge_length_ = edge_length_;
    set_->reduction_ = reduction_;
  }

  // Non-polyline solids come from CreatePolyTool, and the caller checks them for null.
  std::unique_ptr<KtPolyTool> MakeToolSolid(double diameter, double second) const {
    if (!polyline_) {
      return CreatePolyTool(tool_, diameter, second, in_.x, in_.y, in_.tip_z, centre_reference_,
                            edge_length_);
    }
    // A check copy of a profile moves its edge out (or in) by its change of
    // radius.
    const double delta = (diameter - diameter_) / 2.0;
    // Diameter 10 built at 9.538 gives delta -0.231 for each point, with radii held at 0 or more.
    std::vector<KtPtlPoint> points = edge_points_;
    for (KtPtlPoint& p : points) p.second = std::max(0.0, p.second + delta);
    return std::make_unique<KtPolyToolLine>(diameter, second, in_.x, in_.y, in_.tip_z, false,
                                            std::move(points));
  }

  void Tilt(KtPolyTool& solid) const {
    if (!(std::fabs(in_.tilt_b) > kTiltEpsilon || std::fabs(in_.tilt_c) > kTiltEpsilon)) return;
    // The pivot is the real tip, or the corner centre one corner radius above it. A Radius tool
    // measured from its centre pivots at the tip.
    const bool tip_pivot = in_.tip_pivot || (type_ == KtToolType::Radius && centre_reference_);
    const double pivot = real_tip_ + (tip_pivot ? 0.0 : corner_);
    // The pivot is passed relative to the solid's own tip.
    solid.SetTilt(pivot - solid.tip_z(), in_.tilt_b, in_.tilt_c);
  }

  bool BuildToolSlots() {
    const double s = in_.side_clearance;
    const double g = reduction_;
    // The slots are sized as follows: 0 nominal, 1 reduced by the reduction on each side, 2 grown
    // by the side clearance, 3 grown by the larger of c0 and the side clearance, and 4 grown by
    // the widening.
    const std::array<double, 5> diameters = {diameter_, diameter_ - 2.0 * g, diameter_ + 2.0 * s,
                                             diameter_ + 2.0 * std::max(c0_, s),
                                             diameter_ + widening_};
    std::array<double, 5> seconds = {corner_, corner_, corner_, corner_, corner_};
    // Only a ball's corner radius changes with its diameter; slots 3 and 4 both take corner + g.
    if (type_ == KtToolType::Ball) seconds = {corner_, corner_ - g, corner_ + s, corner_ + g, corner_ + g};
    for (int i = 0; i < 5; ++i) {
      std::unique_ptr<KtPolyTool> solid = MakeToolSolid(diameters[static_cast<std::size_t>(i)],
                                                        seconds[static_cast<std::size_t>(i)]);
      if (solid) {
        Tilt(*solid);
        if (!solid->Build(tool_.ang, in_.tolerance, in_.face_tag, true)) solid.reset();
      }
      // Only a failure of slot 0 stops the build; a slot from 1 to 4 that fails stays empty.
      if (i == 0 && !solid) {
        UiPort().Inform(FormatPrintf("工具形状が作成できません。\n工具名 [ %s ]", {tool_.name}),
                        MsgIcon::Warning);
        return false;
      }
      slot(i) = std::move(solid);
    }
    // Slot 6 is the nominal tool built at twice the tolerance with the holder tag. It stays empty
    // when it cannot be built.
    std::unique_ptr<KtPolyTool> with_holder = MakeToolSolid(diameter_, corner_);
    if (!with_holder) return true;
    Tilt(*with_holder);
    if (with_holder->Build(tool_.ang, 2.0 * in_.tolerance, kToolHolderTag, true)) {
      slot(6) = std::move(with_holder);
    }
    return true;
  }

  // The cylindrical flank up to the effective cutting length.
  void AddFlanks() {
    // Each solid's ring reaches the same absolute top, the real tip plus the edge length, measured
    // from that solid's own tip.
    flank_added_ = !polyline_ && corner_ < edge_length_;
    if (!flank_added_) return;
    const double top = real_tip_ + edge_length_;
    for (int i = 0; i < 5; ++i) {
      if (KtPolyTool* solid = slot(i).get()) {
        solid->AddRing(solid->radius(), top - solid->tip_z(), in_.tolerance, in_.face_tag);
      }
    }
    if (KtPolyTool* solid = slot(6).get()) {
      solid->AddRing(solid->radius(), top - solid->tip_z(), 2.0 * in_.tolerance, kToolHolderTag);
    }
  }

  void CollectRows() {
    std::vector<KtPtlPoint> shank;
    if (polyline_) {
      std::vector<KtPtlPoint> points = shank_points_;
      // A first shank point within radius 1 is dropped, and the shank is clipped from the next
      // point's height up to the real length.
      if (!points.empty() && points.front().second <= kProfileAxisRadius) points.erase(points.begin());
      if (!points.empty()) shank = ClipOutline(points, points.front().first, tool_.real_len);
    } else if (std::optional<KtToolShank> outline = ToolShank(tool_, slot(0)->radius())) {
      shank = ClipOutline(outline->points, edge_length_, tool_.real_len);
      shank_ = *outline;
    }
    std::vector<KtHolderRow>& rows = set_->rows_;
    // Shank rows have kind 0, tag 0, no quill and no polygon, with a diameter of twice the outline
    // radius.
    for (const auto& [height, radius] : shank) AppendRow(rows, {2.0 * radius, 0.0, height, 0, 0, {}});
    for (const KtProfileEntry& entry : in_.holder) {
      KtHolderRow row{entry.diameter, entry.quill, entry.z, entry.kind,
                      static_cast<int>(entry.part_bit), entry.polygon};
      // Holder entries also go into their own list, which has its own dedupe and is used for slot
      // 7.
      AppendRow(holder_rows_, row);
      AppendRow(rows, std::move(row));
    }
    set_->steps_ = HolderSteps(rows);
  }

  // A holder solid whose first row makes its bottom; `flat_start` always
  // starts with a disk of the first row's diameter.
  std::unique_ptr<KtPolyTool> MakeHolderSolid(const std::vector<KtHolderRow>& rows, bool flat_start) const {
    if (rows.empty()) return nullptr;
    const KtHolderRow& first = rows.front();
    // Row heights are relative to the tip; the solid's base is at the absolute height.
    const auto z = static_cast<float>(real_tip_ + first.z);
    std::unique_ptr<KtPolyTool> solid;
    // Kind 1 gives a rectangular box and kind 2 a rounded one, and a polygon row gives a loop. A
    // flat start, or any other kind, gives a disk.
    if (!flat_start && (first.kind == 1 || first.kind == 2)) {
      solid = std::make_unique<KtPolyToolBox>(first.diameter, first.quill, in_.x, in_.y, z,
                                              first.kind == 1 ? kBoxRectangle : 0);
    } else if (!flat_start && (first.kind == 4 || first.kind == 5) && !PolygonOutline(first.polygon).empty()) {
      solid = std::make_unique<KtPolyToolLoop>(first.diameter, first.polygon, in_.x, in_.y, z);
    } else {
      solid = std::make_unique<KtPolyToolFlat>(first.diameter, 0.0, in_.x, in_.y, z, false);
    }
    if (!solid->Build(0.0, in_.tolerance, first.tag, true)) return nullptr;
    AddRows(*solid, rows, 1, in_.tolerance, first.kind);
    return solid;
  }

  void AddRows(KtPolyTool& solid, const std::vector<KtHolderRow>& rows, std::size_t from,
               double tolerance, int previous_kind) const {
    for (std::size_t i = from; i < rows.size(); ++i) {
      const KtHolderRow& row = rows[i];
      const std::vector<KtOutlinePoint> outline = RowOutline(row, tolerance);
      if (outline.empty()) continue;
      const double height = real_tip_ + row.z - solid.tip_z();
      // A kind 5 row that follows a row of another kind starts a new shell capped with the holder
      // cap tag. A skipped empty outline does not change previous_kind.
      if (row.kind == 5 && previous_kind != 5) {
        solid.StartOutlineShell(outline, height, row.tag, kHolderCapTag);
      } else {
        solid.AddOutlineRing(outline, height, row.tag);
      }
      previous_kind = row.kind;
    }
  }

  void BuildHolderSolids() {
    const std::vector<KtHolderRow>& rows = set_->rows_;
    slot(5) = MakeHolderSolid(rows, false);
    if (KtPolyTool* solid = slot(6).get()) {
      // The first shank row repeats the flank's top ring.
      std::size_t from = 0;
      // Skips only the leading shank rows at the edge length whose radius equals the solid's, and
      // only when a flank was added.
      while (flank_added_ && from < rows.size() && rows[from].kind == 0 &&
             std::fabs(rows[from].z - edge_length_) <= kSameRow &&
             std::fabs(rows[from].diameter / 2.0 - solid->radius()) <= kSameRow) {
        ++from;
      }
      AddRows(*solid, rows, from, 2.0 * in_.tolerance, 0);
    }
    slot(7) = MakeHolderSolid(holder_rows_, true);
  }

  void BuildTaperSearchSolid() {
    // Built only for non-polyline tools with taper type 1: a disk of c0 beyond the tool radius at
    // the real tip, and a ring at the shank start that is c0 beyond the shank radius.
    if (polyline_ || tool_.t_type != 1) return;
    auto solid = std::make_unique<KtPolyToolFlat>(diameter_ + 2.0 * c0_, 0.0, in_.x, in_.y,
                                                  static_cast<float>(real_tip_), false);
    if (!solid->Build(0.0, in_.tolerance, 0, true)) return;
    if (shank_.shank_start > 0) {
      solid->AddRing(shank_.shank_radius + c0_, shank_.shank_start, in_.tolerance, 0);
    }
    slot(8) = std::move(solid);
  }

  // The insert's body stands in its recess from the real centre depth: the
  // cutting solid's recess is 1 deeper, so material left standing above
  // CENTER_D is met by the body rather than cut away.
  void BuildInsertBody() {
    if (!IsInsert(type_)) return;
    const double body = type_ == KtToolType::RoundChip
                            ? RoundChipRecessDiameter(diameter_, corner_, tool_.center_d)
                            : diameter_ - 2.0 * tool_.chip_w;
    // Also returns for a NaN body diameter.
    if (!(body > 0)) return;
    auto solid = std::make_unique<KtPolyToolFlat>(body, 0.0, in_.x, in_.y,
                                                  static_cast<float>(real_tip_ + tool_.center_d), false);
    if (!solid->Build(0.0, in_.tolerance, kInsertBodyTag, true)) return;
    // The body's base is center_d above the tip, so a ring at edge length minus center_d reaches
    // the same top as the flank: an edge of 10 and a center_d of 3 give a ring 7 above the base.
    const double top = edge_length_ - tool_.center_d;
    if (top > 0) solid->AddRing(solid->radius(), top, in_.tolerance, kInsertBodyTag);
    slot(9) = std::move(solid);
  }

  void CloseTops() {
    // Cutting slots 0 to 3 close with tag 0, and holder-side slots 5 to 9 with the holder cap tag.
    for (int i = 0; i <= 3; ++i) {
      if (KtPolyTool* solid = slot(i).get()) solid->CloseTop(0);
    }
    for (int i = 5; i <= 9; ++i) {
      if (KtPolyTool* solid = slot(i).get()) solid->CloseTop(kHolderCapTag);
    }
  }

  const KtCutterInputs& in_;
  const KtToolData& tool_;
  const KtToolType type_;
  const bool polyline_;
  std::unique_ptr<KtCutterSet> set_;
  std::vector<KtPtlPoint> edge_points_;
  std::vector<KtPtlPoint> shank_points_;
  std::vector<KtHolderRow> holder_rows_;
  KtToolShank shank_;
  double c0_ = 0;
  double reduction_ = 0;
  double widening_ = 0;
  double edge_length_ = 0;
  double corner_ = 0;
  double diameter_ = 0;
  bool centre_reference_ = false;
  double centre_offset_ = 0;
  double real_tip_ = 0;
  // Set in AddFlanks and read in BuildHolderSolids.
  bool flank_added_ = false;
};

// A new builder runs for each call, so no state is kept between sets.
std::unique_ptr<KtCutterSet> KtCutterSet::Build(const KtCutterInputs& inputs) {
  return KtCutterBuilder(inputs).Run();
}

}  // namespace tarvik
