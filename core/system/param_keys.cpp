/*
 * Declares every key of KtParam's parameter file as tables. Each entry maps a key name to a
 * member, optionally with a limit, or to a custom field for array items and work check bounds. The
 * system block is five tables, returned in the order SystemBlockKeys lists them. The user block
 * and the read-only keys are separate tables. Each table is a function-local static built on the
 * first call and then shared by reference.
 */
#include "core/system/param_keys.h"

#include "core/system/param_array_key.h"

namespace tarvik {
namespace {

using P = KtParam;

// The work check limit `index` and the one inside it, which stays between
// it and zero: P0 above P1, P3 below P2.
ParamKeys::CustomField WorkCheckBound(std::size_t outer, std::size_t inner) {
  // The setter ignores text with no numeric prefix and stores the number unlimited at `outer`. If
  // `inner` no longer lies strictly inside it, `inner` becomes a tenth of `outer`. The getter
  // yields an empty string.
  return ParamKeys::Custom(
      ParamType::kReal,
      [outer, inner](P& param, std::string_view value) {
        std::optional<double> number = text::ParseRealPrefix(value);
        if (!number) return;
        param.work_ck_p[outer] = *number;
        // With outer 0 and inner 1: p1 is 2 and PLUS is 1.5, so 1.5 > 2 is false and p1 becomes
        // 0.15. PLUS 5 leaves p1 at 2. With outer 3 and inner 2: p2 is -2 and MINUS is -1, so -1 <
        // -2 is false and p2 becomes -0.1.
        bool outside = outer < inner ? param.work_ck_p[outer] > param.work_ck_p[inner]
                                     : param.work_ck_p[outer] < param.work_ck_p[inner];
        if (!outside) param.work_ck_p[inner] = param.work_ck_p[outer] / 10;
      },
      [](const P&) { return std::string(); });
}

// Three entries carry special limits: the four flag keys take the flag limit, and MAX-PROC is
// limited to the range 1..kMaxProcLimit. The rest take the default limit.
const ParamKeys& FolderAndFileKeys() {
  static const ParamKeys table = {
      {"ZMP-FOLDER", &P::zmp_folder},
      {"TOOL-FOLDER", &P::tool_folder},
      {"BKUP-FOLDER", &P::bkup_folder},
      {"TEXT-PROG", &P::text_prog},
      {"MACHINE-FILE", &P::machine_file},
      {"DIV-POLYGON", &P::div_polygon},
      {"HTML-ERROR", &P::html_error, ParamLimit::Flag()},
      {"ERROR-OUT", &P::error_out, ParamLimit::Flag()},
      {"ERROR-TYPE", &P::error_type},
      {"ERROR-MAX", &P::error_max},
      {"PROJECT-FOLDER", &P::project_folder, ParamLimit::Flag()},
      {"VERBOSE", &P::verbose},
      {"ERROR-ADD", &P::error_add, ParamLimit::Flag()},
      {"MAX-PROC", &P::max_proc, ParamLimit::Range(1, kMaxProcLimit)},
  };
  return table;
}

const ParamKeys& CalcOptionKeys() {
  // The local `flag` is built on every call, but only the first call's static initialization reads
  // it.
  const ParamLimit flag = ParamLimit::Flag();
  static const ParamKeys table = {
      {"SPIN-SET", &P::spin_set, flag},
      {"SPIN-DATA", &P::spin_data, flag},
      {"CREATE-CSV", &P::create_csv, flag},
      {"OUTER-WORK", &P::outer_work, flag},
      {"OPT-LOAD", &P::opt_load, flag},
      {"OPT-CHECK", &P::opt_check, flag},
      {"CALC-CSV", &P::calc_csv, flag},
      {"CLEAR-FEED", &P::clear_feed, flag},
      {"BLOCK-FEED", &P::block_feed, flag},
      {"HOLDER-LIST", &P::holder_list, flag},
      {"AIRCUT-NC", &P::aircut_nc, flag},
      {"VERT-G01", &P::vert_g01, flag},
      {"OPT-NC-COL", &P::opt_nc_col, flag},
      {"OPT-SHANK-ERROR", &P::opt_shank_error, flag},
      {"OPT-RADIUS-CEN", &P::opt_radius_cen, flag},
      {"OPT-NC-ALL", &P::opt_nc_all, flag},
      {"APP-RATIO", &P::app_ratio, flag},
      {"SUBPRO-MODE", &P::subpro_mode, flag},
      {"PRB-MODE", &P::prb_mode, flag},
      {"USE-TOL-CUT", &P::use_tol_cut, flag},
      {"CHECK-INIT-POS", &P::check_init_pos, flag},
      {"RUN-FRONT", &P::run_front, flag},
      {"LIMIT-CLEAR", &P::limit_clear, flag},
      {"LOAD-TOOL", &P::load_tool, flag},
      {"SKIP-TOOL", &P::skip_tool, flag},
      {"NEXT-TOOL", &P::next_tool, flag},
      {"5X-OPT", &P::opt_5x, flag},
      {"SPACE-TOOL", &P::space_tool, flag},
      {"HOLDER-TOL", &P::holder_tol},
      {"EDGE-ANG", &P::edge_ang},
      {"EDGE-HEIGHT", &P::edge_height},
      {"SMOOTH-LEN", &P::smooth_len},
      {"SMOOTH-AREA", &P::smooth_area},
      {"WORK-PITCH-VAL", &P::work_pitch_val},
      {"STL-EXPAND", &P::stl_expand},
      {"GRAPH-SMOOTH", &P::graph_smooth},
      {"OVER-LOAD", &P::over_load},
      {"STL-HARD-ATTR", &P::stl_hard_attr},
      {"TOOL-CAL-TOL", &P::tool_cal_tol},
      {"TOOL-VIEW-TOL", &P::tool_view_tol},
  };
  return table;
}

// WORK-CK-P0..P3 and C0..C4 bind single array items with the default limit. WORK-CK-PLUS and
// WORK-CK-MINUS also change the P items, through ReadOnlyKeys.
const ParamKeys& ConversionAndWorkCheckKeys() {
  static const ParamKeys table = {
      {"TRANS-USE", &P::trans_use, ParamLimit::Flag()},
      {"TRANS-EXE", &P::trans_exe},
      {"TRANS-SRF", &P::trans_srf},
      {"TRANS-CRV", &P::trans_crv},
      {"WORK-CK-EDGE", &P::work_ck_edge},
      {"WORK-CK-EGNORE", &P::work_ck_egnore},
      {"WORK-CK-EG-RAW", &P::work_ck_eg_raw},
      {"WORK-CK-OFFSET", &P::work_ck_offset},
      {"WORK-CK-P0", ArrayItemKey(&P::work_ck_p, 0)},
      {"WORK-CK-P1", ArrayItemKey(&P::work_ck_p, 1)},
      {"WORK-CK-P2", ArrayItemKey(&P::work_ck_p, 2)},
      {"WORK-CK-P3", ArrayItemKey(&P::work_ck_p, 3)},
      {"WORK-CK-C0", ArrayItemKey(&P::work_ck_c, 0)},
      {"WORK-CK-C1", ArrayItemKey(&P::work_ck_c, 1)},
      {"WORK-CK-C2", ArrayItemKey(&P::work_ck_c, 2)},
      {"WORK-CK-C3", ArrayItemKey(&P::work_ck_c, 3)},
      {"WORK-CK-C4", ArrayItemKey(&P::work_ck_c, 4)},
      {"WORK-COMP-P", &P::work_comp_p},
  };
  return table;
}

const ParamKeys& ImportKeys() {
  const ParamLimit flag = ParamLimit::Flag();
  static const ParamKeys table = {
      {"CSV-PRJ-FOLDER", &P::csv_prj_folder},
      {"CSV-VARNE", &P::csv_varne, flag},
      {"CSV-TYPE", &P::csv_type},
      {"CSV-HEADER", &P::csv_header},
      {"CSV-LINE", &P::csv_line},
      {"CSV-TOOL-ADD", &P::csv_tool_add, flag},
      {"CSV-TOOL-DRL", &P::csv_tool_drl, flag},
      {"CSV-WINDOW", &P::csv_window},
      {"CSV-AUTO-CALC", &P::csv_auto_calc, flag},
      {"CSV-NO-POS", &P::csv_no_pos},
      {"CSV-NC-POS", &P::csv_nc_pos},
      {"CSV-TOOL-POS", &P::csv_tool_pos},
      {"CSV-PROJ-POS", &P::csv_proj_pos},
      {"CSV-IGES-POS", &P::csv_iges_pos},
      {"CSV-WORK-POS", &P::csv_work_pos},
      {"CSV-DIAM-POS", &P::csv_diam_pos},
      {"CSV-RADI-POS", &P::csv_radi_pos},
      {"CSV-NC-USE", &P::csv_nc_use, flag},
      {"CSV-NC-PATH", &P::csv_nc_path},
      {"CSV-HOMEX-POS", &P::csv_homex_pos},
      {"CSV-HOMEY-POS", &P::csv_homey_pos},
      {"CSV-HOMEZ-POS", &P::csv_homez_pos},
      {"WORK-TOL-SET", &P::work_tol_set, flag},
      {"WORK-XTOL", &P::work_xtol},
      {"VARNE-MIRROR-NC", &P::varne_mirror_nc, flag},
      {"VARNE-TOOL-OW", &P::varne_tool_ow, flag},
      {"VARNE-LOAD-ATTACH", &P::varne_load_attach, flag},
      {"VARNE-SLIM-SHANK", &P::varne_slim_shank},
  };
  return table;
}

// The key names CALC-CELL-01..08 count from 1, while the array indexes count from 0 to 7.
const ParamKeys& DisplayKeys() {
  const ParamLimit flag = ParamLimit::Flag();
  static const ParamKeys table = {
      {"CALC-PARAM", &P::calc_param},
      {"WORK-PITCH-TYPE", &P::work_pitch_type},
      {"CAD-WORK", &P::cad_work, flag},
      {"ERASE-BOTTOM", &P::erase_bottom, flag},
      {"SIDE-COL", &P::side_col, flag},
      {"INFO-CLIP", &P::info_clip, flag},
      {"USE-TOOL-F", &P::use_tool_f, flag},
      {"OPENGL-COL", &P::opengl_col, flag},
      {"3D-ONLY", &P::only_3d, flag},
      {"5X-OLD-GRA", &P::old_gra_5x, flag},
      {"BG-COLOR", &P::bg_color},
      {"BTN-COLOR", &P::btn_color},
      {"CAD-COLOR", &P::cad_color},
      {"INFO-COLOR", &P::info_color},
      {"CALC-CELL-01", ArrayItemKey(&P::calc_cell, 0)},
      {"CALC-CELL-02", ArrayItemKey(&P::calc_cell, 1)},
      {"CALC-CELL-03", ArrayItemKey(&P::calc_cell, 2)},
      {"CALC-CELL-04", ArrayItemKey(&P::calc_cell, 3)},
      {"CALC-CELL-05", ArrayItemKey(&P::calc_cell, 4)},
      {"CALC-CELL-06", ArrayItemKey(&P::calc_cell, 5)},
      {"CALC-CELL-07", ArrayItemKey(&P::calc_cell, 6)},
      {"CALC-CELL-08", ArrayItemKey(&P::calc_cell, 7)},
  };
  return table;
}

}  // namespace

// The block is read, written and described in this order, so reordering the list changes the
// written layout of the system block.
const std::vector<const ParamKeys*>& SystemBlockKeys() {
  static const std::vector<const ParamKeys*> tables = {&FolderAndFileKeys(), &CalcOptionKeys(),
                                                       &ConversionAndWorkCheckKeys(), &ImportKeys(),
                                                       &DisplayKeys()};
  return tables;
}

// The key names MOUSE-STATUS1..5 count from 1 and map to indexes 0..4 of mouse_status.
const ParamKeys& UserBlockKeys() {
  const ParamLimit flag = ParamLimit::Flag();
  static const ParamKeys table = {
      {"USER-MODE", &P::user_mode},
      {"WINDOW-WIDTH", &P::window_width},
      {"WINDOW-HEIGHT", &P::window_height},
      {"MOUSE-MODE", &P::mouse_mode},
      {"MOUSE-STATUS1", ArrayItemKey(&P::mouse_status, 0)},
      {"MOUSE-STATUS2", ArrayItemKey(&P::mouse_status, 1)},
      {"MOUSE-STATUS3", ArrayItemKey(&P::mouse_status, 2)},
      {"MOUSE-STATUS4", ArrayItemKey(&P::mouse_status, 3)},
      {"MOUSE-STATUS5", ArrayItemKey(&P::mouse_status, 4)},
      {"MOUSE-2P-ZOOM", &P::mouse_2p_zoom, flag},
      {"REV-WHEEL", &P::rev_wheel, flag},
      {"AUTO-ZOOM", &P::auto_zoom, flag},
      {"CAD-OFFSET", &P::cad_offset},
      {"ONOFF-NC-WORK", &P::onoff_nc_work, flag},
      {"ONOFF-LAST-WORK", &P::onoff_last_work, flag},
      {"ONOFF-NEXT-WORK", &P::onoff_next_work, flag},
      {"WORKED-SELECT", &P::worked_select},
      {"WORKED-USE-PN", &P::worked_use_pn, flag},
      {"WORKED-USE-PV", &P::worked_use_pv, flag},
      {"WORKED-PITCHN", &P::worked_pitchn},
      {"WORKED-PITCHV", &P::worked_pitchv},
      {"WORKED-FILE", &P::worked_file},
      {"WORKED-PROJ", &P::worked_proj},
  };
  return table;
}

// WORK-CK-PLUS sets p0 and keeps p1 inside it. WORK-CK-MINUS sets p3 and keeps p2 inside it.
const ParamKeys& ReadOnlyKeys() {
  static const ParamKeys table = {
      {"TOOL-VIEW-MODE", &P::tool_view_mode},
      {"WORK-CK-PLUS", WorkCheckBound(0, 1)},
      {"WORK-CK-MINUS", WorkCheckBound(3, 2)},
  };
  return table;
}

}  // namespace tarvik
