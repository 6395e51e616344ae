/*
 * Checks number formatting and parsing against tables of cases that mirror printf and scanf. The
 * cases cover the switch between fixed and exponent form, the int range limits and the refusal of
 * infinity and NaN. The last test repeats a write and a read under a German locale.
 */
#include "core/text/number.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>

namespace tarvik::text {
namespace {

TEST(FormatReal, ChoosesFixedOrExponentByMagnitude) {
  struct Case {
    double value;
    const char* written;
  };
  // 0.0011 and -0.0011 stay fixed, while 0.001 and -0.0005 switch to exponent form, because only
  // magnitudes strictly above 0.001 are written fixed.
  const Case cases[] = {
      {0.0, "0.000000"},          {12.5, "12.500000"},        {-2.0, "-2.000000"},
      {0.0011, "0.001100"},       {0.001, "1.000000e-03"},    {-0.0005, "-5.000000e-04"},
      {1e-9, "1.000000e-09"},     {1234567.25, "1234567.250000"}, {-0.0011, "-0.001100"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatReal(c.value), c.written) << c.value;
}

TEST(FormatNumbers, FixedExponentAndInt) {
  EXPECT_EQ(FormatFixed(1.0005, 3), "1.000");  // binary 1.0005 lies below the half
  EXPECT_EQ(FormatFixed(-0.25, 1), "-0.2");    // ties to even, as printf
  EXPECT_EQ(FormatExponent(12345.0, 2), "1.23e+04");
  EXPECT_EQ(FormatInt(-2147483648LL), "-2147483648");
}

TEST(ParseIntPrefix, ReadsLikePercentD) {
  struct Case {
    const char* text;
    std::optional<int> value;
  };
  // "12.9" gives 12 because reading stops at the dot. "2147483648" fails while "-2147483648" fits.
  const Case cases[] = {
      {"12", 12},     {"12abc", 12},     {"  -7", -7},   {"+5", 5},
      {"12.9", 12},   {"x", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt},
      {"- 5", std::nullopt}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},    {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseIntPrefix(c.text), c.value) << c.text;
}

TEST(ParseRealPrefix, ReadsLikePercentLf) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  // "1e" reads 1 because parsing stops before an exponent with no digits; "." holds no digit and
  // fails.
  const Case cases[] = {
      {"0.001100", 0.0011},  {"1.000000e-03", 0.001}, {"-5.000000e-04", -0.0005},
      {"12abc", 12.0},       {" 2.5", 2.5},            {"+.5", 0.5},
      {"3.", 3.0},           {"1e", 1.0},              {"0x10", 16.0},
      {"x", std::nullopt},   {"", std::nullopt},       {".", std::nullopt},
      {"inf", std::nullopt}, {"nan", std::nullopt},    {"-inf", std::nullopt},
      {"1e999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseRealPrefix(c.text), c.value) << c.text;
}

// Qt sets the user's locale; a German desktop must still write and read
// "0.001100".
TEST(Numbers, AreIndependentOfTheProcessLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // The returned text is copied because a later setlocale call may overwrite it.
  std::string saved = previous != nullptr ? previous : "C";
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
    GTEST_SKIP() << "locale de_DE.UTF-8 is not available here (scripts/setup generates it)";
  }
  char printed[32];
  // The printf result shows whether the locale really changed the decimal sign, so the checks
  // below are not passing by accident.
  std::snprintf(printed, sizeof(printed), "%f", 0.0011);
  std::string german = printed;
  std::string written = FormatReal(0.0011);
  std::optional<double> read = ParseRealPrefix("2.5");
  // The locale is restored before the checks, so a failing check cannot leave later tests running
  // in the German locale.
  std::setlocale(LC_ALL, saved.c_str());

  EXPECT_EQ(german, "0,001100") << "the locale did not take effect";
  EXPECT_EQ(written, "0.001100");
  EXPECT_EQ(read, 2.5);
}

}  // namespace
}  // namespace tarvik::text
