/*
 * Reads a tool or holder file from memory: Open loads the whole file, NextPiece cuts the bytes
 * into pieces of at most one line, Next turns pieces into trimmed lines and hands back one
 * pushed-back line first, and TakeSegment passes the raw text up to a segment end to a separate
 * ParamLineReader together with the line offset its numbers need.
 */
#include "tooling/tool_lines.h"

#include "platform/file_ops.h"
#include "platform/stored_path.h"

namespace tarvik {

KtToolFileLines::KtToolFileLines(std::string content, std::string file_name)
    : content_(std::move(content)), file_name_(std::move(file_name)) {}

// The stored path is resolved first; a missing file fails with its own reason before any read is
// tried.
std::optional<KtToolFileLines> KtToolFileLines::Open(const std::filesystem::path& os_path, platform::Status* why) {
  std::string bytes;
  std::filesystem::path path = platform::ResolveExisting(os_path);
  if (!platform::FileExists(path)) {
    if (why != nullptr) *why = platform::Status::Fail("no such file");
    return std::nullopt;
  }
  platform::Status status = platform::ReadFileBytes(path, bytes);
  if (!status) {
    if (why != nullptr) *why = status;
    return std::nullopt;
  }
  // The reader keeps the name built from os_path as given, not the resolved path.
  return KtToolFileLines(std::move(bytes), platform::FromOsPath(os_path));
}

bool KtToolFileLines::NextPiece(std::string& piece, int& line_number) {
  piece.clear();
  if (position_ >= content_.size()) return false;
  line_number = line_number_;
  // Pieces are capped one below the parameter reader's buffer, so a longer line arrives as several
  // pieces and only the last ends in a newline; line_number is the line where the piece starts.
  const std::size_t limit = ParamLineReader::kBufferSize - 1;
  while (position_ < content_.size() && piece.size() < limit) {
    char c = content_[position_++];
    // A CR before LF is dropped, so CR LF and LF files give the same pieces; a lone CR stays in
    // the text.
    if (c == '\r' && position_ < content_.size() && content_[position_] == '\n') continue;
    piece.push_back(c);
    if (c == '\n') {
      ++line_number_;
      break;
    }
  }
  return true;
}

bool KtToolFileLines::Next(ParamLine& line) {
  if (pushed_back_) {
    line = std::move(*pushed_back_);
    pushed_back_.reset();
    return true;
  }
  while (NextPiece(line.text, line.line_number)) {
    // The piece is never empty here, so reading its first character is valid; a piece that is only
    // a newline is a blank line and is skipped.
    if (line.text[0] == '\n') continue;
    // Anything after a NUL byte is cut off before trimming.
    if (std::size_t nul = line.text.find('\0'); nul != std::string::npos) line.text.resize(nul);
    TrimParamLine(line.text);
    return true;
  }
  return false;
}

KtToolFileLines::Segment KtToolFileLines::TakeSegment() {
  // A line handed back belongs before the segment's own lines.
  std::string prefix;
  int first_line = line_number_;
  if (pushed_back_) {
    prefix = pushed_back_->text + "\n";
    first_line = pushed_back_->line_number;
    pushed_back_.reset();
  }
  // The segment gets the original bytes from here, CR LF included, not the trimmed lines.
  const std::size_t start = position_;
  std::string piece;
  int number = 0;
  std::size_t end = position_;
  while (NextPiece(piece, number)) {
    end = position_;
    // Comment and blank pieces are passed over and can never end the segment.
    if (piece[0] == '#' || piece[0] == '\n') continue;
    if (std::size_t nul = piece.find('\0'); nul != std::string::npos) piece.resize(nul);
    TrimParamLine(piece);
    if (IsSegmentEnd(piece)) break;
  }
  return Segment{ParamLineReader(prefix + content_.substr(start, end - start), file_name_), first_line - 1};
}

// Adds offset to the line numbers of every entry from index first onward; earlier entries are left
// as they are.
void ShiftLineNumbers(std::vector<UnrecognisedLine>& lines, std::size_t first, int offset) {
  for (std::size_t i = first; i < lines.size(); ++i) lines[i].line_number += offset;
}

}  // namespace tarvik
