// Reading a whole segmented parameter file: top-level keys and segments.
//
// A line "SEGMENT NAME" hands the following lines to that segment's handler
// until a line starting with "SEGMENT END" (or the end of the file, which is
// not an error). Segment names are compared as prefixes in the order they were
// added. A segment name nobody handles is ignored: its lines are read at the
// top level, where their keys as a rule match nothing. Lines that no handler
// recognises are collected (for diagnostics such as `tarvik show`) and, where
// the owner of the file asks for it, reported with "Error SEGMENT name [line]".
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/param_line_reader.h"

namespace tarvik {

enum class UnknownKeys { kIgnore, kReport };

// A line no handler recognised; `segment` is empty at the top level.
struct UnrecognisedLine {
  int line_number = 0;
  std::string text;
  std::string segment;
};

// Handles the lines of one level (the top level or one segment). `line`
// returns true when it recognised the line.
struct ParamLevel {
  std::string name;
  std::function<bool(const ParamLine&)> line;
  std::function<void()> begin;  // when the segment starts (optional)
  std::function<void()> end;    // at its "SEGMENT END" or the end of the file (optional)
  UnknownKeys unknown = UnknownKeys::kIgnore;
  // A segment whose owner reads its lines itself, up to and with its
  // "SEGMENT END"; `line`, `begin` and `end` are then not used.
  std::function<void(ParamLineReader&, std::vector<UnrecognisedLine>&)> read_body;
};

class ParamFileReader {
 public:
  explicit ParamFileReader(ParamLineReader& lines) : lines_(lines) {}

  void SetTopLevel(ParamLevel level) { top_ = std::move(level); }
  void AddSegment(ParamLevel segment) { segments_.push_back(std::move(segment)); }

  // Reads to the end of the file.
  void Run();

  // Reads one segment's lines up to its "SEGMENT END", for a caller that
  // recognised the "SEGMENT" line itself.
  void ReadSegment(const ParamLevel& segment);

  const std::vector<UnrecognisedLine>& unrecognised() const { return unrecognised_; }

 private:
  void Unrecognised(const ParamLine& line, const ParamLevel& level);

  ParamLineReader& lines_;
  ParamLevel top_;
  std::vector<ParamLevel> segments_;
  std::vector<UnrecognisedLine> unrecognised_;
};

// True when `line` starts with `prefix`.
inline bool StartsWith(std::string_view line, std::string_view prefix) {
  return line.substr(0, prefix.size()) == prefix;
}

// True for "SEGMENT END" lines (compared as a prefix).
inline bool IsSegmentEnd(std::string_view line) { return StartsWith(line, "SEGMENT END"); }

// The cells of a row line "NAME,a,b,c": the name first, then each cell. A
// comma is never a trail byte of a double-byte character, so the split is
// safe on CP932 text.
std::vector<std::string> SplitRow(std::string_view line);

}  // namespace tarvik
