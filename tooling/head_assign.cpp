/*
 * Builds the head drop list and maps a chosen entry back to a head name. It also stores a head in
 * a range of processes through a caller-supplied callback, reporting success or a bad range.
 */
#include "tooling/head_assign.h"

#include "core/messages.h"
#include "core/ui_port.h"

namespace tarvik {
namespace {

// Member of the message group HEADNAME-DLG.
constexpr int kMsgClearHead = 4;
// Members of the message group TOOL-MSG.
constexpr int kMsgWrongProcess = 17;
constexpr int kMsgHeadChanged = 18;

}  // namespace

std::vector<std::string> HeadChoices(const std::vector<std::string>& holder_names) {
  std::vector<std::string> choices;
  choices.reserve(holder_names.size() + 1);
  // The clearing entry sits at index 0 so that holder names start at index 1, which HeadOfChoice
  // relies on.
  choices.push_back(Msg(kMsgHeadnameDlg, kMsgClearHead, "ヘッド名消去"));
  choices.insert(choices.end(), holder_names.begin(), holder_names.end());
  return choices;
}

std::string HeadOfChoice(const std::vector<std::string>& choices, int index) {
  if (index <= 0 || index >= static_cast<int>(choices.size())) return {};
  return choices[static_cast<std::size_t>(index)];
}

int AssignHead(const KtHeadRange& range, std::string_view head,
               const std::function<void(int process, std::string_view head)>& store_head) {
  // When all is set, it overrides first and last, whatever they hold.
  int first = range.all ? 1 : range.first;
  int last = range.all ? kMaxProcesses : range.last;
  if (first < 1 || last > kMaxProcesses || last < first) {
    UiPort().Inform(Msg(kMsgTool, kMsgWrongProcess, "工程番号が間違っています。"), MsgIcon::Warning);
    return 0;
  }
  // The range is 1-based and the callback is 0-based: range 2 to 4 stores into 1, 2 and 3.
  for (int process = first; process <= last; ++process) store_head(process - 1, head);
  UiPort().Inform(Msg(kMsgTool, kMsgHeadChanged, "ヘッド名を修正しました。"));
  return 1;
}

}  // namespace tarvik
