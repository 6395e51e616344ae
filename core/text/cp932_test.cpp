/*
 * Tests the CP932 walkers and the encoding conversions using double-byte characters whose trail
 * byte equals the backslash. Searching, truncation and case mapping must never treat that byte as
 * ASCII. The folding test builds its input from UTF-8 literals through Utf8ToCp932, so it also
 * depends on that conversion.
 */
#include "core/text/cp932.h"

#include <gtest/gtest.h>

#include "core/text/encoding.h"
#include "core/text/utf8_literal.h"

namespace tarvik::text {
namespace {

// "表" is 0x95 0x5C: its trail byte is the backslash.
const std::string kHyou = "\x95\x5C";
// "ソ" is 0x83 0x5C.
const std::string kSo = "\x83\x5C";

TEST(Cp932, WalksDoubleByteCharactersAsOne) {
  std::string text = "a" + kHyou + "b";
  EXPECT_EQ(NextChar(text, 0), 1u);
  // The pair occupies bytes 1 and 2, so the walk jumps from 1 to 3 and byte 2 is no boundary.
  EXPECT_EQ(NextChar(text, 1), 3u);
  EXPECT_EQ(NextChar(text, 3), 4u);
  EXPECT_TRUE(IsCharBoundary(text, 1));
  EXPECT_FALSE(IsCharBoundary(text, 2));
  // A lead byte at the very end stands alone.
  EXPECT_EQ(CharLength("\x95", 0), 1u);
}

TEST(Cp932, FindNeverMatchesATrailByte) {
  std::string path = "C:\\" + kHyou + "\\" + kSo + ".nc";
  // The bytes are 'C' at 0, ':' at 1, a backslash at 2, the first pair at 3-4, a backslash at 5
  // and the second pair at 6-7. The trail bytes at 4 and 7 are skipped, so the last aligned
  // backslash is at 5.
  EXPECT_EQ(FindAligned(path, '\\'), 2u);
  EXPECT_EQ(FindAligned(path, '\\', 3), 5u);
  EXPECT_EQ(RFindAligned(path, '\\'), 5u);
  EXPECT_EQ(FindAligned(kHyou, '\\'), std::string::npos);
  EXPECT_EQ(RFindAligned(kSo + kSo, "\\"), std::string::npos);
  // The "bc" at 1 lies before from, so the one at 4 is found.
  EXPECT_EQ(FindAligned("abcabc", "bc", 2), 4u);
}

TEST(Cp932, TruncatesOnACharacterBoundary) {
  std::string text = "ab" + kHyou + kSo;  // 6 bytes
  // A 3-byte cut would split the first pair after "ab", so only two bytes are kept.
  EXPECT_EQ(TruncateToBytes(text, 3), "ab");
  EXPECT_EQ(TruncateToBytes(text, 4), "ab" + kHyou);
  EXPECT_EQ(TruncateToBytes(text, 5), "ab" + kHyou);
  EXPECT_EQ(TruncateToBytes(text, 60), text);
}

TEST(Cp932, CaseFoldingLeavesTrailBytesAlone) {
  // 0x82 0x61 is full-width 'Ｂ'; its trail byte equals 'a'.
  std::string text = "g01\x82\x61x";
  EXPECT_EQ(AsciiUpper(text), "G01\x82\x61X");
  EXPECT_EQ(AsciiLower("G01\x82\x61X"), "g01\x82\x61x");
  EXPECT_TRUE(EqualsIgnoreAsciiCase("Tarvik.INI", "tarvik.ini"));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("\x82\x61", "\x82\x41"));
  EXPECT_EQ(ReplaceAsciiChar("a\\" + kHyou, '\\', '/'), "a/" + kHyou);
}

TEST(Cp932, FoldsFullWidthCharactersOfTheTable) {
  std::string full = Utf8ToCp932(FromU8(u8"＝　（）＋－ー×＊÷／．。，、０９ＡＺａｚ＄"));
  std::optional<std::string> folded = FoldFullWidth(full);
  // The last character is outside the table, so the strict fold refuses the whole text.
  EXPECT_FALSE(folded.has_value()) << "＄ is not in the table";
  EXPECT_EQ(FoldFullWidthLenient(full), "= ()+--**//..,,09AZaz" + Utf8ToCp932(FromU8(u8"＄")));
  EXPECT_EQ(FoldFullWidth(Utf8ToCp932(FromU8(u8"１２．５"))), std::optional<std::string>("12.5"));
  EXPECT_EQ(FoldFullWidth("$D*2"), std::optional<std::string>("$D*2"));
}

TEST(Encoding, ConvertsBothWaysAndRefusesWhatHasNoCounterpart) {
  std::string cp932 = "\x94\x5C\x97\xCD";  // 能力
  EXPECT_EQ(TryCp932ToUtf8(cp932), std::optional<std::string>(FromU8(u8"能力")));
  EXPECT_EQ(TryUtf8ToCp932(FromU8(u8"能力")), std::optional<std::string>(cp932));
  EXPECT_FALSE(TryUtf8ToCp932(std::string("\xF0\x9F\x98\x80")).has_value());
  EXPECT_FALSE(TryCp932ToUtf8("\x81").has_value());
  // A lone lead byte fails the exact conversion and becomes a single '?' in the lenient one; a
  // four-byte UTF-8 sequence likewise gives one '?'.
  EXPECT_EQ(Cp932ToUtf8("a\x81"), "a?");
  EXPECT_EQ(Utf8ToCp932(std::string("x\xF0\x9F\x98\x80y")), "x?y");
}

#ifndef TARVIK_UTF8_LITERALS
// Runs only when narrow literals are compiled as CP932, that is, when TARVIK_UTF8_LITERALS is not
// defined.
TEST(Encoding, NarrowLiteralsAreCp932) {
  EXPECT_EQ(std::string("能力"), "\x94\x5C\x97\xCD");
}
#endif

}  // namespace
}  // namespace tarvik::text
