// The sample polyline profile ("PTL 作成"): a ".ptl" file for a flat or ball
// tool, written under the tool's profile name, that a user can edit into
// the profile of a tool of its own shape.
//
// The edge section holds the tool's outline from the tip up to EDGE as the
// shape builder makes it (at most 500 points, built with half the drawing
// tolerance, at least 0.005); the shank section the axis point at EDGE and
// the neck, taper and shank outline up to LENGTH (tool_shank.h). Points are
// written height first, as the shape builder reads them.
//
// An existing file is a profile someone may have edited: it is replaced
// only when the user says so (a run without a user keeps it).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "tooling/ptl_file.h"
#include "tooling/tool.h"

namespace tarvik {

inline constexpr std::size_t kMaxSampleEdgePoints = 500;
inline constexpr double kMinSampleTolerance = 0.005;

struct KtPtlSample {
  std::vector<KtPtlPoint> edge;   // (height above the tip, radius)
  std::vector<KtPtlPoint> shank;
};

// The sample points of a flat or ball tool; none for another type or a
// taper shank with an unusable angle.
std::optional<KtPtlSample> PtlSamplePoints(const KtToolData& tool, double drawing_tolerance);

// Writes the sample file "<tool folder>\<PTL-NAME or NAME>.ptl" and reports
// through the UI port: "フラット、または、ボールのみが対象です。" for another
// type, "テーパ角度が間違っています。" for an unusable taper angle, the
// overwrite question for an existing file, "%s\nを作成しました" when written,
// or why it was not. True when the file was written.
bool WritePtlSample(const KtToolData& tool, std::string_view tool_folder, double drawing_tolerance);

}  // namespace tarvik
