// One NC program of a process: its line texts, one block per line with the
// motion already expanded into straight pieces, and what the reading found.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calc/calc_set_data.h"
#include "nc/nc_block.h"
#include "nc/nc_read_settings.h"
#include "nc/nc_value.h"

namespace tarvik {

enum NCDialect : int { kNcIso = 0, kNcConversational = 1, kNcScript = 2 };

// A line is read into a 1024-byte buffer: at most this many bytes of text.
inline constexpr std::size_t kNcMaxLineBytes = 1023;
// A block that would expand into more pieces than this is refused (a huge
// arc or a G01 division of a tiny length would otherwise eat all memory).
inline constexpr std::uint32_t kNcMaxPiecesPerBlock = 100000;
// The extra-piece store grows in chunks of this many pieces; a block's range
// always lies in one chunk, so its pieces stay contiguous, and the store
// never copies (or doubles) what it already holds.
inline constexpr std::uint32_t kNcPieceChunk = 131072;
static_assert(kNcPieceChunk >= kNcMaxPiecesPerBlock, "a block's pieces must fit one chunk");

// Results of Load and LoadText.
inline constexpr int kNcLoadOk = 1;
inline constexpr int kNcLoadRefused = 0;
inline constexpr int kNcLoadNoMemory = -1;
inline constexpr int kNcLoadFileError = -2;

// Something the loading changed in the text, for the reader to report.
struct NCLoadNote {
  enum Kind { kLineCut };  // a line beyond 1023 bytes kept only to that length
  Kind kind = kLineCut;
  std::uint32_t source_line = 0;
};

// A warning or refusal of the reading, for a caller that lists them all
// (the command-line tool); message boxes are shown through the UI port too.
enum class NCReadSeverity { kWarning, kRefusal };
struct NCReadMessage {
  std::uint32_t source_line = 0;  // line of the file, from 1; 0 for the program as a whole
  NCReadSeverity severity = NCReadSeverity::kWarning;
  std::string text;  // CP932
};

class NCParser;

class KtNCData {
 public:
  explicit KtNCData(int slot = 0);

  // Reads the lines of a file, nothing interpreted: kNcLoadOk, kNcLoadNoMemory,
  // or kNcLoadFileError (the program then keeps only the new name).
  int LoadText(const std::filesystem::path& file);
  // The same from bytes in memory (the file name only decides the dialect).
  int LoadTextBytes(std::string_view bytes, const std::filesystem::path& name);

  // LoadText, then Parse: kNcLoadOk, kNcLoadRefused (a message was shown),
  // kNcLoadNoMemory or kNcLoadFileError.
  int Load(const std::filesystem::path& file, int comp_mode, double diameter, bool read_tool_comments,
           const NCReadSettings& settings);
  // The modal interpretation of the loaded lines (again, when run again):
  // every block gets its modal state and its motion pieces. kNcLoadOk;
  // kNcLoadRefused after the message of a line that cannot be read (a macro
  // line, a sub-program call outside sub-program mode), the lines before it
  // read; kNcLoadNoMemory. `diameter` below 0.001 takes the last one used.
  // `comp_mode` kNcCompModeCalculation reports a missing G40.
  int Parse(int comp_mode, double diameter, bool read_tool_comments, const NCReadSettings& settings);
  // A plotter file (".HPG") converted to NC lines (PlotFileToNcText) and read
  // with tool diameter 10: kNcLoadOk, kNcLoadRefused, kNcLoadNoMemory, or
  // kNcLoadFileError (the program then keeps only the new name).
  int ReadPlotFile(const std::filesystem::path& file, const NCReadSettings& settings);

  // Empties the program for a new load; the calculation parameter copy is
  // replaced by `calc` when given.
  void Clear(const KtCalcSetData* calc = nullptr);

  std::size_t block_count() const { return blocks_.size(); }
  NCBlock& block(std::size_t i) { return blocks_[i]; }
  const NCBlock& block(std::size_t i) const { return blocks_[i]; }
  std::string_view LineText(const NCBlock& block) const {
    return std::string_view(text_).substr(block.text_offset, block.text_length);
  }
  std::string_view LineText(std::size_t i) const { return LineText(blocks_[i]); }

  // Extra pieces of a block. Reserving n pieces keeps the present ones when
  // n fits the capacity, else gives the block a fresh range at the end of
  // the store (in a new chunk when the rest of the last one is too short);
  // either way the block then has none written. False (and nothing changed)
  // beyond kNcMaxPiecesPerBlock. A block's more_offset is its chunk times
  // kNcPieceChunk plus its position in the chunk.
  bool ReserveExtra(NCBlock& block, std::uint32_t n);
  // Piece i (below the capacity) of the block, counted as written.
  NCMove& WriteExtra(NCBlock& block, std::uint32_t i);
  std::span<NCMove> ExtraPieces(const NCBlock& block);
  std::span<const NCMove> ExtraPieces(const NCBlock& block) const;
  // Pieces in use in the store, abandoned ranges included.
  std::size_t extra_store_size() const { return extra_used_; }

  const std::vector<NCLoadNote>& load_notes() const { return load_notes_; }
  // Every warning and refusal of the last Parse, in line order, with the
  // load notes as warnings.
  const std::vector<NCReadMessage>& read_messages() const { return read_messages_; }
  const std::filesystem::path& file_name() const { return file_name_; }
  int slot() const { return slot_; }

  // --- What the reading uses and finds (filled by the interpretation). ---
  int dialect = kNcIso;
  int program_no = 0;          // O of the first O word
  int tool_no = 0;             // T of the program
  int first_t = 0;             // first T word seen
  int spindle_speed = 0;       // S
  int flutes = 0;              // cutting edges, from the tool
  double read_diameter = 10.0; // tool diameter the reading works with
  NCPosition start_position;
  NCPosition end_position;
  KtCalcSetData calc;          // the process's calculation parameters
  int full_circles = 0;
  int holes = 0;
  bool comp_used = false;
  bool not_optimizable = false;
  bool cycle_used = false;
  bool several_tools = false;
  int last_cycle = 0;
  double w_value = 0.0;
  int w_count = 0;
  int d_no = 0;
  double comp_amount = 0.0;
  double comp_diameter = 0.0;  // the diameter comp_amount was taken for
  int reference_feed = 0;
  // Warnings the end of the reading reports.
  bool arc_radius_warning = false;  // an arc's radii at its two ends differ
  bool arc_offset_warning = false;  // an offset larger than an arc's radius
  bool head_code_found = false;

 private:
  friend class NCParser;
  // Back to the state of freshly loaded lines, for a new interpretation; the
  // results that only the interpretation gives are reset with them.
  void ResetForParse();
  // The results only a reading gives (counts, flags, W, D, compensation,
  // messages), as before any reading.
  void ResetReadingResults();
  void ClearExtra();
  // Makes `bytes` the program's text (LoadText, LoadTextBytes).
  int TakeText(std::string&& bytes, const std::filesystem::path& name);
  // The loaded bytes in text_ into lines, in place: one block per line.
  void SplitLinesInPlace();
  // The first piece of a block's range (more_offset decoded into its chunk).
  NCMove* ExtraStart(const NCBlock& block);
  const NCMove* ExtraStart(const NCBlock& block) const;

  int slot_ = 0;
  std::filesystem::path file_name_;
  std::string text_;  // every line, each followed by a zero byte
  std::vector<NCBlock> blocks_;
  // Each chunk is reserved whole and grows only within that reserve, so
  // pieces never move and only the pieces in use are touched.
  std::vector<std::vector<NCMove>> extra_chunks_;
  std::size_t extra_used_ = 0;
  std::vector<NCLoadNote> load_notes_;
  std::vector<NCReadMessage> read_messages_;
};

// Script files ("...scr", case-insensitive, at least 4 characters) are
// loaded but never tokenized.
bool IsScriptFileName(std::string_view name);

}  // namespace tarvik
