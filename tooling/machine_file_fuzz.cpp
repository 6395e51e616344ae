// libFuzzer target: any bytes as a machine file, read into a machine with
// its default pockets; the queries of the NC reader must hold afterwards.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ui_port.h"
#include "tooling/machine_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tarvik::BatchUiPort quiet(nullptr);
  tarvik::ScopedUiPort scope(quiet);
  tarvik::ParamLineReader lines(std::string(reinterpret_cast<const char*>(data), size));
  tarvik::KtMachine machine;
  tarvik::KtMachineReadInfo info;
  tarvik::ReadMachine(lines, machine, &info);
  // The queries must hold for whatever was read.
  (void)machine.general.OutputDigits();
  (void)machine.general.IsIgnored(tarvik::KtIgnoreKind::kG, 118);
  (void)machine.atc.RadiusOffset(machine.atc.Count(), 10.0);
  (void)machine.atc.FindPocket("T1");
  if (machine.atc.Count() > tarvik::kMaxAtcPockets) __builtin_trap();
  return 0;
}
