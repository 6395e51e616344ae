/*
 * Drives KtSubProgramRegistry through its public calls only. It checks duplicate calls and calls
 * of programs already open, the first call deciding when a program opens, and repeated openings
 * giving the same answer. It also checks the limit on remembered open programs and the built-in
 * list together with Clear.
 */
#include "nc/nc_subprogram.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

NCPosition At(int x, int y, int z) {
  return {NCValue::FromUnits(x), NCValue::FromUnits(y), NCValue::FromUnits(z)};
}

TEST(NCSubProgramRegistryTest, ListsOnlyTheCallsNoOpenedProgramAnswers) {
  KtSubProgramRegistry registry;
  registry.RegisterCall(0, 1000, 90, 3, At(1000, 0, 0));
  registry.RegisterCall(0, 1000, 90, 3, At(2000, 0, 0));  // the same caller again: one call
  registry.RegisterCall(0, 2000, 91, 3, At(3000, 0, 0));
  registry.RegisterCall(12, 2000, 90, 4, At(4000, 0, 0));
  // Three calls are pending: (0,1000), (0,2000) and (12,2000); the second call of 1000 by caller 0
  // was dropped.
  EXPECT_EQ(registry.MissingCount(), 3u);

  int tool = 0;
  EXPECT_EQ(registry.OpenProgram(1000, &tool), kNcCallAbsolute);
  EXPECT_EQ(tool, 3);
  NCPosition position;
  ASSERT_TRUE(registry.CallPosition(1000, position));
  EXPECT_EQ(position.x.units, 1000);  // the first call decides
  // Only the two calls of 2000 remain, listed in registration order, with the caller-0 call shown
  // as MAIN.
  EXPECT_EQ(registry.UnresolvedCallsText(), "MAIN  -> P2000\r\n  O0012 -> P2000\r\n  ");

  // Opening P2000 answers both of its callers, the first one's mode counts.
  EXPECT_EQ(registry.OpenProgram(2000, &tool), kNcCallIncremental);
  EXPECT_EQ(registry.MissingCount(), 0u);
  EXPECT_EQ(registry.UnresolvedCallsText(), "");

  // A call of a program already open is no pending call.
  registry.RegisterCall(7, 1000, 90, 1, At(0, 0, 0));
  EXPECT_EQ(registry.MissingCount(), 0u);
}

TEST(NCSubProgramRegistryTest, OpeningAgainGivesTheSameAnswer) {
  KtSubProgramRegistry registry;
  // A program opened with no pending call was not opened by a call, so it gets mode 0 and no
  // position.
  EXPECT_EQ(registry.OpenProgram(5), kNcCallNone);
  NCPosition position;
  EXPECT_FALSE(registry.CallPosition(5, position));
  EXPECT_EQ(registry.OpenProgram(5), kNcCallNone);

  registry.RegisterCall(1, 6, 92, 8, At(0, 0, -5000));  // mode 92 is an incremental call
  int tool = 0;
  EXPECT_EQ(registry.OpenProgram(6, &tool), kNcCallIncremental);
  tool = 0;
  // The stored entry answers the second opening, and `tool` is written again from it.
  EXPECT_EQ(registry.OpenProgram(6, &tool), kNcCallIncremental);  // a second reading of the same lines
  EXPECT_EQ(tool, 8);
  ASSERT_TRUE(registry.CallPosition(6, position));
  EXPECT_EQ(position.z.units, -5000);
  // Programs 5 and 6 each count once, however often they are opened.
  EXPECT_EQ(registry.open_count(), 2u);
}

TEST(NCSubProgramRegistryTest, HoldsAtMost1024OpenProgramsAndStillResolves) {
  KtSubProgramRegistry registry;
  // Programs 1 to 1024 fill open_; 1025 to 1100 each replace the single program held beyond the
  // list.
  for (int o = 1; o <= 1100; ++o) registry.OpenProgram(o);
  EXPECT_EQ(registry.open_count(), kNcMaxOpenPrograms);
  registry.RegisterCall(0, 5000, 90, 2, At(7000, 0, 0));
  // 5000 also falls past the list, yet its pending call is resolved and its position is kept.
  EXPECT_EQ(registry.OpenProgram(5000), kNcCallAbsolute);
  NCPosition position;
  ASSERT_TRUE(registry.CallPosition(5000, position));
  EXPECT_EQ(position.x.units, 7000);
  EXPECT_EQ(registry.MissingCount(), 0u);
}

TEST(NCSubProgramRegistryTest, BuiltInProgramsAndClear) {
  KtSubProgramRegistry registry;
  // The default list 9000-9999 includes both of its ends.
  EXPECT_FALSE(registry.IsUserSubProgram(9000));
  EXPECT_FALSE(registry.IsUserSubProgram(9999));
  EXPECT_TRUE(registry.IsUserSubProgram(8999));
  // Replacing the list drops the default, so 9000 becomes a user program.
  registry.SetBuiltInList("100,200-300");
  EXPECT_FALSE(registry.IsUserSubProgram(100));
  EXPECT_FALSE(registry.IsUserSubProgram(250));
  EXPECT_TRUE(registry.IsUserSubProgram(9000));

  registry.RegisterCall(0, 1, 90, 0, At(0, 0, 0));
  registry.OpenProgram(2);
  registry.set_sub_program_mode(true);
  registry.Clear();
  EXPECT_EQ(registry.MissingCount(), 0u);
  EXPECT_EQ(registry.open_count(), 0u);
  EXPECT_FALSE(registry.sub_program_mode());
  EXPECT_FALSE(registry.IsUserSubProgram(100));  // the built-in list stays
}

TEST(NCSubProgramRegistryTest, BuiltInListTakesUpTo100Entries) {
  std::string list;
  // The list has 120 single-number entries, 10, 20, ... 1200; only the first 100 are read, the
  // last being 1000.
  for (int i = 1; i <= 120; ++i) list += std::to_string(i * 10) + ",";
  const std::vector<KtRange> ranges = ParseBuiltInPrograms(list);
  ASSERT_EQ(ranges.size(), kNcMaxBuiltInRanges);
  EXPECT_EQ(ranges.back(), (KtRange{1000, 1000}));
  // The entry "12-" yields no range and is skipped, while "5" gives 5-5.
  EXPECT_EQ(ParseBuiltInPrograms("12-,5"), (std::vector<KtRange>{{5, 5}}));
  EXPECT_TRUE(ParseBuiltInPrograms("").empty());
}

}  // namespace
}  // namespace tarvik
