// An NC file read program by program, as `tarvik nc` and `tarvik cut` read
// it: split at program ends and tool changes (nothing written), each part
// loaded from its byte range and read with one sub-program registry, each
// program starting where the previous one ended.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "calc/calc_set_data.h"
#include "nc/nc_data.h"
#include "nc/nc_read_settings.h"
#include "nc/nc_split.h"
#include "nc/nc_subprogram.h"
#include "nc/nc_value.h"
#include "tooling/machine.h"

namespace tarvik::cli {

// "X,Y,Z" as three numbers in mm, read without the locale; blanks around a
// number and a leading '+' are allowed. None when a part is missing, is no
// number, or lies beyond the coordinate range.
std::optional<NCPosition> ParseStartPosition(std::string_view text);

// The name a report gives a piece kind.
const char* PieceKindName(int kind);

// One program of the file and the result of its reading.
struct NcFileProgram {
  NCSplitPart part;
  std::unique_ptr<KtNCData> data;
  int result = kNcLoadOk;

  // A line of the part counted from 1, as a line of the input file (0
  // stays 0: the program as a whole).
  std::uint32_t FileLine(std::uint32_t source_line) const {
    return source_line == 0 ? 0 : part.first_line + source_line - 1;
  }
};

// The programs of `bytes` (the file `input`), their parts named as the split
// would write them and their byte ranges kept inside `bytes`.
NCSplitResult SplitIntoPrograms(std::string_view bytes, const std::filesystem::path& input,
                                const KtMachine& machine);

// Reading settings for the machine, with `registry` holding its built-in
// sub-program list.
NCReadSettings ReadSettingsFor(const KtMachine& machine, KtSubProgramRegistry& registry);

// Loads and reads one program from its byte range in `bytes` as slot
// `slot`, starting at `position`; a program read moves `position` to its end.
void ReadProgram(NcFileProgram& program, std::string_view bytes, int slot, const KtCalcSetData& calc,
                 double diameter, const NCReadSettings& settings, NCPosition& position);

}  // namespace tarvik::cli
