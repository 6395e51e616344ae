/*
 * Tests the word-editing helpers through the ISO tokenizer. It covers joining, feed and speed
 * replacement, speed scaling with rounding and range limits, insertion after block skip and the
 * line number, replacement by letter and by equal word, and the limits on list size and word
 * length. Most cases are tables of an input line and its expected joined result, checked in a loop
 * that names the failing line.
 */
#include "nc/nc_word_edit.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace tarvik {
namespace {

// Ignores the count Tokenize returns; every line given to it here is a plain, non-macro line.
NCWordList Words(std::string_view line) {
  NCWords words;
  Tokenize(line, kNcIso, words);
  return WordListOf(words);
}

TEST(NCWordEditTest, JoinWordsDropsBlanksAndComments) {
  NCWords words;
  // Five words: "/", "N10", "G01", "X10." and "F500". The comment and the blanks are not words.
  ASSERT_EQ(Tokenize("/N10 G01 X10. (FINISH) F500", kNcIso, words), 5);
  EXPECT_EQ(JoinWords(words), "/N10G01X10.F500");
  EXPECT_EQ(JoinWords(WordListOf(words)), "/N10G01X10.F500");
  EXPECT_EQ(JoinWords(NCWordList{}), "");
}

TEST(NCWordEditTest, FeedAndSpeedWordsAreReplacedOrAppended) {
  struct Case {
    std::string line;
    std::string feed_line;
    std::string speed_line;
  };
  // The third row shows that only the first word of a letter changes: F100 becomes F800 while F200
  // stays. A comment-only line has no words, so the new word stands alone.
  const Case cases[] = {
      {"G01 X10. F500", "G01X10.F800", "G01X10.F500S800"},
      {"G01 X10.", "G01X10.F800", "G01X10.S800"},
      {"S1200 M03 F100 F200", "S1200M03F800F200", "S800M03F100F200"},  // the first word of the letter
      {"(COMMENT ONLY)", "F800", "S800"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetFeedWord(c.line, 800), c.feed_line) << c.line;
    EXPECT_EQ(SetSpeedWord(c.line, 800), c.speed_line) << c.line;
  }
  // A macro line is not the reader's to change.
  EXPECT_EQ(SetFeedWord("IF[#1GT2]GOTO10", 800), "IF[#1GT2]GOTO10");
  // The #101 variable makes this a macro line, so it comes back byte for byte.
  EXPECT_EQ(SetFeedWord("G01X#101", 800), "G01X#101");
  // The value is not checked, so a negative feed is written as F-5.
  EXPECT_EQ(SetFeedWord("G01X1", -5), "G01X1F-5");
}

TEST(NCWordEditTest, ScaleSpeedWordRoundsAndReportsTheNewSpeed) {
  struct Case {
    std::string line;
    double factor;
    int result;
    std::string out;
  };
  // In the last row, 1000 * 1e12 + 0.5 is far above the int maximum, so the S word stays S1000 and
  // 0 is returned.
  const Case cases[] = {
      {"M03 S1000", 1.5, 1500, "M03S1500"},
      {"M03 S1001", 0.5, 501, "M03S501"},  // 500.5 + 0.5 truncated
      {"M03 S999", 0.5, 500, "M03S500"},   // 499.5 + 0.5
      {"G01 X1", 2.0, 0, "G01X1"},         // no S
      {"M03 S", 2.0, 0, "M03S"},           // an S without a number is none
      {"M03 S1000", 1e12, 0, "M03S1000"},  // beyond the int range: left as it is
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(ScaleSpeedWord(c.line, c.factor, out), c.result) << c.line;
    EXPECT_EQ(out, c.out) << c.line;
  }
}

TEST(NCWordEditTest, ScaleSpeedWordIgnoresTheLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  const std::string saved = old != nullptr ? old : "C";
  // A failed setlocale leaves the locale as it was, so skipping here needs no restore.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale";
  std::string out;
  // 12000 * 1.25 = 15000, and the result must come out as plain digits, with no grouping or
  // decimal comma from the German locale.
  EXPECT_EQ(ScaleSpeedWord("S12000", 1.25, out), 15000);
  EXPECT_EQ(out, "S15000");
  // EXPECT failures do not end the test, so this restore runs after them as well.
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(NCWordEditTest, InsertWordGoesAfterSkipAndLineNumber) {
  struct Case {
    std::string line;
    std::string word;
    bool inserted;
    std::string result;
  };
  // The "/G01" row has no N word, so the word goes right after the '/'. A duplicate leaves the
  // list as it was and returns false.
  const Case cases[] = {
      {"N10 G01 X1", "G90", true, "N10G90G01X1"},
      {"G01 X1", "G90", true, "G90G01X1"},
      {"/N10 G01 X1", "G90", true, "/N10G90G01X1"},
      {"/G01 X1", "G90", true, "/G90G01X1"},
      {"N10 G90 X1", "G90", false, "N10G90X1"},  // already present
      {"", "G90", true, "G90"},
  };
  for (const Case& c : cases) {
    NCWordList words = Words(c.line);
    EXPECT_EQ(InsertWord(words, c.word), c.inserted) << c.line;
    EXPECT_EQ(JoinWords(words), c.result) << c.line;
  }
}

TEST(NCWordEditTest, ReplaceByLetterAndByEqualWord) {
  NCWordList words = Words("N5 G00 Z100. M09");
  EXPECT_TRUE(ReplaceWordByLetter(words, "Z50."));
  // No F word is present, so F300 is appended at the end rather than placed at the front.
  EXPECT_TRUE(ReplaceWordByLetter(words, "F300"));
  EXPECT_EQ(JoinWords(words), "N5G00Z50.M09F300");
  EXPECT_TRUE(ReplaceWord(words, "G00", "G01"));
  EXPECT_FALSE(ReplaceWord(words, "G02", "G03"));
  EXPECT_EQ(JoinWords(words), "N5G01Z50.M09F300");
  EXPECT_FALSE(ReplaceWordByLetter(words, ""));
}

TEST(NCWordEditTest, ListsStayWithinTheTokenizerLimits) {
  NCWordList words;
  // Fills the list to exactly kNcMaxWords words, all starting with M.
  for (int i = 0; i < kNcMaxWords; ++i) words.push_back("M" + std::to_string(i));
  EXPECT_FALSE(InsertWord(words, "G90"));
  EXPECT_FALSE(ReplaceWordByLetter(words, "F100"));
  EXPECT_TRUE(ReplaceWordByLetter(words, "M99"));  // a replacement still fits
  // M99 replaced M0, the first M word, so the size stays at the limit.
  EXPECT_EQ(words.size(), static_cast<std::size_t>(kNcMaxWords));

  NCWordList one = Words("G01");
  // A 301-character word is appended as the second word and cut to kNcMaxWordBytes.
  EXPECT_TRUE(ReplaceWordByLetter(one, "X" + std::string(300, '1')));
  EXPECT_EQ(one[1].size(), static_cast<std::size_t>(kNcMaxWordBytes));
}

}  // namespace
}  // namespace tarvik
