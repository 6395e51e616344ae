// Printing the system parameters: every key with its value and where the
// value came from, and the rows of HOLDER, FEED and SCHD. Shared by
// `tarvik settings` (the parameters in force) and `tarvik show` (one file).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "cli/command.h"
#include "core/system/param.h"
#include "core/ui_port.h"

namespace tarvik::cli {

// How a source is named: `settings` names them all ("system file", "user
// file", ...); `show` of one file says "file" for whatever the file set.
using SourceLabel = std::string (*)(ParamSource source);
std::string FullSourceLabel(ParamSource source);
std::string SingleFileSourceLabel(ParamSource source);

nlohmann::json ParamKeysJson(const KtParam& param, SourceLabel label);
nlohmann::json ParamRowsJson(const KtParam& param, SourceLabel label);
void PrintParamKeys(const CliContext& context, const KtParam& param, SourceLabel label);
void PrintParamRows(const CliContext& context, const KtParam& param, SourceLabel label);

// A UI-port sink that writes messages to the context's error stream the
// way the batch port writes them to standard error.
BatchUiPort::Sink ErrorStreamSink(const CliContext& context);

}  // namespace tarvik::cli
