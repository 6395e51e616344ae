/*
 * Copies the parameters picked by toggles from one calculation set into the sets of a range of
 * process slots. CopyToggledFields keeps one copy step per toggle in a table indexed by bit number
 * and runs the steps whose bit is on. ApplyCalcBulkChange checks its inputs and reports any
 * refusal through the UI port. It then turns the 1-based process range into clamped 0-based slots
 * and runs CopyToggledFields on each slot that has a set.
 */
#include "calc/calc_bulk_change.h"

#include <algorithm>

#include "core/ui_port.h"

namespace tarvik {

// The table is rebuilt on each call, and its lambdas capture from and to by reference, so they are
// only valid inside this call. Entry n is toggle bit n, so inserting or removing an entry shifts
// every later toggle; the test pins bits 0, 10 and 32 to the colour group, the OPT-FEED-MAX pair
// and ADD-MAX.
void CopyToggledFields(const KtCalcSetData& from, KtCalcSetData& to, const CalcToggles& toggles) {
  // One entry per toggle, in the dialog's order.
  const std::function<void()> copies[kCalcToggleCount] = {
      [&] {
        to.nc_color = from.nc_color;
        to.nc_autocolor = from.nc_autocolor;
        to.nc_colfeed0 = from.nc_colfeed0;
        to.nc_colfeed1 = from.nc_colfeed1;
        to.nc_colfeed2 = from.nc_colfeed2;
      },
      [&] {
        to.g01_divide_mode = from.g01_divide_mode;
        to.g01_divide = from.g01_divide;
      },
      [&] { to.toolz_tol = from.toolz_tol; },
      [&] { to.toolx_tol = from.toolx_tol; },
      [&] { to.rapid_f_cam = from.rapid_f_cam; },
      [&] { to.calc_tool_len = from.calc_tool_len; },
      [&] { to.opt_calc_mode = from.opt_calc_mode; },
      [&] { to.opt_feed_mode = from.opt_feed_mode; },
      [&] { to.opt_feed_work = from.opt_feed_work; },
      [&] { to.opt_feed_zero = from.opt_feed_zero; },
      [&] {
        to.opt_feed_max = from.opt_feed_max;
        to.opt_feed_maxp = from.opt_feed_maxp;
      },
      [&] { to.opt_feed_orig = from.opt_feed_orig; },
      [&] {
        to.opt_feed_min = from.opt_feed_min;
        to.opt_feed_minp = from.opt_feed_minp;
      },
      [&] { to.opt_feed_origmin = from.opt_feed_origmin; },
      [&] { to.opt_feed_edge_mode = from.opt_feed_edge_mode; },
      [&] { to.opt_feed_edge_feed = from.opt_feed_edge_feed; },
      [&] { to.auto_clear_mode = from.auto_clear_mode; },
      [&] { to.auto_clear_space = from.auto_clear_space; },
      [&] { to.auto_clear_up = from.auto_clear_up; },
      [&] {
        to.auto_clear_spxy = from.auto_clear_spxy;
        to.auto_clear_work = from.auto_clear_work;
      },
      [&] { to.aircut_mode = from.aircut_mode; },
      [&] { to.min_aircut = from.min_aircut; },
      [&] { to.aircut_rest = from.aircut_rest; },
      [&] { to.aircut_app_len = from.aircut_app_len; },
      [&] { to.aircut_app_feed = from.aircut_app_feed; },
      [&] { to.aircut_g01_clear = from.aircut_g01_clear; },
      [&] { to.opt_feed_per = from.opt_feed_per; },
      [&] { to.app_f_cam = from.app_f_cam; },
      [&] { to.g00_to_g01 = from.g00_to_g01; },
      [&] { to.g00_space = from.g00_space; },
      [&] { to.g00_app_feed2 = from.g00_app_feed2; },
      [&] { to.add_path = from.add_path; },
      [&] { to.add_max = from.add_max; },
      [&] { to.add_cut = from.add_cut; },
      [&] {
        to.opt_feed_use = from.opt_feed_use;
        to.opt_feed_base = from.opt_feed_base;
      },
      [&] { to.depth_ck = from.depth_ck; },
      [&] { to.edge_ck_mode = from.edge_ck_mode; },
      [&] { to.cutapp_use = from.cutapp_use; },
      [&] {
        to.cutapp_len = from.cutapp_len;
        to.cutapp_len2 = from.cutapp_len2;
      },
      [&] { to.cutapp_feed = from.cutapp_feed; },
      [&] { to.add_pathl = from.add_pathl; },
      [&] { to.add_high = from.add_high; },
      [&] { to.g00_to_g01_up = from.g00_to_g01_up; },
      [&] { to.g00_space_xy = from.g00_space_xy; },
      [&] { to.g00_esc_feed2 = from.g00_esc_feed2; },
  };
  // Steps run in bit order, and fields that no toggle covers (CYCLE-MODE in the test) are never
  // written.
  for (int toggle = 0; toggle < kCalcToggleCount; ++toggle) {
    if (toggles.test(toggle)) copies[toggle]();
  }
}

int ApplyCalcBulkChange(const KtCalcSetData& from, const CalcToggles& toggles, const CalcBulkRange& range,
                        int process_count, int slot_count,
                        const std::function<KtCalcSetData*(int slot)>& set_of_slot,
                        const std::function<void(int slot)>& mark_changed) {
  // The checks run in this order, and the first one that fails picks the message; when a check
  // fails, no set is touched and 0 is returned.
  if (process_count <= 0) {
    UiPort().Inform("NC プログラムが読み込まれていません。", MsgIcon::Warning);
    return 0;
  }
  if (toggles.none()) {
    UiPort().Inform("変更する項目（黄色いボタン）がありません。", MsgIcon::Warning);
    return 0;
  }
  // The range is only checked when all is off; first equal to last is accepted and means one
  // process.
  if (!range.all && range.last < range.first) {
    UiPort().Inform("工程番号が間違っています。", MsgIcon::Warning);
    return 0;
  }
  // Process numbers become slot indices and are clamped to the slots: range 4..900 with 5 slots
  // gives slots 3..4. A first of 0 or less starts at slot 0. A range wholly past the slots runs
  // the loop no times, yet the success message is still shown and 1 is returned.
  int first_slot = range.all ? 0 : std::max(range.first - 1, 0);
  int last_slot = range.all ? slot_count - 1 : std::min(range.last - 1, slot_count - 1);
  for (int slot = first_slot; slot <= last_slot; ++slot) {
    KtCalcSetData* set = set_of_slot(slot);
    // An empty slot is skipped and is not passed to mark_changed.
    if (set == nullptr) continue;
    CopyToggledFields(from, *set, toggles);
    // mark_changed may be empty; when set, it is called only after that slot's copy.
    if (mark_changed) mark_changed(slot);
  }
  UiPort().Inform("パラメータを変更しました。", MsgIcon::Information);
  return 1;
}

}  // namespace tarvik
