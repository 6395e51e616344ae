// tarvik cut WORK PROGRAM: a plain material-removal simulation.
//
//   tarvik cut WORK.zmp --tools T.tld --tool NAME [--holders H.hld] [--calc SET] [--machine M.mcn]
//              [--start X,Y,Z] [--tolerance T] [--threads N] PROGRAM.nc --out RESULT.zmp [--csv VOLUMES.csv]
//
// The NC file is read as `tarvik nc` reads it (cut into its programs, one
// sub-program registry), then the cutter set of the named tool is moved
// along every motion piece in motion order (calc/cut_program.h): feeds cut,
// rapids only mark what they meet. The resulting work goes to --out and,
// with --csv, one line per piece: file line, kind, removed volume, edge
// class, cutting depth and error bits.
//
// Choices:
// - The calculation parameters are the --calc file's, else the tool's own
//   set when its CALC_DATA is 1, else the defaults. They are evaluated for
//   the tool and the first program's reference feed; CALC-TOOL-USE takes
//   the calculation tool's sizes (CALC-TOOL-D, -R, -L) as the calculation
//   does. G00-SPACE-XY and G00-TO-G01-UP reach the cutter set.
// - The holder is the tool's holder or holder set from --holders; without
//   that file the tool is cut with its flute and shank alone (a note and
//   the summary say so). A tool that names no holder is cut the same way.
// - The chordal tolerance of the tool solids is the work pitch times 0.1
//   (the system default of TOOL-CAL-TOL), at least 0.01 mm, unless
//   --tolerance gives it. NC coordinates are those of the tool tip.
// - No stick-out search: nothing here reports the stick-out a holder needs.
// - Each program of the file cuts with its own process colour (4, 5, ...),
//   the sub-programs it calls with its colour. A start Z below the work's
//   top is a warning, not a refusal.
// - Outputs never replace an input: --out and --csv naming an input file
//   (or each other) are refused before anything is read. A program the
//   reading refused, a segment that cannot be cut or a cancel writes
//   nothing; both outputs are saved through temporary files.
// - CSV: "line,kind,volume,class,depth,flags" with CR LF; the line of the
//   input file, the piece kind as `tarvik nc --pieces` names it, the volume
//   in mm3 with 6 decimals (0 for rapids: they remove nothing), the class as
//   a word (empty when the piece removed nothing), the cutting depth with 3
//   decimals (0 when nothing was removed) and the bits in hex.
// - Progress: a percentage line on standard error, redrawn in place, only
//   when standard error is a terminal; it ends with the time taken.
// - The cutter set's fast path cuts (the same results as the reference);
//   --threads gives its thread count, 1 by default.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "calc/calc_set_file.h"
#include "calc/cut_program.h"
#include "cli/command.h"
#include "cli/json_output.h"
#include "cli/nc_file_programs.h"
#include "cli/text_report.h"
#include "core/printf_format.h"
#include "core/text/encoding.h"
#include "core/text/number.h"
#include "core/ui_port.h"
#include "nc/nc_block.h"
#include "nc/nc_data.h"
#include "nc/nc_read_settings.h"
#include "nc/nc_split.h"
#include "nc/nc_subprogram.h"
#include "platform/chrono.h"
#include "platform/file_ops.h"
#include "platform/safe_file.h"
#include "platform/stored_path.h"
#include "tooling/holder.h"
#include "tooling/machine_file.h"
#include "tooling/tool_file.h"
#include "work/cutter_set.h"
#include "work/zmap.h"
#include "work/zmap_cut_fast.h"

namespace tarvik::cli {
namespace {

// TOOL-CAL-TOL's default: the tool solids' tolerance as a share of the pitch.
constexpr double kToleranceShareOfPitch = 0.1;
constexpr double kLeastDefaultTolerance = 0.01;
// The CSV is handed to the file in pieces of about this size.
constexpr std::size_t kCsvChunk = 1 << 16;

// The one place a program coordinate is read, in mm.
double Mm(const NCValue& value) { return value.value(); }

// A value that rounds to zero is written without a sign.
std::string Fixed(double value, int decimals) {
  const std::string text = text::FormatFixed(value, decimals);
  return text.find_first_not_of("-0.") == std::string::npos ? text::FormatFixed(0.0, decimals) : text;
}
double Rounded(double value, double scale) { return std::round(value * scale) / scale + 0.0; }

const char* EdgeClassName(int edge_class) {
  switch (edge_class) {
    case kEdgeLeft: return "left";
    case kEdgeAcross: return "across";
    case kEdgePlunge: return "plunge";
    case kEdgeSteepWall: return "steep-wall";
    default: return "right";
  }
}

// True when both name the same file (or would, once created).
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  if (std::filesystem::exists(a, error) && std::filesystem::exists(b, error)) {
    const bool same = std::filesystem::equivalent(a, b, error);
    if (!error) return same;
  }
  std::error_code error_a;
  std::error_code error_b;
  const std::filesystem::path canonical_a = std::filesystem::weakly_canonical(a, error_a);
  const std::filesystem::path canonical_b = std::filesystem::weakly_canonical(b, error_b);
  if (error_a || error_b) return a.lexically_normal() == b.lexically_normal();
  return canonical_a == canonical_b;
}

// The UI port of a cut: messages on standard error, and on a terminal the
// progress as one line redrawn in place.
class CutUiPort : public BatchUiPort {
 public:
  CutUiPort(std::ostream& err, bool terminal)
      : BatchUiPort([this](std::string_view text, MsgIcon icon, MsgButtons, MsgAnswer) { Show(text, icon); }),
        err_(err),
        terminal_(terminal) {}

  void ProgressText(std::string_view text) override {
    label_ = text::Cp932ToUtf8(text);
    Draw();
  }
  void ProgressValue(long long done, long long total) override {
    const long long percent = total > 0 ? done * 100 / total : 0;
    if (percent == percent_) return;
    percent_ = percent;
    Draw();
  }
  // Ends the progress line: with the time taken when the run went through,
  // else it is cleared for the error that follows.
  void Finish(bool done, double seconds) {
    if (!terminal_ || !drawn_) return;
    if (!done) return Clear();
    err_ << '\r' << label_ << " done in " << Fixed(seconds, 1) << " s\x1b[K\n" << std::flush;
    drawn_ = false;
  }

 private:
  void Show(std::string_view text, MsgIcon icon) {
    Clear();
    err_ << "tarvik: " << (icon == MsgIcon::Error ? "error: " : icon == MsgIcon::Warning ? "warning: " : "")
         << text::Cp932ToUtf8(text) << '\n';
  }
  void Draw() {
    if (!terminal_) return;
    err_ << '\r' << label_ << ' ' << (percent_ < 0 ? 0 : percent_) << " %\x1b[K" << std::flush;
    drawn_ = true;
  }
  void Clear() {
    if (!drawn_) return;
    err_ << "\r\x1b[K" << std::flush;
    drawn_ = false;
  }

  std::ostream& err_;
  bool terminal_;
  bool drawn_ = false;
  std::string label_;
  long long percent_ = -1;
};

// The CSV, written safely while the pieces are cut.
class VolumeCsv {
 public:
  explicit VolumeCsv(const std::filesystem::path& path) : writer_(path) {}

  bool Open() {
    if (!writer_.Open()) return false;
    buffer_ = "line,kind,volume,class,depth,flags\r\n";
    return true;
  }
  void Add(std::uint32_t file_line, const KtPieceCut& cut) {
    const bool removed = cut.volume >= kLeastCutVolume;
    const double depth = removed && cut.result.cutting_depth ? std::max(*cut.result.cutting_depth, 0.0) : 0.0;
    buffer_ += text::FormatInt(file_line);
    buffer_ += ',';
    buffer_ += PieceKindName(cut.piece->kind);
    buffer_ += ',';
    buffer_ += Fixed(cut.volume, 6);
    buffer_ += ',';
    if (removed) buffer_ += EdgeClassName(cut.edge_class);
    buffer_ += ',';
    buffer_ += Fixed(depth, 3);
    buffer_ += ',';
    buffer_ += FormatPrintf("0x%X", {cut.flags});
    buffer_ += "\r\n";
    if (buffer_.size() >= kCsvChunk) Flush();
  }
  const platform::Status& status() const { return writer_.status(); }
  platform::Status Commit() {
    Flush();
    return writer_.Commit();
  }

 private:
  void Flush() {
    writer_.Write(buffer_);
    buffer_.clear();
  }

  platform::SafeFileWriter writer_;
  std::string buffer_;
};

class CutCommand : public Command {
 public:
  const char* name() const override { return "cut"; }
  const char* summary() const override {
    return "Cut a work along an NC program with one tool and write the resulting work (and a CSV per piece)";
  }

  void Configure(CLI::App& app) override {
    app.add_option("work", work_file_, "The work file to start from (.zmp)")->required();
    app.add_option("program", nc_file_, "The NC file")->required();
    app.add_option("--tools", tools_file_, "Tool file (.tld) holding the tool")->required()->type_name("T.tld");
    app.add_option("--tool", tool_name_, "Name of the tool in the tool file")->required()->type_name("NAME");
    app.add_option("--holders", holders_file_, "Holder file (.hld) with the tool's holder (default: no holder)")
        ->type_name("H.hld");
    app.add_option("--calc", calc_file_, "Calculation parameter set file (default: the tool's or the defaults)")
        ->type_name("SET");
    app.add_option("--machine", machine_file_, "Machine file (.mcn) the program runs on (default: machine defaults)")
        ->type_name("M.mcn");
    app.add_option("--start", start_text_, "Tool position before the first program (default 0,0,0)")
        ->type_name("X,Y,Z");
    app.add_option("--tolerance", tolerance_, "Chordal tolerance of the tool solids in mm (default: pitch x 0.1)")
        ->type_name("T");
    app.add_option("--threads", threads_, "Threads that cut parts of the work side by side (default 1)")
        ->type_name("N")
        ->check(CLI::Range(1, kMaxCutThreads));
    app.add_option("--out", out_file_, "The resulting work file")->required()->type_name("RESULT.zmp");
    app.add_option("--csv", csv_file_, "Write one line per motion piece to this CSV file")->type_name("VOLUMES.csv");
  }

  int Run(CliContext& context) override {
    const std::optional<NCPosition> start = ParseStartPosition(start_text_);
    if (!start) {
      context.Error("--start: expected three numbers X,Y,Z in mm, not '" + start_text_ + "'");
      return kExitUsage;
    }
    if (tolerance_ && !(std::isfinite(*tolerance_) && *tolerance_ > 0)) {
      context.Error("--tolerance: expected a length above 0 in mm");
      return kExitUsage;
    }
    if (!CheckOutputs(context)) return kExitUsage;

    const bool terminal = context.err == &std::cerr && ::isatty(STDERR_FILENO) != 0;
    CutUiPort port(*context.err, terminal);
    ScopedUiPort scope(port);

    if (!ReadInputs(context)) return kExitFailure;
    if (!ReadPrograms(context, *start)) return kExitFailure;
    if (!PrepareTool(context)) return kExitFailure;
    std::unique_ptr<KtCutterSet> cutter = BuildCutter();
    if (cutter == nullptr) {
      context.Error(tool_name_ + ": the tool cannot be built for cutting");
      return kExitFailure;
    }
    const KtPoint3d start_point{Mm(start->x), Mm(start->y), Mm(start->z)};
    if (start_point.z < work_.top_z()) {
      *context.err << "tarvik: warning: the start Z " << Fixed(start_point.z, 3) << " lies below the work's top "
                   << Fixed(work_.top_z(), 3) << "; the first move may cut from inside the material\n";
    }
    KtCutTotals totals;
    if (const int code = Simulate(context, port, *cutter, start_point, totals); code != kExitOk) return code;
    if (context.json) {
      PrintJsonSummary(context, totals);
    } else {
      PrintTextSummary(context, totals);
    }
    return kExitOk;
  }

 private:
  // The outputs against every input and each other, before anything is read.
  bool CheckOutputs(CliContext& context) const {
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {"the work", work_file_},       {"the NC file", nc_file_},    {"the tool file", tools_file_},
        {"the holder file", holders_file_}, {"the calculation set", calc_file_}, {"the machine file", machine_file_}};
    const std::vector<std::pair<std::string, std::string>> outputs = {{"--out", out_file_}, {"--csv", csv_file_}};
    for (const auto& [option, output] : outputs) {
      if (output.empty()) continue;
      for (const auto& [what, input] : inputs) {
        if (input.empty() || !SameFile(output, platform::ResolveExisting(input))) continue;
        context.Error(option + " " + output + " is " + what + " read by this command; choose another file");
        return false;
      }
    }
    if (!csv_file_.empty() && SameFile(out_file_, csv_file_)) {
      context.Error("--csv and --out name the same file " + out_file_);
      return false;
    }
    return true;
  }

  bool ReadInputs(CliContext& context) {
    if (!work_.LoadData(platform::ResolveExisting(work_file_))) {
      context.Error(work_file_ + ": the work file cannot be read: " + work_.error());
      return false;
    }
    if (!machine_file_.empty()) {
      if (platform::Status status = ReadMachineFile(platform::ResolveExisting(machine_file_), machine_); !status) {
        context.Error(machine_file_ + ": the machine file cannot be read: " + status.reason);
        return false;
      }
    }
    if (!calc_file_.empty()) {
      CalcReadContext read_context;
      CalcSetFile set_file;
      if (platform::Status status = ReadCalcSetFile(platform::ResolveExisting(calc_file_), read_context, set_file);
          !status) {
        context.Error(calc_file_ + ": the calculation parameter set cannot be read: " + status.reason);
        return false;
      }
      calc_ = set_file.set;
    }
    return ReadTool(context) && ReadHolders(context);
  }

  bool ReadTool(CliContext& context) {
    tools_path_ = platform::ResolveExisting(tools_file_);
    KtToolFileContent content;
    CalcReadContext read_context;
    platform::Status why;
    if (!ReadToolFile(tools_path_, content, read_context, &why)) {
      context.Error(tools_file_ + ": the tool file cannot be read: " + why.reason);
      return false;
    }
    const std::optional<std::string> name = text::TryUtf8ToCp932(tool_name_);
    for (const KtToolData& tool : content.tools) {
      if (!name || tool.name != *name) continue;
      tool_ = tool;
      if (calc_file_.empty() && tool.calc_data == 1) calc_ = tool.calc;
      return true;
    }
    context.Error(tools_file_ + ": no tool named " + tool_name_);
    return false;
  }

  bool ReadHolders(CliContext& context) {
    const std::string holder = text::Cp932ToUtf8(tool_.holder);
    if (holders_file_.empty()) {
      if (!holder.empty()) {
        *context.err << "tarvik: note: tool " << tool_name_ << " is held by " << holder
                     << "; without --holders it is cut with its shank alone\n";
      }
      return true;
    }
    platform::Status why;
    if (!holders_.LoadFile(platform::ResolveExisting(holders_file_), nullptr, &why)) {
      context.Error(holders_file_ + ": the holder file cannot be read: " + why.reason);
      return false;
    }
    if (holder.empty()) return true;
    if (tool_.holder_set == 1) {
      if (holders_.SetIndex(tool_.holder) < 0) {
        context.Error(holders_file_ + ": no holder set named " + holder + " (the holder of tool " + tool_name_ + ")");
        return false;
      }
      if (!holders_.CheckSet(tool_.holder)) {
        context.Error(holders_file_ + ": the holder set " + holder + " names a holder the file does not hold");
        return false;
      }
    } else if (holders_.HolderIndex(tool_.holder) < 0) {
      context.Error(holders_file_ + ": no holder named " + holder + " (the holder of tool " + tool_name_ + ")");
      return false;
    }
    holder_name_ = holder;
    return true;
  }

  // Cuts the file into its programs and reads them as the slots of one run.
  bool ReadPrograms(CliContext& context, const NCPosition& start) {
    const std::filesystem::path input = platform::ResolveExisting(nc_file_);
    if (platform::Status status = platform::ReadFileBytes(input, nc_bytes_); !status) {
      context.Error(nc_file_ + ": the NC file cannot be read: " + status.reason);
      return false;
    }
    // The reading's boxes are printed from its message lists instead.
    BatchUiPort quiet([](std::string_view, MsgIcon, MsgButtons, MsgAnswer) {});
    ScopedUiPort scope(quiet);
    const NCSplitResult split = SplitIntoPrograms(nc_bytes_, input, machine_);
    if (split.limit_reached) {
      *context.err << "tarvik: warning: " << nc_file_ << ": more than " << kNcMaxSplitPrograms
                   << " programs; lines from " << split.first_unsplit_line << " on are not cut\n";
    }
    const NCReadSettings settings = ReadSettingsFor(machine_, registry_);
    NCPosition position = start;
    for (const NCSplitPart& part : split.parts) {
      NcFileProgram& program = programs_.emplace_back();
      program.part = part;
      ReadProgram(program, nc_bytes_, static_cast<int>(programs_.size() - 1), calc_, tool_.diam, settings,
                  position);
      if (!ReportReading(context, program)) return false;
    }
    for (const NCSubCall& call : registry_.pending_calls()) {
      *context.err << "tarvik: warning: " << nc_file_ << ": P" << call.program
                   << " is called but not in the file; its moves are not cut\n";
    }
    return true;
  }

  bool ReportReading(CliContext& context, const NcFileProgram& program) const {
    for (const NCReadMessage& message : program.data->read_messages()) {
      const std::uint32_t line = program.FileLine(message.source_line);
      *context.err << "tarvik: " << (message.severity == NCReadSeverity::kRefusal ? "error: " : "warning: ")
                   << nc_file_ << (line != 0 ? ": line " + text::FormatInt(line) : std::string()) << ": "
                   << text::Cp932ToUtf8(message.text) << '\n';
    }
    if (program.result == kNcLoadOk) return true;
    const std::string why =
        program.result == kNcLoadNoMemory ? " cannot be read: out of memory" : " was refused by the reading";
    context.Error(nc_file_ + ": program " + text::FormatInt(static_cast<long long>(programs_.size())) + why +
                  "; nothing is cut");
    return false;
  }

  // The calculation parameters evaluated for the tool, the calculation
  // tool's sizes taken over, the holder profile built.
  bool PrepareTool(CliContext& context) {
    const int feed = programs_.empty() ? 0 : programs_.front().data->reference_feed;
    if (calc_.EvaluateAll(tool_.diam, tool_.rad, tool_.edge, feed) != 1) {
      context.Error("the calculation parameters cannot be evaluated for tool " + tool_name_);
      return false;
    }
    if (calc_.calc_tool_use == 1 && (calc_.calc_tool_d >= 0.01 || calc_.calc_tool_l >= 0.01)) {
      const int result = tool_.ApplyOverrides(calc_);
      if (result < 0) {
        context.Error(result == -2 ? "the calculation tool (CALC-TOOL-D, -R) does not suit the type of tool " +
                                         tool_name_
                                   : "the calculation tool's radius exceeds its stick-out (CALC-TOOL-R, -L)");
        return false;
      }
    }
    if (!holder_name_.empty()) {
      holder_ = tool_.holder_set == 1 ? holders_.SetProfile(tool_.holder, tool_.real_len).entries
                                      : holders_.HolderProfile(tool_.holder, tool_.real_len).entries;
    }
    return true;
  }

  std::unique_ptr<KtCutterSet> BuildCutter() const {
    KtCutterInputs inputs;
    inputs.tool = tool_;
    inputs.holder = holder_;
    inputs.tolerance =
        tolerance_ ? *tolerance_ : std::max(kLeastDefaultTolerance, work_.pitch_x() * kToleranceShareOfPitch);
    inputs.stick_out_search = false;
    inputs.tool_folder = platform::FromOsPath(tools_path_.parent_path());
    ApplyCalcSetClearances(calc_, inputs);
    std::unique_ptr<KtCutterSet> cutter = KtCutterSet::Build(inputs);
    if (cutter != nullptr) cutter->SetFastPath(true, threads_);
    return cutter;
  }

  // Cuts every program and writes both outputs; `totals` gets what was cut.
  int Simulate(CliContext& context, CutUiPort& port, KtCutterSet& cutter, const KtPoint3d& start,
               KtCutTotals& totals) {
    std::unordered_map<const KtNCData*, const NcFileProgram*> part_of;
    for (const NcFileProgram& program : programs_) part_of[program.data.get()] = &program;
    KtCutOptions options;
    options.rapid_mode = machine_.general.g00_type == 0 ? kRapidBox : kRapidStraight;
    options.work_offsets = machine_.work.offsets;
    options.lookup = [this](int program_no) -> KtNCData* {
      if (program_no == 0) return nullptr;
      for (NcFileProgram& program : programs_) {
        if (program.data->program_no == program_no) return program.data.get();
      }
      return nullptr;
    };
    KtCutRun run(work_, cutter, options, start);

    std::unique_ptr<VolumeCsv> csv;
    if (!csv_file_.empty()) {
      csv = std::make_unique<VolumeCsv>(csv_file_);
      if (!csv->Open()) {
        context.Error(csv_file_ + ": the CSV file cannot be written: " + csv->status().reason);
        return kExitFailure;
      }
      run.SetVisitor([&csv, &part_of](const KtPieceCut& cut) {
        csv->Add(part_of.at(cut.program)->FileLine(cut.block->source_line), cut);
      });
    }

    const auto started = std::chrono::steady_clock::now();
    const platform::Status status = CutPrograms(run);
    port.Finish(status.ok && !run.cancelled(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    if (!status) {
      context.Error(nc_file_ + ": a move could not be cut (" + status.reason + "); nothing is written");
      return kExitFailure;
    }
    if (run.cancelled()) {
      context.Error("cancelled; nothing is written");
      return kExitFailure;
    }

    if (csv != nullptr) {
      if (platform::Status status = csv->Commit(); !status) {
        context.Error(csv_file_ + ": the CSV file cannot be written: " + status.reason);
        return kExitFailure;
      }
    }
    if (!work_.SaveData(out_file_)) {
      context.Error(out_file_ + ": the resulting work cannot be written: " + work_.error());
      return kExitFailure;
    }
    totals = run.totals();
    return kExitOk;
  }

  // Each program of the file in order, with its own colour and share of the
  // progress; a program already cut as a call is passed over.
  platform::Status CutPrograms(KtCutRun& run) const {
    const std::size_t count = programs_.size();
    const double share = 1.0 / static_cast<double>(count);
    for (std::size_t i = 0; i < count && !run.cancelled(); ++i) {
      const KtNCData& data = *programs_[i].data;
      if (run.WasCut(data)) continue;
      UiPort().ProgressText(CutProgressText(static_cast<int>(i + 1), static_cast<int>(count),
                                            platform::FromOsPath(data.file_name())));
      if (platform::Status status = run.Cut(data, static_cast<int>(i % 100) + 4, share * i, share * (i + 1));
          !status) {
        return status;
      }
    }
    return platform::Status::Ok();
  }


  void PrintTextSummary(CliContext& context, const KtCutTotals& totals) const {
    std::ostream& out = *context.out;
    out << nc_file_ << ": cut into " << work_file_ << " with tool " << tool_name_ << '\n';
    PrintKeyLine(out, "holder", holder_name_.empty() ? std::string("none (tool and shank only)") : holder_name_);
    PrintKeyLine(out, "programs", text::FormatInt(static_cast<long long>(programs_.size())));
    PrintKeyLine(out, "pieces", text::FormatInt(totals.pieces));
    PrintKeyLine(out, "cutting pieces", text::FormatInt(totals.cutting_pieces));
    PrintKeyLine(out, "volume", Fixed(totals.volume, 3) + " mm3");
    PrintKeyLine(out, "rapid hits", text::FormatInt(totals.rapid_hits));
    PrintKeyLine(out, "holder hits", text::FormatInt(totals.holder_hits));
    PrintKeyLine(out, "jig hits", text::FormatInt(totals.jig_hits));
    PrintKeyLine(out, "result", out_file_);
    if (!csv_file_.empty()) PrintKeyLine(out, "csv", csv_file_);
  }

  void PrintJsonSummary(CliContext& context, const KtCutTotals& totals) const {
    PrintJson(context, {{"file", nc_file_},
                        {"work", work_file_},
                        {"tool", tool_name_},
                        {"holder", holder_name_.empty() ? nlohmann::json(nullptr) : nlohmann::json(holder_name_)},
                        {"programs", programs_.size()},
                        {"pieces", totals.pieces},
                        {"cutting_pieces", totals.cutting_pieces},
                        {"volume", Rounded(totals.volume, 1000.0)},
                        {"rapid_hits", totals.rapid_hits},
                        {"holder_hits", totals.holder_hits},
                        {"jig_hits", totals.jig_hits},
                        {"flags", totals.flags},
                        {"out", out_file_},
                        {"csv", csv_file_.empty() ? nlohmann::json(nullptr) : nlohmann::json(csv_file_)}});
  }

  std::string work_file_;
  std::string nc_file_;
  std::string tools_file_;
  std::string tool_name_;
  std::string holders_file_;
  std::string calc_file_;
  std::string machine_file_;
  std::string start_text_ = "0,0,0";
  std::optional<double> tolerance_;
  int threads_ = 1;
  std::string out_file_;
  std::string csv_file_;

  KtZmap2 work_;
  KtMachine machine_;
  KtCalcSetData calc_;
  std::filesystem::path tools_path_;
  KtToolData tool_;
  KtHolderLib holders_;
  std::string holder_name_;  // UTF-8; empty without a holder
  std::vector<KtProfileEntry> holder_;
  std::string nc_bytes_;
  KtSubProgramRegistry registry_;
  std::vector<NcFileProgram> programs_;
};

}  // namespace

std::unique_ptr<Command> MakeCutCommand() { return std::make_unique<CutCommand>(); }

}  // namespace tarvik::cli
