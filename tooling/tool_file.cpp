/*
 * Reads and writes the tool file: a header up to "COUNT = n", then up to n blocks of key lines,
 * each with an optional calculation segment and ended by a comment line or the end of input.
 * ToolKeys maps each key to its field and serves reading, writing and Describe alike. ReadBlock
 * classes each block as named, dropped or the end, and ReadToolFile keeps only named blocks before
 * filling in numbers and older-version defaults. The rest derives where the tool file lives and
 * keeps a safety copy holding the larger of two files.
 */
#include "tooling/tool_file.h"

#include <algorithm>

#include "core/param_table.h"
#include "core/text/number.h"
#include "platform/file_ops.h"
#include "platform/stored_path.h"

namespace tarvik {
namespace {

using ToolTable = ParamTable<KtToolData>;

const ToolTable& ToolKeys() {
  // The order here is both the write order and the order Describe reports; on reading, a key line
  // missing from this table is reported as unrecognised.
  static const ToolTable table = {
      {"NO", &KtToolData::no},
      {"NAME", &KtToolData::name},
      {"HOLDER", &KtToolData::holder},
      {"NEXT-TOOL", &KtToolData::next_tool},
      {"PTL-NAME", &KtToolData::ptl_name},
      {"TYPE", &KtToolData::type},
      {"T_TYPE", &KtToolData::t_type},
      {"HOLDER_SET", &KtToolData::holder_set},
      {"MARK", ToolTable::Custom(
                   ParamType::kInt,
                   [](KtToolData& tool, std::string_view value) {
                     // Stored as a byte, as the list keeps it.
                     if (auto number = text::ParseIntPrefix(value)) tool.mark = static_cast<std::uint8_t>(*number);
                   },
                   [](const KtToolData& tool) { return text::FormatInt(tool.mark); })},
      {"FLUTE", &KtToolData::flute},
      {"DIAM", &KtToolData::diam},
      {"RAD", &KtToolData::rad},
      {"ANG", &KtToolData::ang},
      {"EDGE", &KtToolData::edge},
      {"LENGTH", &KtToolData::length},
      {"REAL_LEN", &KtToolData::real_len},
      {"CUT_VOLUME", &KtToolData::cut_volume},
      {"TP_NOSE_LEN", &KtToolData::tp_nose_len},
      {"T_START", &KtToolData::t_start},
      {"T_DIAM", &KtToolData::t_diam},
      {"T_UPDIAM", &KtToolData::t_updiam},
      {"T_ANG", &KtToolData::t_ang},
      {"T_LOW_DIAM", &KtToolData::t_low_diam},
      {"CENTER_D", &KtToolData::center_d},
      {"CHIP_W", &KtToolData::chip_w},
      {"BARREL_Z", &KtToolData::barrel_z},
      {"BARREL_R", &KtToolData::barrel_r},
      {"LENS_R", &KtToolData::lens_r},
      {"VOL_SPIN", &KtToolData::vol_spin},
      {"VOL_FEED", &KtToolData::vol_feed},
      {"VOL_AD", &KtToolData::vol_ad},
      {"VOL_RD", &KtToolData::vol_rd},
      {"CALC_DATA", &KtToolData::calc_data},
      {"AUTO_CV", &KtToolData::auto_cv},
      {"5X_TOOL", &KtToolData::five_axis},
  };
  return table;
}

// kNamed is a block with a non-empty NAME, kDropped one that read something but no name, and kEnd
// input that ran out before anything was read.
enum class BlockEnd { kNamed, kDropped, kEnd };

void Unrecognised(std::vector<UnrecognisedLine>* list, const ParamLine& line) {
  // Empty lines are never reported; the third field is left empty.
  if (list != nullptr && !line.text.empty()) list->push_back({line.line_number, line.text, ""});
}

// The per-process overrides belong to a process, never to a stored tool.
void ResetOverrides(KtCalcSetData& calc) {
  calc.calc_tool_use = 0;
  calc.calc_tool_d = 0;
  calc.calc_tool_r = 0;
  calc.calc_tool_l = 0;
}

BlockEnd ReadBlock(KtToolFileLines& lines, KtToolData& tool, CalcReadContext& context,
                   std::vector<UnrecognisedLine>* unrecognised) {
  // The same record is reused for every block in ReadToolFile, so without this a field missing
  // from one block would keep the previous tool's value.
  tool.Clear();
  // A tool is known only by its name: a block whose NAME is missing or
  // empty is dropped like one without NAME.
  auto named = [&tool] { return !tool.name.empty(); };
  bool any = false;
  ParamLine line;
  // A comment line ends a block only after something has been read; comments before the first
  // field are skipped.
  while (lines.Next(line)) {
    if (line.text.empty()) continue;
    if (line.text[0] == '#') {
      if (named()) return BlockEnd::kNamed;
      // A block that read something but never a NAME ends here, so that
      // its fields cannot slip into the next tool.
      if (any) return BlockEnd::kDropped;
      continue;
    }
    if (StartsWith(line.text, "SEGMENT CALC")) {
      // The calculation reader reads up to its SEGMENT END without the
      // comment lines, as in every other file that holds a set.
      lines.set_return_comments(false);
      tool.calc.ReadSegment(lines, context, unrecognised);
      lines.set_return_comments(true);
      // Any overrides found in a stored segment are zeroed after the read.
      ResetOverrides(tool.calc);
      any = true;
      continue;
    }
    if (ToolKeys().ReadLine(line.text, tool) != nullptr) {
      any = true;
      continue;
    }
    Unrecognised(unrecognised, line);
  }
  // Running out of lines also ends a block, so the last block needs no closing comment.
  if (named()) return BlockEnd::kNamed;
  return any ? BlockEnd::kDropped : BlockEnd::kEnd;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> KtToolData::Describe() const {
  std::vector<std::pair<std::string, std::string>> fields;
  for (const ToolTable::Entry& entry : ToolKeys().entries()) fields.emplace_back(entry.key, ToolKeys().Format(entry, *this));
  return fields;
}

bool ReadToolBlock(KtToolFileLines& lines, KtToolData& tool, CalcReadContext& context,
                   std::vector<UnrecognisedLine>* unrecognised) {
  return ReadBlock(lines, tool, context, unrecognised) == BlockEnd::kNamed;
}

void WriteToolBlock(KtTextFile& file, const KtToolData& tool) {
  ToolKeys().Write(file, tool);
  tool.calc.WriteSegment(file);
  // This comment line is what ReadBlock takes as the end of the block.
  file.WriteText("# (END OF SEGMENT)\n");
}

KtToolFileContent ReadToolFile(KtToolFileLines& lines, CalcReadContext& context) {
  KtToolFileContent content;
  ParamLine line;
  bool has_count = false;
  while (lines.Next(line)) {
    // In the header, comment and empty lines are skipped, and any line other than VERSION or COUNT
    // is reported.
    if (line.text.empty() || line.text[0] == '#') continue;
    if (StartsWith(line.text, "VERSION = ")) {
      if (auto number = text::ParseIntPrefix(std::string_view(line.text).substr(10))) content.version = *number;
    } else if (StartsWith(line.text, "COUNT = ")) {
      if (auto number = text::ParseIntPrefix(std::string_view(line.text).substr(8))) content.declared_count = *number;
      has_count = true;
      // COUNT ends the header; without it no tools are read and every other header line has
      // already been reported.
      break;
    } else {
      Unrecognised(&content.unrecognised, line);
    }
  }
  if (has_count) {
    // A negative count reads no blocks. A dropped block still uses up one of the declared count,
    // and a count of 3 with only two blocks stops at kEnd.
    const int blocks = std::clamp(content.declared_count, 0, kMaxTools);
    KtToolData tool;
    for (int i = 0; i < blocks; ++i) {
      BlockEnd end = ReadBlock(lines, tool, context, &content.unrecognised);
      if (end == BlockEnd::kEnd) break;
      if (end == BlockEnd::kDropped) {
        ++content.dropped_blocks;
        continue;
      }
      content.tools.push_back(tool);
    }
  }
  // Whatever follows the declared blocks is reported, not read.
  while (lines.Next(line)) {
    if (!line.text.empty() && line.text[0] != '#') Unrecognised(&content.unrecognised, line);
  }
  for (std::size_t i = 0; i < content.tools.size(); ++i) {
    KtToolData& tool = content.tools[i];
    // In files older than kToolFileVersion, straight-shank tools lose their T_DIAM.
    if (content.version < kToolFileVersion && tool.t_type == 0) tool.t_diam = 0;
    // A NO of 0 becomes the position in the kept list, counted after dropped blocks; the third
    // kept tool gets 3.
    if (tool.no == 0) tool.no = static_cast<int>(i) + 1;
  }
  return content;
}

bool ReadToolFile(const std::filesystem::path& os_path, KtToolFileContent& content, CalcReadContext& context,
                  platform::Status* why) {
  std::optional<KtToolFileLines> lines = KtToolFileLines::Open(os_path, why);
  if (!lines) return false;
  // content is replaced only once the file has opened.
  content = ReadToolFile(*lines, context);
  return true;
}

platform::Status WriteToolFile(const std::filesystem::path& os_path, const std::vector<const KtToolData*>& tools) {
  KtTextFile file(OsPath{os_path}, KtTextFile::kWrite);
  if (!file.IsOpen()) return file.status();
  file.WriteHeader("Tool File");
  file.WriteInt("VERSION", kToolFileVersion);
  // COUNT is the number of pointers given, and every pointer is dereferenced below.
  file.WriteInt("COUNT", static_cast<long long>(tools.size()));
  for (const KtToolData* tool : tools) WriteToolBlock(file, *tool);
  file.Close();
  return file.status();
}

std::string SharedToolFilePath(const KtToolFilePlace& place, std::string_view extension) {
  // The wiz folder wins when it is set. A separator is added only when one is missing, and an
  // empty folder gives a bare "Tarvik" plus the extension.
  std::string folder = place.wiz_tool_folder.empty() ? place.system_tool_folder : place.wiz_tool_folder;
  if (!folder.empty() && !platform::IsStoredSeparatorAt(folder, folder.size() - 1)) folder += '\\';
  return folder + "Tarvik" + std::string(extension);
}

std::string ToolFilePath(const KtToolFilePlace& place, std::string_view extension) {
  // With a project tool folder, the project path keeps its folder and base name and only its
  // extension is replaced.
  if (place.project_tool_folder && !place.project_path.empty()) {
    platform::StoredPathParts parts = platform::SplitStoredPath(place.project_path);
    parts.extension = std::string(extension);
    return platform::JoinStoredPath(parts);
  }
  return SharedToolFilePath(place, extension);
}

std::filesystem::path SafetyCopyPath(const std::filesystem::path& file) {
  // For example, "dir/Tarvik.tld" gives "dir/TarvikMax.tld".
  std::filesystem::path name = file.stem();
  name += "Max";
  name += file.extension();
  return file.parent_path() / name;
}

// When both files exist, the file replaces the safety copy only if it is larger; if either size
// cannot be read, nothing moves and the result is true. A lone file is moved into the safety name,
// so afterwards the file itself no longer exists.
bool KeepLargestCopy(const std::filesystem::path& file) {
  const std::filesystem::path safety = SafetyCopyPath(file);
  const bool has_file = platform::FileExists(file);
  const bool has_safety = platform::FileExists(safety);
  if (has_file && has_safety) {
    auto file_size = platform::FileSize(file);
    auto safety_size = platform::FileSize(safety);
    if (file_size && safety_size && *safety_size < *file_size) {
      // The old copy is deleted before the move, and a failed delete returns false with both files
      // left in place.
      if (!platform::DeleteFile(safety)) return false;
      return static_cast<bool>(platform::MoveFile(file, safety));
    }
    return true;
  }
  if (has_file) return static_cast<bool>(platform::MoveFile(file, safety));
  return true;
}

}  // namespace tarvik
