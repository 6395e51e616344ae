// Editing operations of the tool list: delete, renumber, marks, filter,
// sorting, next candidates and the bulk change.
#include <algorithm>
#include <cmath>

#include "core/messages.h"
#include "core/ui_port.h"
#include "tooling/tool_table.h"

namespace tarvik {
namespace {

// Members of the message group TOOL-MSG.
constexpr int kMsgAllMarksOn = 27;
constexpr int kMsgAllMarksOff = 28;

// The default answer is No, and any answer other than Yes counts as a refusal.
bool Ask(const std::string& text) {
  return UiPort().Message(text, MsgButtons::YesNo, MsgIcon::Question, MsgAnswer::No) == MsgAnswer::Yes;
}

}  // namespace

bool KtToolTable::DeleteSelected(const std::vector<int>& chosen) {
  std::vector<int> rows;
  // Out-of-range rows are dropped and duplicates are merged, so the count in the question equals
  // the number of distinct tools that will be erased.
  for (int row : chosen) {
    if (row >= 0 && row < Count()) rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  if (rows.empty()) {
    UiPort().Inform("工具が選択されていません。");
    return false;
  }
  std::string question;
  if (rows.size() == 1) {
    const KtToolData& tool = Tool(rows.front());
    question = FormatPrintf("No.%d [ %s ] を消去しますか？", {tool.no, tool.name});
  } else {
    question = FormatPrintf("%d 本の工具を削除しますか。", {static_cast<int>(rows.size())});
  }
  if (!Ask(question)) return false;
  // Erasing from the highest row down keeps every remaining index valid; erasing upward would
  // shift later rows under the indices still to be erased.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) tools_.erase(tools_.begin() + *it);
  Reindex();
  // No row stays selected, since the old index may now name another tool or none at all.
  selected = -1;
  return true;
}

bool KtToolTable::Renumber(int start, int step, const std::vector<int>& order) {
  // Start must be 1 to 1000 and step 1 to 10, else nothing changes. Invalid indices are skipped
  // without using up a number: start 10, step 5 over the order {3, 99, 0} gives tool 3 the number
  // 10 and tool 0 the number 15.
  if (start < 1 || start > 1000 || step < 1 || step > 10) return false;
  int position = 0;
  for (int index : order) {
    if (index < 0 || index >= Count()) continue;
    tools_[static_cast<std::size_t>(index)].no = start + position * step;
    ++position;
  }
  return true;
}

bool KtToolTable::SetAllMarks(bool on) {
  const std::string question = on ? Msg(kMsgTool, kMsgAllMarksOn, "マーク(*) をすべて On にしても良いですか？")
                                  : Msg(kMsgTool, kMsgAllMarksOff, "マーク(*) をすべて Off にしても良いですか？");
  if (!Ask(question)) return false;
  for (KtToolData& tool : tools_) tool.mark = on ? 1 : 0;
  return true;
}

void KtToolTable::ClickMark(int index) {
  if (index < 0 || index >= Count()) return;
  // Mode 1 sets the mark, mode 2 clears it, and any other mode makes a click do nothing.
  if (mark_mode == 1) tools_[static_cast<std::size_t>(index)].mark = 1;
  if (mark_mode == 2) tools_[static_cast<std::size_t>(index)].mark = 0;
}

std::vector<int> KtToolTable::Visible() const {
  std::vector<int> shown;
  for (int i = 0; i < Count(); ++i) {
    const bool marked = Tool(i).mark != 0;
    // Filter 0 shows every tool, 1 only marked tools and 2 only unmarked ones; any other value
    // shows none.
    if (filter == 0 || (filter == 1 && marked) || (filter == 2 && !marked)) shown.push_back(i);
  }
  return shown;
}

std::vector<int> KtToolTable::SortedOrder(KtToolSortColumn column, bool descending) const {
  std::vector<int> order(tools_.size());
  // Only the list of indices is sorted, and tools_ is left untouched; stable_sort keeps file order
  // among equal keys.
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  auto less = [&](int a, int b) {
    const KtToolData& x = Tool(a);
    const KtToolData& y = Tool(b);
    switch (column) {
      case KtToolSortColumn::kNo:
        return x.no < y.no;
      case KtToolSortColumn::kName:
        // Byte order of the CP932 names, unsigned.
        return std::lexicographical_compare(
            x.name.begin(), x.name.end(), y.name.begin(), y.name.end(),
            [](char p, char q) { return static_cast<unsigned char>(p) < static_cast<unsigned char>(q); });
      case KtToolSortColumn::kType:
        // Sorts by type first and by diameter within a type, as long as diameters stay below 1000:
        // type 1 with diam 6 keys as 1006, and type 2 with diam 3 keys as 2003.
        return x.type * 1000.0 + x.diam < y.type * 1000.0 + y.diam;
      case KtToolSortColumn::kDiameter:
        return x.diam < y.diam;
      // Any other column compares everything as equal, so the file order is kept.
      default:
        return false;
    }
  };
  if (descending) {
    // Swapping the arguments rather than reversing the result keeps equal keys in their original
    // order in both directions.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return less(b, a); });
  } else {
    std::stable_sort(order.begin(), order.end(), less);
  }
  return order;
}

std::vector<std::string> KtToolTable::NextCandidates(const KtToolData& tool) const {
  // A fixed entry always comes first. Tools named like `tool`, itself included, are skipped;
  // others qualify when both their diameter and radius differ from it by less than 0.1.
  std::vector<std::string> names = {"［消去］"};
  for (const KtToolData& other : tools_) {
    if (other.name == tool.name) continue;
    if (std::fabs(other.diam - tool.diam) < 0.1 && std::fabs(other.rad - tool.rad) < 0.1) names.push_back(other.name);
  }
  return names;
}

int KtToolTable::BulkChange(const std::vector<int>& chosen, const KtToolData& source, const KtToolToggles& toggles,
                            const CalcToggles& calc_toggles) {
  // With nothing toggled, the user is told and 0 is returned without touching any tool.
  if (toggles.none() && calc_toggles.none()) {
    UiPort().Inform("変更する項目（黄色いボタン）がありません。");
    return 0;
  }
  // Bit positions in toggles are the KtToolItem values.
  auto on = [&](KtToolItem item) { return toggles.test(static_cast<std::size_t>(item)); };
  int changed = 0;
  for (int index : chosen) {
    if (index < 0 || index >= Count()) continue;
    KtToolData& tool = tools_[static_cast<std::size_t>(index)];
    if (on(KtToolItem::kType)) tool.type = source.type;
    // HOLDER and HOLDER_SET travel together, since the set flag says how the holder name is read.
    if (on(KtToolItem::kHolder)) {
      tool.holder = source.holder;
      tool.holder_set = source.holder_set;
    }
    if (on(KtToolItem::kTType)) tool.t_type = source.t_type;
    // Each real field is copied through its pointer-to-member when its item is toggled; making
    // another real field bulk-changeable takes one more row here.
    const std::pair<KtToolItem, double KtToolData::*> reals[] = {
        {KtToolItem::kDiam, &KtToolData::diam},           {KtToolItem::kRad, &KtToolData::rad},
        {KtToolItem::kAng, &KtToolData::ang},             {KtToolItem::kEdge, &KtToolData::edge},
        {KtToolItem::kLength, &KtToolData::length},       {KtToolItem::kRealLen, &KtToolData::real_len},
        {KtToolItem::kTpNoseLen, &KtToolData::tp_nose_len}, {KtToolItem::kTStart, &KtToolData::t_start},
        {KtToolItem::kTDiam, &KtToolData::t_diam},         {KtToolItem::kTUpdiam, &KtToolData::t_updiam},
        {KtToolItem::kTAng, &KtToolData::t_ang},           {KtToolItem::kTLowDiam, &KtToolData::t_low_diam},
        {KtToolItem::kCenterD, &KtToolData::center_d},     {KtToolItem::kChipW, &KtToolData::chip_w},
        {KtToolItem::kBarrelZ, &KtToolData::barrel_z},     {KtToolItem::kBarrelR, &KtToolData::barrel_r},
        {KtToolItem::kLensR, &KtToolData::lens_r},
    };
    for (const auto& [item, field] : reals) {
      if (on(item)) tool.*field = source.*field;
    }
    if (on(KtToolItem::kFlute)) tool.flute = source.flute;
    // AUTO_CV and CUT_VOLUME are copied together under the one toggle.
    if (on(KtToolItem::kAutoCv)) {
      tool.auto_cv = source.auto_cv;
      tool.cut_volume = source.cut_volume;
    }
    if (on(KtToolItem::kCalcData)) tool.calc_data = source.calc_data;
    // Only the toggled calculation fields are taken from the source's set.
    if (calc_toggles.any()) CopyToggledFields(source.calc, tool.calc, calc_toggles);
    // Every valid index counts, including one that appears twice in chosen.
    ++changed;
  }
  UiPort().Inform(FormatPrintf("%d 本の工具の情報を更新しました。", {changed}));
  return changed;
}

}  // namespace tarvik
