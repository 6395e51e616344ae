// The segments of the system and user parameter files besides CALC and
// COMMON: ALTER (alteration and burr display), SECTION (cross-section
// display, in the user file), COLUMN (further instruction-sheet columns,
// maintained by hand), the HOLDER and FEED rows that pick a holder and two
// tool values by tool type and diameter, and the PROGRESS-5X entries of
// SCHD that tell five-axis programs by their names.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/param_table.h"
#include "core/system/param_source.h"

namespace tarvik {

// "SEGMENT ALTER" (system file). Unrecognised keys are ignored.
struct KtParamAlter {
  int alter_view = 0;
  int alter_side = 0;
  int alter_last = 1;
  int alter_color = 7;
  double alter_tol = 0.005;
  int burr_erase = 0;
  int burr_color = 5;
};

// "SEGMENT SECTION" (user file). Colours are 0x00BBGGRR.
struct KtParamSection {
  std::array<double, 6> dist = {0.0, 4.0, 4.9, 5.1, 6.0, 20.0};
  std::array<int, 5> dcol = {0x800000, 0xFF8000, 0x00FF00, 0x00FFFF, 0x0000FF};
  std::array<int, 2> scol = {0x0000FF, 0x00FF00};
  int calcd = 1;
};

// "SEGMENT COLUMN" (read only). Columns are codes of column references
// (see column_ref.h), -1 when not used.
struct KtParamColumns {
  int csv_taper_ang = -1;
  int csv_taper_diam = -1;
  int csv_shank_ang = -1;
  int csv_shank_diam = -1;
  int csv_taper_nose_len = -1;
  int csv_tool_offset = -1;
  int csv_nc_folder = -1;
  std::string csv_nc_ext;  // NC file extension
  int csv_tool_edge_len = -1;
  int csv_tool_use_len = -1;
  int csv_tool_orig_len = -1;
  int csv_shank_len = -1;
  int csv_shank_start = -1;
  int csv_shank_tdiam = -1;
  int csv_holder_name = -1;
  int csv_holder_data = -1;
  int csv_holder_data2 = -1;
  int csv_holder_count = -1;  // a count of holder groups, not a column
  int csv_tool_angle1 = -1;
  int csv_tool_angle2 = -1;
  std::string csv_quil_name;
  int csv_head_name = -1;
  std::string csv_ext_holder;
  int csv_total_time = -1;
  int csv_save_cell = -1;
  double csv_tool_minlen = 0.0;
  double csv_tool_minedge = 0.0;
  std::string data_csv;
};

const ParamTable<KtParamAlter>& AlterKeys();
const ParamTable<KtParamSection>& SectionKeys();
const ParamTable<KtParamColumns>& ColumnKeys();

// Tool types of the HOLDER and FEED rows (the numbers of the tool data).
inline constexpr int kRowToolFlat = 0;
inline constexpr int kRowToolBall = 1;
inline constexpr int kRowToolRadius = 2;
inline constexpr int kRowToolTaper = 5;

// "FLAT,3,6,HOLDER-A": tools of the type whose diameter lies in [3, 6]
// (both ends included) get the holder. (Named apart from the cutter set's
// KtHolderRow: two classes of one name in one program share, and corrupt,
// each other's inline container code.)
struct KtHolderRangeRow {
  int tool_type = 0;
  double min_diameter = 0;
  double max_diameter = 0;
  std::string holder;  // at most 63 bytes, no blanks
  ParamSource source = ParamSource::kDefault;
};

// "BALL,1,2,0.5,1200": two values for the tool record of such a tool.
struct KtFeedRow {
  int tool_type = 0;
  double min_diameter = 0;
  double max_diameter = 0;
  double value1 = 0;
  double value2 = 0;
  ParamSource source = ParamSource::kDefault;
};

// "PROGRESS-5X = 5X,\"FIN\"": a program is five-axis when its name holds
// every part up to the first empty one.
struct KtProgress5X {
  static constexpr std::size_t kMaxPartBytes = 127;
  std::array<std::string, 4> parts;
  ParamSource source = ParamSource::kDefault;

  bool Matches(std::string_view name) const;
};

// A row as the files hold it: the type word, then "%lf,%lf,%s" (HOLDER;
// the name ends at the first blank) or "%lf,%lf,%lf,%lf" (FEED). None when
// the row does not convert completely.
std::optional<KtHolderRangeRow> ParseHolderRow(std::string_view line);
std::optional<KtFeedRow> ParseFeedRow(std::string_view line);

inline constexpr std::string_view kProgress5XPrefix = "PROGRESS-5X = ";

// The parts of a PROGRESS-5X value: up to four comma-separated cells,
// cleaned as the instruction-sheet cells are (a leading blank or double
// quote, a leading "=\"", a trailing double quote and trailing blanks go).
// A cell longer than 127 bytes is cut on a character boundary.
KtProgress5X ParseProgress5X(std::string_view value);

// The writing form of a row, for diagnostics ("FLAT,3.000000,6.000000,H").
std::string FormatHolderRow(const KtHolderRangeRow& row);
std::string FormatFeedRow(const KtFeedRow& row);
std::string FormatProgress5X(const KtProgress5X& entry);

}  // namespace tarvik
