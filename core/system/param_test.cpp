/*
 * Tests KtParam end to end against files written into temporary folders. The tests cover loading
 * the system file together with its user file, the clamps and forced values applied on reading,
 * saving in general-user and administrator modes, report output, recent projects shared through a
 * settings store, start-up, supplementary files by group, and the computer identifier. Each test
 * builds its setup through ParamAt with the identifier "PC1", so every user file is named
 * Tarvik_PC1.ini or Tarvik_PC1.in2. A ScriptedUiPort catches the messages the code would show; the
 * tests compare its shown list and script replies through its answers list.
 */
#include "core/system/param.h"

#include <gtest/gtest.h>

#include <climits>

#include "core/system/param_paths.h"
#include "core/ui_port.h"
#include "platform/file_ops.h"
#include "test_support.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// CR LF on disk, as the program writes its files.
std::string Crlf(std::string_view lines) {
  // Every "\n" becomes "\r\n". A "\r" already present is not checked for, so the literals passed
  // here must hold bare "\n" only.
  std::string out;
  for (char c : lines) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Tests that check the settings store pass one; the rest leave it empty.
KtParamSetup ParamAt(const fs::path& system_folder, std::optional<platform::SettingsStore> store = std::nullopt) {
  KtParamSetup setup;
  setup.system_folder = system_folder;
  setup.computer_id = "PC1";
  setup.settings = std::move(store);
  return setup;
}

// The system file and user file of the edge cases, read together.
struct TwoFiles : ::testing::Test {
  // Members are initialised in declaration order, so `folder` exists before `system` is built from
  // it, and `ui` exists before `scoped` takes it.
  TempFolder folder;
  ScriptedUiPort ui;
  ScopedUiPort scoped{ui};
  fs::path system = folder / "sys";

  void SetUp() override {
    fs::create_directories(system);
    // Each line of this file aims at one reading rule. The unrecognised-line check below counts
    // lines from 1 here, comment lines included, so adding or removing a line shifts every number
    // it expects.
    WriteBytes(system / "Tarvik.ini",
               Crlf("#\n# Parameter File\n#\n"
                    "ZMP-FOLDER = .\n"
                    "TOOL-FOLDER = .\\\n"
                    "MAX-PROC = 250\n"
                    "WINDOW-WIDTH = 1024\n"
                    "WINDOW-HEIGHT = 700\n"
                    "HTML-ERROR = 5\n"
                    "DIV-POLYGON = abc\n"
                    "ERROR-MAX = 12abc\n"
                    "CALC-CELL-03 = 99\n"
                    "CALC-CELL-09 = 5\n"
                    "CALC-CELL-00 = 5\n"
                    "CSV-NO-POS = 4\n"
                    "SEGMENT CALC\n"
                    "OPT-CALC-MODE = 7\n"
                    "CALC-TOOL-USE = 1\n"
                    "CALC-TOOL-D = 6.000000\n"
                    "CALC-TOOL-HNAME = BT40\n"
                    "NOT-A-CALC-KEY = 1\n"
                    "SEGMENT END\n"
                    "SEGMENT HOLDER\n"
                    "FLAT,3,6,HOLDER A\n"
                    "BALL,1,2\n"
                    "RADI,x,2,H2\n"
                    "TAPER,0.5,1.5,HT\n"
                    "SEGMENT END\n"
                    "SEGMENT FEED\n"
                    "FLAT,3,6,0.5,1200abc\n"
                    "FLAT,3,6,0.5\n"
                    "SEGMENT END\n"
                    "SEGMENT SCHD\n"
                    "PROGRESS-5X = \"5X\", FIN ,,IGNORED\n"
                    "PROGRESS-5X = ,A\n"
                    "PROGRESS-5X = =\"TILT\"\n"
                    "BOGUS = 1\n"
                    "SEGMENT END\n"
                    "SEGMENT ALTER\n"
                    "ALTER-TOL = 0.01\n"
                    "ALTER-UNKNOWN = 1\n"
                    "SEGMENT END\n"
                    "SEGMENT COLUMN\n"
                    "CSV-TOTAL-TIME = 3\n"
                    "CSV-NC-EXT = nc\n"
                    "CSV-NOPE = 1\n"
                    "SEGMENT END\n"
                    "RECENT-PROJCT = C:\\sys.prj\n"));
    // The user file overrides WINDOW-WIDTH. It adds a SECTION segment with one unknown key, and
    // one HOLDER row that must land after the system file's rows.
    WriteBytes(system / "Tarvik_PC1.ini",
               Crlf("WINDOW-WIDTH = 1280\n"
                    "USER-MODE = 1\n"
                    "SEGMENT SECTION\n"
                    "SECTION-DIST5 = 25.5\n"
                    "SECTION-NOPE = 1\n"
                    "SEGMENT END\n"
                    "SEGMENT HOLDER\n"
                    "FLAT,3,10,USERHOLDER\n"
                    "SEGMENT END\n"));
  }
};

TEST_F(TwoFiles, UserValuesWinAndEveryRuleOfTheReaderApplies) {
  KtParam param(ParamAt(system));
  // One LoadFile of the system file also reads the user file beside it.
  ASSERT_EQ(param.LoadFile(param.system_file()), 1);

  EXPECT_EQ(param.window_width, 1280) << "the user file wins";
  EXPECT_EQ(param.window_height, 700) << "the system file's value stays where the user file is silent";
  EXPECT_EQ(param.user_mode, 1);
  EXPECT_EQ(param.SourceOf("WINDOW-WIDTH"), ParamSource::kUserFile);
  EXPECT_EQ(param.SourceOf("WINDOW-HEIGHT"), ParamSource::kSystemFile);
  EXPECT_EQ(param.SourceOf("VERBOSE"), ParamSource::kDefault);

  EXPECT_EQ(param.max_proc, 250) << "no rounding on reading";
  EXPECT_EQ(param.html_error, 1) << "a flag reads as 0 or 1";
  // "DIV-POLYGON = abc" holds no number, so the key keeps its default and its default source.
  // "ERROR-MAX = 12abc" keeps the leading 12, and "HTML-ERROR = 5" is a flag that reads back as 1.
  EXPECT_EQ(param.div_polygon, 1000) << "an unreadable number keeps the default";
  EXPECT_EQ(param.SourceOf("DIV-POLYGON"), ParamSource::kDefault);
  EXPECT_EQ(param.error_max, 12);
  // CALC-CELL-01 to 08 fill indexes 0 to 7, so "CALC-CELL-03 = 99" lands in index 2. The keys 00
  // and 09 fall outside that range and appear later among the unrecognised lines.
  EXPECT_EQ(param.calc_cell, (std::array<int, 8>{16, 32, 99, 40, 40, 176, 64, 40})) << "CALC-CELL-00 and 09 are ignored";
  EXPECT_EQ(param.csv_no_pos, 4);

  // Folders: "." is the system folder, ".\" stays as written (taken against the system folder).
  EXPECT_EQ(param.zmp_folder, ".");
  // WorkFolder resolves "." to the system folder itself.
  EXPECT_EQ(param.WorkFolder(), system);
  EXPECT_EQ(param.tool_folder, ".\\");
  EXPECT_EQ(param.ToolFolder().lexically_normal(), (system / "").lexically_normal());

  // The default calculation set: read, then its calculation tool cleared.
  EXPECT_EQ(param.calc_set.opt_calc_mode, 1);
  EXPECT_EQ(param.calc_set.calc_tool_use, 0);
  EXPECT_EQ(param.calc_set.calc_tool_d, 0.0);
  EXPECT_EQ(param.calc_set.calc_tool_hname.text(), "");
  EXPECT_EQ(param.SourceOf("OPT-CALC-MODE", "CALC"), ParamSource::kSystemFile);
  EXPECT_EQ(param.SourceOf("CALC-TOOL-D", "CALC"), ParamSource::kDefault);

  // HOLDER: the name ends at the blank, both ends of the range count, rows
  // that do not convert are skipped, the user file's rows come after.
  ASSERT_EQ(param.holder_rows.size(), 3u);
  EXPECT_EQ(param.holder_rows[0].holder, "HOLDER");
  // Diameter 6 lies in both FLAT ranges and the earlier system row wins; diameter 8 lies only in
  // the user row's range.
  EXPECT_EQ(param.FindHolderForTool(kRowToolFlat, 6.0), "HOLDER");
  EXPECT_EQ(param.FindHolderForTool(kRowToolFlat, 3.0), "HOLDER");
  EXPECT_EQ(param.FindHolderForTool(kRowToolFlat, 8.0), "USERHOLDER");
  EXPECT_EQ(param.FindHolderForTool(kRowToolFlat, 2.9), std::nullopt);
  EXPECT_EQ(param.FindHolderForTool(kRowToolBall, 1.5), std::nullopt);
  EXPECT_EQ(param.FindHolderForTool(kRowToolTaper, 1.0), "HT");
  EXPECT_EQ(param.holder_rows[2].source, ParamSource::kUserFile);

  // FEED: the last number ends where it ends; a short row is skipped.
  ASSERT_EQ(param.feed_rows.size(), 1u);
  // The one row is "FLAT,3,6,0.5,1200abc"; diameter 4.0 lies in [3, 6], so the row gives its two
  // values.
  EXPECT_EQ(param.FindFeedForTool(kRowToolFlat, 4.0), (std::pair<double, double>{0.5, 1200.0}));
  EXPECT_EQ(param.FindFeedForTool(kRowToolBall, 4.0), std::nullopt);

  // SCHD: cells cleaned, an entry with an empty first cell not stored.
  ASSERT_EQ(param.progress_5x.size(), 2u);
  EXPECT_EQ(param.progress_5x[0].parts, (std::array<std::string, 4>{"5X", "FIN", "", "IGNORED"}));
  EXPECT_EQ(param.progress_5x[1].parts[0], "TILT");
  // For the first entry only "5X" and "FIN" are checked. "P-5X-ROUGH" lacks "FIN" and matches no
  // entry, while "TILT" matches the second entry.
  EXPECT_TRUE(param.MatchProgress5X("P-5X-FIN-01")) << "the parts up to the first empty one";
  EXPECT_FALSE(param.MatchProgress5X("P-5X-ROUGH"));
  EXPECT_TRUE(param.MatchProgress5X("TILT"));

  EXPECT_EQ(param.alter.alter_tol, 0.01);
  EXPECT_EQ(param.columns.csv_total_time, 3) << "a column is an integer code in the file";
  EXPECT_EQ(param.columns.csv_nc_ext, "nc");
  EXPECT_EQ(param.section.dist[5], 25.5);
  // RECENT-PROJCT in the system file still fills the first recent project.
  EXPECT_EQ(param.recent_projects.paths[0], "C:\\sys.prj");

  // SECTION, COLUMN and SCHD report their unknown keys; ALTER and CALC do not.
  std::vector<std::string> reported;
  for (const auto& shown : ui.shown) reported.push_back(shown.text);
  // The messages come in file order: the system file's SCHD and COLUMN lines before the user
  // file's SECTION line.
  EXPECT_EQ(reported, (std::vector<std::string>{"Error SEGMENT SCHD [BOGUS = 1]", "Error SEGMENT COLUMN [CSV-NOPE = 1]",
                                                "Error SEGMENT SECTION [SECTION-NOPE = 1]"}));
  // Every line nobody took is listed with its file and its line number.
  std::vector<std::pair<int, std::string>> lines;
  for (const KtParamUnrecognised& item : param.unrecognised()) {
    lines.emplace_back(item.line.line_number, item.line.text);
  }
  // Each number counts lines within its own file. The last entry's 5 is counted from the top of
  // the user file, as the following check of its file confirms.
  EXPECT_EQ(lines, (std::vector<std::pair<int, std::string>>{{13, "CALC-CELL-09 = 5"},
                                                             {14, "CALC-CELL-00 = 5"},
                                                             {21, "NOT-A-CALC-KEY = 1"},
                                                             {25, "BALL,1,2"},
                                                             {26, "RADI,x,2,H2"},
                                                             {31, "FLAT,3,6,0.5"},
                                                             {37, "BOGUS = 1"},
                                                             {41, "ALTER-UNKNOWN = 1"},
                                                             {46, "CSV-NOPE = 1"},
                                                             {5, "SECTION-NOPE = 1"}}));
  EXPECT_EQ(param.unrecognised().back().file, system / "Tarvik_PC1.ini");
}

TEST_F(TwoFiles, GeneralUserSaveLeavesTheSystemFileAndWritesTheUserFile) {
  KtParam param(ParamAt(system));
  ASSERT_EQ(param.LoadFile(param.system_file()), 1);
  // USER-MODE = 1 from the user file is general-user mode. In that mode Save writes only the user
  // file, and administrator keys such as MAX-PROC are neither written nor kept.
  ASSERT_EQ(param.user_mode, 1);
  std::string system_before = ReadBytes(system / "Tarvik.ini");
  param.window_width = 1600;
  param.max_proc = 500;  // an administrator setting: not saved in this mode
  platform::Status why;
  ASSERT_EQ(param.Save({}, &why), 1) << why.reason;
  EXPECT_EQ(ReadBytes(system / "Tarvik.ini"), system_before) << "byte for byte";

  KtParam again(ParamAt(system));
  ASSERT_EQ(again.LoadFile(again.system_file()), 1);
  EXPECT_EQ(again.window_width, 1600);
  EXPECT_EQ(again.max_proc, 250);
  EXPECT_EQ(again.section.dist[5], 25.5) << "SECTION lives in the user file";
  std::string user = ReadBytes(system / "Tarvik_PC1.ini");
  // The checked fragment shows RECENT-PROJCT, USER-MODE and WINDOW-WIDTH written one after
  // another, each line ending in CR LF.
  EXPECT_NE(user.find("RECENT-PROJCT = C:\\sys.prj\r\nUSER-MODE = 1\r\nWINDOW-WIDTH = 1600\r\n"), std::string::npos)
      << user;
  EXPECT_EQ(user.find("MAX-PROC"), std::string::npos);
}

TEST(KtParam, AdministratorSaveWritesEveryKeyAndReadsBackTheSame) {
  TempFolder folder;
  // A fresh object has USER-MODE 0, and in that mode Save writes both files with every key.
  KtParam param(ParamAt(folder.path()));
  param.max_proc = 300;
  param.text_prog = "エディタ.exe";
  param.work_ck_p = {0.25, 0.001, -0.0005, -1};
  param.calc_set.g01_divide = 2.5;
  param.calc_common.tool_init_z = 100;
  param.alter.burr_color = 3;
  param.section.scol[1] = 0x123456;
  param.recent_projects.paths[0] = "D:\\jobs\\a.prj";
  platform::Status why;
  ASSERT_EQ(param.Save({}, &why), 1) << why.reason;

  std::string system = ReadBytes(folder / "Tarvik.ini");
  EXPECT_NE(system.find("\r\n# Parameter File\r\n"), std::string::npos);
  EXPECT_NE(system.find("ZMP-FOLDER = .\r\nTOOL-FOLDER = .\r\nBKUP-FOLDER = .\r\n"), std::string::npos)
      << "\".\" is written as it stands";
  // The small check values are written in exponent form.
  EXPECT_NE(system.find("WORK-CK-P1 = 1.000000e-03\r\nWORK-CK-P2 = -5.000000e-04\r\n"), std::string::npos);
  std::size_t calc = system.find("SEGMENT CALC\r\n");
  std::size_t common = system.find("SEGMENT COMMON\r\n");
  std::size_t alter = system.find("SEGMENT ALTER\r\n");
  EXPECT_TRUE(calc < common && common < alter && alter != std::string::npos) << "segments in their order";
  // The CALC-CELL list closes the general keys just before SEGMENT CALC.
  EXPECT_NE(system.find("CALC-CELL-08 = 40\r\nSEGMENT CALC\r\n"), std::string::npos);
  EXPECT_EQ(system.find("TOOL-VIEW-MODE"), std::string::npos) << "read, never written";
  EXPECT_EQ(system.find("RECENT-PROJCT"), std::string::npos);
  std::string user = ReadBytes(folder / "Tarvik_PC1.ini");
  EXPECT_NE(user.find("\r\n# User Parameter File\r\n"), std::string::npos);
  EXPECT_NE(user.find("SEGMENT SECTION\r\n"), std::string::npos);
  EXPECT_EQ(user.find("ZMP-FOLDER"), std::string::npos);

  KtParam read(ParamAt(folder.path()));
  ASSERT_EQ(read.LoadFile(read.system_file()), 1);
  // Describe lists the keys in one fixed order, so the written and reread lists can be compared
  // entry by entry. A round trip that loses or adds a key fails the size check.
  std::vector<KtParamKeyView> written = param.Describe();
  std::vector<KtParamKeyView> reread = read.Describe();
  ASSERT_EQ(written.size(), reread.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    // Reading a set turns EDGE-CK-MODE off and OPT-CALC-MODE 4 into 1.
    if (written[i].segment == "CALC" && (written[i].key == "EDGE-CK-MODE" || written[i].key == "OPT-CALC-MODE")) continue;
    EXPECT_EQ(written[i].value, reread[i].value) << written[i].segment << " " << written[i].key;
  }
  // Everything written reads back as a known key, so nothing is listed as unrecognised.
  EXPECT_TRUE(read.unrecognised().empty());
}

TEST(KtParam, WritesBothBlocksToAReport) {
  TempFolder folder;
  KtParam param(ParamAt(folder.path()));
  param.recent_projects.paths[1] = "b.prj";
  {
    KtTextFile report(OsPath{folder / "report.csv"}, KtTextFile::kWrite);
    report.SetForm(KtTextFile::kCsvForm);
    // In the CSV form each key and its value become two cells. The system block, starting with
    // ZMP-FOLDER, comes first, then the user block with the recent projects and USER-MODE.
    param.WriteBlocks(report, -1);
    ASSERT_TRUE(report.Close());
  }
  std::string csv = ReadBytes(folder / "report.csv");
  EXPECT_EQ(csv.rfind("ZMP-FOLDER,.\r\n", 0), 0u) << csv.substr(0, 40);
  std::size_t alter_end = csv.find("BURR-COLOR,5\r\nSEGMENT END\r\n");
  std::size_t recent = csv.find("RECENT-PROJCT,b.prj\r\nUSER-MODE,0\r\n");
  ASSERT_NE(alter_end, std::string::npos);
  EXPECT_GT(recent, alter_end) << "the system block first, then the user block";
  EXPECT_NE(csv.find("SECTION-CALCD,1\r\nSEGMENT END\r\n"), std::string::npos);
}

TEST(KtParam, ClampsAndReadOnlyKeys) {
  // On reading, MAX-PROC is held within 1 to 700: 900 gives 700, while 0 and -5 give 1.
  const std::pair<const char*, int> max_proc[] = {{"250", 250}, {"900", 700}, {"0", 1}, {"-5", 1}, {"700", 700}};
  for (const auto& [value, expected] : max_proc) {
    TempFolder folder;
    WriteBytes(folder / "Tarvik.ini", std::string("MAX-PROC = ") + value + "\n");
    KtParam param(ParamAt(folder.path()));
    ASSERT_EQ(param.LoadFile(param.system_file()), 1);
    EXPECT_EQ(param.max_proc, expected) << value;
  }
  // A typed value is raised to the next multiple of 100 and held within 100 to 700: 250 gives 300
  // and 101 gives 200, while 0 and -250 give 100. The int extremes give 700 and 100.
  const std::pair<int, int> entered[] = {{250, 300}, {0, 100}, {900, 700}, {-250, 100}, {100, 100},
                                         {101, 200}, {700, 700}, {INT_MAX, 700}, {INT_MIN, 100}};
  for (const auto& [typed, stored] : entered) EXPECT_EQ(KtParam::MaxProcFromDialog(typed), stored) << typed;

  TempFolder folder;
  WriteBytes(folder / "Tarvik.ini",
             "WORK-CK-PLUS = 0.005\nWORK-CK-MINUS = 2\nTOOL-VIEW-MODE = 3\nCSV-TYPE = 12\nCSV-TOOL-ADD = 1\n");
  KtParam param(ParamAt(folder.path()));
  ASSERT_EQ(param.LoadFile(param.system_file()), 1);
  EXPECT_EQ(param.work_ck_p[0], 0.005);
  EXPECT_DOUBLE_EQ(param.work_ck_p[1], 0.0005) << "P0 not above P1 moves P1 to P0/10";
  EXPECT_EQ(param.work_ck_p[3], 2.0);
  EXPECT_DOUBLE_EQ(param.work_ck_p[2], 0.2) << "P3 not below P2 moves P2 to P3/10";
  EXPECT_EQ(param.SourceOf("WORK-CK-P1"), ParamSource::kSystemFile);
  EXPECT_EQ(param.tool_view_mode, 3);
  // CSV-TYPE = 12 forces CSV-TOOL-ADD to 0, and the key's source becomes the program rule rather
  // than the file.
  EXPECT_EQ(param.csv_tool_add, 0) << "CSV-TYPE 12 forces CSV-TOOL-ADD to 0";
  EXPECT_EQ(param.SourceOf("CSV-TOOL-ADD"), ParamSource::kProgram);

  // Colours are 0x00BBGGRR, so the low byte FF gives red 1.0, 0x80 gives green 128/255, and blue
  // is 0.
  std::array<double, 3> rgb = ColourFractions(0x0080FF);
  EXPECT_EQ(rgb[0], 1.0);
  EXPECT_DOUBLE_EQ(rgb[1], 128.0 / 255.0);
  EXPECT_EQ(rgb[2], 0.0);
}

TEST(KtParam, DotFolderCreatesTheSystemFolderWhenMissing) {
  TempFolder folder;
  WriteBytes(folder / "elsewhere.ini", "ZMP-FOLDER = .\nTOOL-FOLDER = /abs/tools\n");
  fs::path system = folder / "new" / "sys";
  KtParam param(ParamAt(system));
  // A file other than the system file still resolves "." against the system folder, and the folder
  // is created when missing. An absolute TOOL-FOLDER is kept as written.
  ASSERT_EQ(param.LoadFile(folder / "elsewhere.ini"), 1);
  EXPECT_TRUE(platform::FolderExists(system));
  EXPECT_EQ(param.ToolFolder(), fs::path("/abs/tools"));

  // A load that keeps the folders passes over the folder keys and the recent projects.
  WriteBytes(folder / "other.ini", "ZMP-FOLDER = /x\nTOOL-FOLDER = /y\nRECENT-PROJCT = r.prj\nWINDOW-WIDTH = 5\n");
  // The second argument false keeps the folders: ZMP-FOLDER, TOOL-FOLDER and RECENT-PROJCT are
  // passed over, while other keys such as WINDOW-WIDTH still apply.
  ASSERT_EQ(param.LoadFile(folder / "other.ini", false), 1);
  EXPECT_EQ(param.zmp_folder, ".");
  EXPECT_EQ(param.tool_folder, "/abs/tools");
  EXPECT_EQ(param.recent_projects.paths[0], "");
  EXPECT_EQ(param.window_width, 5);
  EXPECT_TRUE(param.unrecognised().empty()) << "passed over, not unknown";

  // A missing file returns 0 and leaves every value as it was.
  EXPECT_EQ(param.LoadFile(folder / "missing.ini"), 0);
  EXPECT_FALSE(param.last_load().file_read);
  EXPECT_EQ(param.window_width, 5) << "nothing changes";
}

TEST(KtParam, RecentProjectsFillTwentyAndTheStoreWins) {
  TempFolder folder;
  std::string user;
  // Twelve entries come first, then an unrelated key, then twelve more. The list has twenty
  // places, so the second block fills places 12 to 19 with second0 to second7 and drops the rest.
  for (int i = 0; i < 12; ++i) user += "RECENT-PROJCT = first" + std::to_string(i) + "\n";
  user += "WINDOW-WIDTH = 900\n";
  for (int i = 0; i < 12; ++i) user += "RECENT-PROJCT = second" + std::to_string(i) + "\n";
  WriteBytes(folder / "Tarvik.ini", "");
  WriteBytes(folder / "Tarvik_PC1.ini", user);
  platform::SettingsStore store(folder / "config" / "settings.ini");
  // Store entries 03 and 04 override the file's entries at those places, the empty one too, and
  // mark them as coming from the settings store.
  ASSERT_TRUE(store.SetString("tarvik/recentproj03", "from-store"));  // case does not matter
  ASSERT_TRUE(store.SetString("Tarvik/RecentProj04", ""));

  KtParam param(ParamAt(folder.path(), store));
  ASSERT_EQ(param.LoadFile(param.system_file()), 1);
  const auto& paths = param.recent_projects.paths;
  EXPECT_EQ(paths[0], "first0");
  EXPECT_EQ(paths[11], "first11");
  EXPECT_EQ(paths[12], "second0") << "a second block goes on filling";
  EXPECT_EQ(paths[19], "second7") << "and stops when the list is full";
  EXPECT_EQ(paths[3], "from-store");
  EXPECT_EQ(paths[4], "") << "an empty entry of the store is an entry";
  EXPECT_EQ(param.recent_projects.sources[3], ParamSource::kSettingsStore);
  EXPECT_EQ(param.recent_projects.sources[5], ParamSource::kUserFile);

  // Adding a path already at position 5 moves it to the front without a copy.
  std::string fifth = paths[5];
  // Entries before the old place move down one and those after it stay, so places 1 to 5 now hold
  // first0, first1, first2, "from-store" and "".
  ASSERT_TRUE(param.AddRecentProject(fifth));
  EXPECT_EQ(paths[0], fifth);
  EXPECT_EQ(paths[1], "first0");
  EXPECT_EQ(paths[4], "from-store");
  EXPECT_EQ(paths[5], "");
  EXPECT_EQ(paths[6], "first6");
  EXPECT_EQ(std::count(paths.begin(), paths.end(), fifth), 1);
  // A new path drops the oldest.
  std::string oldest = paths[19];
  // A new path goes to the front and pushes out place 19. The whole list is then written to the
  // store under RecentProj00 to RecentProj19.
  ASSERT_TRUE(param.AddRecentProject("new.prj"));
  EXPECT_EQ(paths[0], "new.prj");
  EXPECT_EQ(std::count(paths.begin(), paths.end(), oldest), 0);
  EXPECT_EQ(store.GetString("Tarvik/RecentProj00"), "new.prj");
  EXPECT_EQ(store.GetString("Tarvik/RecentProj19"), paths[19]);
  // A path holding a line break is refused.
  EXPECT_FALSE(param.AddRecentProject("two\nlines"));

  // Another copy of the program sees the list, and a clear empties it for both.
  KtParam other(ParamAt(folder.path(), store));
  ASSERT_EQ(other.LoadFile(other.system_file()), 1);
  EXPECT_EQ(other.recent_projects.paths, paths);
  // The clear goes through the shared store, so the first object's next add reloads the emptied
  // list before putting its path in front.
  ASSERT_TRUE(other.ClearRecentProjects());
  ASSERT_TRUE(param.AddRecentProject("after.prj"));
  EXPECT_EQ(paths[0], "after.prj");
  EXPECT_EQ(paths[1], "") << "the add reloaded the cleared list first";
}

TEST(KtParam, WorkPitch) {
  KtParam param;
  // With type 1, work_pitch_val is a division count: the larger of the two sizes is divided by it.
  // A count below 1 is raised to 1 and written back, so 200/1 gives 200 and 200/400 gives 0.5. The
  // result 0.2/400 is raised to the 0.001 floor.
  param.work_pitch_type = 1;
  param.work_pitch_val = 0;
  EXPECT_EQ(param.GetWorkPitch(200, 100), 200.0);
  EXPECT_EQ(param.work_pitch_val, 1.0) << "a division count below 1 is raised and stored";
  param.work_pitch_val = 400;
  EXPECT_EQ(param.GetWorkPitch(100, 200), 0.5);
  EXPECT_EQ(param.GetWorkPitch(0.1, 0.2), 0.001);
  // With type 0, work_pitch_val is the pitch itself, held at no less than 0.001.
  param.work_pitch_type = 0;
  param.work_pitch_val = 0.0001;
  EXPECT_EQ(param.GetWorkPitch(200, 100), 0.001);
  param.work_pitch_val = 0.5;
  EXPECT_EQ(param.GetWorkPitch(200, 100), 0.5);
}

TEST(KtParam, StartUpAsksWhenTheSystemFileIsMissingAndNeverEndsTheProgramItself) {
  TempFolder folder;
  {
    ScriptedUiPort ui;
    ScopedUiPort scoped(ui);
    // A missing system file brings a Yes/No question. With no scripted answer the port replies No,
    // and No goes on with the defaults (window width 800) without creating the folder.
    KtParam::StartResult started = KtParam::StartUp(ParamAt(folder / "none"));
    EXPECT_EQ(started.outcome, KtParam::StartOutcome::kDefaults) << "the safe answer goes on";
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(ui.shown[0].icon, MsgIcon::Question);
    EXPECT_EQ(ui.shown[0].answer, MsgAnswer::No);
    EXPECT_EQ(ui.shown[0].text, "初期設定ファイルが見つかりません。\n[ " + (folder / "none" / "Tarvik.ini").string() +
                                    " ]\nTarvik を終了しますか。");
    EXPECT_EQ(started.param->window_width, 800);
    EXPECT_FALSE(platform::FolderExists(folder / "none")) << "a start on defaults creates nothing";
  }
  {
    ScriptedUiPort ui;
    // A scripted Yes makes StartUp return kQuit for its caller to act on.
    ui.answers.push_back(MsgAnswer::Yes);
    ScopedUiPort scoped(ui);
    EXPECT_EQ(KtParam::StartUp(ParamAt(folder / "none")).outcome, KtParam::StartOutcome::kQuit);
  }
  WriteBytes(folder / "Tarvik.ini", "WINDOW-WIDTH = 999\n");
  ScriptedUiPort ui;
  ScopedUiPort scoped(ui);
  // With the file present, StartUp loads it and shows nothing.
  KtParam::StartResult started = KtParam::StartUp(ParamAt(folder.path()));
  EXPECT_EQ(started.outcome, KtParam::StartOutcome::kLoaded);
  EXPECT_EQ(started.param->window_width, 999);
  EXPECT_TRUE(ui.shown.empty());
}

TEST(KtParam, ALaterLoadReplacesTheRowsOfAnEarlierOne) {
  TempFolder folder;
  // Folder a has a system file and a user file with one HOLDER row each, plus a SCHD entry; folder
  // b has only one HOLDER row.
  fs::create_directories(folder / "a");
  fs::create_directories(folder / "b");
  WriteBytes(folder / "a" / "Tarvik.ini", "SEGMENT HOLDER\nFLAT,1,10,OLD\nSEGMENT END\nSEGMENT SCHD\nPROGRESS-5X = OLD\n");
  WriteBytes(folder / "a" / "Tarvik_PC1.ini", "SEGMENT HOLDER\nFLAT,1,20,OLD-USER\nSEGMENT END\n");
  WriteBytes(folder / "b" / "Tarvik.ini", "SEGMENT HOLDER\nFLAT,1,10,NEW\nSEGMENT END\n");
  KtParam param(ParamAt(folder / "a"));
  ASSERT_EQ(param.LoadFile(param.system_file()), 1);
  EXPECT_EQ(param.holder_rows.size(), 2u);
  param.SetSystemFolder(folder / "b");
  // After SetSystemFolder, b's rows replace those read from a. progress_5x keeps a's entry because
  // b has no SCHD segment.
  ASSERT_EQ(param.LoadFile(param.system_file(), false), 1);
  ASSERT_EQ(param.holder_rows.size(), 1u) << "the new folder's rows, not behind the old ones";
  EXPECT_EQ(param.FindHolderForTool(kRowToolFlat, 5), "NEW");
  EXPECT_EQ(param.progress_5x.size(), 1u) << "a file without SCHD keeps the entries";
  // Reading the same files again does not pile the rows up.
  ASSERT_EQ(param.LoadFile(param.system_file()), 1);
  EXPECT_EQ(param.holder_rows.size(), 1u);
}

TEST(KtParam, SupplementaryFilesByGroup) {
  TempFolder folder;
  ScriptedUiPort ui;
  ScopedUiPort scoped(ui);
  fs::path system = folder / "sys";
  fs::create_directories(system / "GRP");
  WriteBytes(system / "Tarvik.in2", "CSV-TYPE = 3\n");
  WriteBytes(system / "GRP" / "Tarvik.in2", "CSV-TYPE = 7\nCSV-HEADER = 2\n");
  WriteBytes(system / "GRP" / "Tarvik_PC1.in2", "CSV-HEADER = 4\n");

  KtParam param(ParamAt(system));
  // With groups on, the text before the '-' in the sheet's file name ("GRP" here) picks the GRP
  // folder. That folder's Tarvik.in2 is read, then its Tarvik_PC1.in2, and the tool folder moves
  // to the group folder.
  EXPECT_EQ(param.LoadSupplement("C:\\sheets\\GRP-0001.csv", true), 1);
  EXPECT_EQ(param.csv_type, 7);
  EXPECT_EQ(param.csv_header, 4) << "with its user file";
  EXPECT_EQ(param.ToolFolder(), system / "GRP");
  EXPECT_EQ(param.SourceOf("CSV-TYPE"), ParamSource::kSupplementFile);

  EXPECT_EQ(param.LoadSupplement("GRP-0001.csv", false), 1) << "without groups: the system folder's file";
  EXPECT_EQ(param.csv_type, 3);
  // A '-' at the start or end of the name gives no group, so the system folder's file applies and
  // CSV-TYPE stays 3.
  EXPECT_EQ(param.LoadSupplement("-GRP.csv", true), 1) << "a '-' in the first place names no group";
  EXPECT_EQ(param.LoadSupplement("GRP-.csv", true), 1) << "nor one in the last place";
  EXPECT_EQ(param.csv_type, 3);

  std::string tool_folder = param.tool_folder;
  // A group with no .in2 file returns 0 and keeps the tool folder.
  EXPECT_EQ(param.LoadSupplement("NONE-1.csv", true), 0) << "a missing file changes nothing";
  EXPECT_EQ(param.tool_folder, tool_folder);
  // The group names "..", ".", "a..b" and "C:" return -1 without any message and leave the tool
  // folder as it was.
  for (const char* sheet : {"..-x.csv", ".-x.csv", "a..b-1.csv", "C:-1.csv"}) {
    EXPECT_EQ(param.LoadSupplement(std::string("\\sheets\\") + sheet, true), -1) << sheet;
  }
  EXPECT_EQ(param.tool_folder, tool_folder);
  EXPECT_TRUE(ui.shown.empty());
}

TEST(ComputerIdentifier, KeepsWhatIsSafeInAFileName) {
  // Every character outside letters, digits, '-' and '_' is dropped. So "ws-07.factory.local"
  // becomes "ws-07factorylocal", "../..\\x y" keeps only "xy", and an empty result gives "LOCAL".
  EXPECT_EQ(ComputerIdentifierOf("ws-07.factory.local"), "ws-07factorylocal");
  EXPECT_EQ(ComputerIdentifierOf("../..\\x y"), "xy");
  EXPECT_EQ(ComputerIdentifierOf(""), "LOCAL");
  EXPECT_EQ(ComputerIdentifierOf("..."), "LOCAL");
  EXPECT_EQ(ComputerIdentifierOf(std::string(100, 'a')).size(), 63u);
  std::string own = ComputerIdentifier();
  EXPECT_FALSE(own.empty());
  // The identifier goes before the extension for both ".ini" and ".in2".
  EXPECT_EQ(UserParamFilePath("/s/Tarvik.ini", "PC1"), fs::path("/s/Tarvik_PC1.ini"));
  EXPECT_EQ(UserParamFilePath("/s/g/Tarvik.in2", "PC1"), fs::path("/s/g/Tarvik_PC1.in2"));
}

}  // namespace
}  // namespace tarvik
