/*
 * Checks ParseRangeList against lists typed in the usual ways, the fifty-entry cap, and
 * InRangeList's inclusive ends, including a reversed range that must match nothing.
 */
#include "tooling/range_list.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace tarvik {
namespace {

TEST(RangeList, ParsesTheWaysPeopleWriteLists) {
  struct Case {
    const char* text;
    std::vector<KtRange> ranges;
  };
  // Each case pairs a text with the exact ranges expected; KtRange's defaulted equality lets
  // EXPECT_EQ compare whole vectors, and the streamed text names a failing case.
  const Case cases[] = {
      {"118,120", {{118, 118}, {120, 120}}},
      {"9000-9999", {{9000, 9999}}},
      {"12-", {}},                      // no digits after the last "-"
      {"1-5,8", {{1, 5}, {8, 8}}},
      {" 10 - 20 , G30", {{10, 20}, {30, 30}}},  // blanks and letters passed over
      {"", {}},
      {",,", {}},
      {"5,", {{5, 5}}},                 // the empty entry after "," is dropped
      {"-5", {{0, 5}}},
      {"0", {{0, 0}}},
      {"20-10", {{20, 10}}},            // kept as written
      {"99999999999", {{std::numeric_limits<int>::max(), std::numeric_limits<int>::max()}}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseRangeList(c.text), c.ranges) << c.text;
}

TEST(RangeList, KeepsAtMostFiftyEntries) {
  std::string text;
  // The text holds sixty entries, "1," through "60,"; only the first fifty are kept, so the last
  // one is (50, 50) and 51 no longer matches.
  for (int i = 1; i <= 60; ++i) text += std::to_string(i) + ",";
  std::vector<KtRange> ranges = ParseRangeList(text);
  ASSERT_EQ(ranges.size(), kMaxRanges);
  EXPECT_EQ(ranges.back(), (KtRange{50, 50}));
  EXPECT_FALSE(InRangeList(ranges, 51));
}

TEST(RangeList, MatchesBothEndsAndNothingOutside) {
  std::vector<KtRange> ranges = ParseRangeList("118,120,9000-9999,20-10");
  for (int in : {118, 120, 9000, 9500, 9999}) EXPECT_TRUE(InRangeList(ranges, in)) << in;
  // 15 lies between 10 and 20, but "20-10" is stored as (20, 10), which no value can satisfy.
  for (int out : {0, 117, 119, 121, 8999, 10000, 15}) EXPECT_FALSE(InRangeList(ranges, out)) << out;
}

}  // namespace
}  // namespace tarvik
