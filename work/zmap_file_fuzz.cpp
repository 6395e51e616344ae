// libFuzzer target: any bytes as a work file, then the queries a loaded work
// must answer without reading outside its arrays.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "work/zmap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tarvik::KtZmap2 work;
  if (!work.LoadFromMemory(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  float z = 0;
  std::uint16_t code = 0;
  double x = work.origin_x() + work.pitch_x() * 0.5;
  double y = work.origin_y() + work.pitch_y() * 0.5;
  work.HeightAt(x, y, z, code);
  work.NodeIndexX(x);
  work.UpdateLimits();
  work.FillHoles();
  work.CheckMaterial();
  return 0;
}
