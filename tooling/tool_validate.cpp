// The add/update of the tool editor ("追加・更新"): the checks in their
// fixed order, the first failure shown and nothing stored.
#include <cmath>

#include "core/messages.h"
#include "core/ui_port.h"
#include "tooling/tool_table.h"

namespace tarvik {
namespace {

// Members of the message group TOOL-MSG.
constexpr int kMsgToolLimit = 1;
constexpr int kMsgEdgeTooLong = 2;
constexpr int kMsgRadiusTooSmall = 3;
constexpr int kMsgWrongValue = 4;
constexpr int kMsgCutVolumeInputs = 5;
constexpr int kMsgSameName = 6;
constexpr int kMsgTaperAngleTooLarge = 15;

// Converts degrees to radians for std::tan.
constexpr double kDegree = 3.14159265358979323846 / 180.0;

// Shows the warning; callers pair it with false or -1 through the comma operator.
void Refuse(const std::string& text) { UiPort().Inform(text, MsgIcon::Warning); }

std::string WrongValue() { return Msg(kMsgTool, kMsgWrongValue, "入力数値が間違っています。"); }

// Step 3: the checks of the tool's type. Raises EDGE of an R-cut tool.
bool CheckByType(KtToolData& tool) {
  switch (static_cast<KtToolType>(tool.type)) {
    case KtToolType::Radius:
      // Only a radius above half the diameter is refused; exactly half passes.
      if (tool.rad > tool.diam / 2) return Refuse(WrongValue()), false;
      break;
    case KtToolType::Drill:
      if (tool.ang < 1e-4) return Refuse(WrongValue()), false;
      break;
    case KtToolType::Chamfer: {
      if (tool.ang >= 90) {
        return Refuse(Msg(kMsgTool, kMsgTaperAngleTooLarge, "テーパー角度が大きすぎます。")), false;
      }
      // The sideways run of the chamfer over its edge length. For angle 45, edge 3 and diameter 10
      // it is 3, within the half-diameter of 5. An edge of 6 gives 6 and is refused, as is any
      // negative run.
      const double reach = std::tan(tool.ang * kDegree) * tool.edge;
      if (reach > tool.diam / 2 || reach < 0) return Refuse(Msg(kMsgTool, kMsgEdgeTooLong, "刃長が長すぎます。")), false;
      break;
    }
    case KtToolType::Taper:
      if (tool.ang >= 90) {
        return Refuse(Msg(kMsgTool, kMsgTaperAngleTooLarge, "テーパー角度が大きすぎます。")), false;
      }
      break;
    case KtToolType::RoundChip:
      if (tool.rad < 0.1) return Refuse(Msg(kMsgTool, kMsgRadiusTooSmall, "刃先 R が小さすぎます。")), false;
      break;
    case KtToolType::RCut:
      // Raises the edge on the working copy, which is what gets stored.
      if (tool.edge < tool.rad) tool.edge = tool.rad;
      break;
    default:
      break;
  }
  return true;
}

}  // namespace

int KtToolTable::AddOrUpdate(KtToolData& current_tool) {
  // All checks run on a copy, so a refusal leaves current_tool untouched.
  KtToolData tool = current_tool;
  // An empty name counts as a new tool for the capacity check, which runs before the empty name
  // itself is refused.
  const int same = tool.name.empty() ? -1 : LastIndexOf(tool.name);
  // A full table still lets an existing tool be updated; only a new one
  // has no room.
  if (Count() >= kCapacity && same < 0) {
    Refuse(Msg(kMsgTool, kMsgToolLimit, "工具の本数の上限を超えました。"));
    return -1;
  }
  if (tool.name.empty()) {
    Refuse("工具名が空白です。");
    return -1;
  }
  if (!CheckByType(tool)) return -1;
  if (tool.diam < 1e-4) {
    Refuse(WrongValue());
    return -1;
  }
  if (tool.auto_cv == 1 && (tool.vol_spin == 0 || tool.flute == 0)) {
    Refuse(Msg(kMsgTool, kMsgCutVolumeInputs,
               "１刃切削量を自動計算でおこなう場合は、回転数と刃数を指定してください。"));
    return -1;
  }
  if (tool.length < tool.real_len) tool.length = tool.real_len;

  // Set when another named tool already has this number. Only a new tool acts on it, by taking
  // HighestNo() + 1; an update keeps its number.
  bool other_has_no = false;
  for (const KtToolData& other : tools_) {
    if (other.name != tool.name && other.no == tool.no) {
      other_has_no = true;
      break;
    }
  }
  // Asks only when the matching name lies in a row other than the selected one. With no selection
  // the row is overwritten without asking, and the default answer is No.
  if (same >= 0 && selected >= 0 && same != selected) {
    MsgAnswer answer = UiPort().Message(
        FormatMsg(kMsgTool, kMsgSameName, "No.%d に同じ名称の工具があります。上書きしますか？", {same + 1}),
        MsgButtons::YesNo, MsgIcon::Question, MsgAnswer::No);
    if (answer != MsgAnswer::Yes) return -1;
  }

  int index = same;
  if (same < 0) {
    if (other_has_no) tool.no = HighestNo() + 1;
    index = Count();
    // The index is recorded under the name before push_back, so it equals the new row's position.
    index_[tool.name].push_back(index);
    tools_.push_back(tool);
  } else {
    // Through Copy, the stored row keeps its own used flag.
    tools_[static_cast<std::size_t>(same)].Copy(tool);
  }
  // The adjusted copy (edge, length, number) goes back to the caller. The stored row becomes
  // selected, and sorting and editing are reset.
  current_tool = tool;
  current = tool;
  selected = index;
  sort_column = KtToolSortColumn::kNone;
  editing = false;
  return index;
}

}  // namespace tarvik
