// KtParam: the system parameters of the main program.
//
// One object, owned by the main controller and read by everybody: the
// folders, how errors are reported, the general options of calculation and
// optimization, the instruction-sheet columns, display and mouse settings,
// the window size, the recent projects and the default calculation set of
// new processes. It lives in two segmented parameter files in the system
// folder (see param_paths.h): the system parameter file, shared by all users
// and written only in administrator mode (USER-MODE 0), and the user
// parameter file of this computer. Both are read by the same reader, so the
// user file may set any key and wins over the system file.
//
// Folder keys keep the text the file holds: "." stays "." (and is written
// back as ".") and stands for the system folder wherever a folder is used
// (WorkFolder, ToolFolder, BackupFolder); a relative folder is taken against
// the system folder.
//
// The recent projects are kept in the user's settings store (the keys
// "Tarvik/RecentProj00" .. "Tarvik/RecentProj19"), which wins over the
// RECENT-PROJCT lines of the files.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calc/calc_set_data.h"
#include "core/param_file.h"
#include "core/param_table.h"
#include "core/system/param_segments.h"
#include "core/system/param_source.h"
#include "core/system/recent_projects.h"
#include "core/text_file.h"
#include "platform/settings_store.h"
#include "platform/status.h"

namespace tarvik {

inline constexpr int kMaxProgress5X = 20;
inline constexpr int kMaxProcLimit = 700;

// What the parameters need from outside: all optional except the folder.
struct KtParamSetup {
  std::filesystem::path system_folder;  // OS path
  // The store of the recent projects; none keeps them in memory only.
  std::optional<platform::SettingsStore> settings;
  // The identifier in the user file name; empty: ComputerIdentifier().
  std::string computer_id;
  // The run's count of calculation sets read (see CalcReadContext); none:
  // the object keeps its own.
  CalcReadContext* calc_context = nullptr;
};

// One key as it stands, for diagnostics.
struct KtParamKeyView {
  std::string block;    // "system", "user" or "read-only"
  std::string segment;  // "" at the top level, else the segment name
  std::string key;
  std::string value;          // as the file would hold it (CP932)
  std::string default_value;  // likewise
  ParamSource source = ParamSource::kDefault;
};

// A line that no key of a file recognised, with the file it came from.
struct KtParamUnrecognised {
  std::filesystem::path file;
  UnrecognisedLine line;
};

class KtParam {
 public:
  // ---- System block: folders and files ----
  std::string zmp_folder = ".";  // works; "." is the system folder
  std::string tool_folder = ".";  // tools, holders and machines
  std::string bkup_folder = ".";  // backups of the registered data
  std::string text_prog = "C:\\WINDOWS\\system32\\notepad.exe";
  std::string machine_file = "default.mcn";
  int div_polygon = 1000;
  int html_error = 1;
  int error_out = 0;
  int error_type = 1;  // 0 NC, 1 IGES
  int error_max = 0;   // 0: all
  int project_folder = 1;
  int verbose = 0;
  int error_add = 0;
  int max_proc = 100;  // 1..700 when read; a multiple of 100 from the dialog

  // ---- System block: calculation and optimization options ----
  int spin_set = 0;
  int spin_data = 0;
  int create_csv = 1;
  int outer_work = 0;
  int opt_load = 1;
  int opt_check = 1;
  int calc_csv = 1;
  int clear_feed = 0;
  int block_feed = 0;
  int holder_list = 1;
  int aircut_nc = 0;
  int vert_g01 = 0;
  int opt_nc_col = 0;
  int opt_shank_error = 0;
  int opt_radius_cen = 0;
  int opt_nc_all = 0;
  int app_ratio = 0;
  int subpro_mode = 1;
  int prb_mode = 0;
  int use_tol_cut = 0;
  int check_init_pos = 1;
  int run_front = 1;
  int limit_clear = 1;
  int load_tool = 0;
  int skip_tool = 0;
  int next_tool = 0;
  int opt_5x = 0;  // 5X-OPT
  int space_tool = 0;
  double holder_tol = 5.0;
  double edge_ang = 75.0;
  double edge_height = 1.0;
  double smooth_len = 1.0;
  double smooth_area = 5.0;
  double work_pitch_val = 1000.0;  // a pitch in mm, or a division count
  double stl_expand = 0.0;
  double graph_smooth = 1.0;
  double over_load = 0.0;
  int stl_hard_attr = 0;
  double tool_cal_tol = 0.1;
  double tool_view_tol = 0.02;

  // ---- System block: CAD conversion and work check ----
  int trans_use = 0;
  std::string trans_exe;
  double trans_srf = 1.5;
  double trans_crv = 0.6;
  int work_ck_edge = 0;
  int work_ck_egnore = 1;
  int work_ck_eg_raw = 0;
  double work_ck_offset = 0.0;
  std::array<double, 4> work_ck_p = {0.5, 0.01, -0.01, -0.5};  // limits, high to low
  std::array<int, 5> work_ck_c = {0x800000, 0xFF8000, 0x00FF00, 0x00FFFF, 0x0000FF};
  int work_comp_p = 0;

  // ---- System block: instruction-sheet import (columns: column_ref.h) ----
  int csv_prj_folder = 0;
  int csv_varne = 0;
  int csv_type = -1;  // the sheet variant; -1 none
  int csv_header = 0;
  int csv_line = 1;
  int csv_tool_add = 0;
  int csv_tool_drl = 0;
  int csv_window = 0;
  int csv_auto_calc = 0;
  int csv_no_pos = 0;
  int csv_nc_pos = 1;
  int csv_tool_pos = 2;
  int csv_proj_pos = -1;
  int csv_iges_pos = -1;
  int csv_work_pos = -1;
  int csv_diam_pos = -1;
  int csv_radi_pos = -1;
  int csv_nc_use = 0;
  std::string csv_nc_path;
  int csv_homex_pos = -1;
  int csv_homey_pos = -1;
  int csv_homez_pos = -1;
  int work_tol_set = 0;
  double work_xtol = 1.0;
  int varne_mirror_nc = 0;
  int varne_tool_ow = 0;
  int varne_load_attach = 1;
  double varne_slim_shank = 0.0;

  // ---- System block: display ----
  int calc_param = 0;
  int work_pitch_type = 1;  // 0 fixed pitch, 1 division count
  int cad_work = 0;
  int erase_bottom = 0;
  int side_col = 0;
  int info_clip = 0;
  int use_tool_f = 1;
  int opengl_col = 0;
  int only_3d = 0;  // 3D-ONLY
  int old_gra_5x = 0;  // 5X-OLD-GRA
  int bg_color = 0x606060;
  int btn_color = 0xF0F0F0;
  int cad_color = 0xFFFFFF;
  int info_color = 0x0080FF;
  std::array<int, 8> calc_cell = {16, 32, 176, 40, 40, 176, 64, 40};

  // ---- User block ----
  KtRecentProjects recent_projects;  // RECENT-PROJCT, newest first
  int user_mode = 0;  // 0 administrator, 1 general user
  int window_width = 800;
  int window_height = 600;
  int mouse_mode = 0;
  std::array<int, 5> mouse_status = {258, 257, 256, 516, 1024};
  int mouse_2p_zoom = 0;
  int rev_wheel = 0;
  int auto_zoom = 0;
  double cad_offset = 0.0;
  int onoff_nc_work = 1;
  int onoff_last_work = 1;
  int onoff_next_work = 0;
  int worked_select = 0;
  int worked_use_pn = 0;
  int worked_use_pv = 0;
  int worked_pitchn = 1;
  double worked_pitchv = 1.0;
  int worked_file = 0;
  int worked_proj = 0;

  // ---- Read, never written ----
  int tool_view_mode = 0;

  // ---- Segments ----
  KtCalcSetData calc_set;  // SEGMENT CALC: the default set of new processes
  KtCalcCommon calc_common;  // SEGMENT COMMON
  KtParamAlter alter;        // SEGMENT ALTER
  KtParamSection section;    // SEGMENT SECTION (user file)
  KtParamColumns columns;    // SEGMENT COLUMN (read only)
  std::vector<KtHolderRangeRow> holder_rows;  // SEGMENT HOLDER (read only)
  std::vector<KtFeedRow> feed_rows;      // SEGMENT FEED (read only)
  std::vector<KtProgress5X> progress_5x;  // SEGMENT SCHD (read only), at most 20

  // Every default; no folder, no store.
  KtParam();
  // Every default, with the folder and the store; reads nothing.
  explicit KtParam(KtParamSetup setup);

  // Start-up: the defaults, then the system parameter file of the folder
  // with its user file. When the system file cannot be read, the user is
  // asked whether to end the program (the safe answer goes on with the
  // defaults). The engine ends nothing: the outcome kQuit tells the caller
  // that the user chose to end it.
  enum class StartOutcome { kLoaded, kDefaults, kQuit };
  struct StartResult {
    std::unique_ptr<KtParam> param;
    StartOutcome outcome = StartOutcome::kLoaded;
  };
  static StartResult StartUp(KtParamSetup setup);

  // Reads the parameter file at `path` and then its user file over it.
  // 1, or 0 when `path` cannot be read (nothing changed then). With `full`
  // false the folder keys and RECENT-PROJCT lines are passed over, so the
  // current folders stay.
  int LoadFile(const std::filesystem::path& path, bool full = true);

  // Writes the system parameter file (in administrator mode only) and the
  // user parameter file beside it, each through a safe save. An empty path
  // is the current system parameter file. 1, or 0 with the reason in `why`.
  int Save(const std::filesystem::path& path = {}, platform::Status* why = nullptr) const;

  // Writes block 0 (the system keys with SEGMENT CALC, COMMON and ALTER),
  // block 1 (the user keys with SEGMENT SECTION) or -1 (both, in that order).
  void WriteBlocks(KtTextFile& file, int block) const;

  // Overlays the supplementary parameters for an instruction sheet: with
  // `by_group` and a name "GROUP-rest" the group's file (and TOOL-FOLDER
  // becomes the group's folder), else the system folder's. 1 read, 0 no
  // such file (nothing changes), -1 a group that is no plain folder name
  // ("." , "..", a separator), refused.
  int LoadSupplement(std::string_view sheet_path, bool by_group);

  // The recent projects, newest first. Both first take the list from the
  // settings store and write all 20 entries back to it.
  platform::Status AddRecentProject(std::string_view path);
  platform::Status ClearRecentProjects();

  // The initial work pitch for a work of the two plan sizes. With a division
  // count (WORK-PITCH-TYPE not 0) a count below 1 is raised to 1 and stored.
  double GetWorkPitch(double size1, double size2);

  // The first HOLDER / FEED row of the type whose range holds the diameter.
  std::optional<std::string> FindHolderForTool(int tool_type, double diameter) const;
  std::optional<std::pair<double, double>> FindFeedForTool(int tool_type, double diameter) const;

  // True when the program name holds every part of at least one PROGRESS-5X entry.
  bool MatchProgress5X(std::string_view name) const;

  // MAX-PROC as the option dialog stores an entered value: up to the next
  // multiple of 100, within 100..700.
  static int MaxProcFromDialog(int entered);

  // Folders in use, "." and relative folders taken against the system
  // folder (OS paths).
  std::filesystem::path WorkFolder() const { return FolderOsPath(zmp_folder); }
  std::filesystem::path ToolFolder() const { return FolderOsPath(tool_folder); }
  std::filesystem::path BackupFolder() const { return FolderOsPath(bkup_folder); }
  std::filesystem::path FolderOsPath(std::string_view stored_folder) const;
  // The stored form of a folder setting with "." replaced by the system folder.
  std::string ResolvedFolder(std::string_view stored_folder) const;

  // The folder of the system files and its parameter file. Changing the
  // folder reads nothing.
  const std::filesystem::path& system_folder() const { return system_folder_; }
  const std::filesystem::path& system_file() const { return system_file_; }
  void SetSystemFolder(const std::filesystem::path& folder);
  std::filesystem::path UserFile(const std::filesystem::path& system_file = {}) const;
  const std::string& computer_id() const { return computer_id_; }
  const std::optional<platform::SettingsStore>& settings() const { return settings_; }

  // What the last LoadFile read (for diagnostics).
  struct LoadReport {
    std::filesystem::path file;
    bool file_read = false;
    platform::Status file_status;
    std::filesystem::path user_file;
    bool user_file_read = false;
    platform::Status user_file_status;  // not ok only when it exists but cannot be read
  };
  const LoadReport& last_load() const { return last_load_; }
  const std::vector<KtParamUnrecognised>& unrecognised() const { return unrecognised_; }

  // Reads one file with the reader and nothing around it (no user file, no
  // folder creation; the settings store only when the object has one):
  // what `tarvik show` needs. 1, or 0 with the reason in `why`.
  int ReadSingleFile(const std::filesystem::path& path, ParamSource source, platform::Status* why = nullptr);
  // The same over lines already at hand (`label` names them).
  void ReadSingleLines(ParamLineReader& lines, const std::filesystem::path& label, ParamSource source);

  // Every key with its value, default and source, in the written order;
  // then the read-only keys of TOOL-VIEW-MODE and SEGMENT COLUMN.
  std::vector<KtParamKeyView> Describe() const;
  ParamSource SourceOf(std::string_view key, std::string_view segment = {}) const;

 private:
  int LoadFileAs(const std::filesystem::path& path, bool full, ParamSource source, ParamSource user_source);
  bool ReadOneFile(const std::filesystem::path& path, ParamSource source, bool full, platform::Status* why);
  void ReadLines(ParamLineReader& lines, const std::filesystem::path& label, ParamSource source, bool full);
  bool ReadTopLevelLine(const ParamLine& line, ParamSource source, bool full, int& recent_filled);
  void ReadCalcSegment(ParamLineReader& lines, std::vector<UnrecognisedLine>& unrecognised, ParamSource source);
  void ReadCommonSegment(ParamLineReader& lines, std::vector<UnrecognisedLine>& unrecognised, ParamSource source);
  void ClearCalcTool();
  void AfterFile();
  void LoadRecentFromStore();
  void SetSource(std::string_view segment, std::string_view key, ParamSource source);
  std::string SystemFolderStored() const;
  CalcReadContext& calc_context() { return external_calc_context_ ? *external_calc_context_ : own_calc_context_; }

  std::filesystem::path system_folder_;
  std::filesystem::path system_file_;
  std::optional<platform::SettingsStore> settings_;
  std::string computer_id_;
  CalcReadContext own_calc_context_;
  CalcReadContext* external_calc_context_ = nullptr;  // the run's, when given
  // "KEY" at the top level, "SEGMENT/KEY" in a segment.
  std::map<std::string, ParamSource, std::less<>> sources_;
  // Segments of rows (HOLDER, FEED, SCHD) already met by the running load:
  // the first one a load meets replaces what an earlier load left.
  std::vector<std::string> row_segments_met_;
  LoadReport last_load_;
  std::vector<KtParamUnrecognised> unrecognised_;
};

// The red, green and blue fractions (each byte / 255) of a 0x00BBGGRR colour.
std::array<double, 3> ColourFractions(int colour);

}  // namespace tarvik
