// Test helpers for tool solids.
#pragma once

#include <cmath>
#include <cstddef>

#include "work/poly_tool.h"

namespace tarvik::testing {

// Volume from the stored normals (divergence theorem): right only when the
// solid is closed and every normal points outwards.
inline double SolidVolume(const KtPolyTool& tool) {
  double volume = 0;
  for (const KtPolyFace& f : tool.faces()) {
    const KtPolyVertex& a = tool.vertices()[static_cast<std::size_t>(f.v[0])];
    const KtPolyVertex& b = tool.vertices()[static_cast<std::size_t>(f.v[1])];
    const KtPolyVertex& c = tool.vertices()[static_cast<std::size_t>(f.v[2])];
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
    const double area = 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
    const double px = (a.x + b.x + c.x) / 3.0, py = (a.y + b.y + c.y) / 3.0, pz = (a.z + b.z + c.z) / 3.0;
    volume += area * (px * f.nx + py * f.ny + pz * f.nz) / 3.0;
  }
  return volume;
}

}  // namespace tarvik::testing
