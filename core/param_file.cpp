/*
 * Reads a parameter file line by line and splits comma-separated rows. A "SEGMENT " line that
 * names a known segment passes the following lines to that segment's handlers. Any other line goes
 * to the top level's handler. Lines that no handler takes are recorded with their line number and
 * level, and may be shown as a warning.
 */
#include "core/param_file.h"

#include "core/ui_port.h"

namespace tarvik {

void ParamFileReader::Run() {
  ParamLine line;
  while (lines_.Next(line)) {
    if (StartsWith(line.text, "SEGMENT ")) {
      const ParamLevel* segment = nullptr;
      for (const ParamLevel& candidate : segments_) {
        // This is a prefix match and the first hit wins, so a shorter name listed earlier in
        // segments_ would take the lines of a longer one.
        if (StartsWith(line.text, "SEGMENT " + candidate.name)) {
          segment = &candidate;
          break;
        }
      }
      if (segment != nullptr) {
        ReadSegment(*segment);
        continue;
      }
    }
    if (top_.line && top_.line(line)) continue;
    Unrecognised(line, top_);
  }
}

void ParamFileReader::ReadSegment(const ParamLevel& segment) {
  if (segment.read_body) {
    segment.read_body(lines_, unrecognised_);
    return;
  }
  if (segment.begin) segment.begin();
  ParamLine line;
  while (lines_.Next(line)) {
    // The end line is used up here and never reaches the handler. If the file runs out first,
    // end() still runs.
    if (IsSegmentEnd(line.text)) break;
    if (segment.line && segment.line(line)) continue;
    Unrecognised(line, segment);
  }
  if (segment.end) segment.end();
}

void ParamFileReader::Unrecognised(const ParamLine& line, const ParamLevel& level) {
  // A line of nothing but blanks is not a key that went wrong.
  if (line.text.empty()) return;
  unrecognised_.push_back({line.line_number, line.text, level.name});
  if (level.unknown == UnknownKeys::kReport) {
    UiPort().Inform("Error SEGMENT " + level.name + " [" + line.text + "]", MsgIcon::Warning);
  }
}

std::vector<std::string> SplitRow(std::string_view line) {
  std::vector<std::string> cells;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = line.find(',', start);
    // When no comma is left, comma - start spans the rest of the line. For example, "a,,b" gives
    // "a", "", "b", and an empty line gives one empty cell.
    cells.emplace_back(line.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return cells;
}

}  // namespace tarvik
