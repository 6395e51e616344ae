// Reading the lines of a segmented parameter file.
//
// Every data file of the system is read line by line the same way: a line is
// read into a 1024-byte buffer (so at most 1023 bytes including its line
// feed; the rest of a longer line comes back as a line of its own), comment
// lines ("#" first) and empty lines are skipped, and the line is trimmed from
// its end. The trimming keeps the blank after a final "=", so that a line
// holding only "KEY = " still matches its key prefix and reads as an empty
// string. CR LF and LF line ends are both accepted.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace tarvik {

// One significant line and the number (from 1) of the file line it came from.
struct ParamLine {
  std::string text;
  int line_number = 0;
};

// Trims a raw line from its end: line feeds, tabs and blanks go, except a
// blank right after "=", which stays (and the trimming stops at the "=").
// A line of nothing but blanks and tabs becomes empty; a leading blank
// before other text stays (such a line then matches no key).
void TrimParamLine(std::string& line);

class ParamLineReader {
 public:
  static constexpr std::size_t kBufferSize = 1024;

  // Reads from text in memory; `file_name` (CP932) names it in messages.
  explicit ParamLineReader(std::string content, std::string file_name = {});

  // Reads the file at `os_path`. std::nullopt (with the reason in `why`) when
  // it cannot be read.
  static std::optional<ParamLineReader> Open(const std::filesystem::path& os_path,
                                             platform::Status* why = nullptr);

  // The next significant line, trimmed; false at the end of the file.
  bool Next(ParamLine& line);

  // Files whose records end at a comment line (tool and holder files) read
  // with comment lines returned too; reading a segment of such a file with
  // a general reader turns them off for the segment's lines.
  void set_return_comments(bool on) { return_comments_ = on; }
  bool return_comments() const { return return_comments_; }

  // Pushes one line back so that the next call returns it again (a reader
  // that met the start of the next record hands it back to its caller).
  void PushBack(ParamLine line);

  const std::string& file_name() const { return file_name_; }
  bool AtEnd() const { return !pushed_back_ && position_ >= content_.size(); }

 private:
  // The next raw piece of at most kBufferSize - 1 bytes, up to and with its
  // line feed (CR LF read as LF).
  bool NextPiece(std::string& piece, int& line_number);

  std::string content_;
  std::string file_name_;
  std::size_t position_ = 0;
  int line_number_ = 1;
  std::optional<ParamLine> pushed_back_;
  bool return_comments_ = false;
};

}  // namespace tarvik
