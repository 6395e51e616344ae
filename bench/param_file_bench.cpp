// Reading and writing parameter files of the size of a full tool table.
#include <benchmark/benchmark.h>

#include <string>

#include "core/param_line_reader.h"
#include "core/param_table.h"
#include "core/text/number.h"

namespace {

// Fields bound to the tool-file keys by ToolKeys.
struct Tool {
  std::string name;
  double diameter = 0;
  double length = 0;
  int flutes = 0;
};

// Built once, on the first call, as a function-local static, so the timed loop can look it up for
// every line without rebuilding it. NAME is limited to 63 bytes and FLUTES to 1..99.
const tarvik::ParamTable<Tool>& ToolKeys() {
  static const tarvik::ParamTable<Tool> table = {
      {"NAME", &Tool::name, tarvik::ParamLimit::MaxBytes(63)},
      {"DIAMETER", &Tool::diameter},
      {"LENGTH", &Tool::length},
      {"FLUTES", &Tool::flutes, tarvik::ParamLimit::Range(1, 99)},
  };
  return table;
}

// Three header lines, then four CRLF key lines per record. With 4096 records that is 16,384 key
// lines. Record 3 gets DIAMETER 2.5.
std::string MakeFile(int records) {
  std::string content = "#\r\n# Tool File\r\n#\r\n";
  for (int i = 0; i < records; ++i) {
    content += "NAME = D" + std::to_string(i) + "\r\nDIAMETER = " + tarvik::text::FormatReal(i * 0.5 + 1) +
               "\r\nLENGTH = 50.000000\r\nFLUTES = 2\r\n";
  }
  return content;
}

void BM_ReadParamFile(benchmark::State& state) {
  std::string content = MakeFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    tarvik::ParamLineReader reader(content);
    Tool tool;
    tarvik::ParamLine line;
    int matched = 0;
    while (reader.Next(line)) matched += ToolKeys().ReadLine(line.text, tool) != nullptr;
    benchmark::DoNotOptimize(matched);
  }
  // Counts the whole content as read once per iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * content.size()));
}
BENCHMARK(BM_ReadParamFile)->Arg(4096);

void BM_FormatReal(benchmark::State& state) {
  double value = 0.0001;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tarvik::text::FormatReal(value));
    // The value moves each call, so each iteration formats a different number.
    value += 0.37;
  }
}
BENCHMARK(BM_FormatReal);

}  // namespace
