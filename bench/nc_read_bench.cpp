// Reading a 1,000,000-line 3-axis finishing program from its file: loading
// the lines, the interpretation with its motion expansion, and the view data
// totals (no display lists). Goal: under 2 s and under 200 MB.
//
// The program is generated into a temporary file first and its text freed,
// so that only what the reading holds counts. Counters: the process's peak
// resident size (getrusage; a high-water mark of the whole process, so run
// this benchmark alone, --benchmark_filter=BM_ReadFinishingProgram, in a
// fresh process per figure), and the bytes of the block array, the
// extra-piece store and the text of the program read.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/text/number.h"
#include "core/ui_port.h"
#include "nc/nc_block.h"
#include "nc/nc_data.h"
#include "nc/nc_read_settings.h"
#include "nc/nc_view.h"
#include "tooling/machine.h"

namespace {

constexpr int kProgramLines = 1'000'000;

// A zig-zag finishing path: rows of 0.5 mm G01 pieces along X whose Z
// follows a wave, every fifth piece a small G02/G03 arc (R1, 0.5 mm chord),
// a 0.5 mm step in Y between the rows.
std::string FinishingProgram(int lines) {
  using tarvik::text::FormatFixed;
  std::string text = "%\nO1000\nN1 G90 G17 G54 G00 X0. Y0. Z5.\nG01 Z0. F2000\n";
  text.reserve(static_cast<std::size_t>(lines) * 28);
  constexpr int kPiecesPerRow = 400;
  int written = 4;
  double y = 0.0;
  int direction = 1;
  int column = 1;
  bool after_arc = false;
  while (written < lines - 1) {
    const std::string modal = after_arc ? "G01" : "";
    after_arc = false;
    if (column > kPiecesPerRow || column < 0) {
      direction = -direction;
      column += 2 * direction;
      y += 0.5;
      text += modal + "Y" + FormatFixed(y, 3) + "\n";
    } else {
      const double x = column * 0.5;
      const double z = -1.0 + 0.8 * std::sin(x * 0.05) * std::cos(y * 0.03);
      if (written % 5 == 0) {
        text += (direction > 0 ? "G02X" : "G03X") + FormatFixed(x, 3) + "Z" + FormatFixed(z, 3) + "R1.\n";
        after_arc = true;
      } else {
        text += modal + "X" + FormatFixed(x, 3) + "Z" + FormatFixed(z, 3) + "\n";
      }
      column += direction;
    }
    ++written;
  }
  text += "M30\n";
  return text;
}

double PeakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// The generated program in a temporary file, removed again at the end.
class ProgramFile {
 public:
  explicit ProgramFile(int lines)
      : path_(std::filesystem::temp_directory_path() /
              ("tarvik-bench-finish-" + std::to_string(::getpid()) + ".nc")) {
    const std::string program = FinishingProgram(lines);
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(program.data(), static_cast<std::streamsize>(program.size()));
    out.close();
    written_ = out.good();
    bytes_ = program.size();
  }
  ~ProgramFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  ProgramFile(const ProgramFile&) = delete;
  ProgramFile& operator=(const ProgramFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  bool written() const { return written_; }
  std::size_t bytes() const { return bytes_; }

 private:
  std::filesystem::path path_;
  bool written_ = false;
  std::size_t bytes_ = 0;
};

void BM_ReadFinishingProgram(benchmark::State& state) {
  const ProgramFile file(kProgramLines);
  if (!file.written()) {
    state.SkipWithError("the program file was not written");
    return;
  }
  tarvik::BatchUiPort quiet([](std::string_view, tarvik::MsgIcon, tarvik::MsgButtons, tarvik::MsgAnswer) {});
  tarvik::ScopedUiPort scope(quiet);
  tarvik::KtMachine machine;
  tarvik::NCReadSettings settings;
  settings.machine = &machine.general;
  settings.atc = &machine.atc;
  std::size_t blocks = 0;
  std::size_t extra = 0;
  double cutting = 0.0;
  for (auto _ : state) {
    tarvik::KtNCData data;
    if (data.Load(file.path(), 0, 10.0, false, settings) != tarvik::kNcLoadOk) {
      state.SkipWithError("the program was not read");
      break;
    }
    tarvik::NCPosition position = data.start_position;
    tarvik::NCViewTotals totals;
    tarvik::CalcViewData(data, position,
                         tarvik::MakeViewSettings(machine, data.calc, tarvik::NCViewColor{}), nullptr, {}, totals);
    blocks = data.block_count();
    extra = data.extra_store_size();
    cutting = totals.cutting_distance;
    benchmark::DoNotOptimize(totals);
  }
  constexpr double kMiB = 1024.0 * 1024.0;
  const double block_bytes = static_cast<double>(blocks * sizeof(tarvik::NCBlock));
  const double piece_bytes = static_cast<double>(extra * sizeof(tarvik::NCMove));
  const double text_bytes = static_cast<double>(file.bytes());  // the text is held once, in place
  state.counters["lines"] = static_cast<double>(blocks);
  state.counters["extra_pieces"] = static_cast<double>(extra);
  state.counters["cutting_mm"] = cutting;
  state.counters["block_array_MB"] = block_bytes / kMiB;
  state.counters["piece_store_MB"] = piece_bytes / kMiB;
  state.counters["text_MB"] = text_bytes / kMiB;
  state.counters["held_MB"] = (block_bytes + piece_bytes + text_bytes) / kMiB;
  state.counters["peak_rss_MB"] = PeakResidentMegabytes();
}
BENCHMARK(BM_ReadFinishingProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
