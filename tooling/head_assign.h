// Assigning a head (a holder used as angle head) to processes, as the head
// dialog ("ヘッド指定") does for all processes or a range of them.
//
// The project's processes are reached through a callback, so that this
// logic does not depend on the project model.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

inline constexpr int kMaxProcesses = 700;

// The entries of the head drop list: "ヘッド名消去" (which clears the head)
// followed by the holder names.
std::vector<std::string> HeadChoices(const std::vector<std::string>& holder_names);

// The head name of a drop-list entry: empty for the first entry (and for an
// index outside the list), else the holder name.
std::string HeadOfChoice(const std::vector<std::string>& choices, int index);

struct KtHeadRange {
  bool all = false;  // every process ("全工程")
  int first = 1;     // 1-based, both ends included ("指定工程")
  int last = 1;
};

// Stores `head` (empty clears it) in every process of the range through
// `store_head` (0-based process index, head). A range outside 1 to
// kMaxProcesses or ending before it starts shows "工程番号が間違っています。"
// and stores nothing: 0. Else "ヘッド名を修正しました。" after storing: 1.
// The caller redraws the process list.
int AssignHead(const KtHeadRange& range, std::string_view head,
               const std::function<void(int process, std::string_view head)>& store_head);

}  // namespace tarvik
