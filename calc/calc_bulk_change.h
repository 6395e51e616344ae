// Copying chosen parameters of one calculation set into many.
//
// The bulk change offers 45 toggles, each covering one parameter or a pair;
// the parameters of the toggles that are on are copied from a source set into
// the sets of a range of processes (or, from the tool list, of the selected
// tools). Expression parameters are copied as text and value.
#pragma once

#include <bitset>
#include <functional>

#include "calc/calc_set_data.h"

namespace tarvik {

inline constexpr int kCalcToggleCount = 45;

// Toggle n (1 to 45, in the dialog's order) is bit n - 1.
using CalcToggles = std::bitset<kCalcToggleCount>;

// Copies the parameters of the toggles that are on from `from` into `to`.
void CopyToggledFields(const KtCalcSetData& from, KtCalcSetData& to, const CalcToggles& toggles);

// The processes a bulk change applies to: every slot, or the process
// numbers first..last (1-based, both included).
struct CalcBulkRange {
  bool all = true;
  int first = 1;
  int last = 1;
};

// Applies a bulk change to the process slots 0 .. slot_count-1.
// `set_of_slot` gives a slot's set, or nullptr for an empty slot;
// `mark_changed` is called for each changed slot whose program may be
// optimized (the caller decides). Shows the outcome through the UI port:
// no process, no toggle on, a last number below the first, or success.
// Returns 1 when the sets were changed, else 0.
int ApplyCalcBulkChange(const KtCalcSetData& from, const CalcToggles& toggles, const CalcBulkRange& range,
                        int process_count, int slot_count,
                        const std::function<KtCalcSetData*(int slot)>& set_of_slot,
                        const std::function<void(int slot)>& mark_changed);

}  // namespace tarvik
