/*
 * Tests BackupRegisteredData against a temporary tree with a scripted UI port whose queued answers
 * reply to its questions. The tree holds a system folder with one file and one subfolder, and a
 * tool folder with three files. One test runs a full backup with non-file entries mixed in and
 * checks the copies, the skipped list and both messages. The other covers the early stops: the
 * declined question, a missing backup folder, and a copy blocked by a folder standing where a file
 * must go.
 */
#include "core/system/param_backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/ui_port.h"
#include "test_support.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// Only the date fields are set, which are all the backup reads to name its folder.
std::tm Day(int year, int month, int day) {
  std::tm date{};
  date.tm_year = year - 1900;
  date.tm_mon = month - 1;
  date.tm_mday = day;
  return date;
}

struct Backup : ::testing::Test {
  TempFolder folder;
  ScriptedUiPort ui;
  ScopedUiPort scoped{ui};
  KtParam param;

  // The backup folder itself is never created here, so each test starts without it.
  void SetUp() override {
    fs::create_directories(folder / "sys" / "sub");
    fs::create_directories(folder / "tools");
    WriteBytes(folder / "sys" / "Tarvik.ini", "MAX-PROC = 100\r\n");
    WriteBytes(folder / "sys" / "sub" / "deep.txt", "not copied");
    for (int i = 0; i < 3; ++i) WriteBytes(folder / "tools" / ("t" + std::to_string(i) + ".tld"), "T");
    KtParamSetup setup;
    setup.system_folder = folder / "sys";
    param = KtParam(setup);
    param.tool_folder = (folder / "tools").string();
    param.bkup_folder = (folder / "backup").string();
  }
};

TEST_F(Backup, CopiesEveryFileOfBothFoldersAndNamesWhatItSkipped) {
  // A FIFO exists but is not a regular file, so it must land in skipped.
  ASSERT_EQ(::mkfifo((folder / "sys" / "pipe").c_str(), 0600), 0);
  // More than 1000 entries before the last file in byte order, none of
  // them a file to copy: no limit on the entries visited may hide that file.
  for (int i = 0; i < 1001; ++i) fs::create_symlink("nowhere", folder / "tools" / ("link" + std::to_string(1000 + i)));
  WriteBytes(folder / "tools" / "zz-last.tld", "Z");
  ui.answers.push_back(MsgAnswer::Yes);
  BackupResult result = BackupRegisteredData(param, Day(2024, 3, 5));
  ASSERT_EQ(result.result, 1) << result.failure.reason;
  EXPECT_EQ(result.target, folder / "backup" / "20240305");
  // Five copies: t0, t1, t2 and zz-last.tld from tools, plus Tarvik.ini from sys.
  EXPECT_EQ(result.copied, 5);
  EXPECT_EQ(ReadBytes(result.target / "Tool" / "zz-last.tld"), "Z") << "found behind more than 1000 entries";
  EXPECT_EQ(ReadBytes(result.target / "System" / "Tarvik.ini"), "MAX-PROC = 100\r\n");
  EXPECT_FALSE(fs::exists(result.target / "System" / "sub")) << "no subfolders";
  // There are 1002 skips: 1001 links plus the pipe. Tools are copied first, so the links come
  // first and the pipe last. The test expects the listing in byte order.
  ASSERT_EQ(result.skipped.size(), 1002u) << "links to nothing and the pipe are not files";
  EXPECT_EQ(result.skipped.front(), folder / "tools" / "link1000");
  EXPECT_EQ(result.skipped.back(), folder / "sys" / "pipe");

  ASSERT_EQ(ui.shown.size(), 2u);
  EXPECT_EQ(ui.shown[0].text, "登録データのバックアップをしますか\nフォルダ [ " + result.target.string() + " ]");
  EXPECT_EQ(ui.shown[0].buttons, MsgButtons::YesNo);
  EXPECT_EQ(ui.shown[1].text.rfind("フォルダ　：　" + result.target.string() + "\n\t5 個のファイルを保存しました。", 0), 0u);
  EXPECT_NE(ui.shown[1].text.find("1002 個"), std::string::npos) << ui.shown[1].text.substr(0, 200);
  // link1000 to link1009 are the ten names shown. link1010 is the eleventh, and the remaining 1002
  // − 10 = 992 are counted instead.
  EXPECT_NE(ui.shown[1].text.find((folder / "tools" / "link1009").string()), std::string::npos) << "the first are named";
  EXPECT_EQ(ui.shown[1].text.find((folder / "tools" / "link1010").string()), std::string::npos);
  EXPECT_NE(ui.shown[1].text.find("ほか 992 個"), std::string::npos) << "and the rest counted";
}

TEST_F(Backup, StopsWithoutAFolderOnNoAndAtTheFirstFailedCopy) {
  // No answer is queued, so the question gets the default No and no backup folder appears.
  BackupResult declined = BackupRegisteredData(param, Day(2024, 3, 5));  // the safe answer: No
  EXPECT_EQ(declined.result, 0);
  EXPECT_FALSE(fs::exists(folder / "backup"));

  param.bkup_folder.clear();
  EXPECT_EQ(BackupRegisteredData(param, Day(2024, 3, 5)).result, 0);
  EXPECT_EQ(ui.shown.back().text, "バックアップフォルダが指定されていません。");

  // A folder where a file must go makes that copy fail.
  param.bkup_folder = (folder / "backup").string();
  // A folder at the path of System/Tarvik.ini makes that copy fail after the three tool files are
  // copied.
  fs::create_directories(folder / "backup" / "20240305" / "System" / "Tarvik.ini");
  ui.answers.push_back(MsgAnswer::Yes);
  BackupResult failed = BackupRegisteredData(param, Day(2024, 3, 5));
  EXPECT_EQ(failed.result, -2);
  EXPECT_EQ(failed.copied, 3) << "the tool folder was copied before";
  EXPECT_FALSE(failed.failure.ok);
  EXPECT_EQ(ui.shown.back().icon, MsgIcon::Error);
  EXPECT_EQ(ui.shown.back().text.rfind("バックアップファイルが作成できません。\n[ " + (folder / "sys" / "Tarvik.ini").string(), 0), 0u)
      << "names the file";
}

}  // namespace
}  // namespace tarvik
