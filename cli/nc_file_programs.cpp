/*
 * Splits an NC file into programs and reads each one into its own KtNCData. SplitIntoPrograms cuts
 * the file at program ends and tool changes, and ReadSettingsFor fills one sub-program registry
 * with the machine's built-in list. ReadProgram then loads each part from its byte range and reads
 * it. The NCPosition passed by reference links the calls: each read starts where the previous one
 * ended, so the programs must be read in file order. ParseStartPosition turns a "--start" argument
 * into the first position, and PieceKindName names piece kinds for reports.
 */
#include "cli/nc_file_programs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "platform/stored_path.h"

namespace tarvik::cli {

// Cuts the text at every comma, so "1,2" gives two fields and "1,,2" gives an empty middle one.
std::optional<NCPosition> ParseStartPosition(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t begin = 0;
  while (true) {
    const std::size_t comma = text.find(',', begin);
    fields.push_back(text.substr(begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin));
    if (comma == std::string_view::npos) break;
    begin = comma + 1;
  }
  // Exactly three fields are required; "1,2,3,4" is refused here.
  if (fields.size() != 3) return std::nullopt;
  std::optional<NCValue> values[3];
  for (std::size_t i = 0; i < 3; ++i) {
    std::string_view field = fields[i];
    while (!field.empty() && (field.front() == ' ' || field.front() == '\t')) field.remove_prefix(1);
    while (!field.empty() && (field.back() == ' ' || field.back() == '\t')) field.remove_suffix(1);
    // std::from_chars takes no leading '+', so it is removed first; "+5" reads as 5.
    if (field.starts_with('+')) field.remove_prefix(1);
    double value = 0.0;
    // std::from_chars ignores the locale. It fails on "a" and on out-of-range values such as
    // 1e400.
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    // The end check refuses trailing text such as "1.5x". isfinite refuses "nan", which from_chars
    // accepts.
    if (field.empty() || error != std::errc() || end != field.data() + field.size() || !std::isfinite(value)) {
      return std::nullopt;
    }
    // FromMm gives nothing for values beyond the coordinate range, such as 3e6.
    values[i] = NCValue::FromMm(value);
    if (!values[i]) return std::nullopt;
  }
  return NCPosition{*values[0], *values[1], *values[2]};
}

// Any kind not listed is reported as "none".
const char* PieceKindName(int kind) {
  switch (kind) {
    case kNcRapid: return "rapid";
    case kNcLinear: return "linear";
    case kNcArcCW: return "cw-arc";
    case kNcArcCCW: return "ccw-arc";
    case kNcMarker: return "marker";
    default: return "none";
  }
}

NCSplitResult SplitIntoPrograms(std::string_view bytes, const std::filesystem::path& input,
                                const KtMachine& machine) {
  const std::string stored = platform::FromOsPath(input);
  NCSplitResult split = SplitNCText(bytes, machine.general, true);
  for (NCSplitPart& part : split.parts) {
    part.file_name = split.parts.size() == 1 ? stored : SplitPartFileName(stored, part.first_line);
    // Clamping keeps the later substr in ReadProgram inside bytes, with begin never past end.
    part.byte_end = std::min(part.byte_end, bytes.size());
    part.byte_begin = std::min(part.byte_begin, part.byte_end);
  }
  return split;
}

// The registry is filled before any program is read. The settings hold its address, so it must
// outlive them.
NCReadSettings ReadSettingsFor(const KtMachine& machine, KtSubProgramRegistry& registry) {
  registry.SetBuiltInList(machine.general.subpro_list);
  NCReadSettings settings;
  settings.machine = &machine.general;
  settings.atc = &machine.atc;
  settings.registry = &registry;
  return settings;
}

void ReadProgram(NcFileProgram& program, std::string_view bytes, int slot, const KtCalcSetData& calc,
                 double diameter, const NCReadSettings& settings, NCPosition& position) {
  const NCSplitPart& part = program.part;
  // Each call replaces the program's previous data with a fresh KtNCData for this slot.
  program.data = std::make_unique<KtNCData>(slot);
  KtNCData& data = *program.data;
  program.result = data.LoadTextBytes(bytes.substr(part.byte_begin, part.byte_end - part.byte_begin),
                                      platform::ToOsPath(part.file_name));
  // When loading fails, position is left as it was, so the next program starts where the last read
  // one ended.
  if (program.result != kNcLoadOk) return;
  data.calc = calc;
  data.tool_no = part.tool > 0 ? part.tool : 0;
  data.start_position = position;
  program.result = data.Parse(kNcCompModeCalculation, diameter, false, settings);
  // The end position is taken whatever Parse returned, so even a refused program moves the next
  // one's start.
  position = data.end_position;
}

}  // namespace tarvik::cli
