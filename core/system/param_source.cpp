/*
 * Turns each ParamSource value into its short label for diagnostics; a value outside the
 * enumerators gives an empty string.
 */
#include "core/system/param_source.h"

namespace tarvik {

const char* DescribeParamSource(ParamSource source) {
  switch (source) {
    case ParamSource::kDefault: return "default";
    case ParamSource::kSystemFile: return "system file";
    case ParamSource::kUserFile: return "user file";
    case ParamSource::kSupplementFile: return "supplementary file";
    case ParamSource::kSettingsStore: return "settings store";
    case ParamSource::kProgram: return "program rule";
  }
  return "";
}

}  // namespace tarvik
