// libFuzzer target: any bytes read as an NC program (loading, the
// interpretation with its motion expansion, and the view data), under a
// machine set up from the first byte:
//   bits 0-1 DECIMAL-TYPE, bits 2-3 ATC-MODE, bit 4 PERCENT-NC, bit 5 NO-SKIP,
//   bit 6 OFFSET-RAD, bit 7 read as slot 1 (not the main program) with
//   INC-REF and SPIN-SET on.
// The rest of the bytes are the program. Checked: the reading never
// crashes, every block's pieces lie inside the piece store, the totals are
// finite and not negative, and a second reading of the same lines gives the
// same result.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/ui_port.h"
#include "nc/nc_data.h"
#include "nc/nc_read_settings.h"
#include "nc/nc_subprogram.h"
#include "nc/nc_view.h"
#include "tooling/machine.h"

namespace {

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

tarvik::KtMachine MachineOf(std::uint8_t variant) {
  tarvik::KtMachine machine;
  machine.general.decimal_type = variant & 3;
  machine.general.atc_mode = (variant >> 2) & 3;
  machine.general.percent_nc = (variant >> 4) & 1;
  machine.general.no_skip = (variant >> 5) & 1;
  machine.general.inc_ref = (variant >> 7) & 1;
  machine.atc.offset_rad = (variant >> 6) & 1;
  machine.atc.Resize(3);
  machine.atc.Pocket(0)->r_offset = 5.0;
  machine.atc.Pocket(1)->r_offset = -2.0;
  machine.atc.Pocket(2)->r_offset = 1000.0;
  machine.work.offsets[0] = {100.0, -50.0, 10.0};
  return machine;
}

bool SameEnd(const tarvik::NCPosition& a, const tarvik::NCPosition& b) {
  return a.x.units == b.x.units && a.y.units == b.y.units && a.z.units == b.z.units;
}

void CheckPieces(const tarvik::KtNCData& program) {
  for (std::size_t i = 0; i < program.block_count(); ++i) {
    const tarvik::NCBlock& block = program.block(i);
    Check(block.more_count <= block.more_capacity);
    Check(block.more_capacity <= tarvik::kNcMaxPiecesPerBlock);
    Check(block.more_count == 0 ||
          block.more_offset % tarvik::kNcPieceChunk + block.more_capacity <= tarvik::kNcPieceChunk);
    Check(block.more_count <= program.extra_store_size());
  }
}

void CheckTotals(const tarvik::NCViewTotals& totals) {
  for (double value : {totals.rapid_distance, totals.cutting_distance, totals.rapid_time, totals.cutting_time}) {
    Check(std::isfinite(value) && value >= 0.0);
  }
  Check(std::isfinite(totals.highest_z));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t variant = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  tarvik::BatchUiPort quiet([](std::string_view, tarvik::MsgIcon, tarvik::MsgButtons, tarvik::MsgAnswer) {});
  tarvik::ScopedUiPort scope(quiet);

  const tarvik::KtMachine machine = MachineOf(variant);
  tarvik::KtSubProgramRegistry registry;
  registry.SetBuiltInList(machine.general.subpro_list);
  tarvik::NCReadSettings settings;
  settings.machine = &machine.general;
  settings.atc = &machine.atc;
  settings.registry = &registry;
  settings.spin_set = (variant & 0x80) != 0;

  tarvik::KtNCData program((variant & 0x80) != 0 ? 1 : 0);
  if (program.LoadTextBytes(bytes, "fuzz.nc") != tarvik::kNcLoadOk) return 0;
  program.tool_no = 1;
  const int first = program.Parse(0, 10.0, false, settings);
  Check(first == tarvik::kNcLoadOk || first == tarvik::kNcLoadRefused);
  CheckPieces(program);
  const tarvik::NCPosition first_end = program.end_position;
  const std::size_t first_extra = program.extra_store_size();

  const tarvik::NCProgramLookup lookup = [&program](int o) -> tarvik::KtNCData* {
    return o != 0 && o == program.program_no ? &program : nullptr;
  };
  const tarvik::NCViewSettings view = tarvik::MakeViewSettings(machine, program.calc, tarvik::NCViewColor{});
  tarvik::NCPosition position = program.start_position;
  tarvik::NCViewTotals totals;
  tarvik::CalcViewData(program, position, view, nullptr, lookup, totals);
  CheckTotals(totals);

  // A second reading of the same lines (as before a calculation) reads the same.
  const int second = program.Parse(0, 10.0, false, settings);
  Check(second == first);
  Check(SameEnd(program.end_position, first_end));
  Check(program.extra_store_size() == first_extra);
  CheckPieces(program);
  return 0;
}
