/*
 * Checks that ParseColumnRef gives the code of each well-formed reference and -1 for every
 * malformed one, and that each code FormatColumnRef can write parses back to the same code.
 */
#include "core/system/column_ref.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

TEST(ColumnRef, ParsesLettersRowsAndParentheses) {
  // Each code is column plus 1000 times the row index plus 1000000 for parentheses: "(ZZ99)" is
  // 701 + 98 * 1000 + 1000000 = 1098701.
  const std::pair<const char*, int> cases[] = {
      {"A", 0},          {"Z", 25},         {"AA", 26},       {"AB", 27},      {"ZZ", 701},
      {"B3", 2001},      {"A1", 0},         {"C99", 98002},   {"AA10", 9026},  {"(C)", 1000002},
      {"(B3)", 1002001}, {"(ZZ99)", 1098701},
      // Not references.
      {"", -1}, {"1A", -1}, {"a", -1}, {"A0", -1}, {"A100", -1}, {"B3x", -1}, {"AAA", -1},
      {"()", -1}, {"(A", -1}, {"(", -1}, {" A", -1}, {"A-1", -1},
  };
  for (const auto& [text, code] : cases) EXPECT_EQ(ParseColumnRef(text), code) << '"' << text << '"';
  EXPECT_EQ(ParseColumnRef("(ZZ99)xyz"), -1) << "only the first 7 bytes count: '(ZZ99)x' has no closing ')'";
  EXPECT_EQ(ParseColumnRef("AB12xyz"), -1);
}

TEST(ColumnRef, FormatsWhatParses) {
  EXPECT_EQ(FormatColumnRef(-1), "") << "not used";
  EXPECT_EQ(FormatColumnRef(0), "A");
  EXPECT_EQ(FormatColumnRef(2001), "B3");
  EXPECT_EQ(FormatColumnRef(1000002), "(C)");
  EXPECT_EQ(FormatColumnRef(702), std::nullopt) << "beyond ZZ";
  EXPECT_EQ(FormatColumnRef(99 * 1000 + 1), "B") << "row indexes above 98 are left out";
  // Round trip: 1000 is row index 1 of column A, written "A2"; 98701 is "ZZ99"; 1002001 is "(B3)".
  for (int code : {0, 25, 26, 27, 701, 1000, 2001, 98000, 98701, 1000000, 1002001, 1098701}) {
    std::optional<std::string> written = FormatColumnRef(code);
    ASSERT_TRUE(written) << code;
    EXPECT_EQ(ParseColumnRef(*written), code) << *written;
  }
}

}  // namespace
}  // namespace tarvik
