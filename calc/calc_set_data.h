// KtCalcSetData: how one process is calculated and optimized, and
// KtCalcCommon: the settings shared by all processes of a project.
//
// Both are stored as segments of a parameter file ("SEGMENT CALC" and
// "SEGMENT COMMON"), inside the system file, project files and tool files.
// Feed rates are F values as the NC programs write them; lengths are in mm.
#pragma once

#include <string>
#include <vector>

#include "calc/calc_para.h"
#include "core/param_file.h"
#include "core/param_line_reader.h"
#include "core/text_file.h"

namespace tarvik {

// What reading sets in one run has to remember: only the first set read
// keeps its CYCLE-MODE (unless the instruction-sheet variant is 11). The
// program keeps one for its run; a test makes its own.
struct CalcReadContext {
  int sets_read = 0;
  int csv_type = 0;  // CSV-TYPE of the system parameters
};

class KtCalcSetData {
 public:
  // Display and basic settings.
  int opt_calc_mode = 4;  // read from a file as 0 or 1
  int nc_color = 0;
  int nc_autocolor = 1;
  int nc_colfeed0 = 10;
  int nc_colfeed1 = 1000;
  int nc_colfeed2 = 10000;
  int calc_tool_len = 0;
  int rapid_f_cam = 0;
  int app_f_cam = 0;
  int g01_divide_mode = 0;  // 0 mm, 1 percent of the tool diameter
  double g01_divide = 10.0;
  double toolz_tol = 0.0;
  double toolx_tol = 0.0;
  int depth_ck_mode = 0;
  KtCalcParaDouble depth_ck{"0"};
  int edge_ck_mode = 1;  // 0 after every read

  // Feed optimization.
  int opt_feed_use = 0;
  int opt_feed_base = 0;
  int opt_feed_per = 1;
  int opt_feed_maxp = 130;
  int opt_feed_minp = 85;
  int opt_feed_origcut = 0;
  int opt_feed_mode = 1;
  int opt_feed_origmin = 0;
  int opt_feed_orig = 0;
  int opt_feed_work = 0;
  int opt_feed_max = 2000;
  int opt_feed_min = 50;
  KtCalcParaInt opt_feed_zero{"3000"};
  int opt_s_ischange = 0;
  int opt_s_change = 0;
  int opt_feed_edge_mode = 0;
  int opt_feed_edge_feed = 200;

  // Clearances, added paths and air cuts.
  int auto_clear_mode = 0;
  int auto_clear_up = 0;
  int auto_clear_work = 1;
  KtCalcParaDouble auto_clear_space{"10"};
  KtCalcParaDouble auto_clear_spxy{"10"};
  int add_path = 0;
  int add_high = 0;
  KtCalcParaDouble add_max{"0"};
  KtCalcParaDouble add_cut{"0"};
  double add_pathl = 0.0;
  int aircut_mode = 0;
  int aircut_app_chg = 0;
  double aircut_rest = 10.0;
  double min_aircut = 50.0;
  double aircut_g01_clear = 50.0;
  KtCalcParaDouble aircut_app_len{"50"};
  KtCalcParaInt aircut_app_feed{"500"};
  int g00_to_g01 = 1;
  KtCalcParaDouble g00_space{"10"};
  KtCalcParaInt g00_app_feed2{"200"};
  int g00_to_g01_up = 0;
  KtCalcParaDouble g00_space_xy{"0"};
  KtCalcParaInt g00_esc_feed2{"200"};

  // Tool and special settings.
  int tool_angle_use = 0;
  double tool_angle1 = 0.0;
  double tool_angle2 = 0.0;
  int calc_tool_use = 0;
  double calc_tool_d = 0.0;
  double calc_tool_r = 0.0;
  double calc_tool_l = 0.0;
  double calc_tool_ext = 0.0;
  double calc_tool_htol = 0.0;
  int calc_tool_hchg = 0;
  KtCalcPara calc_tool_hname;
  int small_area_use = 0;
  double small_area_xy = 0.0;
  int add_approach = 0;
  double tool_init_sx = 0.0;
  double tool_init_sy = 0.0;
  double tool_init_sz = 0.0;
  int cutapp_use = 0;
  double cutapp_len = 0.0;
  double cutapp_len2 = 0.0;
  int cutapp_feed = 0;
  int cycle_mode = 0;
  int cycle_r_chg = 0;
  int cycle_z_chg = 0;
  int cycle_refz = 1;
  int cycle_refg = 81;
  KtCalcParaDouble cycle_r_val;
  KtCalcParaDouble cycle_z_val;

  // Writes "SEGMENT CALC", every key in its fixed order, "SEGMENT END". With
  // `modes_off` the mode keys are written as 0.
  void WriteSegment(KtTextFile& file, bool modes_off = false) const;

  // Reads the lines after "SEGMENT CALC" up to "SEGMENT END" or the end of
  // the file. Unrecognised lines are ignored (and collected when asked).
  // Always returns 1.
  int ReadSegment(ParamLineReader& lines, CalcReadContext& context,
                  std::vector<UnrecognisedLine>* unrecognised = nullptr);

  void CopyFrom(const KtCalcSetData& other) { *this = other; }

  // True when the two sets agree in every field that changes a result.
  bool IsSame(const KtCalcSetData& other) const;

  // Derives OPT-FEED-MAX and OPT-FEED-MIN from the feed `feed` when
  // OPT-FEED-PER is set. 0 when the feed or the percentages are not above 0.
  int ApplyFeedPercent(int feed);

  // Derives the three colour feeds from the feed limits (NC-AUTOCOLOR only).
  void UpdateColorBands(int feed);

  double GetDivideLength(double diameter) const;

  // Evaluates the expression parameters for one tool (diameter, corner
  // radius, flute length) and feed, and checks the results. 1 when all
  // succeed; else 0 after the evaluator's or the check's message.
  int EvaluateAll(double diameter, double radius, double flute_length, double feed);

  // Each key with its text as the file holds it, in the written order (for
  // diagnostics such as `tarvik show`).
  std::vector<std::pair<std::string, std::string>> Describe() const;

  // The expression parameter of a key (DEPTH-CK, OPT-FEED-ZERO, ...), or
  // nullptr for a plain key.
  const KtCalcPara* ParaOf(std::string_view key) const;
};

class KtCalcCommon {
 public:
  int work_save = 1;
  int add_error = 0;
  int ball_center = 0;
  int init_sepa = 0;
  int clear_color = 0;
  double tool_init_x = 0.0;
  double tool_init_y = 0.0;
  double tool_init_z = 0.0;

  void WriteSegment(KtTextFile& file) const;
  int ReadSegment(ParamLineReader& lines, std::vector<UnrecognisedLine>* unrecognised = nullptr);
  std::vector<std::pair<std::string, std::string>> Describe() const;
};

}  // namespace tarvik
