/*
 * Builds and writes the sample profile file of a flat or ball tool. PtlSamplePoints takes the edge
 * outline from the tool's own solid and the shank outline from ToolShank. WritePtlSample checks,
 * in order, the type, the sample, the file name and any existing file. It then writes the file and
 * reports each outcome once through the UI port.
 */
#include "work/ptl_sample.h"

#include <algorithm>
#include <string>

#include "core/messages.h"
#include "core/printf_format.h"
#include "core/ui_port.h"
#include "platform/file_ops.h"
#include "platform/stored_path.h"
#include "work/poly_tool.h"
#include "work/tool_shank.h"

namespace tarvik {
namespace {

// This is the number of the wrong-taper message within kMsgTool, looked up together with the
// literal text given at the call.
constexpr int kMsgWrongTaperAngle = 14;  // TOOL-MSG

bool IsFlatOrBall(const KtToolData& tool) {
  return tool.type == static_cast<int>(KtToolType::Flat) ||
         tool.type == static_cast<int>(KtToolType::Ball);
}

}  // namespace

std::optional<KtPtlSample> PtlSamplePoints(const KtToolData& tool, double drawing_tolerance) {
  if (!IsFlatOrBall(tool)) return std::nullopt;
  // A taper shank with an unusable angle gives no shank, and so no sample.
  const std::optional<KtToolShank> shank = ToolShank(tool, tool.diam / 2.0);
  if (!shank) return std::nullopt;
  // Drawing tolerance 0.02 gives 0.01. Drawing tolerance 0.001 gives 0.0005, which is raised to
  // 0.005.
  const double tolerance = std::max(drawing_tolerance / 2.0, kMinSampleTolerance);
  std::unique_ptr<KtPolyTool> solid = CreatePolyTool(tool, tool.diam, tool.rad, 0, 0, 0, false, tool.edge, true);
  std::vector<KtProfilePoint> profile;
  solid->Profile(0.0, tool.edge, tolerance, 0, &profile);
  // Truncation keeps the first 500 points counted from the tip.
  if (profile.size() > kMaxSampleEdgePoints) profile.resize(kMaxSampleEdgePoints);
  KtPtlSample sample;
  // Subtracting tip_z makes heights start at 0 at the tip. Each pair is stored height first.
  for (const KtProfilePoint& p : profile) sample.edge.emplace_back(p.z - solid->tip_z(), p.radius);
  // The shank section starts on the axis at the EDGE height, before the shank outline.
  sample.shank.emplace_back(tool.edge, 0.0);
  sample.shank.insert(sample.shank.end(), shank->points.begin(), shank->points.end());
  return sample;
}

bool WritePtlSample(const KtToolData& tool, std::string_view tool_folder, double drawing_tolerance) {
  if (!IsFlatOrBall(tool)) {
    UiPort().Inform("フラット、または、ボールのみが対象です。", MsgIcon::Warning);
    return false;
  }
  const std::optional<KtPtlSample> sample = PtlSamplePoints(tool, drawing_tolerance);
  if (!sample) {
    UiPort().Inform(Msg(kMsgTool, kMsgWrongTaperAngle, "テーパ角度が間違っています。"), MsgIcon::Warning);
    return false;
  }
  const std::optional<std::string> stored = PtlFilePath(tool_folder, tool);
  if (!stored) {
    const std::string& name = tool.ptl_name.empty() ? tool.name : tool.ptl_name;
    UiPort().Inform(FormatPrintf("ポリライン工具のファイル名が正しくありません。\n[ %s ]", {name}),
                    MsgIcon::Warning);
    return false;
  }
  const std::filesystem::path os_path = platform::ResolveExisting(platform::ToOsPath(*stored));
  if (platform::FileExists(os_path)) {
    // The default answer is No, so a port that gives no answer leaves the existing file as it is.
    const MsgAnswer answer = UiPort().Message(FormatPrintf("%s\nは既にあります。上書きしますか？", {*stored}),
                                              MsgButtons::YesNo, MsgIcon::Question, MsgAnswer::No);
    if (answer != MsgAnswer::Yes) return false;
  }
  const platform::Status status = WritePtlFile(os_path, sample->edge, sample->shank);
  if (!status) {
    UiPort().Inform(FormatPrintf("%s\nを作成できません。", {*stored}), MsgIcon::Warning);
    return false;
  }
  UiPort().Inform(FormatPrintf("%s\nを作成しました", {*stored}));
  return true;
}

}  // namespace tarvik
