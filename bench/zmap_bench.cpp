// Creating, saving and loading a work of 4000 x 4000 nodes.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "work/work_create.h"
#include "work/zmap.h"

namespace {

// The same request serves the create, save and load benchmarks; sz 50 is the work's height.
tarvik::WorkCreateRequest LargeBox() {
  tarvik::WorkCreateRequest request;
  request.sx = request.sy = 399.9;  // 4000 nodes a side at pitch 0.1
  request.sz = 50;
  request.pitch = 0.1;
  return request;
}

// One fixed path shared by the save and load benchmarks; the load benchmark writes it before its
// loop and deletes it at the end.
std::filesystem::path BenchFile() { return std::filesystem::temp_directory_path() / "tarvik-bench-4000.zmp"; }

void BM_CreateWork4000(benchmark::State& state) {
  for (auto _ : state) {
    tarvik::KtZmap2 work;
    tarvik::BuildWork(LargeBox(), work);
    // Keeps the built heights observable so the build is not optimised away.
    benchmark::DoNotOptimize(work.heights());
  }
}
BENCHMARK(BM_CreateWork4000)->Unit(benchmark::kMillisecond);

void BM_SaveWork4000(benchmark::State& state) {
  tarvik::KtZmap2 work;
  tarvik::BuildWork(LargeBox(), work);
  for (auto _ : state) {
    // Each iteration overwrites the same file. A failed save marks the run as errored, but the
    // loop goes on.
    if (!work.SaveData(BenchFile())) state.SkipWithError("save failed");
  }
  // Bytes per run are the work's data size.
  state.SetBytesProcessed(state.iterations() * work.DataSize());
}
BENCHMARK(BM_SaveWork4000)->Unit(benchmark::kMillisecond);

void BM_LoadWork4000(benchmark::State& state) {
  tarvik::KtZmap2 work;
  tarvik::BuildWork(LargeBox(), work);
  // The result of this save is not checked; a missing or bad file shows up as a failed load in the
  // loop.
  work.SaveData(BenchFile());
  for (auto _ : state) {
    tarvik::KtZmap2 loaded;
    if (!loaded.LoadData(BenchFile())) state.SkipWithError("load failed");
  }
  state.SetBytesProcessed(state.iterations() * work.DataSize());
  std::filesystem::remove(BenchFile());
}
BENCHMARK(BM_LoadWork4000)->Unit(benchmark::kMillisecond);

}  // namespace
