// libFuzzer target: any bytes as a message file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/messages.h"

// Feeds any bytes to a fresh table through LoadBytes, then reads GetMessage for every group number
// up to one past the last and every seventh member number.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tarvik::KtMessageTable table;
  table.LoadBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  for (int group = 0; group < tarvik::kMsgGroupCount + 1; ++group) {
    for (int member = 0; member < tarvik::kMsgMemberCount + 1; member += 7) table.GetMessage(group, member);
  }
  return 0;
}
