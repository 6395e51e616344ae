/*
 * Reads, writes, compares and derives the settings of one calculation set and of the common
 * settings. Table entries map each file key to a field, and expression keys go through SetText and
 * then ParseText. Real keys drop zero fractions first. ReadSegment applies post-read rules using a
 * CalcReadContext shared by every set read in a run, and WriteSegment and Describe walk the same
 * table in its order. Reading leaves an expression parameter's value at 0 until EvaluateAll
 * evaluates it with a tool's named values.
 */
#include "calc/calc_set_data.h"

#include <cmath>

#include "core/check_log.h"
#include "core/param_table.h"
#include "core/ui_port.h"

namespace tarvik {
namespace {

using Table = ParamTable<KtCalcSetData>;
using S = KtCalcSetData;

// A para-real key: the text with zero fractions dropped, then ParseText.
Table::CustomField ParaReal(KtCalcParaDouble S::*field) {
  // Zero fractions are dropped before the text is stored, so "2.000000" is kept as "2" and parses
  // to 2.0. The text, not the value, is what gets written back.
  return Table::Custom(
      ParamType::kString,
      [field](S& set, std::string_view value) {
        (set.*field).SetText(DropZeroFractions(value));
        (set.*field).ParseText();
      },
      [field](const S& set) { return (set.*field).text(); });
}

// A para-int key: the text, then ParseText.
Table::CustomField ParaInt(KtCalcParaInt S::*field) {
  // Integer texts are stored as typed; an expression such as "$F*0.5" parses to 0 until evaluated.
  return Table::Custom(
      ParamType::kString,
      [field](S& set, std::string_view value) {
        (set.*field).SetText(value);
        (set.*field).ParseText();
      },
      [field](const S& set) { return (set.*field).text(); });
}

// A key of which only the text is kept.
template <class Para>
Table::CustomField TextOnly(Para S::*field) {
  // ParseText is not called, so the value keeps what it held (0 for a fresh set). CALC-TOOL-HNAME
  // is a bare KtCalcPara with no value at all.
  return Table::Custom(
      ParamType::kString, [field](S& set, std::string_view value) { (set.*field).SetText(value); },
      [field](const S& set) { return (set.*field).text(); });
}

// Every key of "SEGMENT CALC" in its written order.
const Table& CalcKeys() {
  // This is a function-local static that is built once on first use. Its entry order fixes both
  // the written order and the Describe order.
  static const Table table = {
      {"OPT-CALC-MODE", &S::opt_calc_mode, ParamLimit::Flag()},
      {"NC-COLOR", &S::nc_color},
      {"NC-AUTOCOLOR", &S::nc_autocolor},
      {"NC-COLFEED0", &S::nc_colfeed0},
      {"NC-COLFEED1", &S::nc_colfeed1},
      {"NC-COLFEED2", &S::nc_colfeed2},
      {"CALC-TOOL-LEN", &S::calc_tool_len},
      {"RAPID-F-CAM", &S::rapid_f_cam},
      {"APP-F-CAM", &S::app_f_cam},
      {"G01-DIVIDE-MODE", &S::g01_divide_mode},
      {"G01-DIVIDE", &S::g01_divide},
      {"TOOLZ-TOL", &S::toolz_tol},
      {"TOOLX-TOL", &S::toolx_tol},
      {"DEPTH-CK-MODE", &S::depth_ck_mode},
      {"DEPTH-CK", ParaReal(&S::depth_ck)},
      {"EDGE-CK-MODE", &S::edge_ck_mode},

      {"OPT-FEED-USE", &S::opt_feed_use},
      {"OPT-FEED-BASE", &S::opt_feed_base},
      {"OPT-FEED-PER", &S::opt_feed_per},
      {"OPT-FEED-MAXP", &S::opt_feed_maxp},
      {"OPT-FEED-MINP", &S::opt_feed_minp},
      {"OPT-FEED-ORIGCUT", &S::opt_feed_origcut},
      {"OPT-FEED-MODE", &S::opt_feed_mode},
      {"OPT-FEED-ORIGMIN", &S::opt_feed_origmin},
      {"OPT-FEED-ORIG", &S::opt_feed_orig},
      {"OPT-FEED-WORK", &S::opt_feed_work},
      {"OPT-FEED-MAX", &S::opt_feed_max},
      {"OPT-FEED-MIN", &S::opt_feed_min},
      {"OPT-FEED-ZERO", ParaInt(&S::opt_feed_zero)},
      {"OPT-S-ISCHANGE", &S::opt_s_ischange},
      {"OPT-S-CHANGE", &S::opt_s_change},
      {"OPT-FEED-EDGE-MODE", &S::opt_feed_edge_mode},
      {"OPT-FEED-EDGE-FEED", &S::opt_feed_edge_feed},

      {"AUTO-CLEAR-MODE", &S::auto_clear_mode},
      {"AUTO-CLEAR-UP", &S::auto_clear_up},
      {"AUTO-CLEAR-WORK", &S::auto_clear_work},
      {"AUTO-CLEAR-SPACE", ParaReal(&S::auto_clear_space)},
      {"AUTO-CLEAR-SPXY", ParaReal(&S::auto_clear_spxy)},
      {"ADD-PATH", &S::add_path},
      {"ADD-HIGH", &S::add_high},
      {"ADD-MAX", ParaReal(&S::add_max)},
      {"ADD-CUT", ParaReal(&S::add_cut)},
      {"ADD-PATHL", &S::add_pathl},
      {"AIRCUT-MODE", &S::aircut_mode},
      {"AIRCUT-APP-CHG", &S::aircut_app_chg},
      {"AIRCUT-REST", &S::aircut_rest},
      {"MIN-AIRCUT", &S::min_aircut},
      {"AIRCUT-G01-CLEAR", &S::aircut_g01_clear},
      {"AIRCUT-APP-LEN", ParaReal(&S::aircut_app_len)},
      {"AIRCUT-APP-FEED", ParaInt(&S::aircut_app_feed)},
      {"G00-TO-G01", &S::g00_to_g01},
      {"G00-SPACE", ParaReal(&S::g00_space)},
      {"G00-APP-FEED2", ParaInt(&S::g00_app_feed2)},
      {"G00-TO-G01-UP", &S::g00_to_g01_up},
      {"G00-SPACE-XY", ParaReal(&S::g00_space_xy)},
      {"G00-ESC-FEED2", ParaInt(&S::g00_esc_feed2)},

      {"TOOL-ANGLE-USE", &S::tool_angle_use},
      {"TOOL-ANGLE1", &S::tool_angle1},
      {"TOOL-ANGLE2", &S::tool_angle2},
      {"CALC-TOOL-USE", &S::calc_tool_use},
      {"CALC-TOOL-D", &S::calc_tool_d},
      {"CALC-TOOL-R", &S::calc_tool_r},
      {"CALC-TOOL-L", &S::calc_tool_l},
      {"CALC-TOOL-EXT", &S::calc_tool_ext},
      {"CALC-TOOL-HTOL", &S::calc_tool_htol},
      {"CALC-TOOL-HCHG", &S::calc_tool_hchg},
      {"CALC-TOOL-HNAME", TextOnly(&S::calc_tool_hname)},
      {"SMALL-AREA-USE", &S::small_area_use},
      {"SMALL-AREA-XY", &S::small_area_xy},
      {"ADD-APPROACH", &S::add_approach},
      {"TOOL-INIT-SX", &S::tool_init_sx},
      {"TOOL-INIT-SY", &S::tool_init_sy},
      {"TOOL-INIT-SZ", &S::tool_init_sz},
      {"CUTAPP-USE", &S::cutapp_use},
      {"CUTAPP-LEN", &S::cutapp_len},
      {"CUTAPP-LEN2", &S::cutapp_len2},
      {"CUTAPP-FEED", &S::cutapp_feed},
      {"CYCLE-MODE", &S::cycle_mode},
      {"CYCLE-R-CHG", &S::cycle_r_chg},
      {"CYCLE-Z-CHG", &S::cycle_z_chg},
      {"CYCLE-REFZ", &S::cycle_refz},
      {"CYCLE-REFG", &S::cycle_refg},
      {"CYCLE-R-VAL", TextOnly(&S::cycle_r_val)},
      {"CYCLE-Z-VAL", TextOnly(&S::cycle_z_val)},
  };
  return table;
}

// Keys written as 0 in the modes-off form.
bool IsModeKey(std::string_view key) {
  // Each of these keys is written as 0 when WriteSegment runs with modes_off, whatever the field
  // holds.
  static constexpr std::string_view kModes[] = {"OPT-CALC-MODE", "OPT-FEED-MODE", "AUTO-CLEAR-MODE",
                                                "ADD-PATH",      "AIRCUT-MODE",   "G00-TO-G01",
                                                "G00-TO-G01-UP", "CYCLE-MODE"};
  for (std::string_view mode : kModes) {
    if (key == mode) return true;
  }
  return false;
}

using CommonTable = ParamTable<KtCalcCommon>;
using C = KtCalcCommon;

const CommonTable& CommonKeys() {
  // These keys have no special handling, so the whole table is written by Write in one call.
  static const CommonTable table = {
      {"WORK-SAVE", &C::work_save},     {"ADD-ERROR", &C::add_error},     {"BALL-CENTER", &C::ball_center},
      {"INIT-SEPA", &C::init_sepa},     {"CLEAR-COLOR", &C::clear_color}, {"TOOL-INIT-X", &C::tool_init_x},
      {"TOOL-INIT-Y", &C::tool_init_y}, {"TOOL-INIT-Z", &C::tool_init_z},
  };
  return table;
}

// The tolerance is absolute and inclusive: a difference of 0.0009 counts as equal, 0.002 does not.
bool Near(double a, double b) { return std::fabs(a - b) <= 0.001; }

}  // namespace

void KtCalcSetData::WriteSegment(KtTextFile& file, bool modes_off) const {
  file.WriteText("SEGMENT CALC\n");
  for (const Table::Entry& entry : CalcKeys().entries()) {
    // The mode check comes first, so a mode key never reaches its table entry in this form.
    if (modes_off && IsModeKey(entry.key)) {
      file.WriteInt(entry.key, 0);
      continue;
    }
    // An expression here would not survive being read back as a number.
    if (entry.key == "G00-ESC-FEED2" && !text::ParseIntPrefix(g00_esc_feed2.text())) continue;
    // Para keys write their text here, so an expression other than G00-ESC-FEED2 is written as
    // typed.
    CalcKeys().WriteEntry(file, entry, *this);
  }
  file.WriteText("SEGMENT END\n");
}

int KtCalcSetData::ReadSegment(ParamLineReader& lines, CalcReadContext& context,
                               std::vector<UnrecognisedLine>* unrecognised) {
  ParamLine line;
  while (lines.Next(line)) {
    // Every line read is logged, including the end line and unknown keys.
    CheckLogParamLine("KtCalcSetData,", line.text);
    if (IsSegmentEnd(line.text)) break;
    // A caller may hand over the "SEGMENT CALC" line itself; it is no key.
    if (CalcKeys().ReadLine(line.text, *this) == nullptr && unrecognised != nullptr && !line.text.empty() &&
        !StartsWith(line.text, "SEGMENT CALC")) {
      unrecognised->push_back({line.line_number, line.text, "CALC"});
    }
  }
  // sets_read counts every set read with this context, including one read from an empty body. Only
  // the first set keeps CYCLE-MODE, except that with csv_type 11 every set keeps it.
  if (++context.sets_read > 1 && context.csv_type != 11) cycle_mode = 0;
  // This is forced after every read, so a file's EDGE-CK-MODE never survives; 1 is read as 0.
  edge_ck_mode = 0;
  CheckLog("KtCalcSetData::LoadFile,End", true, true);
  return 1;
}

bool KtCalcSetData::IsSame(const KtCalcSetData& o) const {
  // Only a chosen subset of fields is compared. Of the expression parameters, only ADD-MAX and
  // ADD-CUT count, by exact text. Doubles use Near, so a g01_divide change of 0.0009 still counts
  // as equal.
  return opt_calc_mode == o.opt_calc_mode && nc_color == o.nc_color && nc_colfeed0 == o.nc_colfeed0 &&
         nc_colfeed1 == o.nc_colfeed1 && nc_colfeed2 == o.nc_colfeed2 && calc_tool_len == o.calc_tool_len &&
         g01_divide_mode == o.g01_divide_mode && Near(g01_divide, o.g01_divide) && Near(toolz_tol, o.toolz_tol) &&
         Near(toolx_tol, o.toolx_tol) && rapid_f_cam == o.rapid_f_cam && app_f_cam == o.app_f_cam &&
         opt_feed_use == o.opt_feed_use && opt_feed_base == o.opt_feed_base && opt_feed_mode == o.opt_feed_mode &&
         opt_feed_work == o.opt_feed_work && opt_feed_orig == o.opt_feed_orig &&
         opt_feed_origmin == o.opt_feed_origmin && opt_feed_max == o.opt_feed_max &&
         opt_feed_min == o.opt_feed_min && opt_s_ischange == o.opt_s_ischange && opt_s_change == o.opt_s_change &&
         opt_feed_edge_mode == o.opt_feed_edge_mode && opt_feed_edge_feed == o.opt_feed_edge_feed &&
         auto_clear_mode == o.auto_clear_mode && auto_clear_up == o.auto_clear_up &&
         auto_clear_work == o.auto_clear_work && add_path == o.add_path && add_high == o.add_high &&
         add_max.text() == o.add_max.text() && add_cut.text() == o.add_cut.text() && Near(add_pathl, o.add_pathl) &&
         aircut_mode == o.aircut_mode && Near(aircut_rest, o.aircut_rest) && Near(min_aircut, o.min_aircut) &&
         Near(aircut_g01_clear, o.aircut_g01_clear) && g00_to_g01 == o.g00_to_g01 &&
         g00_to_g01_up == o.g00_to_g01_up && aircut_app_chg == o.aircut_app_chg &&
         tool_angle_use == o.tool_angle_use && Near(tool_angle1, o.tool_angle1) &&
         Near(tool_angle2, o.tool_angle2) && calc_tool_use == o.calc_tool_use && Near(calc_tool_d, o.calc_tool_d) &&
         Near(calc_tool_r, o.calc_tool_r) && Near(calc_tool_l, o.calc_tool_l) &&
         small_area_use == o.small_area_use && Near(small_area_xy, o.small_area_xy) &&
         add_approach == o.add_approach && cutapp_use == o.cutapp_use && Near(cutapp_len, o.cutapp_len) &&
         Near(cutapp_len2, o.cutapp_len2) && cutapp_feed == o.cutapp_feed;
}

int KtCalcSetData::ApplyFeedPercent(int feed) {
  // With OPT-FEED-PER off, the limits stay as they are and the call succeeds even for a feed of 0.
  if (opt_feed_per == 0) return 1;
  // Nothing is changed on this failure. A zero feed fails only when percentages are in use.
  if (feed <= 0 || opt_feed_maxp <= 0 || opt_feed_minp <= 0) return 0;
  // With OPT-FEED-ORIG set, the maximum is the feed itself; otherwise it is the percentage of it,
  // so 130 with feed 1000 gives 1300.
  opt_feed_max = opt_feed_orig != 0 ? feed : IntegerFieldValue(opt_feed_maxp * 0.01 * feed);
  // Likewise, 85 with feed 1000 gives 850, unless OPT-FEED-ORIGMIN makes it the feed.
  opt_feed_min = opt_feed_origmin != 0 ? feed : IntegerFieldValue(opt_feed_minp * 0.01 * feed);
  return 1;
}

void KtCalcSetData::UpdateColorBands(int feed) {
  if (nc_autocolor == 0) return;
  // A limit of 0 or below falls back to the passed feed, for either band end.
  nc_colfeed0 = opt_feed_min > 0 ? opt_feed_min : feed;
  nc_colfeed2 = opt_feed_max > 0 ? opt_feed_max : feed;
  bool above = false;
  bool below = false;
  // These flags record whether any other feed in use falls outside the band; each flag widens its
  // own end once.
  auto test = [&](int value) {
    above = above || value > nc_colfeed2;
    below = below || value < nc_colfeed0;
  };
  // OPT-FEED-ZERO is taken from its value, so an expression not yet evaluated (value 0) is
  // skipped.
  if (opt_feed_zero.value() > 0) test(opt_feed_zero.value());
  if (opt_feed_edge_mode != 0) test(opt_feed_edge_feed);
  if (rapid_f_cam > 0) test(rapid_f_cam);
  // Integer division: with band 50 to 2000 the step is 1950 / 8 = 243. If 3000 is above, the top
  // becomes 2243 and the middle (50 + 2243) / 2 = 1146.
  int step = (nc_colfeed2 - nc_colfeed0) / 8;
  if (above) nc_colfeed2 += step;
  if (below) nc_colfeed0 -= step;
  nc_colfeed1 = (nc_colfeed0 + nc_colfeed2) / 2;
}

double KtCalcSetData::GetDivideLength(double diameter) const {
  // Mode 1 reads G01-DIVIDE as a percent of the diameter, so 10 with a 10 mm tool gives 1 mm. Any
  // other mode returns it as mm.
  return g01_divide_mode == 1 ? diameter * g01_divide / 100 : g01_divide;
}

int KtCalcSetData::EvaluateAll(double diameter, double radius, double flute_length, double feed) {
  // The base feed replaces the passed one before the named values are built; base 800 with
  // "$F*0.5" gives 400.
  if (opt_feed_use == 1 && opt_feed_base > 0) feed = opt_feed_base;
  NamedValues values = NamedValues::FromTool(diameter, radius, flute_length, feed, 0);
  // The loop stops at the first failing parameter, so only that evaluator message appears and
  // later values keep what they held.
  KtCalcPara* in_order[] = {&aircut_app_feed, &g00_app_feed2, &g00_esc_feed2,    &opt_feed_zero,
                            &aircut_app_len,  &add_max,       &add_cut,          &auto_clear_space,
                            &auto_clear_spxy, &g00_space,     &g00_space_xy};
  for (KtCalcPara* para : in_order) {
    // The evaluator has already shown its message, so a failure here only needs to return.
    if (para->Evaluate(values) <= 0) return 0;
  }
  // DEPTH-CK is evaluated only in depth-check mode 1; otherwise its value is left as it was.
  if (depth_ck_mode == 1 && depth_ck.Evaluate(values) <= 0) return 0;

  // The list order sets priority: when several values are negative, only the first failing check
  // is shown. G00-SPACE-XY alone accepts down to -1.
  const std::pair<bool, const char*> checks[] = {
      {aircut_app_feed.value() < 0, "Zアプローチ速度がマイナスです。"},
      {aircut_app_len.value() < 0, "Zアプローチ長がマイナスです。"},
      {auto_clear_space.value() < 0, "クリアランス余裕値がマイナスです。"},
      {auto_clear_spxy.value() < 0, "エリア上面の値がマイナスです。。"},
      {g00_space.value() < 0, "App干渉回避の余裕値がマイナスです。"},
      {g00_space_xy.value() < -1, "Esc干渉回避の余裕値がマイナスです。"},
  };
  // The loop returns after the first message, so one call never shows more than one warning.
  for (const auto& [failed, message] : checks) {
    if (failed) {
      UiPort().Inform(message, MsgIcon::Warning);
      return 0;
    }
  }
  return 1;
}

std::vector<std::pair<std::string, std::string>> KtCalcSetData::Describe() const {
  std::vector<std::pair<std::string, std::string>> fields;
  for (const Table::Entry& entry : CalcKeys().entries()) {
    // The result pairs each key with its text in file form. The round-trip test compares these
    // lists to check every field, texts included.
    fields.emplace_back(entry.key, CalcKeys().Format(entry, *this));
  }
  return fields;
}

const KtCalcPara* KtCalcSetData::ParaOf(std::string_view key) const {
  // These are the same fifteen keys that CalcKeys reads through ParaReal, ParaInt or TextOnly. The
  // lookup scans them in turn, and any other key gives nullptr.
  const std::pair<std::string_view, const KtCalcPara*> paras[] = {
      {"DEPTH-CK", &depth_ck},          {"OPT-FEED-ZERO", &opt_feed_zero},
      {"AUTO-CLEAR-SPACE", &auto_clear_space}, {"AUTO-CLEAR-SPXY", &auto_clear_spxy},
      {"ADD-MAX", &add_max},            {"ADD-CUT", &add_cut},
      {"AIRCUT-APP-LEN", &aircut_app_len}, {"AIRCUT-APP-FEED", &aircut_app_feed},
      {"G00-SPACE", &g00_space},        {"G00-APP-FEED2", &g00_app_feed2},
      {"G00-SPACE-XY", &g00_space_xy},  {"G00-ESC-FEED2", &g00_esc_feed2},
      {"CALC-TOOL-HNAME", &calc_tool_hname}, {"CYCLE-R-VAL", &cycle_r_val},
      {"CYCLE-Z-VAL", &cycle_z_val},
  };
  for (const auto& [name, para] : paras) {
    if (name == key) return para;
  }
  return nullptr;
}

void KtCalcCommon::WriteSegment(KtTextFile& file) const {
  file.WriteText("SEGMENT COMMON\n");
  // The common keys have no mode form and no skipped key, so the table is written in one call.
  CommonKeys().Write(file, *this);
  file.WriteText("SEGMENT END\n");
}

// Unlike the calculation set, no context is used and no field is changed after reading. The result
// is always 1.
int KtCalcCommon::ReadSegment(ParamLineReader& lines, std::vector<UnrecognisedLine>* unrecognised) {
  ParamLine line;
  while (lines.Next(line)) {
    if (IsSegmentEnd(line.text)) break;
    // The rule matches the calculation set: the segment's own header line and empty lines are not
    // collected.
    if (CommonKeys().ReadLine(line.text, *this) == nullptr && unrecognised != nullptr && !line.text.empty() &&
        !StartsWith(line.text, "SEGMENT COMMON")) {
      unrecognised->push_back({line.line_number, line.text, "COMMON"});
    }
  }
  return 1;
}

std::vector<std::pair<std::string, std::string>> KtCalcCommon::Describe() const {
  std::vector<std::pair<std::string, std::string>> fields;
  for (const CommonTable::Entry& entry : CommonKeys().entries()) {
    // Entries appear in table order: WORK-SAVE first, TOOL-INIT-Z last.
    fields.emplace_back(entry.key, CommonKeys().Format(entry, *this));
  }
  return fields;
}

}  // namespace tarvik
