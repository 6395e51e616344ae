/*
 * Turns the output settings of a machine's general segment into the folder and path where an
 * optimized NC program is written, builds the NC file dialog filter, and checks those settings
 * before saving. NcOutputPath picks the added text and the case from SAVE-SAME-NCF and
 * SAVE-SAME-NCN and asks OutputFolder for the folder. OutputFolder resolves the $NC/ and $PROJ/
 * prefixes and creates the folder. NcOutputPath then compares its result with the input through
 * IsSameFile. Text is walked with text::NextChar and CharLength, so the second byte of a
 * double-byte character is never taken for a separator, comma or dot.
 */
#include "tooling/machine_output.h"

#include <system_error>
#include <vector>

#include "core/check_log.h"
#include "core/printf_format.h"
#include "core/text/cp932.h"
#include "core/ui_port.h"
#include "platform/file_ops.h"
#include "platform/stored_path.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNcPrefix = "$NC/";
constexpr std::string_view kProjectPrefix = "$PROJ/";

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The drive and folder of a stored file path, with its trailing separator.
std::string FolderOf(std::string_view stored_file) {
  platform::StoredPathParts parts = platform::SplitStoredPath(stored_file);
  return parts.drive + parts.folder;
}

// `rest` inside `base` (a folder with or without its trailing separator).
std::string JoinFolder(const std::string& base, std::string_view rest) {
  // An empty base leaves rest as written, relative. Otherwise "\" is added only when base does not
  // already end in a separator, so "D:\NC\" + "out" and "D:\NC" + "out" both give "D:\NC\out".
  if (base.empty()) return std::string(rest);
  if (rest.empty()) return base;
  if (platform::IsStoredSeparatorAt(base, base.size() - 1)) return base + std::string(rest);
  return base + "\\" + std::string(rest);
}

// Drops trailing separators, but never the one of a root ("\", "D:\").
std::string WithoutTrailingSeparator(std::string_view folder) {
  // keep is how many leading characters may never be dropped: 3 after a drive ("D:\NC\\" becomes
  // "D:\NC", "D:\" stays), else 1 ("\" stays). Only an empty folder reaches end 0, and it becomes
  // ".".
  std::size_t keep = folder.size() >= 2 && folder[1] == ':' ? 3 : 1;
  std::size_t end = folder.size();
  while (end > keep && platform::IsStoredSeparatorAt(folder, end - 1)) --end;
  return end == 0 ? std::string(".") : std::string(folder.substr(0, end));
}

std::string MinusOneName(const platform::StoredPathParts& input, const std::string& extension) {
  // For "D:\NC\part.nc" with the input's own extension this gives "D:\NC\part-1.nc".
  return input.drive + input.folder + input.name + "-1" + extension;
}

}  // namespace

std::string OutputFolder(const KtMachineGeneral& general, std::string_view input_path, std::string_view project_file) {
  const std::string& setting = general.save_nc_folder;
  std::string joined;
  if (setting.starts_with(kNcPrefix)) {
    joined = JoinFolder(FolderOf(input_path), std::string_view(setting).substr(kNcPrefix.size()));
  } else if (setting.starts_with(kProjectPrefix)) {
    // With no project open, "$PROJ/" falls back to the input's folder, like "$NC/".
    std::string base = project_file.empty() ? FolderOf(input_path) : FolderOf(project_file);
    joined = JoinFolder(base, std::string_view(setting).substr(kProjectPrefix.size()));
  } else if (platform::IsAbsoluteStoredPath(setting)) {
    joined = setting;
  } else {
    joined = JoinFolder(FolderOf(input_path), setting);
  }
  // A joined value can end in a separator (from "$NC/" or a setting like "D:\OUT\"); it is dropped
  // so callers add exactly one when joining a file name.
  const std::string folder = WithoutTrailingSeparator(joined);

  fs::path os_folder = platform::ResolveExisting(platform::ToOsPath(folder));
  if (!platform::FolderExists(os_folder)) {
    // A failure is logged and shown but not returned: the caller still gets the folder path.
    if (platform::Status created = platform::CreateFolders(os_folder); !created) {
      CheckLogParamLine("OutputFolder,CreateFolders failed,", folder + "," + created.reason);
      UiPort().Inform(FormatPrintf("フォルダ [%s] が作成できません。", {folder}), MsgIcon::Warning);
    }
  }
  return folder;
}

std::string NcOutputPath(const KtMachineGeneral& general, std::string_view input_path,
                         const KtNcOutputNaming& naming) {
  platform::StoredPathParts input = platform::SplitStoredPath(input_path);
  const std::string extension = naming.extension.empty() ? input.extension : naming.extension;
  // An output with errors takes SAVE-NC-ERR and always counts the same-name setting as off, so it
  // never gets the bare input name.
  const std::string& added = naming.with_errors ? general.save_nc_err : general.save_nc_name;
  const int same_folder = general.save_same_ncf;
  const int same_name = naming.with_errors ? 0 : general.save_same_ncn;

  std::string output;
  // The pair (1,0) keeps the input's folder with the added text. (0,0) and (0,1) go through
  // OutputFolder, adding the text only for (0,0). Any other pair, such as (1,1) or (2,0), falls to
  // name + "-1". For an errors output, (1,1) has become (1,0).
  if (same_folder == 1 && same_name == 0) {
    output = input.drive + input.folder + input.name + added + extension;
  } else if (same_folder == 0 && (same_name == 0 || same_name == 1)) {
    std::string folder = OutputFolder(general, input_path, naming.project_file);
    // OutputFolder never ends in a separator, so JoinFolder adds "\" between folder and file name.
    output = JoinFolder(folder, input.name + (same_name == 0 ? added : std::string()) + extension);
  } else {
    output = MinusOneName(input, extension);
  }

  if (IsSameFile(platform::ToOsPath(input_path), platform::ToOsPath(output))) {
    // The settings name the input itself; writing there would destroy the
    // program the output is made from.
    std::string fallback = MinusOneName(input, extension);
    CheckLogParamLine("NcOutputPath,output equals input,", std::string(input_path) + "," + fallback);
    return fallback;
  }
  return output;
}

bool IsSameFile(const fs::path& a, const fs::path& b) {
  std::error_code error;
  fs::path resolved_a = platform::ResolveExisting(a);
  fs::path resolved_b = platform::ResolveExisting(b);
  // fs::equivalent follows links and the file system's own name matching, but needs both paths to
  // exist; a missing output or any error falls through to comparing normalised paths.
  if (fs::exists(resolved_a, error) && fs::exists(resolved_b, error)) {
    bool same = fs::equivalent(resolved_a, resolved_b, error);
    if (!error) return same;
  }
  auto normal = [](const fs::path& path) {
    std::error_code ignored;
    fs::path canonical = fs::weakly_canonical(path, ignored);
    // weakly_canonical resolves what exists of the path; when it fails, the absolute, lexically
    // normalised path is compared instead.
    if (ignored) canonical = fs::absolute(path, ignored).lexically_normal();
    return canonical;
  };
  return normal(resolved_a) == normal(resolved_b);
}

bool FolderIsInputFolder(std::string_view save_nc_folder) {
  std::string_view rest = save_nc_folder;
  // Only the "$NC/" form is stripped; "$NC" without the slash stays as an ordinary relative
  // component.
  if (rest.starts_with(kNcPrefix)) {
    rest.remove_prefix(kNcPrefix.size());
  } else if (platform::IsAbsoluteStoredPath(rest) || rest.starts_with(kProjectPrefix)) {
    return false;
  }
  // Walk the components: "." stays, ".." climbs; the input's own folder is
  // where the walk ends without anything left.
  std::vector<std::string_view> stack;
  auto take = [&stack](std::string_view component) {
    if (component.empty() || component == ".") return;
    // ".." drops the last component unless there is none or it is itself "..". So "a/../b/.." ends
    // empty, but "../nc" leaves ".." and "nc".
    if (component == ".." && !stack.empty() && stack.back() != "..") {
      stack.pop_back();
    } else {
      stack.push_back(component);
    }
  };
  std::size_t start = 0;
  for (std::size_t at = 0; at < rest.size(); at = text::NextChar(rest, at)) {
    // Separators are looked for only in single-byte characters; a double-byte character whose
    // second byte is 0x5C is stepped over whole.
    if (text::CharLength(rest, at) == 1 && IsSeparator(rest[at])) {
      take(rest.substr(start, at - start));
      start = at + 1;
    }
  }
  take(rest.substr(start));
  return stack.empty();
}

std::string NcFilterPatterns(std::string_view extensions) {
  std::string kept;
  for (std::size_t at = 0; at < extensions.size(); at = text::NextChar(extensions, at)) {
    std::size_t length = text::CharLength(extensions, at);
    // Blanks and dots are dropped anywhere, so " .nc , .NCD" becomes "nc;*.NCD" and then
    // "*.nc;*.NCD".
    if (length == 1 && (extensions[at] == ' ' || extensions[at] == '.')) continue;
    if (length == 1 && extensions[at] == ',') {
      kept += ";*.";
    } else {
      kept.append(extensions.substr(at, length));
    }
  }
  // An empty or all-blank list gives "*.*".
  return kept.empty() ? std::string("*.*") : "*." + kept;
}

std::string NcFilter(const KtMachineGeneral& general) {
  std::string patterns = NcFilterPatterns(general.nc_extension);
  // The patterns appear twice: once in the visible label and once as the filter itself.
  return "NC File (" + patterns + ")|" + patterns + "|All Files (*.*)|*.*|";
}

KtSaveCheck ValidateMachineSave(KtMachineGeneral& general) {
  // The checks run in this order and stop at the first hit, so a name is corrected only when the
  // two same-settings are not both on.
  if (general.save_same_ncf != 0 && general.save_same_ncn != 0) {
    UiPort().Inform("「同じフォルダ」「同じファイル名」は、どちらかを OFF にして下さい。", MsgIcon::Warning);
    return KtSaveCheck::kGeneralTab;
  }
  // An empty added text matters only when the name is not kept: the output would then take the
  // input's own name.
  if (general.save_same_ncn == 0 && general.save_nc_name.empty()) {
    UiPort().Inform("付加文字が入力されていません。 \"-1\" を指定します。", MsgIcon::Warning);
    general.save_nc_name = "-1";
    return KtSaveCheck::kStay;
  }
  // With the same name on and no separate folder, OutputFolder would yield the input's folder, and
  // each output would carry the input's name.
  if (general.save_same_ncf == 0 && general.save_same_ncn == 1 && FolderIsInputFolder(general.save_nc_folder)) {
    UiPort().Inform(
        "出力フォルダが NC ファイルと同じフォルダです。\n"
        "「同じファイル名」を OFF にするか、別のフォルダを指定して下さい。",
        MsgIcon::Warning);
    return KtSaveCheck::kGeneralTab;
  }
  return KtSaveCheck::kOk;
}

}  // namespace tarvik
