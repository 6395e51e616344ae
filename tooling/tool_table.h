// The tool table: the tools of the tool window, their file and lookups.
//
// At most 4096 tools. Tools are looked up by exact, case-sensitive name
// through an index that keeps, per name, the positions in table order, so
// that "the first tool of that name" and "the last tool of that name" stay
// what a walk through the table would find. Other parts receive copies of
// records (FindTool) and never keep pointers into the table.
#pragma once

#include <bitset>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "calc/calc_bulk_change.h"
#include "calc/calc_set_data.h"
#include "tooling/holder.h"
#include "tooling/tool.h"
#include "tooling/tool_file.h"

namespace tarvik {

// Columns the list can be sorted by.
enum class KtToolSortColumn { kNone = -1, kNo = 1, kName = 2, kType = 3, kDiameter = 4 };

// Items of the bulk change of the tool list.
enum class KtToolItem : int {
  kType, kHolder, kTType, kDiam, kRad, kAng, kEdge, kLength, kRealLen, kTpNoseLen, kTStart, kTDiam,
  kTUpdiam, kTAng, kTLowDiam, kCenterD, kChipW, kBarrelZ, kBarrelR, kLensR, kFlute, kAutoCv, kCalcData,
  kCount
};
using KtToolToggles = std::bitset<static_cast<std::size_t>(KtToolItem::kCount)>;

// An entry of the holder drop list.
struct KtHolderListEntry {
  std::string name;
  bool is_set = false;
};

class KtToolTable {
 public:
  static constexpr int kCapacity = kMaxTools;

  KtToolTable();

  int Count() const { return static_cast<int>(tools_.size()); }
  const KtToolData& Tool(int index) const { return tools_[static_cast<std::size_t>(index)]; }
  // Replaces a tool (the name index follows).
  void SetTool(int index, const KtToolData& tool);
  void SetMark(int index, std::uint8_t mark) { tools_[static_cast<std::size_t>(index)].mark = mark; }
  // Replaces the whole table (at most kCapacity tools are kept).
  void Assign(std::vector<KtToolData> tools);

  // Reads the file in place of the table; false (table unchanged) when it
  // cannot be read. Remembers the file for Close.
  bool LoadFile(const std::filesystem::path& os_path, CalcReadContext& context,
                KtToolFileContent* read = nullptr);
  const std::filesystem::path& source_path() const { return source_path_; }

  // Writes all tools, or only the used ones. Success without writing for
  // all in general-user mode (`user_mode` 1) or with nothing to write.
  bool SaveFile(const std::filesystem::path& os_path, bool all, int user_mode, platform::Status* why = nullptr);

  // Closing the tool window: keeps the larger of the file and its safety
  // copy, then saves the whole table to the file it was read from (or
  // `target` when given). Nothing for an empty table or in general-user
  // mode. False after the message when the save failed.
  bool Close(int user_mode, const std::filesystem::path& target = {});

  // The first tool named `name` (exact, case-sensitive), copied to `out`;
  // `mark` non-zero sets its used flag to `mark`.
  bool FindTool(std::string_view name, KtToolData* out, int mark = 0);
  int IndexOf(std::string_view name) const;
  int LastIndexOf(std::string_view name) const;

  // Overwrites the first tool of the same name, keeping its NO.
  bool UpdateByName(const KtToolData& tool);
  // Appends with NO = highest NO + 1; false when the table is full.
  bool Append(const KtToolData& tool);
  // Sets HOLDER of one tool and of the current copy.
  void SetHolder(int index, std::string_view holder);
  int HighestNo() const;

  // The project save: only the used tools to the project path with "tld"
  // for its last three characters, the used holders likewise to "hld";
  // then the used flags are cleared. False when a file could not be written.
  bool SaveUsedTools(const std::filesystem::path& project_path, KtHolderLib* holders, int user_mode);

  // Compares every tool's holder name with the holder data; a missing one
  // asks whether to clear it. False when the user ended the check.
  bool CheckHolders(const KtHolderLib& holders);

  // The add/update of the editor ("追加・更新") for `current`, with its
  // checks and messages. The index of the stored tool, or -1 when refused.
  int AddOrUpdate(KtToolData& current);

  // Editing operations of the list.
  bool DeleteSelected(const std::vector<int>& selected);
  // NO = start + i * step for the tools in `order` (list positions);
  // start 1 to 1000, step 1 to 10. False when out of range.
  bool Renumber(int start, int step, const std::vector<int>& order);
  // "全部 On" / "全部 Off" after the question. False when declined.
  bool SetAllMarks(bool on);
  // A click on a tool in mark-on or mark-off mode.
  void ClickMark(int index);
  // The tools the filter shows, in table order.
  std::vector<int> Visible() const;
  // Table positions ordered by a column; `descending` reverses.
  std::vector<int> SortedOrder(KtToolSortColumn column, bool descending) const;
  // "［消去］", then the other tools whose DIAM and RAD each differ from
  // `tool`'s by less than 0.1.
  std::vector<std::string> NextCandidates(const KtToolData& tool) const;
  // Copies the switched-on items of `source` (and the calculation
  // parameters of `calc_toggles` when that item is on) into the selected
  // tools. The number changed, or 0 after "nothing switched on".
  int BulkChange(const std::vector<int>& selected, const KtToolData& source, const KtToolToggles& toggles,
                 const CalcToggles& calc_toggles);

  // Editor state.
  int selected = -1;
  KtToolData current;
  int version = 0;
  KtToolSortColumn sort_column = KtToolSortColumn::kNone;
  int mark_mode = 0;  // 0 none, 1 mark on, 2 mark off
  int filter = 0;     // 0 all, 1 only marked, 2 only unmarked (TOOL-VIEW-MODE)
  int holder_set_names = 0;
  bool selection_mode = false;
  bool editing = false;

 private:
  void Reindex();
  const std::vector<int>* Positions(std::string_view name) const;

  std::vector<KtToolData> tools_;
  std::unordered_map<std::string, std::vector<int>> index_;
  std::filesystem::path source_path_;
};

// The holder drop list: the holder-set names, then (with the system's
// HOLDER-LIST set) the single holders.
std::vector<KtHolderListEntry> HolderListEntries(const KtHolderLib& holders, bool holder_list);
void ChooseHolder(KtToolData& tool, const KtHolderListEntry& entry);

}  // namespace tarvik
