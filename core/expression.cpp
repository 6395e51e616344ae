/*
 * Evaluates the numeric expressions typed into settings. The text is folded from full width to
 * ASCII and cut into tokens. A recursive-descent Parser then computes the value while it reads,
 * with Sum over Product over Unary over Primary, so precedence follows the call depth. The first
 * problem throws an ExpressionError whose code Evaluate returns, and EvaluateExpression stores the
 * value only on success. The Parser also counts its position, nesting depth, open MIN/MAX calls
 * and operands against the header's limits.
 */
#include "core/expression.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "core/text/cp932.h"
#include "core/ui_port.h"

namespace tarvik {
namespace {

// kNumber holds only digits and dots, and kName is any other operand. kFunction is a one-argument
// keyword, and kMinMax is MIN or MAX.
enum class TokenKind { kNumber, kName, kOperator, kFunction, kMinMax };

struct Token {
  TokenKind kind;
  std::string text;
  // Set only for kOperator tokens.
  char op = 0;  // + - * / ( ) ,
};

// Keywords in the order they are tried at a position.
constexpr const char* kKeywords[] = {"SQR", "SIN", "COS", "ASIN", "ACOS", "MIN", "MAX"};

bool IsOperatorChar(char c) {
  return c == '+' || c == '-' || c == '*' || c == '/' || c == '(' || c == ')' || c == ',';
}

// Thrown through the parser to stop at the first error.
struct ExpressionError {
  // One of the ExpressionResult values.
  int code;
};

// Keywords are tried only where a new token starts, and they match case-sensitively. So "SQR16"
// becomes SQR and 16, while "sqr" stays a name.
std::vector<Token> Tokenize(std::string_view text) {
  std::vector<Token> tokens;
  std::size_t at = 0;
  while (at < text.size()) {
    char c = text[at];
    if (c == ' ') {
      ++at;
      continue;
    }
    if (IsOperatorChar(c)) {
      tokens.push_back({TokenKind::kOperator, std::string(1, c), c});
      ++at;
      continue;
    }
    bool keyword = false;
    for (const char* word : kKeywords) {
      std::string_view name(word);
      // substr clamps at the end of the text, so a shorter remainder simply does not match.
      if (text.substr(at, name.size()) == name) {
        bool two_arguments = name == "MIN" || name == "MAX";
        tokens.push_back({two_arguments ? TokenKind::kMinMax : TokenKind::kFunction, std::string(name)});
        at += name.size();
        keyword = true;
        break;
      }
    }
    if (keyword) continue;
    // An operand runs to the next operator; blanks inside it are skipped.
    Token operand{TokenKind::kNumber, ""};
    // Keywords are not looked for inside an operand, and inner blanks are dropped. "1 2 . 5"
    // becomes the single number "12.5".
    while (at < text.size() && !IsOperatorChar(text[at])) {
      char d = text[at++];
      if (d == ' ') continue;
      // Any byte other than a digit or a dot turns the operand into a name. So "1e3" later fails
      // as an unknown name, not as a number.
      if (!((d >= '0' && d <= '9') || d == '.')) operand.kind = TokenKind::kName;
      operand.text.push_back(d);
    }
    tokens.push_back(std::move(operand));
  }
  return tokens;
}

class Parser {
 public:
  // Only references are kept: the tokens and values must outlive the Parser, as they do in
  // Evaluate.
  Parser(const std::vector<Token>& tokens, const NamedValues& values) : tokens_(tokens), values_(values) {}

  // Only this outermost Sum may take a leading minus. Anything not consumed afterwards is an
  // error.
  double Parse() {
    double value = Sum(true);
    if (position_ < tokens_.size()) {
      // A ")" left over closes nothing; anything else does not fit.
      throw ExpressionError{IsOp(')') ? kExprParenthesis : kExprMalformed};
    }
    return value;
  }

 private:
  bool AtEnd() const { return position_ >= tokens_.size(); }
  bool IsOp(char op) const {
    return !AtEnd() && tokens_[position_].kind == TokenKind::kOperator && tokens_[position_].op == op;
  }

  // Every arithmetic result and every function result passes through here. An infinity or NaN,
  // such as SQR(0-1) or a product that overflows, becomes kExprNotFinite.
  static double Checked(double value) {
    if (!std::isfinite(value)) throw ExpressionError{kExprNotFinite};
    return value;
  }

  double Sum(bool at_start) {
    double value;
    // This applies only at token 0 of the whole text. "-2*3" negates the product 2*3, giving -6,
    // and "-5+3" gives -2. Inside parentheses Sum(false) is used, so "(-5)" reaches Primary with
    // an operator and fails as a bad number.
    if (at_start && position_ == 0 && IsOp('-')) {
      // A leading minus has an implicit 0 before it.
      ++position_;
      value = -Product();
    } else {
      value = Product();
    }
    // The loop folds from the left: "10-4-3" is (10-4)-3 = 3.
    while (IsOp('+') || IsOp('-')) {
      char op = tokens_[position_++].op;
      double right = Product();
      value = Checked(op == '+' ? value + right : value - right);
    }
    return value;
  }

  double Product() {
    double value = Unary();
    while (IsOp('*') || IsOp('/')) {
      char op = tokens_[position_++].op;
      double right = Unary();
      // The divisor is tested before dividing. Any magnitude under 1e-9 fails, so
      // "1/(0.0000000001)" fails too.
      if (op == '/' && std::fabs(right) < 1e-9) throw ExpressionError{kExprDivideByZero};
      value = Checked(op == '*' ? value * right : value / right);
    }
    return value;
  }

  // A function takes only the following Unary as its argument, not a whole product. SQR(16)*2 is
  // SQR of (16), then times 2, giving 8. The function counts as one operand itself.
  double Unary() {
    if (!AtEnd() && tokens_[position_].kind == TokenKind::kFunction) {
      const std::string& name = tokens_[position_++].text;
      CountOperand();
      double argument = Unary();
      if (name == "SQR") return Checked(std::sqrt(argument));
      if (name == "SIN") return Checked(std::sin(argument));
      if (name == "COS") return Checked(std::cos(argument));
      if (name == "ASIN") return Checked(std::asin(argument));
      // Only five function keywords exist, so what is left here is ACOS.
      return Checked(std::acos(argument));
    }
    return Primary();
  }

  double Primary() {
    // The tokens ran out where an operand belongs, as in "2+".
    if (AtEnd()) throw ExpressionError{kExprBadNumber};
    const Token& token = tokens_[position_];
    switch (token.kind) {
      case TokenKind::kNumber:
        ++position_;
        CountOperand();
        return Number(token.text);
      case TokenKind::kName:
        ++position_;
        CountOperand();
        return Name(token.text);
      case TokenKind::kMinMax:
        return MinMax();
      case TokenKind::kFunction:
        return Unary();
      case TokenKind::kOperator:
        break;
    }
    // The inner Sum counts as one nesting level. "()" reaches Primary at ')' with depth 1, so it
    // fails as a bad number.
    if (token.op == '(') {
      ++position_;
      double value = Nested([this] { return Sum(false); });
      // A missing ")" at the end of the text, as in "(1+2", is a parenthesis error. Any other
      // token there, such as the comma in "(1,2)", is malformed.
      if (!IsOp(')')) throw ExpressionError{AtEnd() ? kExprParenthesis : kExprMalformed};
      ++position_;
      return value;
    }
    // A ')' with nothing open, as in ")(", is a parenthesis error.
    if (token.op == ')') throw ExpressionError{depth_ == 0 ? kExprParenthesis : kExprBadNumber};
    // An operator where an operand belongs: the operand is empty.
    throw ExpressionError{kExprBadNumber};
  }

  // pending_min_max_ counts the MIN/MAX calls that are open at this moment, and each is released
  // only after its ")". The ninth nested one fails as too long. The keyword must be followed
  // directly by "(", so "MIN 3,4" is malformed.
  double MinMax() {
    bool is_min = tokens_[position_++].text == "MIN";
    CountOperand();
    if (++pending_min_max_ > kMaxPendingMinMax) throw ExpressionError{kExprTooLong};
    if (!IsOp('(')) throw ExpressionError{kExprMalformed};
    ++position_;
    double first = Nested([this] { return Sum(false); });
    if (!IsOp(',')) throw ExpressionError{AtEnd() ? kExprParenthesis : kExprMalformed};
    ++position_;
    double second = Nested([this] { return Sum(false); });
    if (!IsOp(')')) throw ExpressionError{AtEnd() ? kExprParenthesis : kExprMalformed};
    ++position_;
    --pending_min_max_;
    return is_min ? std::fmin(first, second) : std::fmax(first, second);
  }

  // depth_ is raised for every parenthesised Sum and for each MIN/MAX argument. With 65 opening
  // parentheses the 65th raises it to 65 > 64. After a throw the counter is not lowered, but
  // parsing has already stopped.
  template <class Fn>
  double Nested(Fn fn) {
    if (++depth_ > kMaxExpressionDepth) throw ExpressionError{kExprParenthesisDepth};
    double value = fn();
    --depth_;
    return value;
  }

  // Numbers, names, functions and MIN/MAX keywords each count. 256 operands pass, and the 257th
  // throws.
  void CountOperand() {
    if (++operands_ > kMaxExpressionOperands) throw ExpressionError{kExprTooLong};
  }

  // The fixed format reads no exponent, and the whole text must be used. ".5" and "1." read, but
  // "1.2.3" stops at the second dot and "." reads nothing.
  static double Number(const std::string& text) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
      throw ExpressionError{kExprBadNumber};
    }
    return value;
  }

  // Only "$" followed by one letter can be a name. D, C, R and E match in either case, while F and
  // P match upper case only, so "$f" is unknown.
  double Name(const std::string& text) const {
    if (text.size() == 2 && text[0] == '$') {
      switch (text[1]) {
        case 'D': case 'd': return values_.D;
        case 'C': case 'c': return values_.C;
        case 'R': case 'r': return values_.R;
        case 'E': case 'e': return values_.E;
        case 'F': return values_.F;
        case 'P': return values_.P;
        default: break;
      }
    }
    throw ExpressionError{kExprUnknownName};
  }

  const std::vector<Token>& tokens_;
  const NamedValues& values_;
  std::size_t position_ = 0;
  int depth_ = 0;
  int pending_min_max_ = 0;
  int operands_ = 0;
};

// Folding fails on a double-byte character it cannot map. Text that is empty or only blanks yields
// no tokens and is malformed. result is assigned only when Parse returns.
int Evaluate(const NamedValues& values, std::string_view text, double& result) {
  std::optional<std::string> folded = text::FoldFullWidth(text);
  if (!folded) return kExprBadDoubleByte;
  std::vector<Token> tokens = Tokenize(*folded);
  if (tokens.empty()) return kExprMalformed;
  try {
    result = Parser(tokens, values).Parse();
    return kExprOk;
  } catch (const ExpressionError& error) {
    return error.code;
  }
}

}  // namespace

// The value goes into a local, so the caller's result changes only on kExprOk.
int EvaluateExpression(const NamedValues& values, std::string_view text, double& result, bool report) {
  double value = 0;
  int code = Evaluate(values, text, value);
  if (code == kExprOk) {
    result = value;
  } else if (report) {
    UiPort().Inform(ExpressionMessage(code, text), MsgIcon::Warning);
  }
  return code;
}

// Parenthesis and depth errors share one message. kExprNotFinite, kExprTooLong and any unknown
// code get the generic one. The text is appended in brackets as passed in, before any folding.
std::string ExpressionMessage(int code, std::string_view text) {
  const char* message = nullptr;
  switch (code) {
    case kExprBadDoubleByte: message = "使用できない全角文字が含まれます。["; break;
    case kExprMalformed: message = "数式が間違っています。["; break;
    case kExprParenthesis:
    case kExprParenthesisDepth: message = "カッコの数が間違っています。["; break;
    case kExprUnknownName: message = "使用できない変数があります。["; break;
    case kExprBadNumber: message = "数値が間違っています。["; break;
    case kExprDivideByZero: message = "分母が 0 の割り算をおこないました。["; break;
    default: message = "数式を使用時にエラーが出ました。["; break;
  }
  return std::string(message) + std::string(text) + "]";
}

// trunc(value + 0.5) rounds up from a half: 2.5 gives 3, and -2.7 gives trunc(-2.2) = -2. The
// comparisons are written negated, so a NaN fails the first one and returns the int minimum.
// Values at or past either end of the int range are clamped.
int IntegerFieldValue(double value) {
  double rounded = std::trunc(value + 0.5);
  if (!(rounded > std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (!(rounded < std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(rounded);
}

}  // namespace tarvik
