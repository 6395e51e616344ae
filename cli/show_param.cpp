// tarvik show for a system, user or supplementary parameter file (.ini,
// .in2): what that file alone sets, the defaults where it is silent, and
// the lines it did not recognise.
#include "cli/json_output.h"
#include "cli/param_output.h"
#include "cli/show.h"
#include "core/system/param.h"
#include "core/text/encoding.h"

namespace tarvik::cli {
namespace {

const char* KindOf(const std::filesystem::path& path) {
  if (HasExtension(path, ".in2")) return "supplementary parameter file";
  // A user parameter file is the system file's name with "_" and the computer.
  return path.stem().string().find('_') != std::string::npos ? "user parameter file" : "system parameter file";
}

int ShowParam(CliContext& context, const std::filesystem::path& path) {
  // The unrecognised lines are listed below; the reader's messages about
  // them would only repeat that on standard error.
  BatchUiPort quiet(nullptr);
  ScopedUiPort scoped(quiet);
  KtParam param(KtParamSetup{path.parent_path()});
  platform::Status why;
  if (param.ReadSingleFile(path, ParamSource::kSystemFile, &why) == 0) {
    context.Error(path.string() + ": " + why.reason);
    return kExitFailure;
  }
  std::vector<UnrecognisedLine> unrecognised;
  for (const KtParamUnrecognised& item : param.unrecognised()) unrecognised.push_back(item.line);

  if (context.json) {
    nlohmann::json result = {{"file", path.string()},
                             {"kind", KindOf(path)},
                             {"keys", ParamKeysJson(param, SingleFileSourceLabel)},
                             {"unrecognised", UnrecognisedJson(unrecognised)}};
    result.update(ParamRowsJson(param, SingleFileSourceLabel));
    PrintJson(context, result);
    return kExitOk;
  }
  *context.out << path.string() << ": " << KindOf(path) << '\n';
  PrintParamKeys(context, param, SingleFileSourceLabel);
  PrintParamRows(context, param, SingleFileSourceLabel);
  PrintUnrecognised(context, unrecognised);
  return kExitOk;
}

bool AcceptsParam(const std::filesystem::path& path, std::string_view) {
  return HasExtension(path, ".ini") || HasExtension(path, ".in2");
}

}  // namespace

const ShowKind kShowParam = {"system parameter file", AcceptsParam, ShowParam};

}  // namespace tarvik::cli
