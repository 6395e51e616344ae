// KtToolData: one cutting tool, and KtToolType: the shapes a tool can have.
//
// A tool is stored as one block of the tool file ".tld" (tool_file.h); the
// field names below follow its keys. Lengths are in mm, angles in degrees.
// Every tool carries its own calculation parameter set, in force when
// CALC-DATA is 1.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calc/calc_set_data.h"

namespace tarvik {

enum class KtToolType : int {
  Flat = 0,
  Ball = 1,
  Radius = 2,
  Drill = 3,
  Chamfer = 4,
  Taper = 5,
  RoundChip = 6,
  SquareChip = 7,
  LensBarrel = 8,
  RCut = 9,
  Polyline = 10,
};

inline constexpr int kToolTypeCount = 11;

// The text of a type in the list and on the type buttons; "ERROR" for a
// value outside 0 to 10.
std::string_view ToolTypeText(int type);

// A type value as the list draws it: a value outside 0 to 10 becomes 10.
int ListedToolType(int type);

class KtToolData {
 public:
  int no = 0;              // NO: 0 in a file becomes the 1-based position
  std::string name;        // NAME: the key processes refer to
  std::string holder;      // HOLDER: holder or holder-set name
  std::string next_tool;   // NEXT-TOOL: next candidate tool
  std::string ptl_name;    // PTL-NAME: profile file base name; empty: NAME
  int type = 0;            // TYPE (KtToolType)
  int t_type = 0;          // T_TYPE: 1 taper shank
  int holder_set = 0;      // HOLDER_SET: 1 when HOLDER names a set
  int five_axis = 0;       // 5X_TOOL
  std::uint8_t mark = 0;   // MARK
  std::uint8_t used = 0;   // set by a marking lookup; never stored
  int flute = 0;           // FLUTE
  double diam = 0;         // DIAM
  double rad = 0;          // RAD
  double ang = 0;          // ANG
  double edge = 0;         // EDGE
  double length = 0;       // LENGTH
  double real_len = 0;     // REAL_LEN: stick-out
  double cut_volume = 0;   // CUT_VOLUME: mm^3 per tooth
  double tp_nose_len = 0;  // TP_NOSE_LEN
  double t_start = 0;      // T_START: neck length
  double t_diam = 0;       // T_DIAM: shank diameter
  double t_updiam = 0;     // T_UPDIAM
  double t_ang = 0;        // T_ANG
  double t_low_diam = 0;   // T_LOW_DIAM
  double center_d = 0;     // CENTER_D
  double chip_w = 0;       // CHIP_W
  double barrel_z = 0;     // BARREL_Z
  double barrel_r = 0;     // BARREL_R
  double lens_r = 0;       // LENS_R
  int vol_spin = 0;        // VOL_SPIN
  int vol_feed = 0;        // VOL_FEED
  double vol_ad = 0;       // VOL_AD
  double vol_rd = 0;       // VOL_RD
  int calc_data = 0;       // CALC_DATA
  int auto_cv = 0;         // AUTO_CV
  KtCalcSetData calc;      // the tool's own calculation parameters

  // Back to a new record: numbers 0, texts empty, default parameters.
  void Clear() { *this = KtToolData(); }

  // Copies every field except `used`.
  void Copy(const KtToolData& from);

  // True when LENGTH is at least REAL_LEN and EDGE.
  bool CheckLengths() const;

  // 1 when the shank needs no check (R-cut or straight shank) or passes it;
  // -1 tool wider than the shank, -2 shank taper angle below 0.01,
  // -3 flute longer than the neck.
  int CheckTaper() const;

  // Brings RAD, DIAM and TYPE into agreement; true when something changed
  // (the square insert's width default is not reported).
  bool Normalize();

  // The widest cutting diameter: for a taper tool the diameter at the top
  // of the flute.
  double TipDiameter() const;

  // The per-process overrides of a calculation set (CALC-TOOL-D, -R, -L):
  // -2 a radius that does not suit the type, -3 a radius above the
  // stick-out, else 0 after taking them over.
  int ApplyOverrides(const KtCalcSetData& set);

  // False when the tool is more than 10 mm wider than its shank.
  bool CheckShank() const;

  // Every stored key with its value as the file holds it, in file order
  // (without the calculation parameters).
  std::vector<std::pair<std::string, std::string>> Describe() const;
};

// The rule of the diameter and radius fields when one of them (or the type)
// changed: `before` is the tool as it was, `tool` as edited. Changes of
// 1e-5 or less in both fields with the same type change nothing.
void ApplyDiameterRadiusEdit(const KtToolData& before, KtToolData& tool);

// Which fields a type offers while editing.
struct KtToolFieldState {
  bool rad = false;
  bool ang = false;
  bool ang_is_taper_label = false;  // "テーパ角 (°)" instead of "先端角 (°)"
  bool barrel = false;              // BARREL_Z and BARREL_R
  bool barrel_rcut_labels = false;  // "中央突出" and "刃位置-D"
  bool lens_r = false;
  bool center_d = false;
  bool chip_w = false;
  bool ptl_name = false;
  bool shape = true;       // DIAM, EDGE, LENGTH and the shank and taper fields
  bool taper_shank = true;
  bool five_axis = true;
};
KtToolFieldState ToolFieldsFor(int type);

// Choosing a type in the editor: the polyline type takes NAME as its
// profile name when it has none.
void ChooseToolType(KtToolData& tool, int type);

}  // namespace tarvik
