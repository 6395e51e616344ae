/*
 * Implements parameters whose text may be an expression. The text is trimmed and capped, and the
 * integer and real kinds hold a value that is set directly, parsed from a plain-number text, or
 * evaluated from the text with named values. DropZeroFractions tidies formatted reals before they
 * become text.
 */
#include "calc/calc_para.h"

#include "core/text/cp932.h"
#include "core/text/number.h"

namespace tarvik {

void KtCalcPara::SetText(std::string_view text) {
  // Only the last two bytes are examined, so "x\t\t\t" keeps "x\t".
  for (int dropped = 0; dropped < 2 && !text.empty() && static_cast<unsigned char>(text.back()) < 33; ++dropped) {
    text.remove_suffix(1);
  }
  text_ = text::TruncateToBytes(text, kMaxTextBytes);
}

// The base kind has no value to compute and returns 0, which callers such as EvaluateAll treat as
// failure.
int KtCalcPara::Evaluate(const NamedValues& values) { return 0; }

void KtCalcParaInt::SetValue(int value, std::optional<std::string_view> text) {
  value_ = value;
  SetText(text ? *text : text::FormatInt(value));
}

int KtCalcParaInt::Evaluate(const NamedValues& values) {
  double result = 0;
  int code = EvaluateExpression(values, text(), result, true);
  if (code != kExprOk) return code;
  // The real result is turned into an int by IntegerFieldValue; "$F/2" with feed 501 gives 250.5,
  // which becomes 251.
  value_ = IntegerFieldValue(result);
  return 1;
}

void KtCalcParaInt::ParseText() {
  value_ = 0;
  if (!text().empty()) {
    if (auto number = text::ParseIntPrefix(text())) value_ = *number;
  }
}

void KtCalcParaDouble::SetValue(double value, std::optional<std::string_view> text) {
  value_ = value;
  SetText(text ? std::string(*text) : DropZeroFractions(text::FormatFixed(value, 6)));
}

int KtCalcParaDouble::Evaluate(const NamedValues& values) {
  double result = 0;
  int code = EvaluateExpression(values, text(), result, true);
  if (code != kExprOk) return code;
  value_ = result;
  return 1;
}

void KtCalcParaDouble::ParseText() {
  value_ = 0;
  if (!text().empty()) {
    if (auto number = text::ParseRealPrefix(text())) value_ = *number;
  }
}

std::string DropZeroFractions(std::string_view text) {
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    // Only a '.' right after a digit starts a fraction of a number.
    if (text[at] == '.' && at > 0 && is_digit(text[at - 1]) && text.substr(at, 6) == ".00000") {
      std::size_t end = at + 1;
      while (end < text.size() && text[end] == '0') ++end;
      // The fraction is dropped only when the zeros run to the end or to a non-digit; "0.000005"
      // keeps its fraction because 5 follows.
      if (end == text.size() || !is_digit(text[end])) {
        at = end;
        continue;
      }
    }
    out.push_back(text[at++]);
  }
  return out;
}

}  // namespace tarvik
