// The tarvik command line: global options, subcommand dispatch, exit codes.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tarvik::cli {

// Runs tarvik with `args` (without the program name, as UTF-8) and returns
// the exit code.
int RunTarvik(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tarvik::cli
