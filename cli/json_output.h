// JSON output of the subcommands (--json): one document on standard output.
#pragma once

#include <nlohmann/json.hpp>

#include "cli/command.h"

namespace tarvik::cli {

// Strings in `document` must be UTF-8 (convert engine texts first); a stray
// byte that is not is printed as U+FFFD instead of failing the command.
inline void PrintJson(const CliContext& context, const nlohmann::json& document) {
  *context.out << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

}  // namespace tarvik::cli
