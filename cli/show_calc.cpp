// tarvik show for a calculation parameter set: SEGMENT CALC and COMMON.
#include "calc/calc_set_file.h"
#include "cli/json_output.h"
#include "cli/show.h"
#include "core/text/encoding.h"
#include "core/text/number.h"

namespace tarvik::cli {
namespace {

// Formats the typed value of an integer or real parameter. Any other kind gives an empty string,
// which callers take as "no value to show".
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
  // Key/text pairs, computed once and shared by both output forms.
  auto fields = file.set.Describe();
  auto common = file.common.Describe();
  if (context.json) {
    nlohmann::json calc = nlohmann::json::array();
    for (const auto& [key, value] : fields) {
      nlohmann::json field = {{"key", key}, {"text", text::Cp932ToUtf8(value)}};
      // "value" is added only when the key maps to an integer or real parameter; "text" always
      // holds the file's text, converted to UTF-8.
      if (const KtCalcPara* para = file.set.ParaOf(key); para != nullptr && !ParaValue(para).empty()) {
        field["value"] = ParaValue(para);
      }
      calc.push_back(field);
    }
    nlohmann::json common_json = nlohmann::json::array();
    // COMMON texts are emitted as stored, without the CP932 conversion CALC texts get.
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

// Ignores the path and decides on content alone.
bool AcceptsCalcSet(const std::filesystem::path&, std::string_view content) {
  return LooksLikeCalcSetFile(content);
}

}  // namespace

const ShowKind kShowCalcSet = {"calculation parameter set", AcceptsCalcSet, ShowCalcSet};

}  // namespace tarvik::cli
