#include "nc/nc_tokenize.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nc/nc_data.h"

namespace tarvik {
namespace {

std::vector<std::string> Words(std::string_view line, int dialect = kNcIso, NCKeywordMatch keyword = nullptr) {
  NCWords words;
  const int count = Tokenize(line, dialect, words, keyword);
  std::vector<std::string> result;
  if (count < 0) return {"<macro>"};
  for (int i = 0; i < count; ++i) result.emplace_back(words.word(i));
  return result;
}

using List = std::vector<std::string>;

TEST(NCTokenizeTest, SplitsLinesIntoWords) {
  struct Case { std::string line; List words; };
  const Case cases[] = {
      {"N10 G01 X10.5 Y-.5 F1000", {"N10", "G01", "X10.5", "Y-.5", "F1000"}},
      {"G1X1Y2", {"G1", "X1", "Y2"}},
      {"X 1 0 . 5", {"X10.5"}},
      {"x10y", {"x10y"}},  // lower case only joins a word, it starts none
      {"123X5", {"123", "X5"}},
      // The comment runs from the first '(' to the last ')': Y2 is lost.
      {"X1(A)Y2(B)Z3", {"X1", "Z3"}},
      {"X1(OPEN COMMENT Y2", {"X1"}},
      {"(T12 M30)", {}},
      {"/G00X1", {"/", "G00", "X1"}},
      {"G00/X1", {"G00/", "X1"}},
      {"X1\nY2", {"X1"}},
      {"X1\t!\"$%&'*Y2", {"X1", "Y2"}},
      {"X1;", {"X1;"}},
      {"", {}},
      {"\x83X\x83Y Z1", {"Z1"}},  // double-byte characters go whole, trail bytes included
      {std::string("X1\0Y2", 5), {"X1", "Y2"}},
      {"\x81", {}},  // a lone lead byte at the end
  };
  for (const Case& c : cases) EXPECT_EQ(Words(c.line), c.words) << c.line;
}

TEST(NCTokenizeTest, MacroLinesAreRefused) {
  for (const char* line : {"IF[#1GT2]GOTO10", "GOTO 5", "N10 G01 X#101", "#1=5", "X[#1+2]"}) {
    EXPECT_EQ(Words(line), List{"<macro>"}) << line;
  }
  // Inside a comment they mean nothing; "G0" followed by a digit is no GO.
  EXPECT_EQ(Words("G01 X1 (IF #1 GOTO)"), (List{"G01", "X1"}));
  EXPECT_EQ(Words("G0 X1"), (List{"G0", "X1"}));
}

TEST(NCTokenizeTest, KeepsAtMost32WordsOf127Bytes) {
  std::string line;
  for (int i = 1; i <= 40; ++i) line += "M" + std::to_string(i);
  const List words = Words(line);
  ASSERT_EQ(words.size(), 32u);
  EXPECT_EQ(words[30], "M31");
  EXPECT_EQ(words[31], "M40");  // the 33rd and later overwrite the 32nd

  NCWords slots;
  ASSERT_EQ(Tokenize("X" + std::string(200, '1') + "Y2", kNcIso, slots), 2);
  EXPECT_EQ(slots.word(0).size(), 127u);
  EXPECT_TRUE(slots.cut(0));
  EXPECT_EQ(slots.word(1), "Y2");
  EXPECT_FALSE(slots.cut(1));
}

int KeywordOfTest(std::string_view rest) {
  if (rest.starts_with("L ")) return 2;
  if (rest.starts_with("BLK FORM")) return -1;
  return 0;
}

TEST(NCTokenizeTest, DialectsDifferInCommentsAndKeywords) {
  EXPECT_EQ(Words("G01 X1", kNcScript), List{});
  EXPECT_EQ(Words("L X+1 ;X2", kNcConversational), (List{"L", "X+1"}));
  EXPECT_EQ(Words("L X+1 * Y2", kNcConversational), (List{"L", "X+1"}));
  EXPECT_EQ(Words("L X+1 ;X2", kNcConversational, KeywordOfTest), (List{"L ", "X+1"}));
  EXPECT_EQ(Words("1 BLK FORM 0.1 Z X+0", kNcConversational, KeywordOfTest),
            (List{"1", "BLK FORM 0.1 Z X+0"}));
  EXPECT_EQ(Words("X1;Y2", kNcIso), (List{"X1;", "Y2"}));
}

}  // namespace
}  // namespace tarvik
