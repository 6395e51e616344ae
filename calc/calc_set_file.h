// A file that holds a calculation parameter set on its own: "SEGMENT CALC"
// and, optionally, "SEGMENT COMMON", as the system file holds its default
// set. `tarvik` reads such files for --calc and `tarvik show`.
#pragma once

#include <filesystem>
#include <vector>

#include "calc/calc_set_data.h"
#include "platform/status.h"

namespace tarvik {

struct CalcSetFile {
  KtCalcSetData set;
  KtCalcCommon common;
  bool has_calc = false;
  bool has_common = false;
  std::vector<UnrecognisedLine> unrecognised;
};

// Reads the file; the set and the common settings keep their defaults where
// the file is silent. Fails (with the reason) only when the file cannot be
// read.
platform::Status ReadCalcSetFile(const std::filesystem::path& path, CalcReadContext& context, CalcSetFile& result);

// Writes the set and the common settings, safely.
platform::Status WriteCalcSetFile(const std::filesystem::path& path, const KtCalcSetData& set,
                                  const KtCalcCommon& common);

// True when the text holds a "SEGMENT CALC" line.
bool LooksLikeCalcSetFile(std::string_view content);

}  // namespace tarvik
