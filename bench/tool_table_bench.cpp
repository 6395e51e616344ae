// Reading a full tool table (4096 tools, each with its calculation
// parameters) from a tool file, as the tool window does when it opens.
#include <benchmark/benchmark.h>

#include <string>

#include "core/text_file.h"
#include "platform/file_ops.h"
#include "tooling/tool_table.h"

namespace {

// Fills every tool slot (names T0 upward, types cycling through 0..10, tool 250 with diameter 3.5)
// and saves it to a fixed temporary file. It then reads the bytes back and deletes the file. The
// read result is ignored.
std::string FullTableFile() {
  tarvik::KtToolTable table;
  for (int i = 0; i < tarvik::kMaxTools; ++i) {
    tarvik::KtToolData tool;
    tool.name = "T" + std::to_string(i);
    tool.type = i % 11;
    tool.diam = 1 + i * 0.01;
    tool.length = 80;
    table.Append(tool);
  }
  std::filesystem::path path = std::filesystem::temp_directory_path() / "tarvik-bench-tools.tld";
  table.SaveFile(path, true, 0);
  std::string bytes;
  (void)tarvik::platform::ReadFileBytes(path, bytes);
  std::filesystem::remove(path);
  return bytes;
}

void BM_ToolFileRead4096(benchmark::State& state) {
  // Made once, outside the timing, so the loop parses only from memory and no file access is
  // measured.
  const std::string content = FullTableFile();
  for (auto _ : state) {
    tarvik::KtToolFileLines lines(content);
    tarvik::CalcReadContext context;
    // A fresh context each iteration, so no state carries over between parses.
    tarvik::KtToolFileContent read = tarvik::ReadToolFile(lines, context);
    benchmark::DoNotOptimize(read.tools.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * content.size()));
}
BENCHMARK(BM_ToolFileRead4096)->Unit(benchmark::kMillisecond);

void BM_ToolFindByName(benchmark::State& state) {
  tarvik::KtToolTable table;
  for (int i = 0; i < tarvik::kMaxTools; ++i) {
    tarvik::KtToolData tool;
    tool.name = "T" + std::to_string(i);
    table.Append(tool);
  }
  int i = 0;
  for (auto _ : state) {
    // The name is built inside the loop, so its construction is timed too. The modulo cycles
    // through every stored name, so each lookup looks for a name that is in the table.
    benchmark::DoNotOptimize(table.FindTool("T" + std::to_string(i++ % tarvik::kMaxTools), nullptr));
  }
}
BENCHMARK(BM_ToolFindByName);

}  // namespace
