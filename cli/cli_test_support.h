// Running tarvik in-process from the CLI tests.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/app.h"

namespace tarvik::cli {

// The exit code and both outputs of one run.
struct CliRun {
  int code;
  std::string out;
  std::string err;
};

// Runs tarvik with `args` (UTF-8, without the program name).
inline CliRun Tarvik(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  int code = RunTarvik(args, out, err);
  return {code, out.str(), err.str()};
}

}  // namespace tarvik::cli
