// The machine file ".mcn": reading, writing and the machine dialog's load
// and save.
//
//   # header comment block "Machine File"
//   SEGMENT GENERAL      the general keys in their fixed order
//   SEGMENT ATC          OFFSET-RAD, then per pocket TOOL-NO, TOOL-NAME, R-OFFSET
//   SEGMENT WORK         per system WORKC-NO, X, Y, Z
//   SEGMENT HEAD         ANGLE-DIR, ANGLE-YP, TRANNION, ROTATE-Z,
//                        AUTO-HEAD-SET, HEAD-SET-NAME
//
// Reading goes into the machine as it stands: keys the file is silent about
// keep their values, except the head and tail codes, which every GENERAL
// segment empties first. A GENERAL segment resizes the ATC table to ATC-NUM
// when that is above 0. TOOL-NO selects the pocket the following TOOL-NAME
// and R-OFFSET lines set, WORKC-NO the coordinate system of X, Y and Z; a
// number outside the table (negative, or not below its size) or an
// unreadable one selects nothing, and the lines after it are ignored.
// WORK and HEAD segments share one reader, so either key set may stand in
// either. Unknown keys (files of older or newer installations) are ignored
// and collected.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/param_file.h"
#include "core/param_line_reader.h"
#include "core/text_file.h"
#include "platform/status.h"
#include "tooling/machine.h"

namespace tarvik {

// What reading a machine file met, for diagnostics (`tarvik show`).
struct KtMachineReadInfo {
  bool has_general = false;
  bool has_atc = false;
  bool has_work = false;
  bool has_head = false;
  std::set<std::string> general_keys;  // keys the file set
  std::set<std::string> head_keys;
  bool offset_rad_read = false;
  std::set<int> pockets_read;  // pockets a TOOL-NO line selected
  std::set<int> work_read;     // systems a WORKC-NO line selected
  std::vector<UnrecognisedLine> unrecognised;
};

// Reads the machine from parameter-file lines.
void ReadMachine(ParamLineReader& lines, KtMachine& machine, KtMachineReadInfo* info = nullptr);

// Reads the file into `machine`, which stays as it was when the file cannot
// be read.
platform::Status ReadMachineFile(const std::filesystem::path& os_path, KtMachine& machine,
                                 KtMachineReadInfo* info = nullptr);

// Writes the whole machine, safely (the old file stays when writing fails).
platform::Status WriteMachineFile(const std::filesystem::path& os_path, const KtMachine& machine);

// The ATC segment from "SEGMENT ATC" to "SEGMENT END", as the machine and
// the project files hold it.
void WriteAtcSegment(KtTextFile& file, const KtMachineATC& atc);
// Reads the lines after "SEGMENT ATC" up to "SEGMENT END" or the end.
void ReadAtcSegment(ParamLineReader& lines, KtMachineATC& atc, std::vector<UnrecognisedLine>* unrecognised = nullptr,
                    KtMachineReadInfo* info = nullptr);

// Every key of the GENERAL and HEAD segments with its value as the file
// would hold it, in the file's order.
std::vector<std::pair<std::string, std::string>> DescribeGeneral(const KtMachineGeneral& general);
std::vector<std::pair<std::string, std::string>> DescribeHead(const KtMachineWork& work);

// The machine file of a machine name (MACHINE-FILE of the system or a
// project): "%s\%s.mcn" with the tool folder and the name's base name
// (without folder and extension). A stored path.
std::string MachineFilePath(std::string_view tool_folder, std::string_view machine_file);

// The machine dialog's reading: false, after "加工機ファイルが見つかりません。"
// with the path, when the file cannot be read (the machine keeps its values).
bool LoadMachine(KtMachine& machine, const std::filesystem::path& os_path);

enum class KtMachineSave {
  kSaved,
  kUserMode,           // general user mode: nothing written, counts as success
  kRefusedGeneralTab,  // a setting of the general page is wrong; show that page
  kRefusedStay,        // a field was corrected; the dialog stays open
  kWriteFailed,        // the message was shown; the old file is untouched
};

// The machine dialog's save ("更新"): nothing in general user mode
// (`user_mode` 1, USER-MODE of the system parameters); the checks of
// ValidateMachineSave; the ATC table resized to ATC-NUM; then the file,
// with "加工機ファイルに保存できません。" when that fails. After kSaved the
// caller hands general.subpro_list to the sub-program settings.
KtMachineSave SaveMachine(KtMachine& machine, const std::filesystem::path& os_path, int user_mode);

// When the pocket count typed on the general page differs from the ATC
// table, tells the user that it takes effect on saving; true then.
bool NoteAtcCountPending(const KtMachine& machine);

}  // namespace tarvik
