// tarvik show FILE: what the system reads from one of its files.
//
// The kind of file is told by its extension, or by its content where files
// of that kind have no fixed extension (a calculation parameter set). Each
// kind prints every field it read and the lines it did not recognise with
// their line numbers.
#include <CLI/CLI.hpp>

#include "calc/calc_set_file.h"
#include "cli/command.h"
#include "cli/json_output.h"
#include "core/text/encoding.h"
#include "core/text/number.h"
#include "platform/file_ops.h"
#include "platform/stored_path.h"

namespace tarvik::cli {
namespace {

nlohmann::json UnrecognisedJson(const std::vector<UnrecognisedLine>& lines) {
  nlohmann::json list = nlohmann::json::array();
  for (const UnrecognisedLine& line : lines) {
    list.push_back({{"line", line.line_number},
                    {"segment", text::Cp932ToUtf8(line.segment)},
                    {"text", text::Cp932ToUtf8(line.text)}});
  }
  return list;
}

void PrintUnrecognised(const CliContext& context, const std::vector<UnrecognisedLine>& lines) {
  if (lines.empty()) {
    *context.out << "unrecognised lines: none\n";
    return;
  }
  *context.out << "unrecognised lines:\n";
  for (const UnrecognisedLine& line : lines) {
    *context.out << "  line " << line.line_number;
    if (!line.segment.empty()) *context.out << " (SEGMENT " << text::Cp932ToUtf8(line.segment) << ")";
    *context.out << ": " << text::Cp932ToUtf8(line.text) << '\n';
  }
}

std::string ParaValue(const KtCalcPara* para) {
  if (auto* integer = dynamic_cast<const KtCalcParaInt*>(para)) return text::FormatInt(integer->value());
  if (auto* real = dynamic_cast<const KtCalcParaDouble*>(para)) return text::FormatReal(real->value());
  return {};
}

int ShowCalcSet(CliContext& context, const std::filesystem::path& path) {
  CalcReadContext read_context;
  CalcSetFile file;
  platform::Status status = ReadCalcSetFile(path, read_context, file);
  if (!status) {
    context.Error(path.string() + ": " + status.reason);
    return kExitFailure;
  }
  auto fields = file.set.Describe();
  auto common = file.common.Describe();
  if (context.json) {
    nlohmann::json calc = nlohmann::json::array();
    for (const auto& [key, value] : fields) {
      nlohmann::json field = {{"key", key}, {"text", text::Cp932ToUtf8(value)}};
      if (const KtCalcPara* para = file.set.ParaOf(key); para != nullptr && !ParaValue(para).empty()) {
        field["value"] = ParaValue(para);
      }
      calc.push_back(field);
    }
    nlohmann::json common_json = nlohmann::json::array();
    for (const auto& [key, value] : common) common_json.push_back({{"key", key}, {"text", value}});
    PrintJson(context, {{"file", path.string()},
                        {"kind", "calculation parameter set"},
                        {"has_calc", file.has_calc},
                        {"has_common", file.has_common},
                        {"calc", calc},
                        {"common", common_json},
                        {"unrecognised", UnrecognisedJson(file.unrecognised)}});
    return kExitOk;
  }
  *context.out << path.string() << ": calculation parameter set\n";
  *context.out << "SEGMENT CALC" << (file.has_calc ? "" : " (not in the file: defaults)") << '\n';
  for (const auto& [key, value] : fields) {
    *context.out << "  " << key << " = " << text::Cp932ToUtf8(value);
    if (const KtCalcPara* para = file.set.ParaOf(key); para != nullptr && !ParaValue(para).empty()) {
      *context.out << "  (value " << ParaValue(para) << ")";
    }
    *context.out << '\n';
  }
  *context.out << "SEGMENT COMMON" << (file.has_common ? "" : " (not in the file: defaults)") << '\n';
  for (const auto& [key, value] : common) *context.out << "  " << key << " = " << value << '\n';
  PrintUnrecognised(context, file.unrecognised);
  return kExitOk;
}

class ShowCommand : public Command {
 public:
  const char* name() const override { return "show"; }
  const char* summary() const override {
    return "Print what the system reads from one of its files, with the lines it did not recognise";
  }
  void Configure(CLI::App& app) override {
    app.add_option("file", file_, "The file to show")->required();
  }

  int Run(CliContext& context) override {
    std::filesystem::path path = platform::ResolveExisting(file_);
    std::string content;
    if (platform::Status read = platform::ReadFileBytes(path, content); !read) {
      context.Error(file_ + ": " + read.reason);
      return kExitFailure;
    }
    if (LooksLikeCalcSetFile(content)) return ShowCalcSet(context, path);
    context.Error(file_ + ": not a kind of file that tarvik knows how to show");
    return kExitFailure;
  }

 private:
  std::string file_;
};

}  // namespace

std::unique_ptr<Command> MakeShowCommand() { return std::make_unique<ShowCommand>(); }

}  // namespace tarvik::cli
