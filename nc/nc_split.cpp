#include "nc/nc_split.h"

#include <initializer_list>
#include <optional>

#include "core/printf_format.h"
#include "core/text/cp932.h"
#include "core/ui_port.h"
#include "platform/file_ops.h"
#include "platform/safe_file.h"
#include "platform/stored_path.h"
#include "tooling/machine_output.h"

namespace tarvik {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One input line: its text without the line end, and where the next begins.
struct InputLine {
  std::string_view text;
  std::size_t begin = 0;
  std::size_t next = 0;
};

InputLine ReadLine(std::string_view bytes, std::size_t pos) {
  InputLine line;
  line.begin = pos;
  std::size_t end = bytes.find('\n', pos);
  if (end == std::string_view::npos) {
    end = bytes.size();
    line.next = bytes.size();
  } else {
    line.next = end + 1;
  }
  line.text = bytes.substr(pos, end - pos);
  if (!line.text.empty() && line.text.back() == '\r') line.text.remove_suffix(1);
  return line;
}

// The digits of the word that starts at `letter_pos` (a letter followed by
// at least one digit), or empty.
std::string_view WordDigits(std::string_view text, std::size_t letter_pos) {
  std::size_t end = letter_pos + 1;
  while (end < text.size() && IsDigit(text[end])) ++end;
  return text.substr(letter_pos + 1, end - letter_pos - 1);
}

// True when the line holds the letter followed by exactly one of the digit
// texts ("M30" matches "M30" and "M30X1" but not "M300").
bool HasCode(std::string_view text, char letter, std::initializer_list<std::string_view> digit_texts) {
  for (std::size_t i = 0; i < text.size(); i += text::CharLength(text, i)) {
    if (text[i] != letter) continue;
    const std::string_view digits = WordDigits(text, i);
    for (std::string_view wanted : digit_texts) {
      if (digits == wanted) return true;
    }
  }
  return false;
}

bool IsProgramEnd(std::string_view text) { return HasCode(text, 'M', {"30", "99", "199"}); }
bool IsM6(std::string_view text) { return HasCode(text, 'M', {"6", "06"}); }

// The number of the first "T" followed by a digit; none without one or when
// it does not fit an int.
std::optional<int> FirstToolNumber(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); i += text::CharLength(text, i)) {
    if (text[i] != 'T') continue;
    const std::string_view digits = WordDigits(text, i);
    if (digits.empty()) continue;
    long long value = 0;
    for (char c : digits) {
      value = value * 10 + (c - '0');
      if (value > INT32_MAX) return std::nullopt;
    }
    return static_cast<int>(value);
  }
  return std::nullopt;
}

std::optional<int> ProgramNumber(std::string_view text) {
  const std::string_view digits = WordDigits(text, 0);
  if (digits.empty()) return std::nullopt;
  long long value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) return std::nullopt;
  }
  return static_cast<int>(value);
}

// Finds the tool changes of one file as the machine commands them.
class ToolChangeDetector {
 public:
  explicit ToolChangeDetector(const KtMachineGeneral& machine) : machine_(machine) {}

  // The tool of a tool change on this (cleaned) line, -1 when its number is
  // not known; none when the line changes no tool. `program_has_tool` lets
  // a T that repeats the tool before still name the tool of a program that
  // has none yet (ATC-MODE 0).
  std::optional<int> Check(std::string_view text, bool program_has_tool) {
    const std::optional<int> t = FirstToolNumber(text);
    switch (machine_.atc_mode) {
      case 1:
        if (t) last_t_ = t;
        if (!IsM6(text) || !last_t_ || Ignored(*last_t_)) return std::nullopt;
        return *last_t_;
      case 2:
        if (t) last_t_ = t;
        if (machine_.atc_code.empty() || text::FindAligned(text, machine_.atc_code) == std::string_view::npos) {
          return std::nullopt;
        }
        return last_t_ ? *last_t_ : kNcSplitNoTool;
      default: {
        if (!t || Ignored(*t)) return std::nullopt;
        const bool differs = !tool_before_ || *tool_before_ != *t;
        tool_before_ = t;
        if (differs || !program_has_tool) return *t;
        return std::nullopt;
      }
    }
  }

 private:
  bool Ignored(int t) const { return machine_.IsIgnored(KtIgnoreKind::kT, t); }

  const KtMachineGeneral& machine_;
  std::optional<int> tool_before_;  // ATC-MODE 0: the last T taken
  std::optional<int> last_t_;       // ATC-MODE 1 and 2: the last T seen
};

struct OpenPart {
  NCSplitPart part;
  bool has_tool = false;  // a tool change named this part's tool
};

class Splitter {
 public:
  Splitter(std::string_view bytes, const KtMachineGeneral& machine, bool split)
      : bytes_(bytes), split_(split), tools_(machine) {}

  NCSplitResult Run() {
    StartPart(1, 0, kNcSplitNoTool, false);
    std::size_t pos = 0;
    std::uint32_t line_no = 0;
    while (pos < bytes_.size()) {
      const InputLine line = ReadLine(bytes_, pos);
      ++line_no;
      pos = line.next;
      if (!Judge(line, line_no)) {
        StopAtLimit();
        return Finish();
      }
    }
    total_lines_ = line_no;
    return Finish();
  }

 private:
  // Handles one line; false when it would start a program beyond the limit.
  bool Judge(const InputLine& line, std::uint32_t line_no) {
    const std::string clean = CleanSplitLine(line.text);
    const char first = clean.empty() ? '\n' : clean.front();
    if (first == '%' || first == '\n' || first == '/') return true;
    if (first == 'O') {
      if (current().part.program_id == 0) {
        if (const std::optional<int> id = ProgramNumber(clean)) current().part.program_id = *id;
      }
      ended_ = false;
      return true;
    }
    const std::optional<int> tool = tools_.Check(clean, current().has_tool);
    if (split_ && IsProgramEnd(clean)) {
      if (parts_.size() >= static_cast<std::size_t>(kNcMaxSplitPrograms)) {
        stop_line_ = line_no + 1;
        stop_byte_ = line.next;
        return false;
      }
      StartPart(line_no + 1, line.next, kNcSplitNoTool, false);
      ended_ = true;
      return true;
    }
    if (!tool) return true;
    ended_ = false;
    last_tool_ = *tool;
    if (!current().has_tool) {
      // The first tool change of a program only names its tool.
      current().part.tool = *tool;
      current().has_tool = true;
      return true;
    }
    if (!split_) return true;
    if (parts_.size() >= static_cast<std::size_t>(kNcMaxSplitPrograms)) {
      stop_line_ = line_no;
      stop_byte_ = line.begin;
      return false;
    }
    StartPart(line_no, line.begin, *tool, true);
    return true;
  }

  // The reading stops where the next program would start: the last part
  // takes up to kNcSplitLastPartExtraLines further lines; the rest is left
  // out and reported.
  void StopAtLimit() {
    std::size_t pos = stop_byte_;
    std::uint32_t taken = 0;
    while (pos < bytes_.size() && taken < kNcSplitLastPartExtraLines) {
      pos = ReadLine(bytes_, pos).next;
      ++taken;
    }
    end_byte_ = pos;
    std::uint32_t lines = stop_line_ - 1 + taken;
    if (pos < bytes_.size()) {
      limit_reached_ = true;
      first_unsplit_line_ = lines + 1;
      while (pos < bytes_.size()) {
        pos = ReadLine(bytes_, pos).next;
        ++lines;
      }
    }
    total_lines_ = lines;
    last_line_in_parts_ = stop_line_ - 1 + taken;
  }

  NCSplitResult Finish() {
    NCSplitResult result;
    result.line_count = total_lines_;
    result.limit_reached = limit_reached_;
    result.first_unsplit_line = first_unsplit_line_;
    const bool stopped = stop_line_ != 0;
    const std::uint32_t last_line = stopped ? last_line_in_parts_ : total_lines_;
    const std::size_t end_byte = stopped ? end_byte_ : bytes_.size();

    if (ended_ && parts_.size() > 1 && !stopped) {
      // The file ended right after a program end: what follows it ('%',
      // empty lines) joins the program that ended.
      parts_.pop_back();
    }
    for (std::size_t i = 0; i < parts_.size(); ++i) {
      NCSplitPart& part = parts_[i].part;
      const bool last = i + 1 == parts_.size();
      const std::uint32_t next_first = last ? last_line + 1 : parts_[i + 1].part.first_line;
      part.line_count = next_first - part.first_line;
      part.byte_end = last ? end_byte : parts_[i + 1].part.byte_begin;
    }
    if (!parts_.empty() && parts_.back().part.line_count == 0) parts_.pop_back();
    if (!parts_.empty() && !parts_.back().has_tool) parts_.back().part.tool = last_tool_;
    for (OpenPart& open : parts_) result.parts.push_back(std::move(open.part));

    if (!split_ && result.parts.empty()) {
      // Without splitting the file is one program, even when it is empty.
      NCSplitPart whole;
      whole.first_line = 1;
      whole.tool = last_tool_;
      result.parts.push_back(whole);
    }
    if (result.parts.size() == 1) {
      result.code = kNcSplitOneProgram;
    } else {
      result.code = kNcSplitWrittenBase + static_cast<int>(result.parts.size());
    }
    return result;
  }

  void StartPart(std::uint32_t first_line, std::size_t byte_begin, int tool, bool has_tool) {
    OpenPart open;
    open.part.first_line = first_line;
    open.part.byte_begin = byte_begin;
    open.part.tool = tool;
    open.has_tool = has_tool;
    parts_.push_back(std::move(open));
  }

  OpenPart& current() { return parts_.back(); }

  std::string_view bytes_;
  bool split_;
  ToolChangeDetector tools_;
  std::vector<OpenPart> parts_;
  bool ended_ = false;        // the last program ended and nothing started one since
  int last_tool_ = kNcSplitNoTool;  // tool of the last tool change
  std::uint32_t total_lines_ = 0;
  // Where the program limit stopped the reading (0: it did not).
  std::uint32_t stop_line_ = 0;
  std::size_t stop_byte_ = 0;
  std::size_t end_byte_ = 0;
  std::uint32_t last_line_in_parts_ = 0;
  bool limit_reached_ = false;
  std::uint32_t first_unsplit_line_ = 0;
};

bool WritePart(std::string_view bytes, const NCSplitPart& part, std::string& error) {
  const std::filesystem::path os_path = platform::ResolveExisting(platform::ToOsPath(part.file_name));
  platform::SafeFileWriter writer(os_path);
  platform::Status status;
  if (!writer.Open()) {
    status = writer.status();
  } else {
    writer.Write(bytes.substr(part.byte_begin, part.byte_end - part.byte_begin));
    status = writer.Commit();
  }
  if (status) return true;
  error = part.file_name + ": " + status.reason;
  return false;
}

}  // namespace

std::string CleanSplitLine(std::string_view line) {
  std::string clean;
  clean.reserve(line.size());
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == '(') {
      const std::size_t close = line.find(')', i + 1);  // ')' is never a trail byte
      if (close == std::string_view::npos) break;
      i = close + 1;
      continue;
    }
    const std::size_t length = text::CharLength(line, i);
    clean.append(line.substr(i, length));
    i += length;
  }
  const std::size_t start = clean.find_first_not_of(" \t");
  return start == std::string::npos ? std::string() : clean.substr(start);
}

std::string SplitPartFileName(std::string_view stored_file, std::uint32_t first_line) {
  const platform::StoredPathParts parts = platform::SplitStoredPath(stored_file);
  return FormatPrintf("%s%s%s-L%6.6d%s", {parts.drive, parts.folder, parts.name, first_line, parts.extension});
}

NCSplitResult SplitNCText(std::string_view bytes, const KtMachineGeneral& machine, bool split) {
  return Splitter(bytes, machine, split).Run();
}

NCSplitResult SplitNCFile(std::string_view stored_file, const KtMachineGeneral& machine, bool split,
                          NCSplitOutput output) {
  const std::filesystem::path input = platform::ResolveExisting(platform::ToOsPath(stored_file));
  std::string bytes;
  if (platform::Status read = platform::ReadFileBytes(input, bytes); !read) {
    NCSplitResult failed;
    failed.code = kNcSplitFileError;
    failed.error = std::string(stored_file) + ": " + read.reason;
    return failed;
  }
  NCSplitResult result = SplitNCText(bytes, machine, split);
  if (result.parts.size() == 1) {
    result.parts.front().file_name = std::string(stored_file);
  } else {
    for (NCSplitPart& part : result.parts) part.file_name = SplitPartFileName(stored_file, part.first_line);
  }
  if (result.limit_reached) {
    UiPort().Inform(FormatPrintf("プログラム数が %d を超えたため、%d 行目以降は分割されません。\n[ %s ]",
                                 {kNcMaxSplitPrograms, result.first_unsplit_line, stored_file}),
                    MsgIcon::Warning);
  }
  if (output == NCSplitOutput::kComputeOnly || result.parts.size() < 2) return result;

  for (const NCSplitPart& part : result.parts) {
    // A part's name always differs from the input's, but a case-insensitive
    // match on disk must never make a part replace its source.
    if (IsSameFile(input, platform::ToOsPath(part.file_name))) {
      result.code = kNcSplitFileError;
      result.error = part.file_name + ": the part would replace the input";
      return result;
    }
    if (!WritePart(bytes, part, result.error)) {
      result.code = kNcSplitFileError;
      return result;
    }
  }
  return result;
}

}  // namespace tarvik
