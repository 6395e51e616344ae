/*
 * Checks that the head drop list maps entries to names, and that AssignHead stores only for valid
 * ranges. The test records the messages shown and the heads stored.
 */
#include "tooling/head_assign.h"

#include <gtest/gtest.h>

#include <map>

#include "core/ui_port.h"

namespace tarvik {
namespace {

TEST(HeadAssign, ChoicesStartWithTheEntryThatClearsTheHead) {
  std::vector<std::string> choices = HeadChoices({"HEAD-A", "HEAD-B"});
  EXPECT_EQ(choices, (std::vector<std::string>{"ヘッド名消去", "HEAD-A", "HEAD-B"}));
  EXPECT_EQ(HeadOfChoice(choices, 0), "");
  EXPECT_EQ(HeadOfChoice(choices, 2), "HEAD-B");
  EXPECT_EQ(HeadOfChoice(choices, 3), "");
  EXPECT_EQ(HeadOfChoice(choices, -1), "");
}

TEST(HeadAssign, StoresInEveryProcessOfAValidRangeOnly) {
  ScriptedUiPort port;
  ScopedUiPort scope(port);
  std::map<int, std::string> heads;
  auto store = [&heads](int process, std::string_view head) { heads[process] = std::string(head); };

  // Each wrong range breaks one rule: first below 1, end before start, end beyond 700, and both
  // ends negative.
  for (KtHeadRange wrong : {KtHeadRange{false, 0, 3}, {false, 5, 4}, {false, 700, 701}, {false, -2, -1}}) {
    port.shown.clear();
    EXPECT_EQ(AssignHead(wrong, "H", store), 0) << wrong.first << "-" << wrong.last;
    ASSERT_EQ(port.shown.size(), 1u);
    EXPECT_EQ(port.shown[0].text, "工程番号が間違っています。");
  }
  // No wrong range may have reached the callback.
  EXPECT_TRUE(heads.empty());

  port.shown.clear();
  EXPECT_EQ(AssignHead({false, 2, 4}, "ANGLE", store), 1);
  EXPECT_EQ(heads, (std::map<int, std::string>{{1, "ANGLE"}, {2, "ANGLE"}, {3, "ANGLE"}}));
  ASSERT_EQ(port.shown.size(), 1u);
  EXPECT_EQ(port.shown[0].text, "ヘッド名を修正しました。");

  // An empty head with all set overwrites all 700 processes, including the three set before.
  EXPECT_EQ(AssignHead({true, 0, 0}, "", store), 1) << "all processes, whatever the range fields hold";
  EXPECT_EQ(heads.size(), 700u);
  EXPECT_EQ(heads[0], "");
  EXPECT_EQ(heads[699], "");
}

}  // namespace
}  // namespace tarvik
