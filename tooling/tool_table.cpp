/*
 * Keeps the tools in a vector next to an index from each exact name to its positions in table
 * order; SetTool, Assign and Append keep that index in step, so IndexOf and LastIndexOf are its
 * first and last entries. Loading goes through ReadToolFile and remembers the source path; saving
 * collects pointers to the chosen tools for WriteToolFile; Close first calls KeepLargestCopy. The
 * holder check and the project save work with KtHolderLib, and messages go through UiPort.
 */
#include "tooling/tool_table.h"

#include "core/check_log.h"
#include "core/messages.h"
#include "core/text/number.h"
#include "core/ui_port.h"
#include "platform/stored_path.h"

namespace tarvik {
namespace {

// Members of the message group TOOL-MSG.
constexpr int kMsgHolderCheck = 40;
constexpr int kMsgCannotSaveToolFile = 47;

}  // namespace

// With the full capacity reserved, appends up to kCapacity never reallocate.
KtToolTable::KtToolTable() { tools_.reserve(kCapacity); }

// Positions are pushed in increasing order, so each list stays sorted and its front and back are
// the first and last matches.
void KtToolTable::Reindex() {
  index_.clear();
  for (std::size_t i = 0; i < tools_.size(); ++i) index_[tools_[i].name].push_back(static_cast<int>(i));
}

const std::vector<int>* KtToolTable::Positions(std::string_view name) const {
  auto it = index_.find(std::string(name));
  // An empty position list counts the same as an unknown name.
  return it == index_.end() || it->second.empty() ? nullptr : &it->second;
}

void KtToolTable::SetTool(int index, const KtToolData& tool) {
  KtToolData& slot = tools_[static_cast<std::size_t>(index)];
  // Names are compared before the copy; only a rename needs the full rebuild, since the positions
  // of an unchanged name stay valid.
  const bool renamed = slot.name != tool.name;
  slot = tool;
  if (renamed) Reindex();
}

void KtToolTable::Assign(std::vector<KtToolData> tools) {
  // Tools past kCapacity are cut off without notice; afterwards the selection moves to the first
  // tool, or -1 when the table is empty.
  if (tools.size() > static_cast<std::size_t>(kCapacity)) tools.resize(kCapacity);
  tools_ = std::move(tools);
  tools_.reserve(kCapacity);
  Reindex();
  selected = tools_.empty() ? -1 : 0;
}

bool KtToolTable::LoadFile(const std::filesystem::path& os_path, CalcReadContext& context, KtToolFileContent* read) {
  KtToolFileContent content;
  // On failure the table, version and source path stay untouched.
  if (!ReadToolFile(os_path, content, context)) return false;
  version = content.version;
  Assign(std::move(content.tools));
  source_path_ = os_path;
  if (read != nullptr) {
    // The tools were moved into the table; the caller gets the version, counts and unrecognised
    // lines with an empty tool list.
    content.tools.clear();
    *read = std::move(content);
  }
  return true;
}

bool KtToolTable::SaveFile(const std::filesystem::path& os_path, bool all, int user_mode, platform::Status* why) {
  CheckLog("KtToolSetDlg::SaveFile ALL:" + text::FormatInt(all ? 1 : 0));
  // General-user mode skips a whole-table save but still reports success.
  if (all && user_mode == 1) return true;
  std::vector<const KtToolData*> tools;
  for (const KtToolData& tool : tools_) {
    if (all || tool.used) tools.push_back(&tool);
  }
  CheckLog("KtToolSetDlg::SaveFile,SAVEDATA=" + text::FormatInt(static_cast<long long>(tools.size())));
  // Nothing is written when no tool qualifies, such as a used-only save with no tool used, and
  // this still counts as success.
  if (tools.empty()) return true;
  const std::string shown = platform::FromOsPath(os_path);
  platform::Status status = WriteToolFile(os_path, tools);
  if (!status) {
    CheckLog("KtToolSetDlg::SaveFile,ERROR [ " + shown + " ]");
    if (why != nullptr) *why = status;
    return false;
  }
  CheckLog("KtToolSetDlg::SaveFile,START [" + shown + " ]");
  CheckLog("KtToolSetDlg::SaveFile,END");
  return true;
}

bool KtToolTable::Close(int user_mode, const std::filesystem::path& target) {
  CheckLog("KtToolSetDlg::Close Tool(" + text::FormatInt(Count()) + ") UserMode(" + text::FormatInt(user_mode) + ")");
  if (tools_.empty() || user_mode == 1) return true;
  // The table goes back where it came from: a project's own copy must
  // never replace the shared tool file.
  const std::filesystem::path file = target.empty() ? source_path_ : target;
  if (file.empty()) return false;
  // KeepLargestCopy leaves the file absent, so the save that follows writes it anew.
  KeepLargestCopy(file);
  if (SaveFile(file, true, user_mode)) return true;
  // The message names the file that could not be written; the table is left as it was.
  UiPort().Inform(FormatMsg(kMsgTool, kMsgCannotSaveToolFile,
                            "工具ファイル [%s] に書き込めません。\nファイル・フォルダが書き込み可能になっているか、"
                            "確認お願いします。",
                            {platform::FromOsPath(file)}),
                  MsgIcon::Error);
  return false;
}

int KtToolTable::IndexOf(std::string_view name) const {
  const std::vector<int>* positions = Positions(name);
  return positions == nullptr ? -1 : positions->front();
}

int KtToolTable::LastIndexOf(std::string_view name) const {
  const std::vector<int>* positions = Positions(name);
  return positions == nullptr ? -1 : positions->back();
}

bool KtToolTable::FindTool(std::string_view name, KtToolData* out, int mark) {
  int index = IndexOf(name);
  if (index < 0) return false;
  KtToolData& tool = tools_[static_cast<std::size_t>(index)];
  // The mark goes into used, not into mark, and only the first tool of that name is flagged.
  if (mark != 0) tool.used = static_cast<std::uint8_t>(mark);
  if (out != nullptr) *out = tool;
  return true;
}

bool KtToolTable::UpdateByName(const KtToolData& tool) {
  int index = IndexOf(tool.name);
  if (index < 0) return false;
  KtToolData& slot = tools_[static_cast<std::size_t>(index)];
  // NO is saved before Copy and put back afterwards, so the stored tool keeps its number whatever
  // NO the incoming record has.
  const int no = slot.no;
  slot.Copy(tool);
  slot.no = no;
  return true;
}

int KtToolTable::HighestNo() const {
  int highest = 0;
  for (const KtToolData& tool : tools_) highest = std::max(highest, tool.no);
  return highest;
}

bool KtToolTable::Append(const KtToolData& tool) {
  if (Count() >= kCapacity) return false;
  KtToolData added = tool;
  // The new NO is one above the highest, not the count: NOs 3 and 7 give 8, whatever NO the caller
  // passed.
  added.no = HighestNo() + 1;
  // Count() before push_back is the new position, which is larger than any in the index, so each
  // name list stays sorted without a rebuild.
  index_[added.name].push_back(Count());
  tools_.push_back(std::move(added));
  return true;
}

void KtToolTable::SetHolder(int index, std::string_view holder) {
  if (index >= 0 && index < Count()) tools_[static_cast<std::size_t>(index)].holder = std::string(holder);
  // current is changed even when index is out of range.
  current.holder = std::string(holder);
}

bool KtToolTable::SaveUsedTools(const std::filesystem::path& project_path, KtHolderLib* holders, int user_mode) {
  const std::string stored = project_path.string();
  // Only the last three characters are swapped, so "Job2.prj" gives "Job2.tld" and "Job2.hld"; a
  // path shorter than three characters fails.
  if (stored.size() < 3) return false;
  const std::string base = stored.substr(0, stored.size() - 3);
  bool ok = SaveFile(std::filesystem::path(base + "tld"), false, user_mode);
  // The used flags are cleared even when the tool save failed.
  for (KtToolData& tool : tools_) tool.used = 0;
  if (holders != nullptr) {
    // The holders are saved even after a failed tool save, and ok keeps any earlier failure.
    ok = holders->SaveFile(std::filesystem::path(base + "hld"), false, user_mode) && ok;
    holders->ClearUsed();
  }
  return ok;
}

bool KtToolTable::CheckHolders(const KtHolderLib& holders) {
  for (std::size_t i = 0; i < tools_.size(); ++i) {
    KtToolData& tool = tools_[i];
    if (tool.holder.empty()) continue;
    const bool is_set = holders.SetIndex(tool.holder) >= 0;
    const bool is_holder = holders.HolderIndex(tool.holder) >= 0;
    // holder_set 1 marks the name as a holder set; a name found only as the other kind has the
    // flag switched to match, without a question.
    if (tool.holder_set == 1) {
      if (is_set) continue;
      if (is_holder) {
        tool.holder_set = 0;
        continue;
      }
    } else {
      if (is_holder) continue;
      if (is_set) {
        tool.holder_set = 1;
        continue;
      }
    }
    // Only a name that is neither a set nor a holder reaches the question; the number shown is the
    // 1-based position, not NO.
    MsgAnswer answer = UiPort().Message(
        FormatMsg(kMsgTool, kMsgHolderCheck,
                  "工具に登録されているホルダデータがありません。\n工具 No %d 工具名 [ %s ] ホルダ名 [ %s ]\n\n"
                  "ホルダ名をクリアしますか？\n　はい：クリアして次の工具へ\n　いいえ：そのまま次の工具へ\n"
                  "　キャンセル：チェックを終了する",
                  {static_cast<int>(i) + 1, tool.name, tool.holder}),
        MsgButtons::YesNoCancel, MsgIcon::Question, MsgAnswer::No);
    // Cancel stops at once and leaves the later tools unchecked; No, the default answer, keeps the
    // name.
    if (answer == MsgAnswer::Cancel) return false;
    if (answer == MsgAnswer::Yes) tool.holder.clear();
  }
  return true;
}

std::vector<KtHolderListEntry> HolderListEntries(const KtHolderLib& holders, bool holder_list) {
  std::vector<KtHolderListEntry> entries;
  // Sets come first, each with is_set, then the single holders when holder_list is set.
  for (int i = 0; i < holders.SetCount(); ++i) entries.push_back({holders.Set(i).name, true});
  if (holder_list) {
    for (int i = 0; i < holders.HolderCount(); ++i) entries.push_back({holders.Holder(i).name, false});
  }
  return entries;
}

void ChooseHolder(KtToolData& tool, const KtHolderListEntry& entry) {
  tool.holder = entry.name;
  tool.holder_set = entry.is_set ? 1 : 0;
}

}  // namespace tarvik
