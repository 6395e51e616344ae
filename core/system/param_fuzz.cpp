// libFuzzer target: any bytes as a system or user parameter file, read by
// KtParam's reader with every segment, and written back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/system/param.h"
#include "core/ui_port.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tarvik::BatchUiPort quiet(nullptr);
  tarvik::ScopedUiPort scope(quiet);
  tarvik::ParamLineReader lines(std::string(reinterpret_cast<const char*>(data), size));
  tarvik::KtParamSetup setup;
  setup.computer_id = "FUZZ";
  tarvik::KtParam param(setup);
  param.ReadSingleLines(lines, "fuzz.ini", tarvik::ParamSource::kSystemFile);
  param.FindHolderForTool(0, 5.0);
  param.MatchProgress5X("5X-FIN");
  param.GetWorkPitch(100, 200);
  tarvik::KtTextFile none(tarvik::OsPath{}, tarvik::KtTextFile::kNone);
  param.WriteBlocks(none, -1);
  param.Describe();
  return 0;
}
