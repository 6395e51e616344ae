// Numeric expressions typed into settings, such as "$D*0.5" or "(2+3)*4".
//
// The text may be written with full-width characters (folded to ASCII
// first). It holds numbers, the named values $D $C $R $E (either case) and
// $F $P (upper case only), the operators + - * / with the usual precedence,
// parentheses, the one-argument functions SQR SIN COS ASIN ACOS (radians;
// they bind to the operand that follows, so SQR(16)*2 is 8) and the
// two-argument MIN(a,b) and MAX(a,b). A minus at the very start has an
// implicit 0 before it ("-5+3" is -2); anywhere else an operator must be
// followed by an operand ("3*-2" is a bad number).
#pragma once

#include <string>
#include <string_view>

namespace tarvik {

// The values the names stand for; C is half of D when built from a diameter.
struct NamedValues {
  double D = 0;
  double C = 0;
  double R = 0;
  double E = 0;
  double F = 0;
  double P = 0;

  static NamedValues FromTool(double diameter, double radius, double third, double feed, double p = 0) {
    return {diameter, diameter / 2, radius, third, feed, p};
  }
};

// Results of EvaluateExpression. 1 is success; everything else is an error.
enum ExpressionResult : int {
  kExprOk = 1,
  kExprBadDoubleByte = 0,     // a double-byte character outside the folding table
  kExprParenthesis = -1,      // parentheses that do not pair
  kExprDivideByZero = -2,     // a divisor below 1e-9 in magnitude
  kExprUnknownName = -3,      // a name other than the six named values
  kExprBadNumber = -4,        // an unreadable number, or no operand where one is needed
  kExprParenthesisDepth = -5, // parentheses nested deeper than kMaxExpressionDepth
  kExprMalformed = -6,        // empty text, or operands and operators that do not fit together
  kExprNotFinite = -7,        // a result that is not a finite number (SQR(-1), ASIN(2), overflow)
  kExprTooLong = -8,          // more operands or nested MIN/MAX than the evaluator holds
};

inline constexpr int kMaxExpressionOperands = 256;
inline constexpr int kMaxPendingMinMax = 8;
inline constexpr int kMaxExpressionDepth = 64;

// Evaluates `text` (CP932). On success returns kExprOk and sets `result`;
// otherwise returns the error and leaves `result` alone. With `report` set, a
// failure is also shown through the UI port with its message.
int EvaluateExpression(const NamedValues& values, std::string_view text, double& result, bool report);

// The message of an error code, with the expression as typed filled in.
std::string ExpressionMessage(int code, std::string_view text);

// The value an integer field takes from an expression: the whole part of the
// value plus 0.5, kept within the int range.
int IntegerFieldValue(double value);

}  // namespace tarvik
