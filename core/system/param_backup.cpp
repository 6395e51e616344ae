/*
 * Backs up the registered data. After a Yes/No question, it copies the plain files of the tool
 * folder and the system folder into Tool and System subfolders of a dated folder under the backup
 * folder. BackupRegisteredData builds the dated name, creates both subfolders, then runs
 * CopyFolderFiles on each in turn. Both calls write into one BackupResult that counts copies and
 * collects skipped entries. Fail marks the result -2, keeps the status and shows the error, and
 * every failure path returns right after calling it. The one-argument overload supplies today's
 * local date.
 */
#include "core/system/param_backup.h"

#include <system_error>

#include "core/printf_format.h"
#include "core/text/encoding.h"
#include "core/ui_port.h"
#include "platform/file_ops.h"
#include "platform/stored_path.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCannotBackUp = "バックアップファイルが作成できません。";

// The result goes in and out by value so callers can move it through. The OS reason text is
// converted from UTF-8 to CP932 before it is shown under the path.
BackupResult Fail(BackupResult result, const fs::path& what, const platform::Status& status) {
  result.result = -2;
  result.failure = status;
  UiPort().Inform(std::string(kCannotBackUp) + "\n[ " + platform::FromOsPath(what) + " ]\n" +
                      text::Utf8ToCp932(status.reason),
                  MsgIcon::Error);
  return result;
}

// Copies the files of `from` into `to`; false after the failure message.
bool CopyFolderFiles(const fs::path& from, const fs::path& to, BackupResult& result) {
  platform::FolderListing listing = platform::ListFolder(from);
  if (!listing.status) {
    result = Fail(std::move(result), from, listing.status);
    return false;
  }
  for (const platform::FolderEntry& entry : listing.entries) {
    // Subfolders are skipped without being recorded, so only the top level of each folder is
    // copied.
    if (entry.is_folder) continue;
    fs::path source = from / entry.name;
    std::error_code error;
    // is_regular_file follows links, so a link to a file is copied while a dangling link, pipe or
    // device is recorded in skipped. The error_code form returns false instead of throwing.
    if (!fs::is_regular_file(source, error)) {
      result.skipped.push_back(source);
      continue;
    }
    // The first failed copy ends the backup. Files already copied stay in the target and remain
    // counted in result.copied.
    if (platform::Status copied = platform::CopyFile(source, to / entry.name); !copied) {
      result = Fail(std::move(result), source, copied);
      return false;
    }
    ++result.copied;
  }
  return true;
}

}  // namespace

BackupResult BackupRegisteredData(const KtParam& param, const std::tm& date) {
  BackupResult result;
  if (param.bkup_folder.empty()) {
    UiPort().Inform("バックアップフォルダが指定されていません。", MsgIcon::Warning);
    return result;
  }
  // tm_year counts from 1900 and tm_mon from 0, so 5 March 2024 gives "20240305".
  std::string day = FormatPrintf("%4.4d%2.2d%2.2d", {date.tm_year + 1900, date.tm_mon + 1, date.tm_mday});
  result.target = param.BackupFolder() / day;
  std::string target_text = platform::FromOsPath(result.target);
  // Any answer but Yes returns result 0 before anything is created.
  if (UiPort().Message(FormatPrintf("登録データのバックアップをしますか\nフォルダ [ %s ]", {target_text}),
                       MsgButtons::YesNo, MsgIcon::Question, MsgAnswer::No) != MsgAnswer::Yes) {
    return result;
  }
  const fs::path tools = result.target / "Tool";
  const fs::path system = result.target / "System";
  // Both subfolders are created before any file is copied, so a failure here leaves copied at 0.
  for (const fs::path& folder : {tools, system}) {
    if (platform::Status created = platform::CreateFolders(folder); !created) return Fail(std::move(result), folder, created);
  }
  // The tool folder goes first. A failure while copying the system folder therefore keeps the tool
  // files in copied.
  if (!CopyFolderFiles(param.ToolFolder(), tools, result)) return result;
  if (!CopyFolderFiles(param.system_folder(), system, result)) return result;

  std::string done = FormatPrintf("フォルダ　：　%s\n\t%d 個のファイルを保存しました。", {target_text, result.copied});
  if (!result.skipped.empty()) {
    done += FormatPrintf("\n通常のファイルではないため保存しなかったもの：%d 個", {static_cast<int>(result.skipped.size())});
    // A message box has room for a few names; the result holds them all.
    constexpr std::size_t kNamesShown = 10;
    for (std::size_t i = 0; i < result.skipped.size() && i < kNamesShown; ++i) {
      done += "\n\t" + platform::FromOsPath(result.skipped[i]);
    }
    // For example, 1002 skipped entries show ten names and then "ほか 992 個".
    if (result.skipped.size() > kNamesShown) {
      done += FormatPrintf("\n\tほか %d 個", {static_cast<int>(result.skipped.size() - kNamesShown)});
    }
  }
  UiPort().Inform(done, MsgIcon::Information);
  result.result = 1;
  return result;
}

BackupResult BackupRegisteredData(const KtParam& param) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills `local` with the local calendar date of now.
  localtime_r(&now, &local);
  return BackupRegisteredData(param, local);
}

}  // namespace tarvik
