// tarvik expr: evaluates a numeric expression as a settings field would.
#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/json_output.h"
#include "core/expression.h"
#include "core/text/encoding.h"
#include "core/text/number.h"

namespace tarvik::cli {
namespace {

// Reads the expression from the command line, converts it to CP932, evaluates it with the named
// values and prints the number or the error, as text or as JSON.
class ExprCommand : public Command {
 public:
  const char* name() const override { return "expr"; }
  const char* summary() const override {
    return "Evaluate a numeric expression (\"$D*0.5\", full-width text too) with the named values";
  }
  void Configure(CLI::App& app) override {
    app.add_option("expression", expression_, "The expression, e.g. \"(2+3)*4\" or \"$D/2\"")->required();
    app.add_option("--D", values_.D, "Tool diameter $D ($C is half of it)");
    app.add_option("--R", values_.R, "Corner radius $R");
    app.add_option("--E", values_.E, "Flute length $E");
    app.add_option("--F", values_.F, "Feed $F");
    app.add_option("--P", values_.P, "Value of $P");
  }

  int Run(CliContext& context) override {
    // $C has no option of its own and always follows --D: D = 10 gives C = 5.
    values_.C = values_.D / 2;
    // The evaluator works on CP932 text; input that cannot be converted ends the command with a
    // usage exit before anything is printed.
    std::optional<std::string> text = text::TryUtf8ToCp932(expression_);
    if (!text) {
      context.Error("the expression holds characters that have no CP932 form");
      return kExitUsage;
    }
    double value = 0;
    int code = EvaluateExpression(values_, *text, value, false);
    // Converted back to UTF-8, because PrintJson and the terminal expect UTF-8.
    std::string message = code == kExprOk ? "" : text::Cp932ToUtf8(ExpressionMessage(code, *text));
    if (context.json) {
      nlohmann::json result = {{"expression", expression_}, {"code", code}};
      if (code == kExprOk) {
        result["value"] = value;
      } else {
        result["message"] = message;
      }
      PrintJson(context, result);
    } else if (code == kExprOk) {
      *context.out << text::FormatFixed(value, 6) << '\n';
    } else {
      *context.out << "error " << code << ": " << message << '\n';
    }
    // An evaluation error prints its message on standard output, yet still ends with a failure
    // exit.
    return code == kExprOk ? kExitOk : kExitFailure;
  }

 private:
  std::string expression_;
  NamedValues values_;
};

}  // namespace

std::unique_ptr<Command> MakeExprCommand() { return std::make_unique<ExprCommand>(); }

}  // namespace tarvik::cli
