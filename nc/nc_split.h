// Splitting an NC file that holds several programs into one file per program.
//
// Before a file is loaded it is cut into programs: a program ends at a line
// with M30, M99 or M199, and a tool change starts a new one, so that each
// program runs with one tool. The parts are consecutive runs of the input's
// lines (every line lands in exactly one part) and are written beside the
// input as "<name>-L<first line, six digits><extension>", byte for byte as
// the input holds them.
//
// Lines are judged after cleaning: parenthesised comments and leading blanks
// and tabs are removed, whatever the length of the line, so that a comment
// that mentions "T12" or "M30" never cuts a program. Codes are found as
// words: "M30" but not "M300", "M6" but not "M60".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tooling/machine.h"

namespace tarvik {

// Results of SplitNCFile: a file error, one program read from the file
// itself, or kNcSplitWrittenBase + the number of programs written out (an
// empty file gives kNcSplitWrittenBase: no programs).
inline constexpr int kNcSplitFileError = -2;
inline constexpr int kNcSplitOneProgram = 1;
inline constexpr int kNcSplitWrittenBase = 1000;

// The project holds at most this many programs; a file with more is split up
// to the limit and the rest reported.
inline constexpr int kNcMaxSplitPrograms = 700;
// When the limit cuts the reading short, the last part takes up to this many
// further lines.
inline constexpr std::uint32_t kNcSplitLastPartExtraLines = 100;

inline constexpr int kNcSplitNoTool = -1;

enum class NCSplitOutput {
  kComputeOnly,  // find the parts and their names, write nothing (inspection)
  kWriteFiles,   // write every part when there is more than one
};

struct NCSplitPart {
  std::uint32_t first_line = 1;  // in the input, counted from 1
  std::uint32_t line_count = 0;
  int program_id = 0;            // O number of the part's first O line, 0 when none
  int tool = kNcSplitNoTool;     // T of the part
  std::string file_name;         // stored path of the part's file (the input itself for one program)
  std::size_t byte_begin = 0;    // the part's bytes in the input, line ends included
  std::size_t byte_end = 0;
};

struct NCSplitResult {
  int code = kNcSplitOneProgram;
  std::vector<NCSplitPart> parts;
  std::uint32_t line_count = 0;  // lines of the input
  // The reading stopped at kNcMaxSplitPrograms: lines from
  // `first_unsplit_line` on are in no part (0 when every line is).
  bool limit_reached = false;
  std::uint32_t first_unsplit_line = 0;
  std::string error;  // for kNcSplitFileError: the file and the reason
};

// The parts of NC text in memory, with no file names; `split` off gives the
// whole text as one program.
NCSplitResult SplitNCText(std::string_view bytes, const KtMachineGeneral& machine, bool split);

// Splits the file `stored_file` (a stored path; see platform/stored_path.h).
// One program (or `split` off): code 1, the single part named by the input.
// More: code 1000 + n, the parts named beside the input and, with
// kWriteFiles, written there (each safely: a temporary file renamed into
// place). A file that cannot be read or a part that cannot be written gives
// kNcSplitFileError. Reaching the program limit is shown as a warning through
// the UI port as well as flagged in the result.
NCSplitResult SplitNCFile(std::string_view stored_file, const KtMachineGeneral& machine, bool split,
                          NCSplitOutput output);

// The name of the part that starts at `first_line`: "%s%s%s-L%6.6d%s" from
// the input's drive, folder, name, the line and the extension.
std::string SplitPartFileName(std::string_view stored_file, std::uint32_t first_line);

// The text a split line is judged by: every parenthesised comment removed (an
// unclosed one runs to the end of the line), then leading blanks and tabs.
std::string CleanSplitLine(std::string_view line);

}  // namespace tarvik
