/*
 * Implements the type texts and the rules that keep a tool's diameter, radius and type in
 * agreement, along with the checks on lengths, taper shank and shank width. Normalize and
 * ApplyDiameterRadiusEdit both settle ball tools with MakeBall's rule or its diameter-led and
 * radius-led halves. ApplyOverrides takes a calculation set's per-process diameter and radius only
 * when the radius suits the type. ToolFieldsFor and ChooseToolType serve the editor.
 */
#include "tooling/tool.h"

#include <cmath>

namespace tarvik {
namespace {

// Indexed by type value; the twelfth entry, "ERROR", is what ToolTypeText returns for any value
// outside the eleven types.
constexpr std::array<std::string_view, kToolTypeCount + 1> kTypeTexts = {
    "フラット", "ボール",   "ラジアス",       "ドリル",   "チャンファー", "テーパー",
    "丸チップ", "角チップ", "レンズ・バレル", "R-カット", "ポリライン",   "ERROR",
};

constexpr double kDegree = 3.14159265358979323846 / 180.0;

bool Is(int type, KtToolType t) { return type == static_cast<int>(t); }

// The ball rule: the radius is half the diameter; a radius below that is
// raised, a larger one widens the tool.
bool MakeBall(KtToolData& tool) {
  // Within 0.001 the tool already counts as a ball and nothing changes; for example, diam 10 with
  // rad 5.0005 returns false.
  if (std::fabs(tool.rad - tool.diam / 2) <= 0.001) return false;
  // For example, diam 10 with rad 4 becomes rad 5, and diam 10 with rad 6 becomes diam 12.
  if (tool.rad < tool.diam / 2) {
    tool.rad = tool.diam / 2;
  } else {
    tool.diam = 2 * tool.rad;
  }
  return true;
}

}  // namespace

std::string_view ToolTypeText(int type) {
  if (type < 0 || type >= kToolTypeCount) return kTypeTexts[kToolTypeCount];
  return kTypeTexts[static_cast<std::size_t>(type)];
}

int ListedToolType(int type) { return type < 0 || type >= kToolTypeCount ? 10 : type; }

void KtToolData::Copy(const KtToolData& from) {
  std::uint8_t keep = used;
  *this = from;
  used = keep;
}

bool KtToolData::CheckLengths() const { return length >= real_len && length >= edge; }

int KtToolData::CheckTaper() const {
  // The shank checks run in this order, so only the first failure is reported; a tool wider than
  // its shank that also has a zero taper angle gives -1.
  if (Is(type, KtToolType::RCut) || t_type == 0) return 1;
  if (diam > t_diam) return -1;
  if (t_ang < 0.01) return -2;
  if (edge > t_start) return -3;
  return 1;
}

bool KtToolData::Normalize() {
  switch (static_cast<KtToolType>(type)) {
    case KtToolType::Flat:
      if (std::fabs(rad) > 0.001) {
        rad = 0;
        return true;
      }
      return false;
    case KtToolType::Ball:
      return MakeBall(*this);
    case KtToolType::Radius:
      // A radius below 0.001 makes the tool a flat; a radius at or above half the diameter (less
      // 0.001) makes it a ball, which MakeBall then settles; a radius in between is left alone.
      if (rad < 0.001) {
        type = static_cast<int>(KtToolType::Flat);
        return true;
      }
      if (rad >= diam / 2 - 0.001) {
        type = static_cast<int>(KtToolType::Ball);
        MakeBall(*this);
        return true;
      }
      return false;
    case KtToolType::SquareChip:
      if (chip_w < 0.1) chip_w = 1;
      return false;
    default:
      return false;
  }
}

double KtToolData::TipDiameter() const {
  // For example, diam 6, edge 10 and ang 5 give 6 + 20 × tan 5°, about 7.75.
  if (Is(type, KtToolType::Taper)) return diam + 2 * edge * std::tan(ang * kDegree);
  return diam;
}

int KtToolData::ApplyOverrides(const KtCalcSetData& set) {
  const double d = set.calc_tool_d;
  const double r = set.calc_tool_r;
  const double s = set.calc_tool_l;
  // A diameter override below 0.001 leaves DIAM and RAD untouched, but a stick-out override still
  // applies on its own.
  if (d >= 0.001) {
    bool unsuitable = false;
    switch (static_cast<KtToolType>(type)) {
      case KtToolType::Flat:
        unsuitable = r > 0.001;
        break;
      case KtToolType::Ball:
        unsuitable = std::fabs(d / 2 - r) > 0.001;
        break;
      case KtToolType::Radius:
        unsuitable = std::fabs(r) < 0.001;
        break;
      default:
        // For the other types the radius must stay below half the diameter; d 10 with r 5 is
        // unsuitable.
        unsuitable = d / 2 - r < 0.001;
        break;
    }
    if (unsuitable) return -2;
    if (s >= 0.001 && r > s) return -3;
    diam = d;
    rad = r;
  }
  if (s >= 0.001) real_len = s;
  return 0;
}

bool KtToolData::CheckShank() const {
  double reference = t_diam;
  // For a taper shank, T_LOW_DIAM is the reference unless it is 1 or below, which skips the check;
  // diam 25 against T_LOW_DIAM 12 fails because 25 > 22.
  if (t_type == 1) {
    if (t_low_diam <= 1) return true;
    reference = t_low_diam;
  }
  return !(diam > reference + 10);
}

void ApplyDiameterRadiusEdit(const KtToolData& before, KtToolData& tool) {
  const double diam_change = std::fabs(tool.diam - before.diam);
  const double rad_change = std::fabs(tool.rad - before.rad);
  const bool type_changed = tool.type != before.type;
  if (!type_changed && diam_change <= 1e-5 && rad_change <= 1e-5) return;
  // A type change or the larger of the two changes is taken as the edit; a ball changed from 10/5
  // to 12/5 leads by diameter and gets rad 6.
  const bool diameter_led = type_changed || diam_change > rad_change;
  switch (static_cast<KtToolType>(tool.type)) {
    case KtToolType::Flat:
      tool.rad = 0;
      break;
    case KtToolType::Ball:
      if (diameter_led) {
        tool.rad = tool.diam / 2;
      } else {
        tool.diam = 2 * tool.rad;
      }
      break;
    case KtToolType::Radius:
      if (tool.rad > tool.diam / 2) tool.rad = tool.diam / 2;
      break;
    default:
      break;
  }
}

KtToolFieldState ToolFieldsFor(int type) {
  KtToolFieldState s;
  // Raw type numbers: 1 ball, 2 radius, and 6 to 9 the chip, lens-barrel and R-cut types. The
  // polyline type then hides RAD, ANG, the shape, taper-shank and 5-axis fields, and shows
  // PTL-NAME.
  s.rad = type == 1 || type == 2 || (type >= 6 && type <= 9);
  s.ang = type >= 3 && type <= 5;
  s.ang_is_taper_label = s.ang && type != 3;
  s.barrel = type == 8 || type == 9;
  s.barrel_rcut_labels = type == 9;
  s.lens_r = type == 8;
  s.center_d = type == 6 || type == 7;
  s.chip_w = type == 7;
  if (type == static_cast<int>(KtToolType::Polyline)) {
    s.ptl_name = true;
    s.shape = false;
    s.taper_shank = false;
    s.five_axis = false;
    s.rad = false;
    s.ang = false;
  }
  return s;
}

void ChooseToolType(KtToolData& tool, int type) {
  tool.type = type;
  if (type == static_cast<int>(KtToolType::Polyline) && tool.ptl_name.empty()) tool.ptl_name = tool.name;
}

}  // namespace tarvik
