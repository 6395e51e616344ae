/*
 * Holds holder geometry, holder sets and the holder library with name lookups, plus editor actions
 * that ask or warn through the UI port before changing them. Row edits and stores call
 * UpdateDerived again after changing a holder's rows. The library maps each name to its positions
 * in ascending order. Erasures call Reindex because positions shift, while additions append the
 * new position directly. A name may map to several positions: most lookups take the first, and
 * DeleteSet takes the last.
 */
#include "tooling/holder.h"

#include <algorithm>
#include <cmath>

#include "core/messages.h"
#include "core/ui_port.h"

namespace tarvik {
namespace {

// Members of the message group TOOL-MSG used by the holder editor.
constexpr int kMsgDeleteHolder = 11;
constexpr int kMsgHolderLimit = 23;
constexpr int kMsgSameHolder = 24;
constexpr int kMsgNoHolder = 25;
constexpr int kMsgDeleteRows = 26;
constexpr int kMsgDeleteRowN = 34;
constexpr int kMsgNoMatchingRow = 49;
constexpr int kMsgNoRowSelected = 50;  // NO-INSERT-SELECT

// Values count as equal when they differ by at most 0.001 either way.
bool Near(double a, double b) { return std::fabs(a - b) <= 0.001; }

// Each list holds positions in ascending order, so front is the first holder of that name and back
// the last. A missing or empty list gives -1.
int Find(const std::unordered_map<std::string, std::vector<int>>& index, std::string_view name, bool last) {
  auto it = index.find(std::string(name));
  if (it == index.end() || it->second.empty()) return -1;
  return last ? it->second.back() : it->second.front();
}

bool Ask(const std::string& text) {
  // No is the default answer, so only an explicit Yes goes ahead.
  return UiPort().Message(text, MsgButtons::YesNo, MsgIcon::Question, MsgAnswer::No) == MsgAnswer::Yes;
}

}  // namespace

void KtHolder::UpdateDerived() {
  chuck_diameter = 0;
  step_count = 0;
  height = 0;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    const KtHolderSeg& seg = segs[i];
    // Chuck diameter is the largest diameter among rows at z below 1e-4.
    if (seg.z < 1e-4) chuck_diameter = std::max(chuck_diameter, seg.diameter);
    // step_count counts rows whose z rises over the previous row, and height is the largest z.
    // Rows at z 0, 0, 10, 10, 25 give 2 steps and height 25.
    if (i > 0 && seg.z > segs[i - 1].z) ++step_count;
    if (i == 0 || seg.z > height) height = seg.z;
  }
}

// Returns the index after every row with lower or near z, stopping early at a near-z row with a
// larger diameter. Rows (0,10), (0,20), (5,8) and a new (0,15) give 1.
std::size_t KtHolder::SortedPosition(const KtHolderSeg& seg) const {
  std::size_t i = 0;
  while (i < segs.size()) {
    const KtHolderSeg& at = segs[i];
    if (at.z > seg.z + 0.001) break;
    if (Near(at.z, seg.z) && at.diameter > seg.diameter) break;
    ++i;
  }
  return i;
}

int KtHolder::FindSamePoint(const KtHolderSeg& seg) const {
  for (std::size_t i = 0; i < segs.size(); ++i) {
    if (Near(segs[i].z, seg.z) && Near(segs[i].diameter, seg.diameter)) return static_cast<int>(i);
  }
  return -1;
}

// Non-empty entries move to the front in their order. The tail holds default-constructed entries,
// and count becomes the number kept.
void KtHolderSet::Compact() {
  int kept = 0;
  std::array<KtHolderSetEntry, kHolderSetEntries> compacted;
  for (const KtHolderSetEntry& entry : entries) {
    if (!entry.holder.empty()) compacted[static_cast<std::size_t>(kept++)] = entry;
  }
  entries = compacted;
  count = kept;
}

KtHolderLib::KtHolderLib() {
  holders_.reserve(64);
  DefaultPartNames();
}

void KtHolderLib::DefaultPartNames() {
  static const std::array<std::pair<int, const char*>, 4> defaults = {{
      {5, "アッタチメント"},
      {6, "傾斜ユニット"},
      {7, "旋回ユニット"},
      {9, "センター部"},
  }};
  // Only empty slots are filled, so names already set keep their text.
  for (const auto& [index, name] : defaults) {
    if (part_names[static_cast<std::size_t>(index)].empty()) part_names[static_cast<std::size_t>(index)] = name;
  }
}

void KtHolderLib::Reindex() {
  holder_index_.clear();
  set_index_.clear();
  // Positions are pushed in ascending order, which Find relies on for first and last.
  for (std::size_t i = 0; i < holders_.size(); ++i) holder_index_[holders_[i].name].push_back(static_cast<int>(i));
  for (std::size_t i = 0; i < sets_.size(); ++i) set_index_[sets_[i].name].push_back(static_cast<int>(i));
}

void KtHolderLib::ClearUsed() {
  for (KtHolder& holder : holders_) holder.used = 0;
  for (KtHolderSet& set : sets_) set.used = 0;
}

void KtHolderLib::SetHolder(int index, KtHolder holder) {
  // Derived values are refreshed before storing. Reindex follows because the replacement may carry
  // a different name.
  holder.UpdateDerived();
  holders_[static_cast<std::size_t>(index)] = std::move(holder);
  Reindex();
}

int KtHolderLib::HolderIndex(std::string_view name) const { return Find(holder_index_, name, false); }
int KtHolderLib::SetIndex(std::string_view name) const { return Find(set_index_, name, false); }
int KtHolderLib::LastSetIndex(std::string_view name) const { return Find(set_index_, name, true); }

bool KtHolderLib::FindHolder(std::string_view name, KtHolder& out) const {
  int index = HolderIndex(name);
  if (index < 0) return false;
  out = holders_[static_cast<std::size_t>(index)];
  return true;
}

int KtHolderLib::AddOrReplaceHolder(KtHolder holder) {
  holder.UpdateDerived();
  int index = HolderIndex(holder.name);
  // Replacing keeps the same name at the same position, so the index needs no rebuild. The result
  // is 1 when replaced, 0 when added and -1 when full.
  if (index >= 0) {
    holders_[static_cast<std::size_t>(index)] = std::move(holder);
    return 1;
  }
  if (HolderCount() >= kMaxHolders) return -1;
  // The new position is recorded before push_back, while HolderCount() still equals it.
  holder_index_[holder.name].push_back(HolderCount());
  holders_.push_back(std::move(holder));
  return 0;
}

int KtHolderLib::AddOrReplaceSet(KtHolderSet set) {
  // Compacting first makes count cover exactly the leading filled entries that CheckSet reads.
  set.Compact();
  int index = SetIndex(set.name);
  if (index >= 0) {
    sets_[static_cast<std::size_t>(index)] = std::move(set);
    return index;
  }
  if (SetCount() >= kMaxHolderSets) return -1;
  set_index_[set.name].push_back(SetCount());
  sets_.push_back(std::move(set));
  return SetCount() - 1;
}

int KtHolderLib::DeleteSet(std::string_view name) {
  // When names repeat, the last set of that name is removed. Reindex then moves every later
  // position down.
  int index = LastSetIndex(name);
  if (index < 0) return -1;
  sets_.erase(sets_.begin() + index);
  Reindex();
  return index;
}

void KtHolderLib::DeleteHolder(int index) {
  if (index < 0 || index >= HolderCount()) return;
  holders_.erase(holders_.begin() + index);
  Reindex();
}

bool KtHolderLib::CheckSet(std::string_view name) const {
  int index = SetIndex(name);
  if (index < 0) return false;
  const KtHolderSet& set = sets_[static_cast<std::size_t>(index)];
  // A set checks out only if each of its first count entries names a holder in the library; an
  // unknown set gives false.
  for (int i = 0; i < set.count; ++i) {
    if (HolderIndex(set.entries[static_cast<std::size_t>(i)].holder) < 0) return false;
  }
  return true;
}

int AddOrUpdateHolder(KtHolderLib& lib, const KtHolder& holder, int selected) {
  int existing = lib.HolderIndex(holder.name);
  // The limit applies only to a new name, since replacing does not grow the list.
  if (existing < 0 && lib.HolderCount() >= kMaxHolders) {
    UiPort().Inform(Msg(kMsgTool, kMsgHolderLimit, "ホルダの本数の上限を超えました。"), MsgIcon::Warning);
    return -1;
  }
  // The question comes only when the name exists at a row other than the selected one. Storing
  // over the selected holder overwrites without asking.
  if (existing >= 0 && existing != selected &&
      !Ask(FormatMsg(kMsgTool, kMsgSameHolder, "No.%d に同じ名称のホルダがあります。上書きしますか？",
                     {existing + 1}))) {
    return -1;
  }
  lib.AddOrReplaceHolder(holder);
  // The name is looked up again to return the holder's position after adding or replacing.
  return lib.HolderIndex(holder.name);
}

bool DeleteHolderByName(KtHolderLib& lib, std::string_view name) {
  int index = lib.HolderIndex(name);
  if (index < 0) {
    UiPort().Inform(FormatMsg(kMsgTool, kMsgNoHolder, "ホルダ [ %s ] がありません。", {std::string(name)}));
    return false;
  }
  if (!Ask(FormatMsg(kMsgTool, kMsgDeleteHolder, "No.%d [ %s ] を消去しますか？", {index + 1, std::string(name)}))) {
    return false;
  }
  lib.DeleteHolder(index);
  return true;
}

bool DeleteHolderRows(KtHolder& holder, const std::vector<int>& selected_rows, const KtHolderSeg& edited) {
  if (!selected_rows.empty()) {
    if (!Ask(Msg(kMsgTool, kMsgDeleteRows, "選択したデータを消去しますか？"))) return false;
    std::vector<int> rows = selected_rows;
    // Sorting, dropping duplicates and erasing from the highest row keep lower indices valid. Rows
    // 3, 1, 3 become 1, 3, and row 3 goes first. Rows out of range are ignored.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
      if (*it >= 0 && *it < static_cast<int>(holder.segs.size())) holder.segs.erase(holder.segs.begin() + *it);
    }
    holder.UpdateDerived();
    return true;
  }
  // Without a selection, the first row matching the edited row's part, and its z, diameter and
  // quill within 0.001, is offered for deletion.
  for (std::size_t i = 0; i < holder.segs.size(); ++i) {
    const KtHolderSeg& seg = holder.segs[i];
    if (seg.part == edited.part && Near(seg.z, edited.z) && Near(seg.diameter, edited.diameter) &&
        Near(seg.quill, edited.quill)) {
      if (!Ask(FormatMsg(kMsgTool, kMsgDeleteRowN, "%d 番目のデータを消去しますか？", {static_cast<int>(i) + 1}))) {
        return false;
      }
      holder.segs.erase(holder.segs.begin() + static_cast<std::ptrdiff_t>(i));
      holder.UpdateDerived();
      return true;
    }
  }
  UiPort().Inform(Msg(kMsgTool, kMsgNoMatchingRow, "該当データがありません。"));
  return false;
}

namespace {
bool RowSelected(const KtHolder& holder, int row) {
  if (row >= 0 && row < static_cast<int>(holder.segs.size())) return true;
  UiPort().Inform(Msg(kMsgTool, kMsgNoRowSelected, "データを挿入する行が指定されていません。"));
  return false;
}
}  // namespace

bool InsertHolderRowAfter(KtHolder& holder, int selected_row, const KtHolderSeg& seg) {
  if (!RowSelected(holder, selected_row)) return false;
  // The new row goes after the selected one: selecting row 0 makes it row 1.
  holder.segs.insert(holder.segs.begin() + selected_row + 1, seg);
  holder.UpdateDerived();
  return true;
}

bool ReplaceHolderRow(KtHolder& holder, int selected_row, const KtHolderSeg& seg) {
  if (!RowSelected(holder, selected_row)) return false;
  holder.segs[static_cast<std::size_t>(selected_row)] = seg;
  holder.UpdateDerived();
  return true;
}

}  // namespace tarvik
