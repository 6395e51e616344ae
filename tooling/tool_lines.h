// The lines of a tool or holder file, comment lines included.
//
// The tool and holder files end each record with a comment line
// "# (END OF SEGMENT)", so their readers must see comment lines that the
// general ParamLineReader skips. Otherwise the rules are the same: pieces of
// at most 1023 bytes, CR LF or LF, a NUL ends the line's text, trailing
// blanks and tabs are trimmed (the blank after a final "=" stays), and lines
// whose first byte is the line feed are skipped.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/param_file.h"
#include "core/param_line_reader.h"
#include "platform/status.h"

namespace tarvik {

class KtToolFileLines {
 public:
  explicit KtToolFileLines(std::string content, std::string file_name = {});

  // The file at `os_path`; std::nullopt (with the reason) when it cannot be read.
  static std::optional<KtToolFileLines> Open(const std::filesystem::path& os_path, platform::Status* why = nullptr);

  // The next line, comment lines included; false at the end.
  bool Next(ParamLine& line);
  void PushBack(ParamLine line) { pushed_back_ = std::move(line); }

  // After a "SEGMENT ..." line: the lines up to and with the next line that
  // starts with "SEGMENT END" (or to the end of the file), as a reader of
  // their own, and the number to add to its line numbers to get the file's.
  struct Segment {
    ParamLineReader lines;
    int line_offset = 0;
  };
  Segment TakeSegment();

  const std::string& file_name() const { return file_name_; }

 private:
  bool NextPiece(std::string& piece, int& line_number);

  std::string content_;
  std::string file_name_;
  std::size_t position_ = 0;
  int line_number_ = 1;
  std::optional<ParamLine> pushed_back_;
};

// Adds `offset` to the line numbers of the lines collected from `first` on.
void ShiftLineNumbers(std::vector<UnrecognisedLine>& lines, std::size_t first, int offset);

}  // namespace tarvik
