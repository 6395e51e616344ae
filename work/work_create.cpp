/*
 * BuildWork checks a request, sizes the node grid from size and pitch, and places its origin by
 * the chosen reference point. It allocates the arrays up to the top and, for a cylinder, drops
 * nodes outside the circle to the base with code 0. It returns an empty string on success,
 * kWorkNoMemory when allocation fails, or a message otherwise. CreateWorkFile puts user prompts
 * around it: it checks pitch and name, asks before overwriting, builds the work, and can merge it
 * into an open work. It saves the result and reports each outcome.
 */
#include "work/work_create.h"

#include <cmath>

#include "core/text/cp932.h"
#include "core/ui_port.h"
#include "platform/file_ops.h"
#include "platform/stored_path.h"

namespace tarvik {

std::string BuildWork(const WorkCreateRequest& request, KtZmap2& work) {
  // The negated comparison also refuses a NaN pitch.
  if (!(std::fabs(request.pitch) >= 1.0e-4)) return "ピッチの値が小さすぎます。";
  double width = 0;
  double length = 0;
  double height = 0;
  if (request.shape == WorkCreateRequest::kCylinder) {
    width = length = request.diameter;
    height = request.height;
  } else if (request.center_distribution) {
    width = request.sx + request.mx;
    length = request.sy + request.my;
    height = request.sz;
  } else {
    width = request.sx;
    length = request.sy;
    height = request.sz;
  }
  // Written negated so that NaN sizes are refused as well.
  if (!(width >= 0.1 && length >= 0.1 && height >= 0.1)) return "サイズが間違っています。";

  double pitch = request.pitch;
  // Nodes per axis are trunc(size / pitch) + 1. For example, width 10 with pitch 3 gives 4 nodes
  // spanning 9, so the grid can fall short of the size.
  double cells_x = std::trunc(width / pitch) + 1;
  double cells_y = std::trunc(length / pitch) + 1;
  // The product is checked in double before any cast to int, so a huge grid is refused rather than
  // overflowing.
  if (cells_x * cells_y > static_cast<double>(KtZmap2::kMaxNodes)) return "サイズが間違っています。";

  double ox = request.xr;
  double oy = request.yr;
  // A centred box reaches mx and my past the reference on the low side. Other shapes shift the
  // origin so that (xr, yr) lands on the chosen corner or centre.
  if (request.shape == WorkCreateRequest::kBox && request.center_distribution) {
    ox = request.xr - request.mx;
    oy = request.yr - request.my;
  } else {
    switch (request.reference) {
      case WorkCreateRequest::kLowerLeft: break;
      case WorkCreateRequest::kCenter: ox -= width / 2; oy -= length / 2; break;
      case WorkCreateRequest::kUpperLeft: oy -= length; break;
      case WorkCreateRequest::kUpperRight: ox -= width; oy -= length; break;
      case WorkCreateRequest::kLowerRight: ox -= width; break;
    }
  }

  KtZmap2 built;
  built.set_grid(static_cast<int>(cells_x), static_cast<int>(cells_y));
  built.set_pitch(static_cast<float>(pitch), static_cast<float>(pitch));
  built.set_origin(static_cast<float>(ox), static_cast<float>(oy));
  built.set_bottom_z(static_cast<float>(request.zr));
  built.set_base_z(static_cast<float>(request.zr));
  built.set_top_z(static_cast<float>(request.zr + height));
  built.set_default_code(1);
  built.SetMaterialName(request.material_name);
  built.SetMaterialCoefficients(request.coefficients);
  // kWorkNoMemory is returned as is, so that CreateWorkFile can tell a failed allocation from a
  // refused request.
  if (!built.AllocData(true, kClassMaterial, built.top_z())) return kWorkNoMemory;
  if (request.shape == WorkCreateRequest::kCylinder) {
    double radius = request.diameter / 2;
    double cx = ox + radius;
    double cy = oy + radius;
    for (int j = 0; j < built.ny(); ++j) {
      for (int i = 0; i < built.nx(); ++i) {
        double dx = ox + i * pitch - cx;
        double dy = oy + j * pitch - cy;
        // The circle is centred one radius in from the origin. For example, with diameter 10 and
        // pitch 1, node (0, 0) lies about 7.07 from the centre, beyond 5, and is emptied.
        if (std::sqrt(dx * dx + dy * dy) > radius) {
          built.Height(i, j) = built.base_z();
          built.Code(i, j) = 0;
        }
      }
    }
  }
  built.set_changed_rect(0, 0, built.nx() - 1, built.ny() - 1);
  // work is replaced only on success; every refusal above leaves it untouched.
  work = std::move(built);
  return {};
}

std::filesystem::path WorkFilePath(const std::filesystem::path& folder, const std::string& name) {
  std::string file = name;
  std::size_t length = file.size();
  // Only ".zmp" or ".ZMP" exactly count as an extension, so "a.Zmp" becomes "a.Zmp.zmp".
  bool has_extension = length >= 4 && (file.compare(length - 4, 4, ".zmp") == 0 || file.compare(length - 4, 4, ".ZMP") == 0);
  if (!has_extension) file += ".zmp";
  return folder / file;
}

bool CreateWorkFile(const WorkCreateRequest& request, const std::filesystem::path& folder,
                    const std::string& file_name, KtZmap2* add_to) {
  if (!(std::fabs(request.pitch) >= 1.0e-4)) {
    UiPort().Inform("ピッチの値が小さすぎます。", MsgIcon::Warning);
    return false;
  }
  if (file_name.empty()) {
    UiPort().Inform("ファイル名が入力されていません。", MsgIcon::Warning);
    return false;
  }
  std::filesystem::path path = WorkFilePath(folder, file_name);
  std::string shown = platform::FromOsPath(path);
  // The overwrite question defaults to Cancel; any answer but Ok stops before anything is built.
  if (platform::FileExists(path) &&
      UiPort().Message("上書きしますか？", MsgButtons::OkCancel, MsgIcon::Question, MsgAnswer::Cancel) !=
          MsgAnswer::Ok) {
    return false;
  }
  // Added to a work, the new shape takes that work's pitch.
  WorkCreateRequest shape_request = request;
  // BuildWork then checks that pitch, not the requested one.
  if (add_to != nullptr && add_to->HasArrays()) shape_request.pitch = add_to->pitch_x();
  KtZmap2 shape;
  std::string refused = BuildWork(shape_request, shape);
  if (refused == kWorkNoMemory) {
    UiPort().Inform(shown + " が作成できません。", MsgIcon::Error);
    return false;
  }
  if (!refused.empty()) {
    UiPort().Inform(refused, MsgIcon::Warning);
    return false;
  }
  KtZmap2* target = &shape;
  if (add_to != nullptr) {
    // Merge must return 1. After a merge, add_to itself is saved, so it stays changed even when
    // the save fails.
    if (add_to->Merge(shape) != 1) {
      UiPort().Inform(shown + " が作成できません。", MsgIcon::Error);
      return false;
    }
    target = add_to;
  }
  if (!target->SaveData(path)) {
    UiPort().Inform(shown + " が作成できません。", MsgIcon::Error);
    return false;
  }
  UiPort().Inform(shown + " を作成いたしました。", MsgIcon::Information);
  return true;
}

}  // namespace tarvik
