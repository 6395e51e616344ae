/*
 * Tests the NC number readers against worked cases. They cover scaling by decimal type, rounding
 * of dropped digits, invalid and out-of-range text, and integer words stopping at a point.
 */
#include "nc/nc_number.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

TEST(NCNumberTest, CoordinatesFollowTheDecimalType) {
  struct Case { const char* text; int decimal_type; int units; };
  // Each case traces the digits through the decimal type: "1" under type 1 is 0.0001 mm and rounds
  // to 0, "5" rounds up to 1, type 7 falls back to 0.001 mm, and blanks inside "1 2.3 4" are
  // skipped to give 12.34 mm.
  const Case cases[] = {
      {"10.5", 0, 10500},   {"10500", 0, 10500},  {"10500", 1, 1050},   {"10500", 2, 10500000},
      {"10.5", 1, 10500},   {"10.5", 2, 10500},   {"-.5", 0, -500},     {"-.5", 1, -500},
      {"+1", 0, 1},         {"1", 1, 0},          {"5", 1, 1},          {"-5", 1, -1},
      {"15", 1, 2},         {"14", 1, 1},         {"1", 7, 1},          {"0.0005", 0, 1},
      {"0.00049999", 0, 0}, {"-0.0005", 2, -1},   {"1 2.3 4", 0, 12340}, {"000000000000000000000000000000000000000012", 0, 12},
      {"0.000000000000000000000000000000000000009", 0, 0}, {"2147483.647", 0, 2147483647},
      {"2147483647", 0, 2147483647}, {"-2147483647", 0, -2147483647}, {"214748", 2, 214748000},
  };
  for (const Case& c : cases) {
    const NCCoordinate read = ReadCoordinate(c.text, c.decimal_type);
    ASSERT_EQ(read.status, NCNumberStatus::kValid) << c.text << " type " << c.decimal_type;
    EXPECT_EQ(read.value.units, c.units) << c.text << " type " << c.decimal_type;
    // value() is expected to equal units / 1000.0 exactly, with no tolerance.
    EXPECT_EQ(read.value.value(), c.units / 1000.0) << c.text << " type " << c.decimal_type;
  }
}

TEST(NCNumberTest, BadValuesAreInvalidAndHugeOnesOutOfRange) {
  // Text with no digit, a second point, or any other character (letters, ';', brackets, an
  // exponent) is invalid and leaves the value at 0.
  for (const char* text : {"", "-", ".", "1;", "1.2.3", "1a", "[1+2]", "1e3"}) {
    const NCCoordinate read = ReadCoordinate(text, 0);
    EXPECT_EQ(read.status, NCNumberStatus::kInvalid) << text;
    EXPECT_EQ(read.value.units, 0) << text;
  }
  for (const char* text : {"2147483.648", "2147483648", "99999999999999999999999", "-3000000."}) {
    EXPECT_EQ(ReadCoordinate(text, 0).status, NCNumberStatus::kOutOfRange) << text;
  }
  // Type 2 scales "2147484" to 2147484000 units, past the limit that the cases above place between
  // 2147483647 and 2147483648.
  EXPECT_EQ(ReadCoordinate("2147484", 2).status, NCNumberStatus::kOutOfRange);
  // Eleven digits still fit under type 1: one is dropped, "2147483647" is kept, and the dropped
  // '4' does not round up.
  EXPECT_EQ(ReadCoordinate("21474836474", 1).status, NCNumberStatus::kValid);
}

TEST(NCNumberTest, IntegerWordsStopAtThePoint) {
  EXPECT_EQ(ReadIntegerWord("43.4"), 43);
  EXPECT_EQ(ReadIntegerWord("01"), 1);
  EXPECT_EQ(ReadIntegerWord("1500"), 1500);
  EXPECT_EQ(ReadIntegerWord("-1"), -1);
  EXPECT_EQ(ReadIntegerWord("3x"), 3);
  EXPECT_EQ(ReadIntegerWord(""), std::nullopt);
  // The point ends the word before any digit, so there is no value.
  EXPECT_EQ(ReadIntegerWord(".5"), std::nullopt);
  EXPECT_EQ(ReadIntegerWord("99999999999"), std::nullopt);
}

}  // namespace
}  // namespace tarvik
