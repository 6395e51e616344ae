// KtNCData::ReadPlotFile: a plotter file read as the NC program it draws.
#include <new>
#include <string>

#include "nc/nc_data.h"
#include "nc/nc_plot.h"
#include "platform/file_ops.h"

namespace tarvik {
namespace {

// A plot carries no tool; it is read with a 10 mm tool.
constexpr double kPlotReadingDiameter = 10.0;

}  // namespace

int KtNCData::ReadPlotFile(const std::filesystem::path& file, const NCReadSettings& settings) {
  std::string bytes;
  if (!platform::ReadFileBytes(file, bytes)) {
    file_name_ = file;
    return kNcLoadFileError;
  }
  std::string text;
  try {
    text = PlotFileToNcText(bytes);
  } catch (const std::bad_alloc&) {
    return kNcLoadNoMemory;
  }
  const int loaded = LoadTextBytes(text, file);
  if (loaded != kNcLoadOk) return loaded;
  return Parse(0, kPlotReadingDiameter, false, settings);
}

}  // namespace tarvik
