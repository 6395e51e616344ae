/*
 * Loads the material conversion table and maps outside names to table names. LoadFile reads the
 * whole file as bytes and LoadText splits it into lines with ParamLineReader. Each line holding
 * "=" becomes a Pair whose two sides pass through Side. Lookup applies the same Side to the query,
 * so stored sides and queries are cut and trimmed alike. ConvertMaterial wraps Lookup with a
 * warning.
 */
#include "tooling/material_table.h"

#include "core/param_line_reader.h"
#include "core/printf_format.h"
#include "core/text/cp932.h"
#include "core/ui_port.h"
#include "platform/file_ops.h"
#include "platform/stored_path.h"
#include "tooling/material.h"

namespace tarvik {
namespace {

std::string_view TrimEnd(std::string_view text) {
  // Only trailing spaces, tabs and line ends go, and the front of the text is kept.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// Cut first, trimmed after: the trimming then sees the text that is kept.
std::string Side(std::string_view text) {
  // For example, 62 'A' followed by a double-byte character is 64 bytes, and it becomes the 62 'A'
  // alone.
  return std::string(TrimEnd(text::TruncateToBytes(text, kMaterialConvBytes)));
}

}  // namespace

std::string MaterialConvPath(std::string_view system_folder) {
  std::string folder(system_folder);
  if (!folder.empty() && !platform::IsStoredSeparatorAt(folder, folder.size() - 1)) folder += '\\';
  return folder + std::string(kMaterialFileBaseName) + ".mtb";
}

KtMaterialConv::KtMaterialConv(const std::filesystem::path& system_folder) {
  // The result of LoadFile is ignored, so a missing file just leaves an empty table.
  LoadFile(system_folder / (std::string(kMaterialFileBaseName) + ".mtb"));
}

bool KtMaterialConv::LoadFile(const std::filesystem::path& os_path) {
  std::string content;
  if (!platform::ReadFileBytes(platform::ResolveExisting(os_path), content)) {
    pairs_.clear();
    unrecognised_.clear();
    return false;
  }
  LoadText(content);
  return true;
}

void KtMaterialConv::LoadText(std::string_view content) {
  pairs_.clear();
  unrecognised_.clear();
  ParamLineReader lines{std::string(content)};
  ParamLine line;
  while (lines.Next(line)) {
    if (line.text.empty()) continue;
    std::size_t equals = line.text.find('=');  // never a trail byte
    // Once 1024 pairs are held, every later line with "=" is listed as unrecognised instead.
    if (equals == std::string::npos || pairs_.size() >= kMaxMaterialPairs) {
      unrecognised_.push_back({line.line_number, line.text, {}});
      continue;
    }
    std::string_view text = line.text;
    pairs_.push_back({Side(text.substr(0, equals)), Side(text.substr(equals + 1)), line.line_number});
  }
}

std::optional<std::string> KtMaterialConv::Lookup(std::string_view name) const {
  std::string key = Side(name);
  for (const Pair& pair : pairs_) {
    // Pairs are searched in file order, so a later line with the same left side is never reached.
    if (pair.outside == key) return pair.table;
  }
  return std::nullopt;
}

std::optional<std::string> KtMaterialConv::ConvertMaterial(std::string_view name) const {
  std::optional<std::string> converted = Lookup(name);
  if (!converted) {
    UiPort().Inform(FormatPrintf("材質 [%s] が変換テーブルにありません。", {Side(name)}), MsgIcon::Warning);
  }
  return converted;
}

}  // namespace tarvik
