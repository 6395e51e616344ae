// libFuzzer target: any bytes as a plotter file; the NC text made from it
// must open and close with a "%" line and load as lines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "nc/nc_data.h"
#include "nc/nc_plot.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = tarvik::PlotFileToNcText(bytes);
  if (!text.starts_with("%\n") || !text.ends_with("\n%\n")) __builtin_trap();
  tarvik::KtNCData program;
  if (program.LoadTextBytes(text, "fuzz.HPG") != tarvik::kNcLoadOk) __builtin_trap();
  return 0;
}
