// Test helpers for Z-maps.
#pragma once

#include <gtest/gtest.h>

#include "work/node_code.h"
#include "work/zmap.h"

namespace tarvik::testing {

// nx x ny nodes of `pitch` from (0, 0), bottom and base at 0, every node
// material (code 1) at height `top`, which is also the map's top.
inline KtZmap2 MaterialGrid(int nx, int ny, float top, float pitch = 1.0F) {
  KtZmap2 map;
  map.set_grid(nx, ny);
  map.set_pitch(pitch, pitch);
  map.set_origin(0, 0);
  map.set_bottom_z(0);
  map.set_base_z(0);
  map.set_top_z(top);
  EXPECT_TRUE(map.AllocData(true, kClassMaterial, top));
  return map;
}

}  // namespace tarvik::testing
