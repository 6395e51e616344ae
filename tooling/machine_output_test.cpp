/*
 * Exercises output folders, output names, the guard that keeps an output off its input, the dialog
 * filter and the general-page save checks. The MachineOutput fixture creates nc/part.nc in a
 * temporary folder and installs a ScriptedUiPort for each test. Every message shown lands in
 * port_.shown, so an empty list proves nothing was shown. Expected paths are built by appending to
 * the stored form of the temporary folder.
 */
#include "tooling/machine_output.h"

#include <gtest/gtest.h>

#include "core/check_log.h"
#include "core/text_file.h"
#include "core/ui_port.h"
#include "platform/stored_path.h"
#include "test_support.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// Expected values use the stored form that the functions under check take and return, not the OS
// form.
std::string Stored(const fs::path& path) { return platform::FromOsPath(path); }

class MachineOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_ / "nc");
    input_ = folder_ / "nc" / "part.nc";
    WriteBytes(input_, "O1000\nG0X0Y0\nM30\n");
  }

  KtMachineGeneral Settings(int same_folder, int same_name, std::string folder, std::string name = "-OPT") {
    KtMachineGeneral general;
    general.save_same_ncf = same_folder;
    general.save_same_ncn = same_name;
    general.save_nc_folder = std::move(folder);
    general.save_nc_name = std::move(name);
    return general;
  }

  TempFolder folder_;
  fs::path input_;
  ScriptedUiPort port_;
  // Declared after port_, so the port exists before the scope installs it and is destroyed after
  // the scope on teardown.
  ScopedUiPort scope_{port_};
};

TEST_F(MachineOutput, FolderSettingsResolveAndAreCreated) {
  const std::string nc = Stored(folder_ / "nc");
  const std::string project = Stored(folder_ / "jobs" / "job1.prj");
  struct Case {
    std::string setting;
    std::string project_file;
    std::string folder;
  };
  // "$NC/" and "" both give the input folder without its trailing separator. A relative value
  // joins under that folder with its separators as written. "$PROJ/res" uses the project's folder
  // or, with no project, the input's. An absolute value loses only its trailing "\".
  const Case cases[] = {
      {"$NC/out", "", nc + "/out"},
      {"$NC/", "", nc},
      {"", "", nc},
      {"rel\\sub", "", nc + "/rel\\sub"},
      {"$PROJ/res", project, Stored(folder_ / "jobs" / "res")},
      {"$PROJ/res", "", nc + "/res"},  // no project open
      {Stored(folder_ / "abs") + "\\", "", Stored(folder_ / "abs")},
  };
  for (const Case& c : cases) {
    KtMachineGeneral general = Settings(0, 0, c.setting);
    std::string folder = OutputFolder(general, Stored(input_), c.project_file);
    EXPECT_EQ(folder, c.folder) << c.setting;
    EXPECT_TRUE(fs::is_directory(platform::ToOsPath(folder))) << c.setting;
  }
  // The stored "rel\sub" was created as two nested OS folders, so the backslash counts as a
  // separator.
  EXPECT_TRUE(fs::is_directory(folder_ / "nc" / "rel" / "sub"));
  EXPECT_TRUE(port_.shown.empty());
}

TEST_F(MachineOutput, AFolderThatCannotBeCreatedIsReportedAndStillReturned) {
  // part.nc is a file, so no folder can be made beneath it.
  KtMachineGeneral general = Settings(0, 0, "$NC/part.nc/sub");
  std::string folder = OutputFolder(general, Stored(input_));
  EXPECT_EQ(folder, Stored(folder_ / "nc") + "/part.nc/sub");
  ASSERT_EQ(port_.shown.size(), 1u);
  EXPECT_EQ(port_.shown[0].text, "フォルダ [" + folder + "] が作成できません。");
}

TEST_F(MachineOutput, OutputNamesFollowTheSettings) {
  const std::string nc = Stored(folder_ / "nc") + "/";
  struct Case {
    KtMachineGeneral general;
    KtNcOutputNaming naming;
    std::string path;
  };
  KtNcOutputNaming errors;
  errors.with_errors = true;
  KtNcOutputNaming csv;
  csv.extension = ".csv";
  // Defaults fill the rest, so SAVE-NC-ERR is "-ERR". (1,1) and (2,0) are not allowed pairs and
  // fall to "-1". With errors, (1,1) counts as (1,0) and adds "-ERR". With a "$NC/out" folder, the
  // name joins after a "\".
  const Case cases[] = {
      {Settings(1, 0, ""), {}, nc + "part-OPT.nc"},
      {Settings(1, 0, ""), errors, nc + "part-ERR.nc"},
      {Settings(1, 1, ""), {}, nc + "part-1.nc"},
      {Settings(1, 1, ""), errors, nc + "part-ERR.nc"},  // same name counts as off
      {Settings(2, 0, ""), {}, nc + "part-1.nc"},
      {Settings(0, 0, "$NC/out"), {}, nc + "out\\part-OPT.nc"},
      {Settings(0, 1, "$NC/out"), {}, nc + "out\\part.nc"},
      {Settings(0, 2, "$NC/out"), {}, nc + "part-1.nc"},
      {Settings(1, 0, ""), csv, nc + "part-OPT.csv"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NcOutputPath(c.general, Stored(input_), c.naming), c.path)
        << c.general.save_same_ncf << "," << c.general.save_same_ncn << "," << c.general.save_nc_folder;
  }
}

TEST_F(MachineOutput, AnOutputNeverNamesItsInput) {
  TempFolder log_folder;
  // The check log is opened in its own folder so the fallback line can be read back below.
  ASSERT_TRUE(OpenCheckLog({log_folder.path()}));
  // The link names the input folder under another name, so only resolving the paths can tell they
  // are the same.
  fs::create_directory_symlink(folder_ / "nc", folder_ / "link");
  const std::string original = ReadBytes(input_);
  const std::string minus_one = Stored(folder_ / "nc") + "/part-1.nc";
  // Each setting would name part.nc itself. Most turn the same name on with a folder that is the
  // input's: empty, ".", "$NC/" or climbing back, given absolutely, through a link or in other
  // case. The last adds no text in the same folder.
  const KtMachineGeneral cases[] = {
      Settings(0, 1, ""),
      Settings(0, 1, "."),
      Settings(0, 1, "$NC/"),
      Settings(0, 1, "$NC/sub/.."),
      Settings(0, 1, Stored(folder_ / "nc")),
      Settings(0, 1, Stored(folder_ / "link")),  // the same folder through a link
      Settings(0, 1, Stored(folder_ / "NC")),    // matched without regard to case
      Settings(1, 0, "", ""),                    // no added text
  };
  for (const KtMachineGeneral& general : cases) {
    std::string output = NcOutputPath(general, Stored(input_));
    EXPECT_EQ(output, minus_one) << general.save_nc_folder;
    // Writing to the returned path must leave the input's bytes as they were.
    KtTextFile file(output, KtTextFile::kWrite);
    file.WriteText("O1000 (OPTIMIZED)\n");
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(ReadBytes(input_), original) << general.save_nc_folder;
  }
  CloseCheckLog();
  std::string log = ReadBytes(log_folder / "Tarvik-Check.csv");
  EXPECT_NE(log.find(",NcOutputPath,output equals input," + Stored(input_) + "," + minus_one), std::string::npos)
      << log;
}

TEST(NcFilter, BuildsThePatternsOfTheExtensionList) {
  KtMachineGeneral general;
  // The default NC-EXTENSION is "nc,ncd"; in the list below, the double-byte 表 is copied whole.
  EXPECT_EQ(NcFilter(general), "NC File (*.nc;*.ncd)|*.nc;*.ncd|All Files (*.*)|*.*|");
  const std::pair<const char*, const char*> cases[] = {
      {"nc,ncd", "*.nc;*.ncd"},
      {" .nc , .NCD", "*.nc;*.NCD"},
      {"", "*.*"},
      {"eia", "*.eia"},
      {"表,nc", "*.表;*.nc"},
  };
  for (auto [list, patterns] : cases) EXPECT_EQ(NcFilterPatterns(list), patterns) << list;
}

TEST(MachineSaveCheck, RefusesSettingsThatLoseOrOverwriteOutput) {
  ScriptedUiPort port;
  ScopedUiPort scope(port);
  struct Case {
    int same_folder, same_name;
    const char* folder;
    const char* name;
    KtSaveCheck result;
    const char* message;
  };
  const Case cases[] = {
      {1, 0, "", "-1", KtSaveCheck::kOk, ""},
      {1, 1, "", "-1", KtSaveCheck::kGeneralTab, "「同じフォルダ」「同じファイル名」は、どちらかを OFF にして下さい。"},
      {1, 0, "", "", KtSaveCheck::kStay, "付加文字が入力されていません。 \"-1\" を指定します。"},
      {0, 1, "$NC/", "", KtSaveCheck::kGeneralTab, "出力フォルダが NC ファイルと同じフォルダです。"},
      {0, 1, ".", "", KtSaveCheck::kGeneralTab, "出力フォルダが NC ファイルと同じフォルダです。"},
      {0, 1, "$NC/out", "", KtSaveCheck::kOk, ""},
      {0, 1, "D:\\NC\\OUT", "", KtSaveCheck::kOk, ""},
  };
  for (const Case& c : cases) {
    port.shown.clear();
    KtMachineGeneral general;
    general.save_same_ncf = c.same_folder;
    general.save_same_ncn = c.same_name;
    general.save_nc_folder = c.folder;
    general.save_nc_name = c.name;
    EXPECT_EQ(ValidateMachineSave(general), c.result) << c.same_folder << c.same_name << c.folder;
    // An empty expected message means nothing may be shown.
    if (*c.message == '\0') {
      EXPECT_TRUE(port.shown.empty());
    } else {
      ASSERT_EQ(port.shown.size(), 1u);
      // Only the first line of each message is compared, since the third message spans two lines.
      EXPECT_TRUE(port.shown[0].text.starts_with(c.message)) << port.shown[0].text;
    }
    // kStay must also have corrected the empty name to "-1".
    if (c.result == KtSaveCheck::kStay) {
      EXPECT_EQ(general.save_nc_name, "-1");
    }
  }
}

TEST(MachineSaveCheck, KnowsTheFolderSettingsThatMeanTheInputFolder) {
  // "a/../b/.." climbs back to the start, and "$NC/." strips to ".".
  for (const char* same : {"", ".", "./", ".\\", "$NC/", "$NC/.", "$NC/sub/..", "a/../b/.."}) {
    EXPECT_TRUE(FolderIsInputFolder(same)) << same;
  }
  // "$NC" lacks the slash and is an ordinary folder name, ".." and "../nc" leave the input folder,
  // and "\NC" and "D:\NC" are absolute.
  for (const char* other : {"$NC/out", "out", "..", "$NC", "$PROJ/", "\\NC", "D:\\NC", "../nc"}) {
    EXPECT_FALSE(FolderIsInputFolder(other)) << other;
  }
}

}  // namespace
}  // namespace tarvik
