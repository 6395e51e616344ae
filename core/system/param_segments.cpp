/*
 * Reads and writes the row-shaped entries of the parameter files, and supplies the key tables of
 * the ALTER, SECTION and COLUMN segments. A HOLDER or FEED row goes through RowType for its type
 * word, then through TakeReal, which hands each comma-ended cell to WholeReal and DecimalLength,
 * so a row converts only when every number in it is complete. A PROGRESS-5X value is split into
 * cells, and CleanCell cleans each cell. The Format functions build text back from a parsed row
 * for diagnostics. Each key table is built on its first call and then shared by every caller.
 */
#include "core/system/param_segments.h"

#include "core/system/param_array_key.h"

#include "core/text/cp932.h"
#include "core/text/number.h"

namespace tarvik {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the decimal number at the start of `text` ("%lf" without
// its hexadecimal, infinity and NaN forms, which no writer produces), or 0.
std::size_t DecimalLength(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t digits = 0;
  while (at < text.size() && IsDigit(text[at])) ++at, ++digits;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && IsDigit(text[at])) ++at, ++digits;
  }
  if (digits == 0) return 0;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    std::size_t exponent = at + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    if (exponent < text.size() && IsDigit(text[exponent])) {
      while (exponent < text.size() && IsDigit(text[exponent])) ++exponent;
      at = exponent;
    }
  }
  return at;
}

// A cell that is one number and nothing else ("%lf" followed by the comma).
std::optional<double> WholeReal(std::string_view cell) {
  // Leading blanks are skipped, as "%lf" skips them, but anything after the number rejects the
  // cell, trailing blanks included: " 3" reads as 3, while "3 " and "3abc" give none.
  std::size_t start = 0;
  while (start < cell.size() && IsSpace(cell[start])) ++start;
  std::string_view number = cell.substr(start);
  if (number.empty() || DecimalLength(number) != number.size()) return std::nullopt;
  return text::ParseRealPrefix(number);
}

// The tool type word that starts a row, and the rest after its comma.
std::optional<std::pair<int, std::string_view>> RowType(std::string_view line) {
  // Each word carries its comma, so "FLATTER,..." matches no type, and the rest begins right after
  // the comma.
  static constexpr std::pair<std::string_view, int> kWords[] = {
      {"FLAT,", kRowToolFlat}, {"BALL,", kRowToolBall}, {"RADI,", kRowToolRadius}, {"TAPER,", kRowToolTaper}};
  for (const auto& [word, type] : kWords) {
    if (line.substr(0, word.size()) == word) return std::pair{type, line.substr(word.size())};
  }
  return std::nullopt;
}

// The next comma-ended cell read as a whole number; `rest` moves past it.
std::optional<double> TakeReal(std::string_view& rest) {
  // With no comma left the cell is not complete and `rest` stays as it was. Otherwise `rest` moves
  // past the comma even when the cell is not a number, and callers drop the whole row at the first
  // none.
  std::size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::optional<double> value = WholeReal(rest.substr(0, comma));
  rest.remove_prefix(comma + 1);
  return value;
}

// A type outside the four row types is written as "?".
const char* TypeWord(int type) {
  switch (type) {
    case kRowToolFlat: return "FLAT";
    case kRowToolBall: return "BALL";
    case kRowToolRadius: return "RADI";
    case kRowToolTaper: return "TAPER";
  }
  return "?";
}

// A cell cleaned the way the instruction-sheet cell reader cleans it.
std::string CleanCell(std::string_view cell) {
  // Only one leading mark is removed: "=\"", or else a single blank or double quote, so "  A"
  // keeps one blank. At the end, blanks, then one double quote, then blanks again are removed:
  // "=\"TILT\"" gives "TILT" and " FIN " gives "FIN".
  if (cell.substr(0, 2) == "=\"") {
    cell.remove_prefix(2);
  } else if (!cell.empty() && (cell.front() == ' ' || cell.front() == '"')) {
    cell.remove_prefix(1);
  }
  while (!cell.empty() && cell.back() == ' ') cell.remove_suffix(1);
  if (!cell.empty() && cell.back() == '"') cell.remove_suffix(1);
  while (!cell.empty() && cell.back() == ' ') cell.remove_suffix(1);
  // The cleaned text is cut to kMaxPartBytes (127) by text::TruncateToBytes.
  return text::TruncateToBytes(cell, KtProgress5X::kMaxPartBytes);
}

}  // namespace

const ParamTable<KtParamAlter>& AlterKeys() {
  using A = KtParamAlter;
  // A function-local static, built on the first call and returned by reference on every later
  // call.
  static const ParamTable<A> table = {
      {"ALTER-VIEW", &A::alter_view}, {"ALTER-SIDE", &A::alter_side}, {"ALTER-LAST", &A::alter_last},
      {"ALTER-COLOR", &A::alter_color}, {"ALTER-TOL", &A::alter_tol},  {"BURR-ERASE", &A::burr_erase},
      {"BURR-COLOR", &A::burr_color},
  };
  return table;
}

const ParamTable<KtParamSection>& SectionKeys() {
  using S = KtParamSection;
  // Each array element has its own key ending in its index: six for dist, five for dcol and two
  // for scol, matching the array sizes in KtParamSection.
  static const ParamTable<S> table = {
      {"SECTION-DIST0", ArrayItemKey(&S::dist, 0)}, {"SECTION-DIST1", ArrayItemKey(&S::dist, 1)},
      {"SECTION-DIST2", ArrayItemKey(&S::dist, 2)}, {"SECTION-DIST3", ArrayItemKey(&S::dist, 3)},
      {"SECTION-DIST4", ArrayItemKey(&S::dist, 4)}, {"SECTION-DIST5", ArrayItemKey(&S::dist, 5)},
      {"SECTION-DCOL0", ArrayItemKey(&S::dcol, 0)}, {"SECTION-DCOL1", ArrayItemKey(&S::dcol, 1)},
      {"SECTION-DCOL2", ArrayItemKey(&S::dcol, 2)}, {"SECTION-DCOL3", ArrayItemKey(&S::dcol, 3)},
      {"SECTION-DCOL4", ArrayItemKey(&S::dcol, 4)}, {"SECTION-SCOL0", ArrayItemKey(&S::scol, 0)},
      {"SECTION-SCOL1", ArrayItemKey(&S::scol, 1)}, {"SECTION-CALCD", &S::calcd},
  };
  return table;
}

const ParamTable<KtParamColumns>& ColumnKeys() {
  using C = KtParamColumns;
  static const ParamTable<C> table = {
      {"CSV-TAPER-ANG", &C::csv_taper_ang},
      {"CSV-TAPER-DIAM", &C::csv_taper_diam},
      {"CSV-SHANK-ANG", &C::csv_shank_ang},
      {"CSV-SHANK-DIAM", &C::csv_shank_diam},
      {"CSV-TAPER-NOSE-LEN", &C::csv_taper_nose_len},
      {"CSV-TOOL-OFFSET", &C::csv_tool_offset},
      {"CSV-NC-FOLDER", &C::csv_nc_folder},
      {"CSV-NC-EXT", &C::csv_nc_ext},
      {"CSV-TOOL-EDGE-LEN", &C::csv_tool_edge_len},
      {"CSV-TOOL-USE-LEN", &C::csv_tool_use_len},
      {"CSV-TOOL-ORIG-LEN", &C::csv_tool_orig_len},
      {"CSV-SHANK-LEN", &C::csv_shank_len},
      {"CSV-SHANK-START", &C::csv_shank_start},
      {"CSV-SHANK-TDIAM", &C::csv_shank_tdiam},
      {"CSV-HOLDER-NAME", &C::csv_holder_name},
      {"CSV-HOLDER-DATA", &C::csv_holder_data},
      {"CSV-HOLDER-DATA2", &C::csv_holder_data2},
      {"CSV-HOLDER-COUNT", &C::csv_holder_count},
      {"CSV-TOOL-ANGLE1", &C::csv_tool_angle1},
      {"CSV-TOOL-ANGLE2", &C::csv_tool_angle2},
      {"CSV-QUIL-NAME", &C::csv_quil_name},
      {"CSV-HEAD-NAME", &C::csv_head_name},
      {"CSV-EXT-HOLDER", &C::csv_ext_holder},
      {"CSV-TOTAL-TIME", &C::csv_total_time},
      {"CSV-SAVE-CELL", &C::csv_save_cell},
      {"CSV-TOOL-MINLEN", &C::csv_tool_minlen},
      {"CSV-TOOL-MINEDGE", &C::csv_tool_minedge},
      {"DATA-CSV", &C::data_csv},
  };
  return table;
}

bool KtProgress5X::Matches(std::string_view name) const {
  // Parts are checked in order up to the first empty one, and later parts are never looked at:
  // parts {"5X","FIN","","IGNORED"} need only "5X" and "FIN". An empty first part makes every name
  // match.
  for (const std::string& part : parts) {
    if (part.empty()) break;
    // A checked part that text::FindAligned does not find rejects the name.
    if (text::FindAligned(name, part) == std::string_view::npos) return false;
  }
  return true;
}

std::optional<KtHolderRangeRow> ParseHolderRow(std::string_view line) {
  auto typed = RowType(line);
  if (!typed) return std::nullopt;
  auto [type, rest] = *typed;
  KtHolderRangeRow row;
  row.tool_type = type;
  std::optional<double> low = TakeReal(rest);
  // The second number is read only after the first succeeded; "BALL,1,2" has no comma after its 2
  // and fails here.
  std::optional<double> high = low ? TakeReal(rest) : std::nullopt;
  if (!low || !high) return std::nullopt;
  // The holder name is the first run of non-blank characters after the second comma, so "HOLDER A"
  // gives "HOLDER". If only blanks or nothing follow, the row is rejected.
  std::size_t start = 0;
  while (start < rest.size() && IsSpace(rest[start])) ++start;
  std::size_t end = start;
  while (end < rest.size() && !IsSpace(rest[end])) ++end;
  if (end == start) return std::nullopt;
  row.min_diameter = *low;
  row.max_diameter = *high;
  row.holder = text::TruncateToBytes(rest.substr(start, end - start), 63);
  return row;
}

std::optional<KtFeedRow> ParseFeedRow(std::string_view line) {
  auto typed = RowType(line);
  if (!typed) return std::nullopt;
  auto [type, rest] = *typed;
  KtFeedRow row;
  row.tool_type = type;
  std::optional<double> values[3];
  // Each of the three numbers must end in a comma, so "FLAT,3,6,0.5" fails on its third.
  for (std::optional<double>& value : values) {
    value = TakeReal(rest);
    if (!value) return std::nullopt;
  }
  // The last number ends where it ends, as "%lf" at the end of a format does.
  std::size_t start = 0;
  while (start < rest.size() && IsSpace(rest[start])) ++start;
  // DecimalLength rejects the forms it does not accept before text::ParseRealPrefix sees the text,
  // yet text after the number is allowed: "1200abc" gives 1200.
  if (DecimalLength(rest.substr(start)) == 0) return std::nullopt;
  std::optional<double> last = text::ParseRealPrefix(rest.substr(start));
  if (!last) return std::nullopt;
  row.min_diameter = *values[0];
  row.max_diameter = *values[1];
  row.value1 = *values[2];
  row.value2 = *last;
  return row;
}

KtProgress5X ParseProgress5X(std::string_view value) {
  KtProgress5X entry;
  std::size_t index = 0;
  std::size_t start = 0;
  // At most four cells are taken. Text after the fourth comma is dropped, and fewer cells leave
  // the later parts empty: "\"5X\", FIN ,,IGNORED" gives {"5X","FIN","","IGNORED"}.
  while (index < entry.parts.size()) {
    std::size_t comma = value.find(',', start);
    // For the last cell the length is npos, which substr takes as the rest of the value.
    entry.parts[index++] = CleanCell(value.substr(start, comma == std::string_view::npos ? value.npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return entry;
}

// Each number goes through text::FormatReal, so the output does not repeat the number as the file
// wrote it.
std::string FormatHolderRow(const KtHolderRangeRow& row) {
  return std::string(TypeWord(row.tool_type)) + "," + text::FormatReal(row.min_diameter) + "," +
         text::FormatReal(row.max_diameter) + "," + row.holder;
}

std::string FormatFeedRow(const KtFeedRow& row) {
  return std::string(TypeWord(row.tool_type)) + "," + text::FormatReal(row.min_diameter) + "," +
         text::FormatReal(row.max_diameter) + "," + text::FormatReal(row.value1) + "," +
         text::FormatReal(row.value2);
}

std::string FormatProgress5X(const KtProgress5X& entry) {
  std::string joined;
  // Writing stops at the first empty part, as Matches does, so {"5X","FIN","","IGNORED"} is
  // written as "5X,FIN".
  for (std::size_t i = 0; i < entry.parts.size(); ++i) {
    if (entry.parts[i].empty()) break;
    if (i > 0) joined += ',';
    joined += entry.parts[i];
  }
  return joined;
}

}  // namespace tarvik
