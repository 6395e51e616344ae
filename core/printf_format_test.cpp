/*
 * Tests FormatPrintf, PrintfSignature and PrintfCompatible. Real and integer forms are checked
 * against snprintf over a grid of formats and values. Texts, characters, stray '%' signs, missing
 * or unsuitable arguments, the field limit and a foreign locale are checked against fixed expected
 * strings. The signature cases list the kind letters a format consumes, and the compatibility
 * cases pair a built-in format with a replacement.
 */
#include "core/printf_format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace tarvik {
namespace {

// The reference form of one double from the C library. The 512-byte buffer holds every result of
// the grid below: the longest, "%f" of 1e300, is just over 300 digits.
std::string CFormat(const char* format, double value) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// The int overload passes a real int through the variadic call, so %d, %x, %o and %u each read the
// type they expect.
std::string CFormat(const char* format, int value) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// The C library in the "C" locale is the reference for the number forms.
TEST(FormatPrintf, WritesRealsAsTheCLibraryDoes) {
  // Every format is run against every value. "%lf" and "%le" check that an "l" on a real changes
  // nothing.
  const char* formats[] = {"%f",    "%lf",    "%.3f",   "%10.3f", "%-10.2f|", "%010.3f", "%+.1f", "% .2f",
                           "%#.0f", "%.0f",   "%e",     "%le",    "%.2E",     "%#.0e",   "%12.4e", "%g",
                           "%G",    "%.3g",   "%#g",    "%.0g",   "%10g",     "%-+10.4g|", "%.10g", "%F"};
  // -0.0 checks the sign of a negative zero. 1e-300 and 1e300 push the exponent width and the
  // fixed-form length. 99.99999 rounds up into a new digit under short precisions.
  const double values[] = {0.0,    -0.0,   0.5,     1.0,    -3.14159, 2.5,      0.001,  0.0001, 0.00001,
                           123456, 1234567, 1e-300, 1e300,  -42.125,  99.99999, 0.1,    1.0 / 3.0};
  for (const char* format : formats) {
    for (double value : values) {
      EXPECT_EQ(FormatPrintf(format, {value}), CFormat(format, value)) << format << " of " << value;
    }
  }
}

TEST(FormatPrintf, WritesIntegersAsTheCLibraryDoes) {
  const char* formats[] = {"%d",  "%i",   "%5d",   "%-5d|", "%05d", "%+d",  "% d", "%2.2d", "%.0d", "%8.3d",
                           "%x",  "%X",   "%#x",   "%#X",   "%08x", "%o",   "%#o", "%u",    "%-+6d|", "%+05d"};
  // INT_MIN has a magnitude that no int holds. With %x, %o and %u, -1 must come out as 32-bit
  // unsigned, so "%x" gives ffffffff.
  const int values[] = {0, 7, -7, 42, 255, -1, 123456, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
  for (const char* format : formats) {
    for (int value : values) {
      EXPECT_EQ(FormatPrintf(format, {value}), CFormat(format, value)) << format << " of " << value;
    }
  }
}

TEST(FormatPrintf, HandlesTextsCharactersAndSpecialCases) {
  struct Case {
    std::string format;
    std::vector<PrintfArg> args;
    std::string expected;
  };
  // Worked numbers: "%hhd" of 300 gives 300 - 256 = 44. "%hx" of 70000 gives 70000 - 65536 = 4464,
  // which is 0x1170. A '*' width of -4 left-justifies in four bytes.
  const Case cases[] = {
      {"%s|%5s|%-5s|%.2s", {"abc", "abc", "abc", "abc"}, "abc|  abc|abc  |ab"},
      {"%c%3c%-3c|", {'A', 'B', 'C'}, "A  BC  |"},
      {"100%% done", {}, "100% done"},
      {"%%指定で送り速度が計算できません。 [NO:%d]", {12}, "%指定で送り速度が計算できません。 [NO:12]"},
      {"[%d / %d] 終了処理 ...", {3, 10}, "[3 / 10] 終了処理 ..."},
      {"%*d|%-*d|%.*f", {5, 42, 4, 7, 2, 3.14159}, "   42|7   |3.14"},
      {"%*d|", {-4, 1}, "1   |"},
      {"%lld %llx %lu", {-5000000000LL, -1LL, 4000000000U}, "-5000000000 ffffffffffffffff 4000000000"},
      {"%d", {5000000000LL}, "5000000000"},  // a value is never cut to an int
      {"%hhd %hx", {300, 70000}, "44 1170"},
      {"%f %f %5.1f %F", {INFINITY, -INFINITY, -INFINITY, NAN}, "inf -inf  -inf NAN"},
      // A '%' that starts no valid conversion is written as it stands.
      {"(50%), 100%", {}, "(50%), 100%"},
      {"%表示", {}, "%表示"},
      {"%y%", {}, "%y%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatPrintf(c.format, c.args), c.expected) << c.format;
  }
}

TEST(FormatPrintf, CutsTextsOnCharacterBoundaries) {
  // 表 is 0x95 0x5C: three bytes of "表示" would end inside 示.
  EXPECT_EQ(FormatPrintf("%.3s|", {"表示"}), "表|");
  EXPECT_EQ(FormatPrintf("%.4s|", {"表示"}), "表示|");
  // "表示" is four bytes, so a width of 6 pads two blanks, and "%.4s" above keeps both characters
  // whole.
  EXPECT_EQ(FormatPrintf("%6s|", {"表示"}), "  表示|");  // widths count bytes
}

TEST(FormatPrintf, SurvivesMissingAndUnsuitableArguments) {
  struct Case {
    std::string format;
    std::vector<PrintfArg> args;
    std::string expected;
  };
  // With an empty list, %d writes 0, %f writes 0.000000, and %s and %c write nothing.
  const Case cases[] = {
      {"[%d|%s|%f|%c]", {}, "[0||0.000000|]"},
      {"%d %d", {1}, "1 0"},
      {"%s", {42}, ""},
      {"%d", {"text"}, "0"},
      {"%x", {2.9}, "2"},       // a real for an integer: its whole part
      {"%.2f", {3}, "3.00"},    // an integer for a real: its value
      {"%d", {std::nan("")}, "0"},
      {"a%nb%d", {7, 8}, "ab8"},  // %n writes nothing and takes its argument
      {"%c", {0}, ""},             // no NUL byte in a text
      {"%s", {static_cast<const char*>(nullptr)}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatPrintf(c.format, c.args), c.expected) << c.format;
  }
  // A width above kMaxPrintfField is taken as the limit, so the padded "1" is exactly
  // kMaxPrintfField bytes long.
  EXPECT_EQ(FormatPrintf("%999999999d", {1}).size(), static_cast<std::size_t>(kMaxPrintfField));
  // The precision is capped the same way, giving "1." followed by kMaxPrintfField zeros, hence the
  // two extra bytes.
  EXPECT_EQ(FormatPrintf("%.99999999f", {1.0}).size(), static_cast<std::size_t>(kMaxPrintfField) + 2);
}

TEST(FormatPrintf, IgnoresTheProcessLocale) {
  const char* german = nullptr;
  // Three common spellings of a German locale are tried. setlocale returns null for each one that
  // is not installed, and the test is skipped when none is.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
    if ((german = std::setlocale(LC_ALL, name)) != nullptr) break;
  }
  if (german == nullptr) GTEST_SKIP() << "no German locale installed";
  // Proof that the locale is in force: the C library now writes a comma.
  std::string c_library = CFormat("%.1f", 0.5);
  std::string ours = FormatPrintf("%f|%.1f|%g|%e", {0.5, 0.5, 1234.5, 0.001});
  // The "C" locale comes back as soon as both texts exist and before any check, so the tests after
  // this one run under the reference locale.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(c_library, "0,5");
  EXPECT_EQ(ours, "0.500000|0.5|1234.5|1.000000e-03");
}

TEST(PrintfSignature, ListsTheArgumentKindsInOrder) {
  struct Case {
    std::string format;
    std::string kinds;
  };
  // "%-*.*f" gives "ddf" because each '*' takes an integer before the real. "%5.2le" counts as a
  // real whatever its flags.
  const Case cases[] = {
      {"計算を中断しますか？", ""},
      {"[NO:%d]", "d"},
      {"%%指定で [NO:%d]", "d"},
      {"%s %lf", "sf"},
      {" %s %d(0x%X)", "sdd"},
      {"%5.2le %c %x %u %i %o %G", "fdddddf"},
      {"%-*.*f", "ddf"},
      {"%n", "n"},
      {"(50%)", ""},
      // As in C, a blank after '%' is a flag: "% d" and "% o" take an argument.
      {"100% done", "d"},
      {"50% off", "d"},
  };
  for (const Case& c : cases) {
    std::vector<char> kinds = PrintfSignature(c.format);
    EXPECT_EQ(std::string(kinds.begin(), kinds.end()), c.kinds) << c.format;
  }
}

// "%d" and "%5X" both consume one integer, so they match. "%d%n" fails even against itself,
// because any "%n" rules a format out.
TEST(PrintfCompatible, RequiresTheSameArgumentsAndNoN) {
  EXPECT_TRUE(PrintfCompatible("[NO:%d]", "[番号:%d]"));
  EXPECT_TRUE(PrintfCompatible("%lf", "%.3f"));
  EXPECT_TRUE(PrintfCompatible("%d", "%5X"));
  EXPECT_TRUE(PrintfCompatible("閉じる", "Close"));
  EXPECT_FALSE(PrintfCompatible("[NO:%d]", "[NO:%s]"));
  EXPECT_FALSE(PrintfCompatible("[NO:%d]", "[NO:%d] %d"));
  EXPECT_FALSE(PrintfCompatible("[NO:%d]", "[NO]"));
  EXPECT_FALSE(PrintfCompatible("[NO:%d]", "[NO:%n]"));
  EXPECT_FALSE(PrintfCompatible("%d%n", "%d%n"));
}

}  // namespace
}  // namespace tarvik
