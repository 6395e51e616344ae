// KtPoint3d: a point in machine coordinates (mm), as the sweeps and the
// cutting of the work take their start and end points.
#pragma once

namespace tarvik {

struct KtPoint3d {
  double x = 0;
  double y = 0;
  double z = 0;
};

}  // namespace tarvik
