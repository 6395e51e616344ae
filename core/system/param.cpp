/*
 * Loads the system parameters from segmented parameter files and writes them back. A load goes
 * LoadFile or LoadSupplement, then LoadFileAs, then ReadOneFile for the file and then for its user
 * file, then ReadLines; ReadLines runs a ParamFileReader with a top-level handler and one level
 * per segment, then AfterFile. A key whose value reads records its file in sources_ under
 * "SEGMENT/KEY", which SourceOf and Describe read. row_segments_met_ and unrecognised_ are cleared
 * once per load, so both files of a load share them. Save writes the system file (administrator
 * mode only) and the user file through WriteBlocks.
 */
#include "core/system/param.h"

#include <algorithm>

#include "core/check_log.h"
#include "core/printf_format.h"
#include "core/system/param_keys.h"
#include "core/system/param_paths.h"
#include "core/text/cp932.h"
#include "core/text/number.h"
#include "core/ui_port.h"
#include "platform/file_ops.h"
#include "platform/stored_path.h"

namespace tarvik {

namespace fs = std::filesystem;

namespace {

// The key form of sources_: ("", "USER-MODE") gives "USER-MODE", ("CALC", "CALC-TOOL-D") gives
// "CALC/CALC-TOOL-D".
std::string SegmentKey(std::string_view segment, std::string_view key) {
  if (segment.empty()) return std::string(key);
  std::string joined(segment);
  joined += '/';
  joined += key;
  return joined;
}

// True when the value of a matched line changes its field: a text always,
// a number only when it reads as one.
template <class T>
bool ValueReadable(const typename ParamTable<T>::Entry& entry, std::string_view line) {
  // The value is the text after the entry's prefix; only its start needs to read as a number.
  std::string_view value = line.substr(entry.prefix.size());
  switch (entry.type()) {
    case ParamType::kInt: return text::ParseIntPrefix(value).has_value();
    case ParamType::kReal: return text::ParseRealPrefix(value).has_value();
    case ParamType::kString: return true;
  }
  // Reached only for a type outside the three handled ones.
  return false;
}

// The lines of one segment up to its "SEGMENT END" (or the end of the file),
// held apart so that the segment's own reader can read them while we still
// see which keys they set. Empty lines are left out: they set nothing.
struct SegmentLines {
  // Each line keeps its number in the file, so that Renumber can map numbers back.
  std::vector<ParamLine> lines;

  static SegmentLines Take(ParamLineReader& in) {
    SegmentLines taken;
    ParamLine line;
    while (in.Next(line)) {
      // The end line is consumed and not held, so the outer reader resumes after the segment.
      if (IsSegmentEnd(line.text)) break;
      if (!line.text.empty()) taken.lines.push_back(line);
    }
    return taken;
  }

  // A reader over the held lines: its line n is lines[n - 1].
  ParamLineReader Reader(const std::string& file_name) const {
    std::string content;
    // Empty lines were left out, so the new reader's numbers differ from the file's.
    for (const ParamLine& line : lines) content += line.text + "\n";
    return ParamLineReader(std::move(content), file_name);
  }

  // The unrecognised lines of the held reader, with their numbers in the file.
  void Renumber(std::vector<UnrecognisedLine>& found, std::size_t from) const {
    for (std::size_t i = from; i < found.size(); ++i) {
      int held = found[i].line_number;
      if (held >= 1 && static_cast<std::size_t>(held) <= lines.size()) {
        found[i].line_number = lines[static_cast<std::size_t>(held) - 1].line_number;
      }
    }
  }

  // The keys the lines set, by the first-prefix rule of the readers; the
  // lines whose value does not read as a number for a number key still
  // count, as the key was given.
  std::vector<std::string> KeysSet(const std::vector<std::pair<std::string, std::string>>& described) const {
    // Each line gives at most one key, the first described key it starts with. A key set twice
    // appears twice, which only sets its source twice.
    std::vector<std::string> keys;
    for (const ParamLine& line : lines) {
      for (const auto& [key, value] : described) {
        if (StartsWith(line.text, key + " = ")) {
          keys.push_back(key);
          break;
        }
      }
    }
    return keys;
  }
};

// Joins a folder and a name in the folder's own separator style.
std::string JoinStoredFolder(std::string_view folder, std::string_view name) {
  // An empty folder gives the name alone.
  if (folder.empty()) return std::string(name);
  std::string joined(folder);
  // A folder already ending in a separator gets none; otherwise '/' only when the folder has '/'
  // and no '\\': "D:/sys" and "G1" give "D:/sys/G1", while "D:\\sys" or a mixed folder gets '\\'.
  if (!platform::IsStoredSeparatorAt(joined, joined.size() - 1)) {
    bool slashes = text::FindAligned(joined, '/') != std::string::npos &&
                   text::FindAligned(joined, '\\') == std::string::npos;
    joined += slashes ? '/' : '\\';
  }
  return joined + std::string(name);
}

}  // namespace

KtParam::KtParam() : KtParam(KtParamSetup{}) {}

KtParam::KtParam(KtParamSetup setup)
    : settings_(std::move(setup.settings)),
      computer_id_(setup.computer_id.empty() ? ComputerIdentifier() : std::move(setup.computer_id)),
      external_calc_context_(setup.calc_context) {
  SetSystemFolder(setup.system_folder);
}

void KtParam::SetSystemFolder(const fs::path& folder) {
  system_folder_ = folder;
  // An empty folder leaves system_file_ empty, and Save then fails with "no system folder is set".
  system_file_ = folder.empty() ? fs::path() : SystemParamFilePath(folder);
}

fs::path KtParam::UserFile(const fs::path& system_file) const {
  // An empty argument means the current system parameter file.
  return UserParamFilePath(system_file.empty() ? system_file_ : system_file, computer_id_);
}

std::string KtParam::SystemFolderStored() const { return platform::FromOsPath(system_folder_); }

KtParam::StartResult KtParam::StartUp(KtParamSetup setup) {
  StartResult result;
  // The object is built before the question, so even kQuit returns it; the caller decides from the
  // outcome.
  result.param = std::make_unique<KtParam>(std::move(setup));
  KtParam& param = *result.param;
  CheckLogParamLine("System(KtParam::KtParam),", param.SystemFolderStored());
  // LoadFile returns 0 only when the system file cannot be read. An unreadable user file still
  // gives 1.
  if (param.LoadFile(param.system_file_, true) == 0) {
    std::string question = FormatPrintf("初期設定ファイルが見つかりません。\n[ %s ]\nTarvik を終了しますか。",
                                        {platform::FromOsPath(param.system_file_)});
    // The default answer No goes on with the defaults.
    if (UiPort().Message(question, MsgButtons::YesNo, MsgIcon::Question, MsgAnswer::No) == MsgAnswer::Yes) {
      CheckLog("KtParam: the user chose to end the program");
      result.outcome = StartOutcome::kQuit;
      return result;
    }
    // The recent projects do not depend on the missing file.
    param.LoadRecentFromStore();
    CheckLog("KtParam: going on with the default settings");
    result.outcome = StartOutcome::kDefaults;
  }
  CheckLog("end KtParam::KtParam");
  return result;
}

int KtParam::LoadFile(const fs::path& path, bool full) {
  return LoadFileAs(path, full, ParamSource::kSystemFile, ParamSource::kUserFile);
}

// LoadFile passes the system and user sources; LoadSupplement passes kSupplementFile for both.
int KtParam::LoadFileAs(const fs::path& path, bool full, ParamSource source, ParamSource user_source) {
  CheckLogParamLine("System(KtParam::LoadFile),", platform::FromOsPath(path));
  // Cleared once per load, not per file, so the user file's row segments add to the system file's
  // rows.
  row_segments_met_.clear();
  unrecognised_.clear();
  LoadReport report;
  report.file = path;
  // On failure last_load_ keeps only the file and its status, and the user file is not tried.
  if (!ReadOneFile(path, source, full, &report.file_status)) {
    last_load_ = report;
    return 0;
  }
  report.file_read = true;

  // The user file is named after `path`, so a supplement or another loaded file gets its own user
  // file.
  report.user_file = UserParamFilePath(path, computer_id_);
  CheckLogParamLine("System(KtParam::LoadFile) User,", platform::FromOsPath(report.user_file));
  // A missing user file is no error. One that exists but cannot be read is logged and its status
  // kept, and the load still returns 1.
  if (platform::FileExists(platform::ResolveExisting(report.user_file))) {
    report.user_file_read = ReadOneFile(report.user_file, user_source, full, &report.user_file_status);
    if (!report.user_file_read) CheckLogParamLine("System(KtParam::LoadFile) User unreadable,", report.user_file_status.reason);
  }
  CheckLog("Close");

  CheckLogParamLine("GetSystemFolder,", SystemFolderStored());
  CheckLogParamLine("ZmapFolder,", zmp_folder);
  CheckLogParamLine("ToolFolder,", tool_folder);
  // The folder is created only when a folder key is "." and the system folder does not exist. A
  // failure is only logged.
  if ((zmp_folder == "." || tool_folder == ".") && !system_folder_.empty() &&
      !platform::FolderExists(system_folder_)) {
    CheckLogParamLine("CreateDirectory,", SystemFolderStored());
    if (platform::Status created = platform::CreateFolders(system_folder_); !created) {
      CheckLogParamLine("CreateDirectory failed,", created.reason);
    }
  }
  CheckLog("KtParam Return");
  last_load_ = report;
  return 1;
}

int KtParam::ReadSingleFile(const fs::path& path, ParamSource source, platform::Status* why) {
  // No user file, no report and no folder creation: only the reader on this one file, always with
  // `full`.
  row_segments_met_.clear();
  unrecognised_.clear();
  return ReadOneFile(path, source, true, why) ? 1 : 0;
}

void KtParam::ReadSingleLines(ParamLineReader& lines, const fs::path& label, ParamSource source) {
  row_segments_met_.clear();
  unrecognised_.clear();
  ReadLines(lines, label, source, true);
}

bool KtParam::ReadOneFile(const fs::path& path, ParamSource source, bool full, platform::Status* why) {
  // Open fills `why` when the file cannot be opened.
  std::optional<ParamLineReader> lines = ParamLineReader::Open(path, why);
  if (!lines) return false;
  ReadLines(*lines, path, source, full);
  return true;
}

void KtParam::ReadLines(ParamLineReader& lines, const fs::path& label, ParamSource source, bool full) {
  // Counted per file, so each file refills the recent slots from index 0, and the user file's
  // lines overwrite the system file's. AfterFile may then replace them all from the settings
  // store.
  int recent_filled = 0;
  ParamFileReader reader(lines);
  ParamLevel top;
  // The handlers capture locals by reference; they are used only inside reader.Run() below.
  top.line = [&](const ParamLine& line) { return ReadTopLevelLine(line, source, full, recent_filled); };
  reader.SetTopLevel(std::move(top));

  ParamLevel calc{"CALC"};
  // CALC and COMMON take their whole body through read_body; the other levels get one line at a
  // time.
  calc.read_body = [&](ParamLineReader& in, std::vector<UnrecognisedLine>& found) {
    ReadCalcSegment(in, found, source);
  };
  ParamLevel common{"COMMON"};
  common.read_body = [&](ParamLineReader& in, std::vector<UnrecognisedLine>& found) {
    ReadCommonSegment(in, found, source);
  };

  ParamLevel alter_level{"ALTER"};
  alter_level.line = [&](const ParamLine& line) {
    // ReadLine stores the value into `alter` and returns the matched entry or null. A matched key
    // counts as recognised even when its value does not read, but then its source stays as it was.
    const auto* entry = AlterKeys().ReadLine(line.text, alter);
    if (entry != nullptr && ValueReadable<KtParamAlter>(*entry, line.text)) SetSource("ALTER", entry->key, source);
    return entry != nullptr;
  };

  ParamLevel column{"COLUMN"};
  column.unknown = UnknownKeys::kReport;
  column.line = [&](const ParamLine& line) {
    const auto* entry = ColumnKeys().ReadLine(line.text, columns);
    if (entry != nullptr && ValueReadable<KtParamColumns>(*entry, line.text)) {
      SetSource("COLUMN", entry->key, source);
    }
    return entry != nullptr;
  };

  // The first segment of rows a load meets replaces the rows an earlier
  // load left; later ones (the user file's) add to them.
  auto starting_rows = [this](const char* name) {
    if (std::find(row_segments_met_.begin(), row_segments_met_.end(), name) != row_segments_met_.end()) return false;
    row_segments_met_.emplace_back(name);
    return true;
  };
  ParamLevel holder{"HOLDER"};
  holder.begin = [&] {
    // `begin` runs as the segment starts, before any of its lines.
    if (starting_rows("HOLDER")) holder_rows.clear();
  };
  holder.line = [&](const ParamLine& line) {
    std::optional<KtHolderRangeRow> row = ParseHolderRow(line.text);
    if (!row) return false;
    row->source = source;
    holder_rows.push_back(std::move(*row));
    return true;
  };
  ParamLevel feed{"FEED"};
  feed.begin = [&] {
    if (starting_rows("FEED")) feed_rows.clear();
  };
  feed.line = [&](const ParamLine& line) {
    std::optional<KtFeedRow> row = ParseFeedRow(line.text);
    if (!row) return false;
    row->source = source;
    feed_rows.push_back(*row);
    return true;
  };
  ParamLevel schd{"SCHD"};
  schd.unknown = UnknownKeys::kReport;
  schd.begin = [&] {
    if (starting_rows("SCHD")) progress_5x.clear();
  };
  schd.line = [&](const ParamLine& line) {
    // A line with the prefix counts as recognised even when it is dropped for an empty first part
    // or for a full list.
    if (!StartsWith(line.text, kProgress5XPrefix)) return false;
    KtProgress5X entry = ParseProgress5X(std::string_view(line.text).substr(kProgress5XPrefix.size()));
    entry.source = source;
    // At most kMaxProgress5X (20) entries are kept; later ones are passed over.
    if (!entry.parts[0].empty() && progress_5x.size() < static_cast<std::size_t>(kMaxProgress5X)) {
      progress_5x.push_back(std::move(entry));
    }
    return true;
  };

  ParamLevel section_level{"SECTION"};
  section_level.unknown = UnknownKeys::kReport;
  section_level.line = [&](const ParamLine& line) {
    const auto* entry = SectionKeys().ReadLine(line.text, section);
    if (entry != nullptr && ValueReadable<KtParamSection>(*entry, line.text)) {
      SetSource("SECTION", entry->key, source);
    }
    return entry != nullptr;
  };

  for (ParamLevel* level : {&calc, &common, &alter_level, &column, &holder, &feed, &schd, &section_level}) {
    reader.AddSegment(std::move(*level));
  }
  reader.Run();
  // Each line is tagged with the file it came from, and the system and user file lines of one load
  // pile up together.
  for (const UnrecognisedLine& line : reader.unrecognised()) unrecognised_.push_back({label, line});
  // Runs after every file, so the settings store's recent projects win over each file's lines.
  AfterFile();
}

bool KtParam::ReadTopLevelLine(const ParamLine& line, ParamSource source, bool full, int& recent_filled) {
  CheckLogParamLine("Param,", line.text);
  std::string_view text = line.text;
  const std::string recent_prefix = std::string(kRecentProjectKey) + " = ";
  if (StartsWith(text, recent_prefix)) {
    // Slots fill in file order up to kRecentProjectCount; extra lines, and all of them when `full`
    // is false, are recognised but change nothing.
    if (full && recent_filled < kRecentProjectCount) {
      auto index = static_cast<std::size_t>(recent_filled++);
      recent_projects.paths[index] = std::string(text.substr(recent_prefix.size()));
      recent_projects.sources[index] = source;
    }
    return true;
  }
  if (!full) {
    // Recognised but skipped when `full` is false, so the current folders stay.
    for (std::string_view key : {"ZMP-FOLDER", "TOOL-FOLDER", "BKUP-FOLDER"}) {
      if (StartsWith(text, std::string(key) + " = ")) return true;
    }
  }
  // Tried in order: the system block tables, the user block, then the read-only keys; the first
  // table that matches takes the line.
  for (const ParamKeys* table : SystemBlockKeys()) {
    if (const auto* entry = table->ReadLine(text, *this)) {
      if (ValueReadable<KtParam>(*entry, text)) SetSource("", entry->key, source);
      return true;
    }
  }
  if (const auto* entry = UserBlockKeys().ReadLine(text, *this)) {
    if (ValueReadable<KtParam>(*entry, text)) SetSource("", entry->key, source);
    return true;
  }
  // WORK-CK-PLUS and WORK-CK-MINUS have no source of their own. Their sources go to P0 and P3, and
  // to whichever of P1 and P2 the line changed, found by comparing with this snapshot.
  const std::array<double, 4> limits_before = work_ck_p;
  if (const auto* entry = ReadOnlyKeys().ReadLine(text, *this)) {
    if (ValueReadable<KtParam>(*entry, text)) {
      // TOOL-VIEW-MODE is the only read-only key recorded under its own name.
      if (entry->key == "TOOL-VIEW-MODE") SetSource("", entry->key, source);
      if (entry->key == "WORK-CK-PLUS") SetSource("", "WORK-CK-P0", source);
      if (entry->key == "WORK-CK-MINUS") SetSource("", "WORK-CK-P3", source);
      for (std::size_t i = 1; i <= 2; ++i) {
        if (work_ck_p[i] != limits_before[i]) SetSource("", "WORK-CK-P" + text::FormatInt(static_cast<int>(i)), source);
      }
    }
    return true;
  }
  return false;
}

void KtParam::ReadCalcSegment(ParamLineReader& in, std::vector<UnrecognisedLine>& found, ParamSource source) {
  CheckLogParamLine("Param,", "SEGMENT CALC");
  // Take consumes the body from the outer reader up to and including SEGMENT END.
  SegmentLines held = SegmentLines::Take(in);
  ParamLineReader lines = held.Reader(in.file_name());
  std::size_t before = found.size();
  CalcReadContext& context = calc_context();
  // csv_type is a top-level key, so the value it holds when the segment starts, from earlier lines
  // or an earlier file, is the one used.
  context.csv_type = csv_type;
  calc_set.ReadSegment(lines, context, &found);
  held.Renumber(found, before);
  // Keys count as set even when their values did not read.
  for (const std::string& key : held.KeysSet(calc_set.Describe())) SetSource("CALC", key, source);
  // The tool fields are reset after every CALC segment, so no file sets them.
  ClearCalcTool();
}

void KtParam::ClearCalcTool() {
  CheckLog("InitCalcTool in");
  calc_set.calc_tool_use = 0;
  calc_set.calc_tool_d = 0.0;
  calc_set.calc_tool_r = 0.0;
  calc_set.calc_tool_l = 0.0;
  calc_set.calc_tool_ext = 0.0;
  calc_set.calc_tool_htol = 0.0;
  calc_set.calc_tool_hchg = 0;
  calc_set.calc_tool_hname.SetText("");
  // Their values are the defaults again, whatever the file said.
  for (std::string_view key : {"CALC-TOOL-USE", "CALC-TOOL-D", "CALC-TOOL-R", "CALC-TOOL-L", "CALC-TOOL-EXT",
                               "CALC-TOOL-HTOL", "CALC-TOOL-HCHG", "CALC-TOOL-HNAME"}) {
    // With its entry erased, SourceOf reports kDefault again.
    if (auto it = sources_.find(SegmentKey("CALC", key)); it != sources_.end()) sources_.erase(it);
  }
  CheckLog("InitCalcTool out");
}

void KtParam::ReadCommonSegment(ParamLineReader& in, std::vector<UnrecognisedLine>& found, ParamSource source) {
  CheckLogParamLine("Param,", "SEGMENT COMMON");
  SegmentLines held = SegmentLines::Take(in);
  ParamLineReader lines = held.Reader(in.file_name());
  std::size_t before = found.size();
  calc_common.ReadSegment(lines, &found);
  held.Renumber(found, before);
  for (const std::string& key : held.KeysSet(calc_common.Describe())) SetSource("COMMON", key, source);
}

void KtParam::AfterFile() {
  LoadRecentFromStore();
  // With CSV-TYPE 12 a nonzero CSV-TOOL-ADD is put back to 0 after each file and recorded as set
  // by the program.
  if (csv_type == 12 && csv_tool_add != 0) {
    csv_tool_add = 0;
    SetSource("", "CSV-TOOL-ADD", ParamSource::kProgram);
  }
}

void KtParam::LoadRecentFromStore() {
  // Without a store the list stays as the files left it.
  if (settings_) recent_projects.ReadFrom(*settings_);
}

platform::Status KtParam::AddRecentProject(std::string_view path) {
  if (path.empty() || !platform::IsValidSettingsValue(path)) {
    return platform::Status::Fail("a project path cannot be empty or hold line breaks or NUL bytes");
  }
  // Re-reading first puts the new path in front of the store's current list rather than the one in
  // memory.
  LoadRecentFromStore();
  recent_projects.PutFirst(path, settings_ ? ParamSource::kSettingsStore : ParamSource::kProgram);
  // Without a store only the list in memory changes, and the result is Ok.
  return settings_ ? recent_projects.WriteTo(*settings_) : platform::Status::Ok();
}

platform::Status KtParam::ClearRecentProjects() {
  recent_projects.Clear(settings_ ? ParamSource::kSettingsStore : ParamSource::kProgram);
  return settings_ ? recent_projects.WriteTo(*settings_) : platform::Status::Ok();
}

int KtParam::Save(const fs::path& path, platform::Status* why) const {
  const fs::path system_file = path.empty() ? system_file_ : path;
  auto failed = [why](const platform::Status& status) {
    if (why != nullptr) *why = status;
    return 0;
  };
  if (system_file.empty()) return failed(platform::Status::Fail("no system folder is set"));
  // In general-user mode only the user file is written. The system file is written first, so if it
  // fails the user file is left as it was.
  if (user_mode == 0) {
    KtTextFile file(OsPath{system_file}, KtTextFile::kWrite);
    if (!file.IsOpen()) return failed(file.status());
    file.WriteHeader("Parameter File");
    WriteBlocks(file, 0);
    if (!file.Close()) return failed(file.status());
  }
  // The user file is named after the system file actually written, not always after system_file_.
  KtTextFile user(OsPath{UserFile(system_file)}, KtTextFile::kWrite);
  if (!user.IsOpen()) return failed(user.status());
  user.WriteHeader("User Parameter File");
  WriteBlocks(user, 1);
  if (!user.Close()) return failed(user.status());
  if (why != nullptr) *why = platform::Status::Ok();
  return 1;
}

void KtParam::WriteBlocks(KtTextFile& file, int block) const {
  // Block -1 writes both blocks, system first.
  if (block == 0 || block == -1) {
    for (const ParamKeys* table : SystemBlockKeys()) table->Write(file, *this);
    calc_set.WriteSegment(file);
    calc_common.WriteSegment(file);
    file.WriteText("SEGMENT ALTER\n");
    AlterKeys().Write(file, alter);
    file.WriteText("SEGMENT END\n");
  }
  if (block == 1 || block == -1) {
    for (const std::string& entry : recent_projects.paths) {
      // Empty slots are not written.
      if (!entry.empty()) file.WriteString(kRecentProjectKey, entry);
    }
    UserBlockKeys().Write(file, *this);
    file.WriteText("SEGMENT SECTION\n");
    SectionKeys().Write(file, section);
    file.WriteText("SEGMENT END\n");
  }
}

int KtParam::LoadSupplement(std::string_view sheet_path, bool by_group) {
  std::string name = platform::SplitStoredPath(sheet_path).name;
  std::string file_name = std::string(kProgramName) + ".in2";
  // A "-" from the second character up to the second-to-last one names a
  // group of sheets. '-' is never a trail byte, but a lead byte before it
  // would be: the search keeps to character starts.
  std::size_t dash = std::string::npos;
  // "G1-part" has its dash at 2, within 1..5, giving group "G1". "AB-" has its dash at 2, beyond
  // size - 2 = 1, so there is no group. The search from index 1 ignores a leading dash.
  if (by_group && name.size() >= 3) {
    std::size_t at = text::FindAligned(name, '-', 1);
    if (at != std::string::npos && at <= name.size() - 2) dash = at;
  }
  if (dash != std::string::npos) {
    std::string group = name.substr(0, dash);
    // The group becomes a folder name: it must not lead out of the system folder.
    if (!platform::IsSafeFileName(group)) {
      CheckLogParamLine("KtParam::LoadSupplement refused group,", group);
      return -1;
    }
    fs::path file = system_folder_ / platform::ToOsPath(group) / file_name;
    // A missing group file returns 0 before TOOL-FOLDER changes.
    if (LoadFileAs(file, true, ParamSource::kSupplementFile, ParamSource::kSupplementFile) == 0) return 0;
    // TOOL-FOLDER is stored in text form, written in the system folder's own separator style.
    tool_folder = JoinStoredFolder(SystemFolderStored(), group);
    SetSource("", "TOOL-FOLDER", ParamSource::kSupplementFile);
    return 1;
  }
  // Without a group, or with `by_group` false, the system folder's supplementary file is read.
  return LoadFileAs(system_folder_ / file_name, true, ParamSource::kSupplementFile, ParamSource::kSupplementFile);
}

double KtParam::GetWorkPitch(double size1, double size2) {
  double pitch = work_pitch_val;
  if (work_pitch_type != 0) {
    if (work_pitch_val < 1) {
      work_pitch_val = 1;
      SetSource("", "WORK-PITCH-VAL", ParamSource::kProgram);
    }
    // Sizes 300 and 200 with a count of 1000 give 0.3; a stored count of 0.5 is first raised to 1,
    // giving 300.
    pitch = std::max(size1, size2) / work_pitch_val;
  }
  // The pitch never falls below 0.001: a fixed pitch of 0 or below gives 0.001.
  return pitch < 0.001 ? 0.001 : pitch;
}

std::optional<std::string> KtParam::FindHolderForTool(int tool_type, double diameter) const {
  for (const KtHolderRangeRow& row : holder_rows) {
    // The first row in file order wins, with both ends of the range included.
    if (row.tool_type == tool_type && row.min_diameter <= diameter && diameter <= row.max_diameter) return row.holder;
  }
  return std::nullopt;
}

std::optional<std::pair<double, double>> KtParam::FindFeedForTool(int tool_type, double diameter) const {
  for (const KtFeedRow& row : feed_rows) {
    // Same rule as FindHolderForTool: first row in file order, both ends included.
    if (row.tool_type == tool_type && row.min_diameter <= diameter && diameter <= row.max_diameter) {
      return std::pair{row.value1, row.value2};
    }
  }
  return std::nullopt;
}

bool KtParam::MatchProgress5X(std::string_view name) const {
  // An empty list matches nothing.
  return std::any_of(progress_5x.begin(), progress_5x.end(),
                     [name](const KtProgress5X& entry) { return entry.Matches(name); });
}

int KtParam::MaxProcFromDialog(int entered) {
  // Rounds up to a multiple of 100 in long long, so adding 99 cannot overflow: 150 gives 200, and
  // 701 gives 800, capped to 700. Division truncates toward zero, so 0 and any negative entry give
  // 0 and then 100.
  long long rounded = (static_cast<long long>(entered) + 99) / 100 * 100;
  if (rounded <= 0) return 100;
  if (rounded > kMaxProcLimit) return kMaxProcLimit;
  return static_cast<int>(rounded);
}

std::string KtParam::ResolvedFolder(std::string_view stored_folder) const {
  // Only the exact text "." is replaced; a relative folder stays as written, to be taken against
  // the system folder by FolderOsPath.
  if (stored_folder == ".") return SystemFolderStored();
  return std::string(stored_folder);
}

fs::path KtParam::FolderOsPath(std::string_view stored_folder) const {
  return platform::ToOsPath(ResolvedFolder(stored_folder), system_folder_);
}

void KtParam::SetSource(std::string_view segment, std::string_view key, ParamSource source) {
  // A later file's setting overwrites an earlier one, so the last file to set a key is its source.
  sources_.insert_or_assign(SegmentKey(segment, key), source);
}

ParamSource KtParam::SourceOf(std::string_view key, std::string_view segment) const {
  auto it = sources_.find(SegmentKey(segment, key));
  // A key no file set reports kDefault.
  return it == sources_.end() ? ParamSource::kDefault : it->second;
}

std::vector<KtParamKeyView> KtParam::Describe() const {
  // Built once, on the first call, with no folder and no store; its formatted values serve as the
  // defaults.
  static const KtParam defaults;
  std::vector<KtParamKeyView> views;
  auto add_table = [&](const auto& table, const auto& object, const auto& default_object, const char* block,
                       const char* segment) {
    for (const auto& entry : table.entries()) {
      if (entry.key == "WORK-CK-PLUS" || entry.key == "WORK-CK-MINUS") continue;  // no value of their own
      views.push_back({block, segment, entry.key, table.Format(entry, object), table.Format(entry, default_object),
                       SourceOf(entry.key, segment)});
    }
  };
  auto add_described = [&](const std::vector<std::pair<std::string, std::string>>& fields,
                           const std::vector<std::pair<std::string, std::string>>& default_fields, const char* block,
                           const char* segment) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // Defaults pair up by index; a field beyond the default list gets "".
      views.push_back({block, segment, fields[i].first, fields[i].second,
                       i < default_fields.size() ? default_fields[i].second : std::string(),
                       SourceOf(fields[i].first, segment)});
    }
  };

  for (const ParamKeys* table : SystemBlockKeys()) add_table(*table, *this, defaults, "system", "");
  add_described(calc_set.Describe(), defaults.calc_set.Describe(), "system", "CALC");
  add_described(calc_common.Describe(), defaults.calc_common.Describe(), "system", "COMMON");
  add_table(AlterKeys(), alter, defaults.alter, "system", "ALTER");

  // Recent projects have no default value, and empty slots are left out.
  for (std::size_t i = 0; i < recent_projects.paths.size(); ++i) {
    if (recent_projects.paths[i].empty()) continue;
    views.push_back({"user", "", std::string(kRecentProjectKey), recent_projects.paths[i], "",
                     recent_projects.sources[i]});
  }
  add_table(UserBlockKeys(), *this, defaults, "user", "");
  add_table(SectionKeys(), section, defaults.section, "user", "SECTION");

  add_table(ReadOnlyKeys(), *this, defaults, "read-only", "");
  add_table(ColumnKeys(), columns, defaults.columns, "read-only", "COLUMN");
  return views;
}

std::array<double, 3> ColourFractions(int colour) {
  // 0x0080FF gives red 255/255 = 1.0, green 128/255 ≈ 0.502, blue 0.
  auto byte = [colour](int shift) { return static_cast<double>((colour >> shift) & 0xFF) / 255.0; };
  return {byte(0), byte(8), byte(16)};
}

}  // namespace tarvik
