// Parameter values that may be expressions of the tool, such as "$D*0.5".
//
// A KtCalcPara keeps the text as typed (at most 63 bytes) and a value. The
// value comes from ParseText (the text read as a plain number; 0 for an
// expression) when a set is read, and from Evaluate (the expression with the
// tool's named values) when a process is calculated.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/expression.h"

namespace tarvik {

class KtCalcPara {
 public:
  static constexpr std::size_t kMaxTextBytes = 63;

  virtual ~KtCalcPara() = default;

  const std::string& text() const { return text_; }
  // Drops up to two trailing bytes below 33 (blanks, control bytes), then
  // keeps at most 63 bytes, cut on a character boundary.
  void SetText(std::string_view text);

  // Evaluates the text; on success stores the value and returns a positive
  // number, else returns the evaluator's code (0 or below) after its message.
  virtual int Evaluate(const NamedValues& values);
  // Sets the value to 0, then reads a non-empty text as a plain number.
  virtual void ParseText() {}

 private:
  std::string text_;
};

class KtCalcParaInt : public KtCalcPara {
 public:
  explicit KtCalcParaInt(std::string_view text = {}) {
    SetText(text);
    KtCalcParaInt::ParseText();
  }
  int value() const { return value_; }
  // Stores the value; without a text the text becomes the value ("%d").
  void SetValue(int value, std::optional<std::string_view> text = std::nullopt);
  int Evaluate(const NamedValues& values) override;
  void ParseText() override;

 private:
  int value_ = 0;
};

class KtCalcParaDouble : public KtCalcPara {
 public:
  explicit KtCalcParaDouble(std::string_view text = {}) {
    SetText(text);
    KtCalcParaDouble::ParseText();
  }
  double value() const { return value_; }
  // Stores the value; without a text the text becomes the value ("%lf"),
  // with a fraction of zeros dropped (10 gives "10", 0.5 gives "0.500000").
  void SetValue(double value, std::optional<std::string_view> text = std::nullopt);
  int Evaluate(const NamedValues& values) override;
  void ParseText() override;

 private:
  double value_ = 0;
};

// Drops the fraction of every number whose fraction is ".00000" followed by
// nothing but zeros ("2.000000" gives "2", "2.000000*$D" gives "2*$D"),
// which never changes a value: "0.000005" and "$D*0.000001" stay as they are.
std::string DropZeroFractions(std::string_view text);

}  // namespace tarvik
