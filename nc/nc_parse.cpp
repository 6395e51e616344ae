// KtNCData::Load and Parse, and the line loop of the interpretation: which
// lines are read at all (head and tail codes, '/', '%'), the start state,
// and what the end of the reading reports.
#include <algorithm>
#include <new>

#include "core/printf_format.h"
#include "core/text/cp932.h"
#include "core/ui_port.h"
#include "nc/nc_parser.h"
#include "nc/nc_subprogram.h"
#include "platform/stored_path.h"
#include "tooling/machine.h"

namespace tarvik {
namespace {

// Line warnings named one by one in the end-of-reading box; the rest are counted.
constexpr std::size_t kLineWarningsInBox = 10;

// Falls back to a default-constructed machine held in a function-local static, so the returned
// reference stays valid when the settings name no machine.
const KtMachineGeneral& MachineOrDefault(const NCReadSettings& settings) {
  static const KtMachineGeneral kDefaultMachine;
  return settings.machine != nullptr ? *settings.machine : kDefaultMachine;
}

bool Contains(std::string_view line, std::string_view code) {
  return text::FindAligned(line, code) != std::string_view::npos;
}

// The tool diameter the reading works with: the caller's, else the last one
// used, else 10; a calculation tool of the process overrides it.
double ReadingDiameter(const KtNCData& data, double diameter) {
  // A diameter under 0.001 counts as none; e.g. 0 with no earlier read_diameter gives 10.0, and an
  // active calculation tool with a diameter of at least 0.001 replaces whatever was chosen.
  if (diameter < 0.001) diameter = data.read_diameter;
  if (diameter < 0.001) diameter = 10.0;
  if (data.calc.calc_tool_use == 1 && data.calc.calc_tool_d >= 0.001) diameter = data.calc.calc_tool_d;
  return diameter;
}

}  // namespace

int KtNCData::Load(const std::filesystem::path& file, int comp_mode, double diameter, bool read_tool_comments,
                   const NCReadSettings& settings) {
  // Parsing runs only after a successful text load; any other load code is returned unchanged.
  const int loaded = LoadText(file);
  if (loaded != kNcLoadOk) return loaded;
  return Parse(comp_mode, diameter, read_tool_comments, settings);
}

int KtNCData::Parse(int comp_mode, double diameter, bool read_tool_comments, const NCReadSettings& settings) {
  // read_diameter is stored before the parser starts because Start derives the compensation
  // diameter and amount from it; any allocation failure during parsing becomes kNcLoadNoMemory.
  try {
    read_diameter = ReadingDiameter(*this, diameter);
    NCParser parser(*this, settings, comp_mode, read_tool_comments);
    return parser.Run();
  } catch (const std::bad_alloc&) {
    return kNcLoadNoMemory;
  }
}

NCParser::NCParser(KtNCData& data, const NCReadSettings& settings, int comp_mode, bool read_tool_comments)
    : data_(data),
      settings_(settings),
      machine_(MachineOrDefault(settings)),
      comp_mode_(comp_mode),
      read_tool_comments_(read_tool_comments),
      builder_(data) {}

void NCParser::Start() {
  data_.ResetForParse();
  // A loaded script keeps its dialect; anything else restarts as ISO, and ReadLine may switch it
  // to conversational on the first line.
  if (data_.dialect != kNcScript) data_.dialect = kNcIso;
  // Lines cut at load time become line warnings, so they count toward the end-of-reading summary
  // box.
  for (const NCLoadNote& note : data_.load_notes()) {
    AddLineWarning(note.source_line, "1 行が 1023 バイトを超えたため、それ以降を読み捨てました。");
  }
  built_in_programs_ = ParseBuiltInPrograms(machine_.subpro_list);
  position_ = data_.start_position;
  data_.comp_diameter = data_.read_diameter;
  // Without an ATC table the radius offset is 0; the pocket index is tool_no - 1.
  data_.comp_amount =
      settings_.atc != nullptr ? settings_.atc->RadiusOffset(data_.tool_no - 1, data_.read_diameter) : 0.0;
  // With no head code, reading begins at the first line; otherwise lines are dropped until one
  // contains it.
  head_ = machine_.nc_head_code.empty() ? HeadState::kInProgram : HeadState::kBeforeHead;
  current_o_ = data_.program_no;
  builder_.Reset();
}

int NCParser::Run() {
  Start();
  const std::size_t count = data_.block_count();
  for (std::size_t i = 0; i < count; ++i) {
    // A refused line stops the loop. The builder is still finished and the end position stored,
    // but only the line warnings are shown, not the end-of-reading boxes.
    if (ReadLine(i) != kNcLoadOk) {
      builder_.Finish();
      data_.end_position = position_;
      ShowLineWarnings();
      return kNcLoadRefused;
    }
  }
  EndOfReading();
  return kNcLoadOk;
}

// Every block starts as a zero-length piece at the current position with the modal distance mode
// and plane, so dropped and script lines still carry a valid point.
void NCParser::PresetBlock(NCBlock& block) {
  block.dist_mode = static_cast<std::uint8_t>(dist_mode_);
  block.plane = static_cast<std::uint8_t>(plane_);
  block.abs_axes = 7;
  block.x = position_.x;
  block.y = position_.y;
  block.z = position_.z;
  block.length = 0.0;
  block.cut_volume = 0.0f;
  block.opt_volume = 0.0f;
  block.out_length = 0.0f;
  block.feed = 0;
  block.opt_feed = 0;
  block.calc_flag = 1;
}

bool NCParser::PassesFilters(std::string_view line) {
  if (line.empty()) return false;
  // A '%' is counted wherever it stands, so that a head code after the
  // first '%' still leaves the program between the two.
  const bool percent_line = line.front() == '%';
  if (percent_line) ++percent_count_;
  switch (head_) {
    case HeadState::kBeforeHead:
      // Until the head code is seen, every line is dropped, including the one that holds it.
      if (Contains(line, machine_.nc_head_code)) {
        head_ = HeadState::kInProgram;
        data_.head_code_found = true;
      }
      return false;
    case HeadState::kAfterTail:
      return false;
    case HeadState::kInProgram:
      // The tail line is dropped too, and the state then drops every later line.
      if (!machine_.nc_tail_code.empty() && Contains(line, machine_.nc_tail_code)) {
        head_ = HeadState::kAfterTail;
        return false;
      }
      break;
  }
  if (percent_line) return false;
  // A block-delete '/' line is dropped unless the machine's no_skip is set.
  if (line.front() == '/' && machine_.no_skip == 0) return false;
  // With percent_nc set, only lines between the first and second '%' are read; once percent_count_
  // reaches 2, every later line is dropped.
  if (machine_.percent_nc != 0 && percent_count_ != 1) return false;
  return true;
}

int NCParser::ReadLine(std::size_t index) {
  index_ = index;
  NCBlock& block = data_.block(index);
  const std::string_view line = data_.LineText(block);
  // Only the first line can switch an ISO program to conversational, and only when it contains
  // both BEGIN and PGM.
  if (index == 0 && data_.dialect == kNcIso && Contains(line, "BEGIN") && Contains(line, "PGM")) {
    data_.dialect = kNcConversational;
  }
  // The block is preset before filtering, so dropped lines keep the current position; script lines
  // are never tokenized.
  PresetBlock(block);
  if (!PassesFilters(line) || data_.dialect == kNcScript) return kNcLoadOk;

  const int count = Tokenize(line, data_.dialect, words_,
                             data_.dialect == kNcConversational ? &NCParser::MatchConversationalKeyword : nullptr);
  // Macro lines are refused only in ISO; other dialects skip them without a message.
  if (count == kNcMacroLine) {
    if (data_.dialect != kNcIso) return kNcLoadOk;
    Refuse(FormatPrintf("マクロが使用されています。 [%s]", {line}));
    return kNcLoadRefused;
  }
  // A line without words is at most a comment; only one that starts with '(' goes to the
  // tool-comment reader.
  if (count == 0) {
    if (line.front() == '(') ReadToolComment(line);
    return kNcLoadOk;
  }

  line_ = NCLineRecord{};
  // The modal motion at the start of the line is kept so BuildMotion can tell whether a canned
  // cycle begins on this line.
  motion_at_line_start_ = motion_;
  if (ReadWords(block) == WordsEnd::kRefused) return kNcLoadRefused;
  BuildMotion(block);
  FinishLine(block);
  return kNcLoadOk;
}

void NCParser::FinishLine(NCBlock& block) {
  // The block records a cancel side as it is, but the cancel lasts only this one line before
  // compensation returns to off.
  block.comp_side = static_cast<std::uint8_t>(comp_);
  if (comp_ == kNcCompCancelLeft || comp_ == kNcCompCancelRight) comp_ = kNcCompOff;
  // A line without an N word inherits the last number; e.g. N10 followed by an unnumbered line
  // gives both line_no 10.
  block.line_no = line_.has_n ? line_.n : last_line_no_;
  last_line_no_ = block.line_no;
}

std::string NCParser::FileNameText() const { return platform::FromOsPath(data_.file_name()); }

// Every warning is logged, but only the indices of the first ten are kept for the summary box; the
// counter holds the full total.
void NCParser::AddLineWarning(std::uint32_t source_line, std::string text) {
  data_.read_messages_.push_back({source_line, NCReadSeverity::kWarning, std::move(text)});
  ++boxless_warnings_;
  if (boxless_shown_.size() < kLineWarningsInBox) boxless_shown_.push_back(data_.read_messages_.size() - 1);
}

void NCParser::Warn(std::string text) { AddLineWarning(data_.block(index_).source_line, std::move(text)); }

// Arc warnings bypass the line-warning counter, so they never appear in or count toward the
// summary box.
void NCParser::WarnArc(std::string text) {
  // The end of the reading reports arcs in a box of their own.
  data_.read_messages_.push_back(
      {data_.block(index_).source_line, NCReadSeverity::kWarning, std::move(text)});
}

// A refusal is logged and shown at once in an error box, while warnings wait for the end of
// reading.
void NCParser::Refuse(std::string text) {
  data_.read_messages_.push_back(
      {data_.block(index_).source_line, NCReadSeverity::kRefusal, text});
  UiPort().Message(text, MsgButtons::Ok, MsgIcon::Error, MsgAnswer::Ok);
}

void NCParser::ShowBox(const std::string& text) {
  data_.read_messages_.push_back({0, NCReadSeverity::kWarning, text});
  UiPort().Message(text, MsgButtons::Ok, MsgIcon::Warning, MsgAnswer::Ok);
}

void NCParser::ShowLineWarnings() {
  if (boxless_warnings_ == 0) return;
  // One box for all lines (a file of bad lines must not raise a box per
  // line); every line stays in the message list with its number.
  std::string text = FormatPrintf("NC データに読み込めない箇所があります（%d 件）。 [ %s ]",
                                  {boxless_warnings_, FileNameText()});
  for (std::size_t i : boxless_shown_) {
    const NCReadMessage& message = data_.read_messages_[i];
    text += FormatPrintf("\n  %u 行: %s", {message.source_line, message.text});
  }
  // An ellipsis follows when more warnings exist than were listed; e.g. 12 warnings list 10 lines
  // and then "...".
  if (boxless_warnings_ > static_cast<int>(boxless_shown_.size())) text += "\n  ...";
  UiPort().Message(text, MsgButtons::Ok, MsgIcon::Warning, MsgAnswer::Ok);
}

void NCParser::EndOfReading() {
  builder_.Finish();
  data_.end_position = position_;
  // Script programs end here without any boxes or reference feed, since their lines were never
  // interpreted.
  if (data_.dialect == kNcScript) return;
  const std::string file = FileNameText();
  ShowLineWarnings();
  // A missing head code is reported only when the machine defines one and no line contained it.
  if (!machine_.nc_head_code.empty() && !data_.head_code_found) {
    ShowBox(FormatPrintf("先頭部コード [ %s ] がありません。 [ %s ]", {machine_.nc_head_code, file}));
  }
  if (data_.arc_radius_warning) ShowBox(FormatPrintf("円弧の始終点での半径が違います。[ %s ]", {file}));
  if (data_.arc_offset_warning) {
    ShowBox(FormatPrintf("円弧半径より大きい径補正量が指定されました。[ %s ]", {file}));
  }
  // Compensation still on at the end is reported only in the calculation mode.
  if (comp_mode_ == kNcCompModeCalculation && (comp_ == kNcCompLeft || comp_ == kNcCompRight)) {
    ShowBox(FormatPrintf("径補正キャンセル(G40)が抜けています。[ %s ]", {file}));
  }
  data_.reference_feed = ComputeReferenceFeed();
}

// The reference feed of the feed optimization is worked out with the
// optimization itself; until then the program has none.
int NCParser::ComputeReferenceFeed() const { return 0; }

// Canned-cycle G codes: 73, 74, 76 and 81 through 89; the motion code uses this to detect a cycle
// start and keep its initial Z.
bool NCParser::IsCycleCode(int code) {
  return code == 73 || code == 74 || code == 76 || (code >= 81 && code <= 89);
}

}  // namespace tarvik
