// Where a system parameter got its value, for diagnostics such as
// `tarvik settings`.
#pragma once

namespace tarvik {

enum class ParamSource {
  kDefault,         // nothing set it
  kSystemFile,      // the system parameter file (or a file read in its place)
  kUserFile,        // the user parameter file beside it
  kSupplementFile,  // a supplementary ".in2" file or its user file
  kSettingsStore,   // the user's settings store (recent projects)
  kProgram,         // a rule of the program after reading (CSV-TYPE 12, GetWorkPitch, ...)
};

// "default", "system file", "user file", "supplementary file",
// "settings store", "program rule".
const char* DescribeParamSource(ParamSource source);

}  // namespace tarvik
