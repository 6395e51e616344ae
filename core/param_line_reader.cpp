/*
 * Reads a file or in-memory text into significant lines. Open reads the whole file into memory;
 * NextPiece cuts raw pieces of at most kBufferSize - 1 bytes, and Next drops empty and comment
 * pieces, cuts each line at a NUL and trims it. PushBack holds one line that Next returns before
 * reading on.
 */
#include "core/param_line_reader.h"

#include <cerrno>
#include <cstdio>

#include "platform/stored_path.h"

namespace tarvik {

// Walks back from the end and stops either at a byte to keep or at a blank right after "=": "KEY =
// \n" loses the line feed and three blanks and keeps "KEY = ".
void TrimParamLine(std::string& line) {
  std::size_t end = line.size();
  while (end > 0) {
    char c = line[end - 1];
    if (c != '\n' && c != '\t' && c != ' ') break;
    if (c == ' ' && end >= 2 && line[end - 2] == '=') break;
    --end;
  }
  line.resize(end);
}

ParamLineReader::ParamLineReader(std::string content, std::string file_name)
    : content_(std::move(content)), file_name_(std::move(file_name)) {}

std::optional<ParamLineReader> ParamLineReader::Open(const std::filesystem::path& os_path,
                                                     platform::Status* why) {
  std::filesystem::path path = platform::ResolveExisting(os_path);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    if (why != nullptr) *why = platform::Status::FromErrno(errno);
    return std::nullopt;
  }
  std::string content;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) content.append(buffer, got);
  bool failed = std::ferror(file) != 0;
  // errno is saved before fclose, which may change it.
  int error_number = errno;
  std::fclose(file);
  if (failed) {
    if (why != nullptr) *why = platform::Status::FromErrno(error_number);
    return std::nullopt;
  }
  return ParamLineReader(std::move(content), platform::FromOsPath(os_path));
}

// The line number is taken before reading. A piece cut at the buffer limit holds no line feed and
// so does not advance the count; its continuation carries the same number. A CR is dropped only
// right before a LF.
bool ParamLineReader::NextPiece(std::string& piece, int& line_number) {
  piece.clear();
  if (position_ >= content_.size()) return false;
  line_number = line_number_;
  while (position_ < content_.size() && piece.size() < kBufferSize - 1) {
    char c = content_[position_++];
    if (c == '\r' && position_ < content_.size() && content_[position_] == '\n') continue;
    piece.push_back(c);
    if (c == '\n') {
      ++line_number_;
      break;
    }
  }
  return true;
}

bool ParamLineReader::Next(ParamLine& line) {
  if (pushed_back_) {
    line = std::move(*pushed_back_);
    pushed_back_.reset();
    return true;
  }
  while (NextPiece(line.text, line.line_number)) {
    // The piece is never empty here, so text[0] exists. A lone line feed is an empty line or the
    // leftover end of an overlong one. The check comes before trimming, so a line of blanks is
    // returned as empty text.
    if (line.text[0] == '\n' || (line.text[0] == '#' && !return_comments_)) continue;
    // A NUL ends the text of a line, as it did for the C string it was read into.
    if (std::size_t nul = line.text.find('\0'); nul != std::string::npos) line.text.resize(nul);
    TrimParamLine(line.text);
    return true;
  }
  return false;
}

// Only one line is held; a second PushBack replaces the first.
void ParamLineReader::PushBack(ParamLine line) { pushed_back_ = std::move(line); }

}  // namespace tarvik
