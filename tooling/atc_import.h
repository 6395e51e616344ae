// Filling the ATC table from a CSV file ("CSV 読み込み" on the ATC page).
//
// The first line is a header and skipped. In every further line the cell in
// column 1 (from 0) names the tool and the cell in column 2 gives the
// 1-based pocket; rows with an empty name or a pocket outside 1 to the
// pocket count are skipped. A pocket named twice takes the later row.
#pragma once

#include <filesystem>
#include <string_view>

#include "tooling/machine.h"

namespace tarvik {

inline constexpr int kAtcCsvNameColumn = 1;
inline constexpr int kAtcCsvPocketColumn = 2;

// Puts the names of the CSV text into the pockets (marking them changed);
// the number of rows used.
int ImportAtcCsvText(KtMachineATC& atc, std::string_view content);

// Reads the file and shows "%d 本の工具を登録しました。" with the number of
// rows used, which it returns; -1 after a message when the file cannot be
// read (the table is then as it was).
int ImportAtcCsv(KtMachineATC& atc, const std::filesystem::path& os_path);

}  // namespace tarvik
