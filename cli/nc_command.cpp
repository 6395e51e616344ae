// tarvik nc FILE: reads an NC file the way a process reads it and prints
// what each of its programs does.
//
//   tarvik nc FILE [--machine M.mcn] [--calc SET] [--start X,Y,Z] [--split] [--pieces] [--json]
//
// The file is cut into its programs (program ends and tool changes, as the
// machine's ATC-MODE has it); each part is read from its bytes of the file,
// the first from --start, every further one from where the one before it
// ended. The parts are read as the slots 0, 1, ... of one run, with one
// sub-program registry, so a main program and the sub-programs that follow
// it in the file resolve each other; the view data follows calls into any
// program of the run. Nothing is written unless --split asks for the part
// files beside the input.
//
// Messages of the reading are collected, not shown as they come, and printed
// once per program with the line of the input file they concern.
#include <CLI/CLI.hpp>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calc/calc_set_file.h"
#include "cli/command.h"
#include "cli/json_output.h"
#include "cli/nc_file_programs.h"
#include "cli/text_report.h"
#include "core/text/encoding.h"
#include "core/text/number.h"
#include "core/ui_port.h"
#include "nc/nc_block.h"
#include "nc/nc_data.h"
#include "nc/nc_read_settings.h"
#include "nc/nc_split.h"
#include "nc/nc_subprogram.h"
#include "nc/nc_view.h"
#include "platform/file_ops.h"
#include "platform/stored_path.h"
#include "tooling/machine_file.h"

namespace tarvik::cli {
namespace {

// Three decimals; a value that rounds to zero is "0.000", never "-0.000".
std::string Fixed3(double value) { return text::FormatFixed(std::abs(value) < 0.0005 ? 0.0 : value, 3); }
// JSON counterpart of Fixed3. It rounds to three decimals, e.g. 1.23456 becomes 1.235, and sends
// anything below 0.0005 in size to 0.0 so no -0.0 appears.
double Rounded3(double value) { return std::abs(value) < 0.0005 ? 0.0 : std::round(value * 1000.0) / 1000.0; }

// Never shortens: text longer than width is printed whole and pushes the later columns right.
std::string PadRight(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

// Left pads to width for right-aligned numbers; longer text is returned as it is.
std::string PadLeft(std::string text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// One line the report prints under a program: a reading message or a
// finding of the view data, with its line in the input file (0: the
// program as a whole).
struct ReportMessage {
  std::uint32_t file_line = 0;
  // Shown in JSON as severity "refusal"; otherwise "warning".
  bool refusal = false;
  std::string text;  // UTF-8
};

// One program of the file and what its reading gave.
struct ProgramRun : NcFileProgram {
  std::string display_name;  // UTF-8 path of the part
  NCViewTotals totals;
  // Counted with ForEachPiece, so it includes the extra pieces of divided blocks.
  std::size_t piece_count = 0;
  // Set when any block used incremental or zero-origin distance mode.
  bool incremental = false;
  std::uint32_t refused_at = 0;  // file line of the refusal, 0 when none
  std::vector<ReportMessage> messages;
};

// Calls `visit(block, piece)` for every motion piece in motion order.
template <typename Visit>
void ForEachPiece(const KtNCData& data, Visit visit) {
  // Blocks with moved == 0 give no pieces. A block's extra pieces are visited first, and the block
  // itself, as an NCMove, is its last piece.
  for (std::size_t i = 0; i < data.block_count(); ++i) {
    const NCBlock& block = data.block(i);
    if (block.moved == 0) continue;
    for (const NCMove& piece : data.ExtraPieces(block)) visit(block, piece);
    visit(block, static_cast<const NCMove&>(block));
  }
}

// Full sentence for the text report and the error lines; a refusal names the first file line at
// which one was recorded.
std::string ResultText(const ProgramRun& run) {
  switch (run.result) {
    case kNcLoadOk: return "read";
    case kNcLoadRefused:
      return run.refused_at != 0 ? "refused: the reading stopped at line " + text::FormatInt(run.refused_at)
                                 : std::string("refused");
    case kNcLoadNoMemory: return "not read: out of memory";
    default: return "not read";
  }
}

// Short form for the JSON "result" field.
std::string ResultWord(int result) {
  switch (result) {
    case kNcLoadOk: return "read";
    case kNcLoadRefused: return "refused";
    case kNcLoadNoMemory: return "out of memory";
    default: return "not read";
  }
}

// Reads the file and the optional machine and calculation files, splits the file into programs,
// reads them in order, computes their view totals and then prints one report.
class NcCommand : public Command {
 public:
  const char* name() const override { return "nc"; }
  const char* summary() const override {
    return "Read an NC file: per program its tool, distances, times, highest Z and every warning";
  }

  void Configure(CLI::App& app) override {
    app.add_option("file", file_, "The NC file")->required();
    app.add_option("--machine", machine_file_, "Machine file (.mcn) the program runs on (default: machine defaults)")
        ->type_name("M.mcn");
    app.add_option("--calc", calc_file_, "Calculation parameter set file (default: the default set)")
        ->type_name("SET");
    app.add_option("--start", start_text_, "Tool position before the first program (default 0,0,0)")
        ->type_name("X,Y,Z");
    app.add_flag("--split", write_split_, "Write each program of the file beside it as FILE-L<line>.ext");
    app.add_flag("--pieces", list_pieces_, "List every motion piece: line, kind, X Y Z, feed, length");
  }

  int Run(CliContext& context) override {
    // Fails on anything other than three numbers; with no --start the default "0,0,0" is parsed.
    std::optional<NCPosition> start = ParseStartPosition(start_text_);
    if (!start) {
      context.Error("--start: expected three numbers X,Y,Z in mm, not '" + start_text_ + "'");
      return kExitUsage;
    }
    // Left at machine defaults when no --machine is given.
    KtMachine machine;
    if (!machine_file_.empty()) {
      const std::filesystem::path path = platform::ResolveExisting(machine_file_);
      if (platform::Status status = ReadMachineFile(path, machine); !status) {
        context.Error(machine_file_ + ": the machine file cannot be read: " + status.reason);
        return kExitFailure;
      }
    }
    // The default set unless --calc names a file; only the set part of the file read is kept.
    KtCalcSetData calc;
    if (!calc_file_.empty()) {
      CalcReadContext read_context;
      CalcSetFile set_file;
      const std::filesystem::path path = platform::ResolveExisting(calc_file_);
      if (platform::Status status = ReadCalcSetFile(path, read_context, set_file); !status) {
        context.Error(calc_file_ + ": the calculation parameter set cannot be read: " + status.reason);
        return kExitFailure;
      }
      calc = set_file.set;
    }
    const std::filesystem::path input = platform::ResolveExisting(file_);
    // The whole file is held in memory; every program is later read from these bytes.
    std::string bytes;
    if (platform::Status status = platform::ReadFileBytes(input, bytes); !status) {
      context.Error(file_ + ": the NC file cannot be read: " + status.reason);
      return kExitFailure;
    }

    // The reading shows its messages through the port; they are printed
    // from the programs' message lists instead, once each.
    BatchUiPort port([](std::string_view, MsgIcon, MsgButtons, MsgAnswer) {});
    ScopedUiPort scope(port);

    std::vector<ProgramRun> runs;
    // Order matters: all programs are read before any view is computed, because a call's lookup
    // may need a program found later in the file.
    if (!SplitFile(context, machine, input, bytes, runs)) return kExitFailure;
    ReadPrograms(machine, calc, *start, bytes, runs);
    CalcViews(machine, calc, runs);

    if (context.json) {
      PrintJsonReport(context, runs);
    } else {
      PrintTextReport(context, runs);
    }
    // The failures are repeated on standard error after the report, and any program that was not
    // read makes the exit code a failure.
    bool all_read = true;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (runs[i].result == kNcLoadOk) continue;
      all_read = false;
      context.Error(file_ + ": program " + text::FormatInt(static_cast<long long>(i + 1)) + ": " +
                    ResultText(runs[i]));
    }
    return all_read ? kExitOk : kExitFailure;
  }

 private:
  bool SplitFile(CliContext& context, const KtMachine& machine, const std::filesystem::path& input,
                 const std::string& bytes, std::vector<ProgramRun>& runs) {
    // The split in memory always decides the parts that are read; files are written only with
    // --split and more than one part, and a failed write stops the command.
    const NCSplitResult split = SplitIntoPrograms(bytes, input, machine);
    if (write_split_ && split.parts.size() > 1) {
      NCSplitResult written = SplitNCFile(platform::FromOsPath(input), machine.general, true, NCSplitOutput::kWriteFiles);
      if (written.code == kNcSplitFileError) {
        context.Error(text::Cp932ToUtf8(written.error));
        return false;
      }
    }
    if (split.limit_reached) {
      *context.err << "tarvik: warning: " << file_ << ": more than " << kNcMaxSplitPrograms
                   << " programs; lines from " << split.first_unsplit_line << " on are not read\n";
    }
    for (const NCSplitPart& part : split.parts) {
      ProgramRun& run = runs.emplace_back();
      // A single part keeps the input name as given; otherwise each part shows the name of its
      // part file.
      run.display_name = split.parts.size() == 1 ? file_ : platform::ToOsPath(part.file_name).string();
      run.part = part;
    }
    return true;
  }

  void ReadPrograms(const KtMachine& machine, const KtCalcSetData& calc, NCPosition position,
                    const std::string& bytes, std::vector<ProgramRun>& runs) {
    // Built once with the member registry, so all slots share one sub-program registry.
    const NCReadSettings settings = ReadSettingsFor(machine, registry_);
    for (std::size_t slot = 0; slot < runs.size(); ++slot) {
      ProgramRun& run = runs[slot];
      // Every slot is read with the same position variable, in file order.
      ReadProgram(run, bytes, static_cast<int>(slot), calc, 0.0, settings, position);
      KtNCData& data = *run.data;
      for (const NCReadMessage& message : data.read_messages()) {
        const bool refusal = message.severity == NCReadSeverity::kRefusal;
        run.messages.push_back({run.FileLine(message.source_line), refusal, text::Cp932ToUtf8(message.text)});
        // Keeps the first refusal's file line; later refusals only add messages.
        if (refusal && run.refused_at == 0) run.refused_at = run.FileLine(message.source_line);
      }
      ForEachPiece(data, [&run](const NCBlock&, const NCMove&) { ++run.piece_count; });
      for (std::size_t i = 0; i < data.block_count(); ++i) {
        const int mode = data.block(i).dist_mode;
        if (mode == kNcDistIncremental || mode == kNcDistZeroOrigin) run.incremental = true;
      }
    }
  }

  void CalcViews(const KtMachine& machine, const KtCalcSetData& calc, std::vector<ProgramRun>& runs) {
    // Program number 0 never matches, and the first run with a matching number answers.
    const NCProgramLookup lookup = [&runs](int program_no) -> KtNCData* {
      if (program_no == 0) return nullptr;
      for (ProgramRun& run : runs) {
        if (run.data != nullptr && run.data->program_no == program_no) return run.data.get();
      }
      return nullptr;
    };
    const NCViewSettings view_settings = MakeViewSettings(machine, calc, NCViewColor{});
    for (ProgramRun& run : runs) {
      // Skips programs without data and those stopped for lack of memory.
      if (run.data == nullptr || run.result == kNcLoadNoMemory) continue;
      // A copy, so computing the view leaves the program's start position unchanged.
      NCPosition position = run.data->start_position;
      CalcViewData(*run.data, position, view_settings, nullptr, lookup, run.totals);
      // View findings follow the reading messages in the program's list.
      for (const NCViewWarning& warning : run.totals.warnings) {
        run.messages.push_back(ViewMessage(runs, run, warning));
      }
    }
  }

  // A finding of the view data; a line of a called program is named with
  // that program.
  static ReportMessage ViewMessage(const std::vector<ProgramRun>& runs, const ProgramRun& run,
                                   const NCViewWarning& warning) {
    // A finding inside a called program is mapped to a file line through the run holding that
    // program, and " (in O<n>)" is added; if no run holds it, the current run's mapping is used.
    const ProgramRun* holder = &run;
    if (warning.program_no != run.data->program_no) {
      for (const ProgramRun& other : runs) {
        if (other.data != nullptr && other.data->program_no == warning.program_no) holder = &other;
      }
    }
    std::string where;
    if (holder != &run) where = " (in O" + text::FormatInt(warning.program_no) + ")";
    std::string text;
    switch (warning.kind) {
      case NCViewWarning::kNoFeed:
        text = "a cutting move with feed " + text::FormatInt(warning.value) + ": it adds no cutting time";
        break;
      case NCViewWarning::kCallTooDeep:
        text = "the call of P" + text::FormatInt(warning.value) + " goes deeper than " +
               text::FormatInt(kNcMaxViewCallDepth) + " levels and is not followed";
        break;
      case NCViewWarning::kRecursiveCall:
        text = "P" + text::FormatInt(warning.value) + " calls itself and is not followed again";
        break;
    }
    return {holder->FileLine(warning.source_line), false, text + where};
  }

  void PrintTextReport(CliContext& context, const std::vector<ProgramRun>& runs) const {
    std::ostream& out = *context.out;
    // "1 program" or "N programs".
    out << file_ << ": " << runs.size() << (runs.size() == 1 ? " program" : " programs") << '\n';
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const ProgramRun& run = runs[i];
      out << "program " << i + 1 << ": lines " << run.part.first_line << '-'
          << run.part.first_line + (run.part.line_count > 0 ? run.part.line_count - 1 : 0);
      if (runs.size() > 1) out << " (" << run.display_name << ')';
      out << '\n';
      PrintProgram(out, run);
    }
  }


  void PrintProgram(std::ostream& out, const ProgramRun& run) const {
    const KtNCData& data = *run.data;
    const NCViewTotals& totals = run.totals;
    PrintKeyLine(out, "result", ResultText(run));
    // Number 0 means the file gave none.
    PrintKeyLine(out, "program number", data.program_no != 0 ? "O" + text::FormatInt(data.program_no) : "none");
    PrintKeyLine(out, "tool", data.tool_no != 0 ? "T" + text::FormatInt(data.tool_no) : "none");
    PrintKeyLine(out, "lines", text::FormatInt(run.part.line_count));
    PrintKeyLine(out, "pieces", text::FormatInt(static_cast<long long>(run.piece_count)));
    PrintKeyLine(out, "rapid distance", Fixed3(totals.rapid_distance) + " mm");
    PrintKeyLine(out, "rapid time", Fixed3(totals.rapid_time) + " min");
    PrintKeyLine(out, "cutting distance", Fixed3(totals.cutting_distance) + " mm");
    PrintKeyLine(out, "cutting time", Fixed3(totals.cutting_time) + " min");
    // A value above the sentinel means at least one height was recorded.
    PrintKeyLine(out, "highest Z", HasHighestZ(totals) ? Fixed3(totals.highest_z) : std::string("none"));
    PrintKeyLine(out, "full circles", text::FormatInt(data.full_circles));
    PrintKeyLine(out, "holes", text::FormatInt(data.holes));
    PrintKeyLine(out, "compensation", data.comp_used ? "used (" + OffsetText(data) + ")" : std::string("not used"));
    PrintKeyLine(out, "incremental", run.incremental ? "used" : "not used");
    if (run.messages.empty()) {
      PrintKeyLine(out, "messages", "none");
    } else {
      PrintKeyLine(out, "messages", text::FormatInt(static_cast<long long>(run.messages.size())));
      for (const ReportMessage& message : run.messages) {
        out << "    " << (message.file_line != 0 ? "line " + text::FormatInt(message.file_line) : "program") << ": "
            << message.text << '\n';
      }
    }
    if (list_pieces_) {
      out << "  pieces:\n";
      ForEachPiece(data, [&](const NCBlock& block, const NCMove& piece) {
        // Fixed-width columns: file line, N number, kind, X Y Z right aligned, feed, then length.
        out << "    line " << PadRight(text::FormatInt(run.FileLine(block.source_line)), 7)
            << PadRight("N" + text::FormatInt(block.line_no), 8) << PadRight(PieceKindName(piece.kind), 8)
            << PadLeft(Fixed3(piece.x.value()), 10) << PadLeft(Fixed3(piece.y.value()), 11)
            << PadLeft(Fixed3(piece.z.value()), 11) << "  " << PadRight("F" + text::FormatInt(piece.feed), 8)
            << Fixed3(piece.length) << '\n';
      });
    }
  }

  // The offset of the last D word (or of the program's tool when none).
  static std::string OffsetText(const KtNCData& data) {
    // Example: "D12, offset 5.000 mm", or only "offset 5.000 mm" when no D number was given.
    std::string text = data.d_no != 0 ? "D" + text::FormatInt(data.d_no) + ", " : std::string();
    return text + "offset " + Fixed3(data.comp_amount) + " mm";
  }

  static bool HasHighestZ(const NCViewTotals& totals) { return totals.highest_z > kNcViewNoHighestZ; }

  // One array element per program, in file order; highest_z is null when nothing was recorded,
  // matching "none" in the text report.
  void PrintJsonReport(CliContext& context, const std::vector<ProgramRun>& runs) const {
    nlohmann::json programs = nlohmann::json::array();
    for (const ProgramRun& run : runs) {
      const KtNCData& data = *run.data;
      const NCViewTotals& totals = run.totals;
      nlohmann::json messages = nlohmann::json::array();
      for (const ReportMessage& message : run.messages) {
        messages.push_back({{"line", message.file_line},
                            {"severity", message.refusal ? "refusal" : "warning"},
                            {"text", message.text}});
      }
      nlohmann::json program = {
          {"file", run.display_name},
          {"first_line", run.part.first_line},
          {"line_count", run.part.line_count},
          {"result", ResultWord(run.result)},
          {"program_no", data.program_no},
          {"tool", data.tool_no},
          {"piece_count", run.piece_count},
          {"rapid_distance", Rounded3(totals.rapid_distance)},
          {"rapid_time", Rounded3(totals.rapid_time)},
          {"cutting_distance", Rounded3(totals.cutting_distance)},
          {"cutting_time", Rounded3(totals.cutting_time)},
          {"highest_z", HasHighestZ(totals) ? nlohmann::json(Rounded3(totals.highest_z)) : nlohmann::json(nullptr)},
          {"full_circles", data.full_circles},
          {"holes", data.holes},
          {"compensation", data.comp_used},
          {"d_no", data.d_no},
          {"comp_amount", Rounded3(data.comp_amount)},
          {"incremental", run.incremental},
          {"messages", messages},
      };
      // The piece list is added only with --pieces, with the same fields as the text columns.
      if (list_pieces_) {
        nlohmann::json pieces = nlohmann::json::array();
        ForEachPiece(data, [&](const NCBlock& block, const NCMove& piece) {
          pieces.push_back({{"line", run.FileLine(block.source_line)},
                            {"n", block.line_no},
                            {"kind", PieceKindName(piece.kind)},
                            {"x", Rounded3(piece.x.value())},
                            {"y", Rounded3(piece.y.value())},
                            {"z", Rounded3(piece.z.value())},
                            {"feed", piece.feed},
                            {"length", Rounded3(piece.length)}});
        });
        program["pieces"] = pieces;
      }
      programs.push_back(program);
    }
    PrintJson(context, programs);
  }

  std::string file_;
  std::string machine_file_;
  std::string calc_file_;
  std::string start_text_ = "0,0,0";
  bool write_split_ = false;
  bool list_pieces_ = false;
  // A member, so the sub-programs registered while reading one slot remain visible to the
  // following slots.
  KtSubProgramRegistry registry_;
};

}  // namespace

// Gives the nc command as a fresh object behind the Command interface.
std::unique_ptr<Command> MakeNcCommand() { return std::make_unique<NcCommand>(); }

}  // namespace tarvik::cli
