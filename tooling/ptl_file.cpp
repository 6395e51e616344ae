/*
 * Reads and writes tool profile files made of point lists. A line starting with "E" or "S" selects
 * the edge or shank list, and each following "height, radius" line adds a point to it. ReadPtlFile
 * reads the file as bytes and parses it with ReadPtl. WritePtlFile writes a header, then the edge
 * and shank sections with four decimals per number. PtlFilePath names the file after the tool's
 * ptl_name, or its name when ptl_name is empty.
 */
#include "tooling/ptl_file.h"

#include "core/param_line_reader.h"
#include "core/text/number.h"
#include "core/text_file.h"
#include "platform/file_ops.h"
#include "platform/stored_path.h"

namespace tarvik {
namespace {

// "%lf,%lf": the first number runs up to the comma, the second follows it.
std::optional<KtPtlPoint> ParsePoint(std::string_view line) {
  // The split is at the first comma, and everything after it is handed to the second parse.
  std::size_t comma = line.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view first = line.substr(0, comma);
  while (!first.empty() && (first.back() == ' ' || first.back() == '\t')) first.remove_suffix(1);
  auto height = text::ParseRealPrefix(first);
  auto radius = text::ParseRealPrefix(line.substr(comma + 1));
  if (!height || !radius) return std::nullopt;
  return KtPtlPoint{*height, *radius};
}

}  // namespace

KtPtlProfile ReadPtl(std::string_view content) {
  KtPtlProfile profile;
  ParamLineReader lines{std::string(content)};
  std::vector<KtPtlPoint>* section = nullptr;
  ParamLine line;
  while (lines.Next(line)) {
    if (line.text.empty()) continue;
    // Only the first character is checked, so "EDGE" also selects the edge list and the rest of
    // such a line is ignored.
    if (line.text[0] == 'E') {
      section = &profile.edge;
    } else if (line.text[0] == 'S') {
      section = &profile.shank;
    } else if (auto point = section != nullptr ? ParsePoint(line.text) : std::nullopt) {
      section->push_back(*point);
    } else {
      profile.unrecognised.push_back({line.line_number, line.text, ""});
    }
  }
  return profile;
}

bool ReadPtlFile(const std::filesystem::path& os_path, KtPtlProfile& profile, platform::Status* why) {
  std::string bytes;
  platform::Status status = platform::ReadFileBytes(platform::ResolveExisting(os_path), bytes);
  // On failure `profile` is left untouched, and the reason is passed out only when `why` is given.
  if (!status) {
    if (why != nullptr) *why = status;
    return false;
  }
  profile = ReadPtl(bytes);
  return true;
}

platform::Status WritePtlFile(const std::filesystem::path& os_path, const std::vector<KtPtlPoint>& edge,
                              const std::vector<KtPtlPoint>& shank) {
  KtTextFile file(OsPath{os_path}, KtTextFile::kWrite);
  if (!file.IsOpen()) return file.status();
  file.WriteHeader("Sample PTL");
  auto section = [&](std::string_view mark, const std::vector<KtPtlPoint>& points) {
    file.WriteText(std::string(mark) + "\n");
    for (const auto& [height, radius] : points) {
      // Each number gets four decimals: height 1.5 with radius 2 becomes "1.5000, 2.0000".
      file.WriteText(text::FormatFixed(height, 4) + ", " + text::FormatFixed(radius, 4) + "\n");
    }
  };
  section("E", edge);
  section("S", shank);
  file.Close();
  return file.status();
}

std::optional<std::string> PtlFilePath(std::string_view tool_folder, const KtToolData& tool) {
  // An empty ptl_name falls back to the tool's name.
  const std::string& name = tool.ptl_name.empty() ? tool.name : tool.ptl_name;
  // A name that fails IsSafeFileName yields no path at all, not a cleaned-up one.
  if (!platform::IsSafeFileName(name)) return std::nullopt;
  std::string folder(tool_folder);
  if (!folder.empty() && !platform::IsStoredSeparatorAt(folder, folder.size() - 1)) folder += '\\';
  return folder + name + ".ptl";
}

}  // namespace tarvik
