// libFuzzer target: any bytes as a segmented parameter file, read with keys
// of every kind at the top level and in segments.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/param_file.h"
#include "core/param_table.h"
#include "core/ui_port.h"

namespace {

// One field of each plain kind a ParamTable entry can set, so that every read path and every limit
// kind is reached.
struct Record {
  int mode = 0;
  int count = 0;
  double pitch = 0.1;
  std::string name;
};

// Built once and shared by every input; ReadLine only reads the table.
const tarvik::ParamTable<Record>& Table() {
  static const tarvik::ParamTable<Record> table = {
      {"MODE", &Record::mode, tarvik::ParamLimit::Flag()},
      {"COUNT", &Record::count, tarvik::ParamLimit::Range(0, 4096)},
      {"PITCH", &Record::pitch, tarvik::ParamLimit::Range(0.001, 10)},
      {"NAME", &Record::name, tarvik::ParamLimit::MaxBytes(63)},
  };
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static, so each input reuses one port; the scope routes messages raised while reading, such as
  // those of the reporting CALC segment, to it.
  static tarvik::BatchUiPort quiet(nullptr);
  tarvik::ScopedUiPort scope(quiet);
  tarvik::ParamLineReader lines(std::string(reinterpret_cast<const char*>(data), size));
  tarvik::ParamFileReader reader(lines);
  Record top;
  Record calc;
  std::size_t rows = 0;
  reader.SetTopLevel({"", [&](const tarvik::ParamLine& l) { return Table().ReadLine(l.text, top) != nullptr; }});
  // CALC reports its unknown keys, so inputs also reach the message path.
  reader.AddSegment({"CALC", [&](const tarvik::ParamLine& l) { return Table().ReadLine(l.text, calc) != nullptr; },
                     nullptr, nullptr, tarvik::UnknownKeys::kReport});
  // HOLDER accepts every line, so each of its lines goes through SplitRow; the cell count is only
  // accumulated.
  reader.AddSegment({"HOLDER", [&](const tarvik::ParamLine& l) {
                       rows += tarvik::SplitRow(l.text).size();
                       return true;
                     }});
  reader.Run();
  return 0;
}
