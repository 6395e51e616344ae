/*
 * These functions read and write the machine file and run the machine dialog's load and save.
 * Reading registers one level per segment with ParamFileReader. GENERAL goes through a key table,
 * with a begin step that clears the codes and an end step that resizes the ATC table. ATC, WORK
 * and HEAD read their own bodies, where a TOOL-NO or WORKC-NO line selects the slot that the next
 * value lines write. Writing emits the segments in a fixed order through the same tables, and the
 * dialog functions report failures through UiPort.
 */
#include "tooling/machine_file.h"

#include <optional>

#include "core/check_log.h"
#include "core/messages.h"
#include "core/param_table.h"
#include "core/text/number.h"
#include "core/ui_port.h"
#include "platform/stored_path.h"
#include "tooling/machine_output.h"

namespace tarvik {
namespace {

// Members of the message group PARAM-MSG.
constexpr int kMsgNoMachineFile = 17;
constexpr int kMsgSaveMachineFile = 18;
constexpr int kMsgAtcApply = 19;

using GeneralTable = ParamTable<KtMachineGeneral>;
using WorkTable = ParamTable<KtMachineWork>;

// The table is built once on first use. Its entry order is the order Write and DescribeGeneral
// produce.
const GeneralTable& GeneralKeys() {
  static const GeneralTable table = {
      {"CNC-TYPE", &KtMachineGeneral::cnc_type},
      {"G00-TYPE", &KtMachineGeneral::g00_type},
      {"G00-FEED", &KtMachineGeneral::g00_feed},
      {"MAX-FEED", &KtMachineGeneral::max_feed},
      {"INC-REF", &KtMachineGeneral::inc_ref},
      {"PERCENT-NC", &KtMachineGeneral::percent_nc},
      {"NO-SKIP", &KtMachineGeneral::no_skip},
      {"DECIMAL-TYPE", &KtMachineGeneral::decimal_type},
      {"DECIMAL-OUT", &KtMachineGeneral::decimal_out},
      {"DECIMAL-PNT", &KtMachineGeneral::decimal_pnt},
      {"TOOL-TYPE", &KtMachineGeneral::tool_type},
      // The pocket count sizes a table: a file may not ask for more than
      // the tool table could ever fill.
      {"ATC-NUM", &KtMachineGeneral::atc_num, ParamLimit::Range(0, kMaxAtcPockets)},
      {"ATC-MODE", &KtMachineGeneral::atc_mode},
      {"ATC-CODE", &KtMachineGeneral::atc_code},
      {"SUBPRO-LIST", &KtMachineGeneral::subpro_list},
      {"IGNORE-G", GeneralTable::Custom(
                       ParamType::kString,
                       [](KtMachineGeneral& g, std::string_view value) { g.SetIgnoreG(std::string(value)); },
                       [](const KtMachineGeneral& g) { return g.ignore_g(); })},
      {"IGNORE-T", GeneralTable::Custom(
                       ParamType::kString,
                       [](KtMachineGeneral& g, std::string_view value) { g.SetIgnoreT(std::string(value)); },
                       [](const KtMachineGeneral& g) { return g.ignore_t(); })},
      {"FEED-ACC", &KtMachineGeneral::feed_acc},
      {"NC-EXTENSION", &KtMachineGeneral::nc_extension},
      {"SAVE-SAME-NCF", &KtMachineGeneral::save_same_ncf},
      {"SAVE-NC-FOLDER", &KtMachineGeneral::save_nc_folder},
      {"SAVE-SAME-NCN", &KtMachineGeneral::save_same_ncn},
      {"SAVE-NC-NAME", &KtMachineGeneral::save_nc_name},
      {"SAVE-NC-ERR", &KtMachineGeneral::save_nc_err},
      {"NC-HEAD-CODE", &KtMachineGeneral::nc_head_code},
      {"NC-TAIL-CODE", &KtMachineGeneral::nc_tail_code},
  };
  return table;
}

const WorkTable& HeadKeys() {
  static const WorkTable table = {
      {"ANGLE-DIR", &KtMachineWork::angle_dir},
      {"ANGLE-YP", &KtMachineWork::angle_yp},
      {"TRANNION", &KtMachineWork::trannion},
      {"ROTATE-Z", &KtMachineWork::rotate_z},
      {"AUTO-HEAD-SET", &KtMachineWork::auto_head_set},
      {"HEAD-SET-NAME", &KtMachineWork::head_set_name},
  };
  return table;
}

// The value of "KEY = value" when `line` has that key's prefix.
std::optional<std::string_view> ValueOf(std::string_view line, std::string_view key) {
  // Example with key "X": for "X = 1.5" the prefix and " = " match, giving "1.5". "XY = 1" fails,
  // because the three characters after the key are "Y =". This is why "X" cannot match "X-..."
  // keys.
  if (line.size() < key.size() + 3 || line.substr(0, key.size()) != key || line.substr(key.size(), 3) != " = ") {
    return std::nullopt;
  }
  return line.substr(key.size() + 3);
}

// A table index read from a selecting key: none for an unreadable number
// or one outside 0 to count - 1, so that the lines after it cannot write
// into a slot they were not meant for.
int SelectIndex(std::string_view value, int count) {
  std::optional<int> number = text::ParseIntPrefix(value);
  // Example with count 6: "3" selects 3, while "6" and "-1" select nothing (-1).
  return number && *number >= 0 && *number < count ? *number : -1;
}

void Unrecognised(std::vector<UnrecognisedLine>* list, const ParamLine& line, std::string_view segment) {
  // Blank lines are never recorded, and a null list drops everything.
  if (list != nullptr && !line.text.empty()) list->push_back({line.line_number, line.text, std::string(segment)});
}

// The WORK and HEAD segments: work offsets by WORKC-NO and the head keys.
void ReadWorkSegment(ParamLineReader& lines, std::string_view segment, KtMachineWork& work,
                     std::vector<UnrecognisedLine>& unrecognised, KtMachineReadInfo* info) {
  // The start value -1 means X, Y or Z lines before any WORKC-NO are reported, not written.
  int selected = -1;
  ParamLine line;
  while (lines.Next(line)) {
    if (IsSegmentEnd(line.text)) break;
    if (auto value = ValueOf(line.text, "WORKC-NO")) {
      // A bad WORKC-NO resets the selection to -1 rather than keeping the previous system, so its
      // X, Y and Z lines cannot overwrite that system.
      selected = SelectIndex(*value, kWorkOffsetCount);
      if (selected < 0) {
        Unrecognised(&unrecognised, line, segment);
      } else if (info != nullptr) {
        info->work_read.insert(selected);
      }
      continue;
    }
    double KtWorkOffset::*axis = nullptr;
    std::optional<std::string_view> value;
    // The assignments inside the conditions keep the value of the key that matched. Only one axis
    // key can match a line.
    if ((value = ValueOf(line.text, "X"))) axis = &KtWorkOffset::x;
    else if ((value = ValueOf(line.text, "Y"))) axis = &KtWorkOffset::y;
    else if ((value = ValueOf(line.text, "Z"))) axis = &KtWorkOffset::z;
    if (axis != nullptr) {
      if (selected < 0) {
        Unrecognised(&unrecognised, line, segment);
      } else if (std::optional<double> number = text::ParseRealPrefix(*value)) {
        work.offsets[static_cast<std::size_t>(selected)].*axis = *number;
      }
      continue;
    }
    // Whatever the work keys did not take goes to the head table. This is why WORK and HEAD keys
    // are each accepted in either segment.
    if (const WorkTable::Entry* entry = HeadKeys().ReadLine(line.text, work)) {
      if (info != nullptr) info->head_keys.insert(entry->key);
      continue;
    }
    Unrecognised(&unrecognised, line, segment);
  }
}

}  // namespace

void ReadAtcSegment(ParamLineReader& lines, KtMachineATC& atc, std::vector<UnrecognisedLine>* unrecognised,
                    KtMachineReadInfo* info) {
  int selected = -1;
  ParamLine line;
  while (lines.Next(line)) {
    if (IsSegmentEnd(line.text)) break;
    if (auto value = ValueOf(line.text, "OFFSET-RAD")) {
      // An unreadable value keeps the old OFFSET-RAD, but the key still counts as read.
      if (auto number = text::ParseIntPrefix(*value)) atc.offset_rad = *number;
      if (info != nullptr) info->offset_rad_read = true;
    } else if (auto value = ValueOf(line.text, "TOOL-NO")) {
      // The selection is bounded by the table's current size. A GENERAL segment earlier in the
      // file, whose end resizes the table, decides which TOOL-NO values are accepted.
      selected = SelectIndex(*value, atc.Count());
      if (selected < 0) {
        Unrecognised(unrecognised, line, "ATC");
      } else if (info != nullptr) {
        info->pockets_read.insert(selected);
      }
    } else if (auto value = ValueOf(line.text, "TOOL-NAME")) {
      // With nothing selected, Pocket(-1) is null and the line is reported instead of written.
      if (KtAtcPocket* pocket = atc.Pocket(selected)) {
        pocket->tool_name = std::string(*value);
      } else {
        Unrecognised(unrecognised, line, "ATC");
      }
    } else if (auto value = ValueOf(line.text, "R-OFFSET")) {
      if (KtAtcPocket* pocket = atc.Pocket(selected)) {
        if (auto number = text::ParseRealPrefix(*value)) pocket->r_offset = *number;
      } else {
        Unrecognised(unrecognised, line, "ATC");
      }
    } else if (!StartsWith(line.text, "SEGMENT ATC")) {
      Unrecognised(unrecognised, line, "ATC");
    }
  }
}

void WriteAtcSegment(KtTextFile& file, const KtMachineATC& atc) {
  file.WriteText("SEGMENT ATC\n");
  file.WriteInt("OFFSET-RAD", atc.offset_rad);
  for (int i = 0; i < atc.Count(); ++i) {
    const KtAtcPocket& pocket = *atc.Pocket(i);
    // Pockets are written 0-based, matching what SelectIndex accepts on reading.
    file.WriteInt("TOOL-NO", i);
    file.WriteString("TOOL-NAME", pocket.tool_name);
    file.WriteDouble("R-OFFSET", pocket.r_offset);
  }
  file.WriteText("SEGMENT END\n");
}

void ReadMachine(ParamLineReader& lines, KtMachine& machine, KtMachineReadInfo* info) {
  KtMachineReadInfo local;
  // A local record stands in when the caller passes none, so the lambdas below always have a
  // target.
  KtMachineReadInfo& seen = info != nullptr ? *info : local;
  ParamFileReader reader(lines);
  reader.SetTopLevel(ParamLevel{""});

  ParamLevel general{"GENERAL"};
  general.begin = [&] {
    // The codes belong to the segment that states them; an older segment's
    // codes must not stay in force for a file that has none.
    machine.general.nc_head_code.clear();
    machine.general.nc_tail_code.clear();
    seen.has_general = true;
  };
  general.line = [&](const ParamLine& line) {
    const GeneralTable::Entry* entry = GeneralKeys().ReadLine(line.text, machine.general);
    if (entry != nullptr) seen.general_keys.insert(entry->key);
    return entry != nullptr;
  };
  general.end = [&] {
    // ATC-NUM 0 keeps the table. The resize runs at the segment's end, after every key is read,
    // and before any later ATC segment selects pockets.
    if (machine.general.atc_num > 0) machine.atc.Resize(machine.general.atc_num);
  };
  reader.AddSegment(std::move(general));

  ParamLevel atc{"ATC"};
  atc.read_body = [&](ParamLineReader& in, std::vector<UnrecognisedLine>& unrecognised) {
    seen.has_atc = true;
    ReadAtcSegment(in, machine.atc, &unrecognised, &seen);
  };
  reader.AddSegment(std::move(atc));

  for (const char* name : {"WORK", "HEAD"}) {
    ParamLevel work{name};
    // `name` is captured by value because it is the loop variable. The lambda runs later in
    // reader.Run(), after the loop has ended.
    work.read_body = [&, name](ParamLineReader& in, std::vector<UnrecognisedLine>& unrecognised) {
      (std::string_view(name) == "WORK" ? seen.has_work : seen.has_head) = true;
      ReadWorkSegment(in, name, machine.work, unrecognised, &seen);
    };
    reader.AddSegment(std::move(work));
  }

  reader.Run();
  // Lines the reader itself could not place are added after any the segment bodies reported.
  seen.unrecognised.insert(seen.unrecognised.end(), reader.unrecognised().begin(), reader.unrecognised().end());
}

platform::Status ReadMachineFile(const std::filesystem::path& os_path, KtMachine& machine, KtMachineReadInfo* info) {
  platform::Status why;
  std::optional<ParamLineReader> lines = ParamLineReader::Open(os_path, &why);
  if (!lines) return why;
  // Reading goes into a copy, and the machine and `info` are replaced only after the whole file is
  // read.
  KtMachine read = machine;
  KtMachineReadInfo seen;
  ReadMachine(*lines, read, &seen);
  machine = std::move(read);
  if (info != nullptr) *info = std::move(seen);
  return platform::Status::Ok();
}

platform::Status WriteMachineFile(const std::filesystem::path& os_path, const KtMachine& machine) {
  KtTextFile file(OsPath{os_path}, KtTextFile::kWrite);
  if (!file.IsOpen()) return file.status();
  file.WriteHeader("Machine File");
  file.WriteText("SEGMENT GENERAL\n");
  GeneralKeys().Write(file, machine.general);
  file.WriteText("SEGMENT END\n");
  WriteAtcSegment(file, machine.atc);
  file.WriteText("SEGMENT WORK\n");
  // All six systems are written with 0-based WORKC-NO values, whatever they hold.
  for (int i = 0; i < kWorkOffsetCount; ++i) {
    const KtWorkOffset& offset = machine.work.offsets[static_cast<std::size_t>(i)];
    file.WriteInt("WORKC-NO", i);
    file.WriteDouble("X", offset.x);
    file.WriteDouble("Y", offset.y);
    file.WriteDouble("Z", offset.z);
  }
  file.WriteText("SEGMENT END\n");
  file.WriteText("SEGMENT HEAD\n");
  HeadKeys().Write(file, machine.work);
  file.WriteText("SEGMENT END\n");
  file.Close();
  // The status is taken after Close, so a failure while closing is returned as well.
  return file.status();
}

std::vector<std::pair<std::string, std::string>> DescribeGeneral(const KtMachineGeneral& general) {
  std::vector<std::pair<std::string, std::string>> fields;
  for (const GeneralTable::Entry& entry : GeneralKeys().entries()) {
    // Each value is formatted as the file would hold it, in table order.
    fields.emplace_back(entry.key, GeneralKeys().Format(entry, general));
  }
  return fields;
}

std::vector<std::pair<std::string, std::string>> DescribeHead(const KtMachineWork& work) {
  std::vector<std::pair<std::string, std::string>> fields;
  for (const WorkTable::Entry& entry : HeadKeys().entries()) {
    fields.emplace_back(entry.key, HeadKeys().Format(entry, work));
  }
  return fields;
}

std::string MachineFilePath(std::string_view tool_folder, std::string_view machine_file) {
  std::string folder(tool_folder);
  // A backslash is added only when the folder does not already end in a separator. An empty folder
  // gives the bare name, so "C:\\Tool" and "sub\\M1.mcn" give "C:\\Tool\\M1.mcn".
  if (!folder.empty() && !platform::IsStoredSeparatorAt(folder, folder.size() - 1)) folder += '\\';
  return folder + platform::SplitStoredPath(machine_file).name + ".mcn";
}

bool LoadMachine(KtMachine& machine, const std::filesystem::path& os_path) {
  // The status converts to true on success; on failure the machine keeps its values.
  if (ReadMachineFile(os_path, machine)) return true;
  UiPort().Inform(FormatMsg(kMsgParam, kMsgNoMachineFile, "加工機ファイルが見つかりません。\n[ %s ]",
                            {platform::FromOsPath(os_path)}),
                  MsgIcon::Warning);
  return false;
}

KtMachineSave SaveMachine(KtMachine& machine, const std::filesystem::path& os_path, int user_mode) {
  // User mode returns before any check, so neither the settings nor the table are touched.
  if (user_mode == 1) return KtMachineSave::kUserMode;
  switch (ValidateMachineSave(machine.general)) {
    case KtSaveCheck::kGeneralTab:
      return KtMachineSave::kRefusedGeneralTab;
    case KtSaveCheck::kStay:
      return KtMachineSave::kRefusedStay;
    case KtSaveCheck::kOk:
      break;
  }
  // ATC-NUM is applied only on save. Shrinking drops the pockets past the new count, and Resize
  // clamps the value.
  if (machine.general.atc_num != machine.atc.Count()) machine.atc.Resize(machine.general.atc_num);
  // On failure the reason goes to the check log and the user sees the path; the old file is left.
  if (platform::Status written = WriteMachineFile(os_path, machine); !written) {
    CheckLogParamLine("SaveMachine,", platform::FromOsPath(os_path) + "," + written.reason);
    UiPort().Inform(FormatMsg(kMsgParam, kMsgSaveMachineFile, "加工機ファイルに保存できません。\n[ %s ]",
                              {platform::FromOsPath(os_path)}),
                    MsgIcon::Error);
    return KtMachineSave::kWriteFailed;
  }
  return KtMachineSave::kSaved;
}

bool NoteAtcCountPending(const KtMachine& machine) {
  // When the counts already match there is nothing pending, so no message is shown.
  if (machine.general.atc_num == machine.atc.Count()) return false;
  UiPort().Inform(Msg(kMsgParam, kMsgAtcApply, "ATC の本数は更新ボタンを押した後に反映されます。"));
  return true;
}

}  // namespace tarvik
