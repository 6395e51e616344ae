// libFuzzer target: any bytes as a triangle dump, then a cut of what was
// read, which must stay inside the work's arrays whatever the vertices hold.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "work/triangle_list.h"
#include "work/zmap.h"
#include "work/zmap_cut.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tarvik::KtTriangleList list(1 << 16);
  if (!list.LoadDumpFromMemory(std::string_view(reinterpret_cast<const char*>(data), size)).ok) return 0;
  tarvik::KtZmap2 work;
  work.set_grid(16, 16);
  work.set_pitch(1, 1);
  work.set_top_z(10);
  if (!work.AllocData(true, 1, 10)) return 0;
  tarvik::KtDirectionRecord direction;
  direction.layer_thickness = 0.5F;
  for (int mode : {0, 1, 2}) {
    tarvik::CutTriangles(work, list, 5, mode, -0.01, nullptr, nullptr, nullptr, &direction, nullptr, nullptr);
  }
  return 0;
}
