/*
 * Fills ATC pocket tool names from CSV text. The text variant splits lines and stores names
 * without messages. The file variant reads the bytes, calls it, and reports the count or the read
 * failure through the UI port.
 */
#include "tooling/atc_import.h"

#include <string>

#include "core/printf_format.h"
#include "core/ui_port.h"
#include "platform/file_ops.h"
#include "platform/stored_path.h"
#include "tooling/csv_cells.h"

namespace tarvik {

int ImportAtcCsvText(KtMachineATC& atc, std::string_view content) {
  int used = 0;
  bool header = true;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    std::string_view line = content.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Moving past the line feed before the header test lets skipped lines still advance the loop.
    // A last line without a line feed ends the loop.
    start = end == std::string_view::npos ? content.size() : end + 1;
    if (header) {
      header = false;
      continue;
    }
    std::optional<std::string> name = ReadCsvCell(line, kAtcCsvNameColumn);
    std::optional<int> number = ReadCsvIntCell(line, kAtcCsvPocketColumn);
    // Pocket numbers are 1-based: with 10 pockets, 1 to 10 map to Pocket(0) to Pocket(9). A
    // missing cell or any other number skips the row.
    if (!name || name->empty() || !number || *number < 1 || *number > atc.Count()) continue;
    KtAtcPocket* pocket = atc.Pocket(*number - 1);
    pocket->tool_name = std::move(*name);
    pocket->changed = true;
    ++used;
  }
  return used;
}

int ImportAtcCsv(KtMachineATC& atc, const std::filesystem::path& os_path) {
  std::string content;
  if (platform::Status read = platform::ReadFileBytes(platform::ResolveExisting(os_path), content); !read) {
    UiPort().Inform(FormatPrintf("CSV ファイルが読み込めません。\n[ %s ]", {platform::FromOsPath(os_path)}),
                    MsgIcon::Warning);
    // Returning before ImportAtcCsvText leaves the table untouched.
    return -1;
  }
  int used = ImportAtcCsvText(atc, content);
  UiPort().Inform(FormatPrintf("%d 本の工具を登録しました。", {used}));
  return used;
}

}  // namespace tarvik
