/*
 * Tests CopyToggledFields with a few chosen toggles and with every toggle on. Tests
 * ApplyCalcBulkChange over five slots, one of them empty, checking which slots get marked, which
 * values get copied, and the last message a scripted UI port recorded for each refusal and for
 * success.
 */
#include "calc/calc_bulk_change.h"

#include <gtest/gtest.h>

#include <array>

#include "core/ui_port.h"

namespace tarvik {
namespace {

// Moves fields away from their defaults. The checks below rely on a default set having g01_divide
// 10.0, g00_esc_feed2 200 and cycle_mode 0.
KtCalcSetData Changed() {
  KtCalcSetData set;
  set.nc_color = 1;
  set.nc_colfeed1 = 4321;
  set.g01_divide_mode = 1;
  set.g01_divide = 2.5;
  set.opt_feed_max = 9000;
  set.opt_feed_maxp = 150;
  set.add_max.SetText("$D*2");
  set.g00_esc_feed2.SetValue(321);
  set.cycle_mode = 1;  // no toggle covers it
  return set;
}

TEST(CalcBulkChange, CopiesOnlyTheToggledParameters) {
  KtCalcSetData from = Changed();
  KtCalcSetData to;
  CalcToggles toggles;
  // Bit numbers are toggle numbers minus one.
  toggles.set(0);   // 1: the colour group
  toggles.set(10);  // 11: OPT-FEED-MAX and OPT-FEED-MAXP
  toggles.set(32);  // 33: ADD-MAX
  CopyToggledFields(from, to, toggles);
  EXPECT_EQ(to.nc_color, 1);
  EXPECT_EQ(to.nc_colfeed1, 4321);
  EXPECT_EQ(to.opt_feed_max, 9000);
  EXPECT_EQ(to.opt_feed_maxp, 150);
  // An expression parameter that was set by text arrives with its text.
  EXPECT_EQ(to.add_max.text(), "$D*2");
  EXPECT_EQ(to.g01_divide, 10.0) << "toggle 2 is off";
  EXPECT_EQ(to.g00_esc_feed2.value(), 200) << "toggle 45 is off";
  EXPECT_EQ(to.cycle_mode, 0);

  KtCalcSetData all;
  // set() turns all 45 bits on. The value 321 given to g00_esc_feed2 also gives it the text "321".
  CopyToggledFields(from, all, CalcToggles().set());
  EXPECT_EQ(all.g01_divide_mode, 1);
  EXPECT_EQ(all.g00_esc_feed2.value(), 321);
  EXPECT_EQ(all.g00_esc_feed2.text(), "321");
  EXPECT_EQ(all.cycle_mode, 0) << "no toggle copies CYCLE-MODE";
}

TEST(CalcBulkChange, AppliesToTheRangeAndSaysWhy) {
  ScriptedUiPort port;
  ScopedUiPort scope(port);
  std::array<KtCalcSetData, 5> sets;
  // Slot 2 is empty, so set_of returns nullptr for it.
  std::array<bool, 5> in_use = {true, true, false, true, true};
  std::vector<int> marked;
  auto set_of = [&](int slot) { return in_use[slot] ? &sets[slot] : nullptr; };
  auto mark = [&](int slot) { marked.push_back(slot); };
  KtCalcSetData from = Changed();
  CalcToggles toggles;
  toggles.set(1);

  // Processes 2..4 map to slots 1..3. Slot 2 is empty, so only 1 and 3 are marked, and slots 0 and
  // 4 keep the default divide.
  EXPECT_EQ(ApplyCalcBulkChange(from, toggles, {false, 2, 4}, 4, 5, set_of, mark), 1);
  EXPECT_EQ(marked, (std::vector<int>{1, 3}));
  EXPECT_EQ(sets[0].g01_divide, 10.0);
  EXPECT_EQ(sets[1].g01_divide, 2.5);
  EXPECT_EQ(sets[4].g01_divide, 10.0);
  EXPECT_EQ(port.shown.back().text, "パラメータを変更しました。");

  // Each refusal is identified only by the last message shown.
  EXPECT_EQ(ApplyCalcBulkChange(from, toggles, {}, 0, 5, set_of, mark), 0);
  EXPECT_EQ(port.shown.back().text, "NC プログラムが読み込まれていません。");
  EXPECT_EQ(ApplyCalcBulkChange(from, CalcToggles(), {}, 4, 5, set_of, mark), 0);
  EXPECT_EQ(port.shown.back().text, "変更する項目（黄色いボタン）がありません。");
  EXPECT_EQ(ApplyCalcBulkChange(from, toggles, {false, 3, 2}, 4, 5, set_of, mark), 0);
  EXPECT_EQ(port.shown.back().text, "工程番号が間違っています。");

  marked.clear();
  // With all on, first and last are ignored, and every non-empty slot is changed.
  EXPECT_EQ(ApplyCalcBulkChange(from, toggles, {true, 0, 0}, 4, 5, set_of, mark), 1);
  EXPECT_EQ(marked, (std::vector<int>{0, 1, 3, 4}));
  marked.clear();
  EXPECT_EQ(ApplyCalcBulkChange(from, toggles, {false, 4, 900}, 4, 5, set_of, mark), 1);
  EXPECT_EQ(marked, (std::vector<int>{3, 4})) << "a range past the slots stops at the last slot";
}

}  // namespace
}  // namespace tarvik
