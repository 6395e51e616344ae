// The key tables of KtParam, each key declared once for reading, writing
// and describing. The tables of a block are listed in their written order.
#pragma once

#include <string_view>
#include <vector>

#include "core/param_table.h"
#include "core/system/param.h"

namespace tarvik {

using ParamKeys = ParamTable<KtParam>;

// The system block: folders and files, calculation options, CAD conversion
// and work check, instruction-sheet import, display.
const std::vector<const ParamKeys*>& SystemBlockKeys();
// The user block after its RECENT-PROJCT lines.
const ParamKeys& UserBlockKeys();
// Keys that are read but never written: TOOL-VIEW-MODE, WORK-CK-PLUS and
// WORK-CK-MINUS (the last two move the work check limits).
const ParamKeys& ReadOnlyKeys();

inline constexpr std::string_view kRecentProjectKey = "RECENT-PROJCT";

}  // namespace tarvik
