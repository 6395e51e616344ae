/*
 * Table-driven tests of EvaluateExpression over precedence, named values, full-width folding,
 * error codes and the counting limits. Further tests cover the message shown through the UI port
 * and the rounding of IntegerFieldValue. ExpectAll evaluates each case with reporting off. It
 * checks the code, and either the value or that a failure left the sentinel result untouched.
 */
#include "core/expression.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/text/encoding.h"
#include "core/text/utf8_literal.h"
#include "core/ui_port.h"

namespace tarvik {
namespace {

// value is compared only when code is kExprOk.
struct Case {
  std::string text;
  int code;
  double value = 0;
};

// FromTool(10, 2, 30, 500, 7) gives D 10, C 10/2 = 5, R 2, E 30, F 500 and P 7.
void ExpectAll(const std::vector<Case>& cases, const NamedValues& values = NamedValues::FromTool(10, 2, 30, 500, 7)) {
  for (const Case& c : cases) {
    // A sentinel no case yields, so an unchanged result proves a failure wrote nothing.
    double result = -12345;
    int code = EvaluateExpression(values, c.text, result, false);
    EXPECT_EQ(code, c.code) << c.text;
    if (c.code == kExprOk) {
      EXPECT_NEAR(result, c.value, 1e-12) << c.text;
    } else {
      EXPECT_EQ(result, -12345) << c.text << ": a failure leaves the result alone";
    }
  }
}

TEST(Expression, FollowsOrdinaryPrecedence) {
  // "SQR16" works with no parentheses, since the keyword is split from the number. "1 2 . 5" joins
  // into 12.5. "-5+3" uses the implicit leading zero.
  ExpectAll({
      {"2+3*4", kExprOk, 14},
      {"(2+3)*4", kExprOk, 20},
      {"2*3+4*5", kExprOk, 26},
      {"(1+2)*(3+4)", kExprOk, 21},
      {"2*SQR(16)", kExprOk, 8},
      {"SQR(16)*2", kExprOk, 8},
      {"SQR16", kExprOk, 4},
      {"MAX(1,2)+MIN(3,4)", kExprOk, 5},
      {"MIN(1+2,3*4)", kExprOk, 3},
      {"MAX(MIN(5,9),MAX(1,2))", kExprOk, 5},
      {"10/SIN(1)", kExprOk, 10 / std::sin(1.0)},
      {"COS(0)+ASIN(1)*2", kExprOk, 1 + std::asin(1.0) * 2},
      {"ACOS(1)", kExprOk, 0},
      {"8/4/2", kExprOk, 1},
      {"10-4-3", kExprOk, 3},
      {"((((2))))", kExprOk, 2},
      {"1 2 . 5", kExprOk, 12.5},
      {"-5+3", kExprOk, -2},
      {"-2*3", kExprOk, -6},
      {".5+1.", kExprOk, 1.5},
  });
}

// "$f" and "$p" fail because F and P are matched upper case only. "1e3" and "sqr" are names, since
// a letter makes an operand a name and keywords are case-sensitive.
TEST(Expression, ReadsNamedValues) {
  // D 10, C 5, R 2, E 30, F 500, P 7.
  ExpectAll({
      {"$D/2", kExprOk, 5},
      {"$d*0.5", kExprOk, 5},
      {"$C+$c", kExprOk, 10},
      {"$R*$r+$E-$e", kExprOk, 4},
      {"$F+$P", kExprOk, 507},
      {"$f", kExprUnknownName},
      {"$p", kExprUnknownName},
      {"$X", kExprUnknownName},
      {"D", kExprUnknownName},
      {"$DD", kExprUnknownName},
      {"1e3", kExprUnknownName},
      {"sqr(4)", kExprUnknownName},
  });
}

TEST(Expression, FoldsFullWidthText) {
  // The UTF-8 literals are turned into CP932 bytes, the encoding EvaluateExpression reads.
  auto cp932 = [](std::u8string_view utf8) { return text::Utf8ToCp932(text::FromU8(utf8)); };
  // Full-width digits, parentheses, the multiply and divide signs, the long vowel mark as minus
  // and the full-width blank are all folded. The full-width dollar and the yen character are not,
  // so those cases fail as double-byte.
  ExpectAll({
      {cp932(u8"１２．５"), kExprOk, 12.5},
      {cp932(u8"（２＋３）×４"), kExprOk, 20},
      {"$" + cp932(u8"Ｄ÷２"), kExprOk, 5},
      {cp932(u8"＄Ｄ"), kExprBadDoubleByte},  // the full-width dollar is not folded
      {cp932(u8"ー５＋３"), kExprOk, -2},
      {cp932(u8"１　２"), kExprOk, 12},
      {cp932(u8"１２円"), kExprBadDoubleByte},
  });
}

TEST(Expression, ReportsErrorsWithTheirCodes) {
  // "SQR(-1)" is a bad number but "SQR(0-1)" is not finite, because the implicit zero exists only
  // at the very start of the text. "2(3)" and "1,2" leave tokens over and are malformed. "+5" has
  // no implicit zero.
  ExpectAll({
      {"3*-2", kExprBadNumber},
      {"2+", kExprBadNumber},
      {"()", kExprBadNumber},
      {"1.2.3", kExprBadNumber},
      {".", kExprBadNumber},
      {"+5", kExprBadNumber},
      {"(-5)", kExprBadNumber},
      {"1/0", kExprDivideByZero},
      {"1/(0.0000000001)", kExprDivideByZero},
      {"(1+2", kExprParenthesis},
      {"1+2)", kExprParenthesis},
      {")(", kExprParenthesis},
      {"", kExprMalformed},
      {"   ", kExprMalformed},
      {"2(3)", kExprMalformed},
      {"MIN 3,4", kExprMalformed},
      {"1,2", kExprMalformed},
      {"SQR(0-1)", kExprNotFinite},
      {"SQR(-1)", kExprBadNumber},
      {"ASIN(2)", kExprNotFinite},
      {"MIN(SQR(0-1),1)", kExprNotFinite},
  });
}

TEST(Expression, BoundsWhatItHolds) {
  // 256 ones use the operand limit exactly, and one more "+1" exceeds it.
  std::string sum = "1";
  for (int i = 1; i < kMaxExpressionOperands; ++i) sum += "+1";
  ExpectAll({{sum, kExprOk, kMaxExpressionOperands}, {sum + "+1", kExprTooLong}});

  std::string nested = "1";
  // Eight nested MIN calls are all open at the innermost one, which is the limit. The extra MAX
  // makes nine.
  for (int i = 0; i < kMaxPendingMinMax; ++i) nested = "MIN(" + nested + ",2)";
  ExpectAll({{nested, kExprOk, 1}, {"MAX(" + nested + ",0)", kExprTooLong}});

  // 65 parentheses go one level past the depth limit of 64.
  std::string deep(kMaxExpressionDepth + 1, '(');
  deep += "1" + std::string(kMaxExpressionDepth + 1, ')');
  ExpectAll({{deep, kExprParenthesisDepth}});

  std::string overflow = "1";
  // Multiplying by 1e10 forty times passes the double range, so one product becomes infinite and
  // is caught.
  for (int i = 0; i < 40; ++i) overflow += "*10000000000";
  ExpectAll({{overflow, kExprNotFinite}});
}

// With the scripted port in place for this scope, a message counts as shown only when it is
// recorded in port.shown.
TEST(Expression, ShowsItsMessageOnlyWhenAsked) {
  ScriptedUiPort port;
  ScopedUiPort scope(port);
  double result = 0;
  // {} gives every named value 0. The result matters not, since 1/0 fails.
  EXPECT_EQ(EvaluateExpression({}, "1/0", result, false), kExprDivideByZero);
  EXPECT_TRUE(port.shown.empty());
  EXPECT_EQ(EvaluateExpression({}, "1/0", result, true), kExprDivideByZero);
  ASSERT_EQ(port.shown.size(), 1u);
  EXPECT_EQ(port.shown[0].text, "分母が 0 の割り算をおこないました。[1/0]");

  // kExprNotFinite and kExprTooLong have no message of their own and get the generic text.
  const std::pair<int, const char*> messages[] = {
      {kExprBadDoubleByte, "使用できない全角文字が含まれます。[x]"},
      {kExprMalformed, "数式が間違っています。[x]"},
      {kExprParenthesis, "カッコの数が間違っています。[x]"},
      {kExprParenthesisDepth, "カッコの数が間違っています。[x]"},
      {kExprUnknownName, "使用できない変数があります。[x]"},
      {kExprBadNumber, "数値が間違っています。[x]"},
      {kExprNotFinite, "数式を使用時にエラーが出ました。[x]"},
      {kExprTooLong, "数式を使用時にエラーが出ました。[x]"},
  };
  for (const auto& [code, message] : messages) EXPECT_EQ(ExpressionMessage(code, "x"), message) << code;
}

TEST(Expression, IntegerFieldsRoundHalfUp) {
  EXPECT_EQ(IntegerFieldValue(2.5), 3);
  EXPECT_EQ(IntegerFieldValue(2.49), 2);
  // -2.7 + 0.5 is -2.2, whose whole part is -2.
  EXPECT_EQ(IntegerFieldValue(-2.7), -2);  // the whole part of -2.2
  // Past the int range, the value is clamped to its maximum.
  EXPECT_EQ(IntegerFieldValue(1e12), 2147483647);
}

}  // namespace
}  // namespace tarvik
