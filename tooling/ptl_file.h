// The polyline tool profile ".ptl".
//
//   # comments and empty lines are ignored
//   E          the cutting-edge section starts
//   h,r        one point: height above the tip, radius
//   S          the shank section starts
//   h,r
//
// A section runs to the next "E" or "S" line. The sample writer states each
// point as "%.4lf, %.4lf" in the same order (height first), so that what it
// writes reads back as the same points.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/param_file.h"
#include "platform/status.h"
#include "tooling/tool.h"

namespace tarvik {

using KtPtlPoint = std::pair<double, double>;  // height above the tip, radius

struct KtPtlProfile {
  std::vector<KtPtlPoint> edge;
  std::vector<KtPtlPoint> shank;
  std::vector<UnrecognisedLine> unrecognised;
};

KtPtlProfile ReadPtl(std::string_view content);
bool ReadPtlFile(const std::filesystem::path& os_path, KtPtlProfile& profile, platform::Status* why = nullptr);

// Writes the header block "Sample PTL", "E" and the edge points, "S" and
// the shank points, safely.
platform::Status WritePtlFile(const std::filesystem::path& os_path, const std::vector<KtPtlPoint>& edge,
                              const std::vector<KtPtlPoint>& shank);

// The stored path "%s\%s.ptl" of a tool's profile: the tool folder and
// PTL-NAME, or NAME when that is empty. None when the name would leave the
// folder (separators, a drive colon, "..") or is empty.
std::optional<std::string> PtlFilePath(std::string_view tool_folder, const KtToolData& tool);

}  // namespace tarvik
