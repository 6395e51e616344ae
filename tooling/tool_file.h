// The tool file ".tld" and where it lives.
//
//   # header comment block "Tool File"
//   VERSION = 1000
//   COUNT = n
//   n blocks: NO, NAME, HOLDER, ... 5X_TOOL (see KtToolData), the tool's
//   "SEGMENT CALC" ... "SEGMENT END", then "# (END OF SEGMENT)"
//
// A block ends at the first comment line after its NAME line. A block
// without NAME is dropped (its fields never reach the next tool). A file
// older than version 1000 held a shank diameter also for straight shanks,
// which meant nothing: it is cleared there. A NO of 0 becomes the tool's
// 1-based position. At most 4096 blocks are read; COUNT is bounded by that
// and by the blocks actually present.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "calc/calc_set_data.h"
#include "core/param_file.h"
#include "core/text_file.h"
#include "platform/status.h"
#include "tooling/tool.h"
#include "tooling/tool_lines.h"

namespace tarvik {

inline constexpr int kToolFileVersion = 1000;
inline constexpr int kMaxTools = 4096;

// What a tool file held.
struct KtToolFileContent {
  int version = 0;              // 0 when the file has no VERSION line
  int declared_count = 0;       // COUNT as the file states it
  int dropped_blocks = 0;       // blocks without NAME
  std::vector<KtToolData> tools;
  std::vector<UnrecognisedLine> unrecognised;
};

// Reads one block into `tool` (cleared first). True when a NAME line was
// seen; false for a block without one or at the end of the file.
bool ReadToolBlock(KtToolFileLines& lines, KtToolData& tool, CalcReadContext& context,
                   std::vector<UnrecognisedLine>* unrecognised = nullptr);

// Writes one block with its CALC segment and closing comment.
void WriteToolBlock(KtTextFile& file, const KtToolData& tool);

// Reads a whole tool file from its lines.
KtToolFileContent ReadToolFile(KtToolFileLines& lines, CalcReadContext& context);

// Reads the tool file at `os_path`; `why` tells when it cannot be read.
bool ReadToolFile(const std::filesystem::path& os_path, KtToolFileContent& content, CalcReadContext& context,
                  platform::Status* why = nullptr);

// Writes the tools safely (the old file stays when writing fails).
platform::Status WriteToolFile(const std::filesystem::path& os_path, const std::vector<const KtToolData*>& tools);

// Where the tool and holder files of a session live.
struct KtToolFilePlace {
  std::string project_path;      // stored path of the open project (may be empty)
  bool project_tool_folder = false;  // the project's TOOL-FOLDER flag
  std::string wiz_tool_folder;   // the project's WIZ-TOOL-FOLDER (may be empty)
  std::string system_tool_folder;  // TOOL-FOLDER of the system parameters
};

// The stored path of the tool file (`extension` ".tld") or holder file
// (".hld"): the project's own copy when its TOOL-FOLDER flag is set, else
// "Tarvik" in the wizard tool folder or the system tool folder.
std::string ToolFilePath(const KtToolFilePlace& place, std::string_view extension);

// The shared file in the wizard or system tool folder, ignoring the project copy.
std::string SharedToolFilePath(const KtToolFilePlace& place, std::string_view extension);

// The safety copy of a tool or holder file: the same folder and name with
// "Max" after the name ("Tarvik.tld" -> "TarvikMax.tld").
std::filesystem::path SafetyCopyPath(const std::filesystem::path& file);

// Keeps the larger of a file and its safety copy before the file is
// written again: a smaller safety copy is replaced by the file, a missing
// one takes the file. The file is then absent. False when a move failed.
bool KeepLargestCopy(const std::filesystem::path& file);

}  // namespace tarvik
