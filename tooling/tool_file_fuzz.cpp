// libFuzzer target: any bytes as a tool file; the table must stay within
// its capacity and every tool must write again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ui_port.h"
#include "tooling/tool_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tarvik::BatchUiPort quiet(nullptr);
  tarvik::ScopedUiPort scope(quiet);
  tarvik::KtToolFileLines lines(std::string(reinterpret_cast<const char*>(data), size));
  tarvik::CalcReadContext context;
  tarvik::KtToolFileContent content = tarvik::ReadToolFile(lines, context);
  if (content.tools.size() > static_cast<std::size_t>(tarvik::kMaxTools)) __builtin_trap();
  for (tarvik::KtToolData& tool : content.tools) {
    if (tool.name.empty()) __builtin_trap();
    (void)tool.Normalize();
    (void)tool.TipDiameter();
    (void)tool.CheckTaper();
  }
  return 0;
}
