// Creating a new work as a box or a cylinder ("ワーク作成").
//
// Unlike CreateBox, whose nodes sit at cell centres, a created work has nodes
// on both borders: nx = trunc(extent_x / pitch) + 1.
#pragma once

#include <array>
#include <filesystem>
#include <string>

#include "work/zmap.h"

namespace tarvik {

struct WorkCreateRequest {
  enum Shape { kBox, kCylinder };
  // Which point of the box the reference point is.
  enum Reference { kLowerLeft, kCenter, kUpperLeft, kUpperRight, kLowerRight };

  Shape shape = kBox;
  Reference reference = kLowerLeft;
  double xr = 0, yr = 0, zr = 0;   // reference point
  double sx = 0, sy = 0, sz = 0;   // box size (plus side)
  bool center_distribution = false;
  double mx = 0, my = 0;           // minus-side sizes of the centre distribution
  double diameter = 0, height = 0; // cylinder
  double pitch = 0.1;
  std::string material_name;
  std::array<double, kCoefficientCount> coefficients{1, 1, 1, 1, 1, 1};
};

// What BuildWork returns when the memory for the grid cannot be had.
inline constexpr const char* kWorkNoMemory = "no memory";

// Builds the work into `work` (every earlier content replaced). Returns an
// empty text on success, else the message that says why not ("ピッチの値が
// 小さすぎます。", "サイズが間違っています。") or kWorkNoMemory.
std::string BuildWork(const WorkCreateRequest& request, KtZmap2& work);

// The file a new work is written to: `name` in `folder`, with ".zmp"
// appended unless it already ends in ".zmp" or ".ZMP".
std::filesystem::path WorkFilePath(const std::filesystem::path& folder, const std::string& name);

// The whole creation: checks, the overwrite question ("上書きしますか？", the
// safe answer keeps the old file), building, saving, and the closing
// message ("%s を作成いたしました。" or "%s が作成できません。"), all through
// the UI port. With `add_to`, the new shape is merged into that work and the
// result saved. Returns true when the file was written.
bool CreateWorkFile(const WorkCreateRequest& request, const std::filesystem::path& folder,
                    const std::string& file_name, KtZmap2* add_to = nullptr);

}  // namespace tarvik
