// What the reading of an NC program takes from outside the program: the
// machine (how its NC code is read, its tool changer), two system switches
// and the sub-program registry shared by all programs of a run.
//
// The command-line tool and the GUI build one of these from the machine file
// and the system parameters:
//
//   KtMachine machine;
//   ReadMachineFile(os_path, machine);              // tooling/machine_file.h
//   KtSubProgramRegistry registry;                  // nc/nc_subprogram.h
//   registry.SetBuiltInList(machine.general.subpro_list);
//   NCReadSettings settings;
//   settings.machine = &machine.general;
//   settings.atc = &machine.atc;                    // or the project's own table
//   settings.spin_set = param.spin_set != 0;        // KtParam, core/system/param.h
//   settings.csv_varne = param.csv_varne != 0;
//   settings.registry = &registry;
//   int result = data.Load(file, 0, diameter, false, settings);
//   for (const NCReadMessage& m : data.read_messages()) ...  // line, severity, text
#pragma once

namespace tarvik {

class KtMachineGeneral;
class KtMachineATC;
class KtSubProgramRegistry;

// Compensation mode of a reading done right before a calculation: only then
// is a missing G40 reported.
inline constexpr int kNcCompModeCalculation = -2;

struct NCReadSettings {
  // The general page of the machine; null reads with the machine defaults.
  const KtMachineGeneral* machine = nullptr;
  // The tool changer whose pockets give the D offsets (the project's own
  // table when it has one); null gives every D an offset of 0.
  const KtMachineATC* atc = nullptr;
  // SPIN-SET: an S word marks a spindle-speed change instead of setting the
  // program's speed.
  bool spin_set = false;
  // CSV-VARNE: G68/G69 leave the program optimizable.
  bool csv_varne = false;
  // Calls and opened programs of all programs of the run; null reads the
  // program on its own (calls are still marked on their lines).
  KtSubProgramRegistry* registry = nullptr;
};

}  // namespace tarvik
