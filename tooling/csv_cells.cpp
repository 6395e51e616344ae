/*
 * Extracts one trimmed cell from a CSV line by counting commas, and reads an integer from the
 * start of such a cell.
 */
#include "tooling/csv_cells.h"

#include "core/text/number.h"

namespace tarvik {

std::optional<std::string> ReadCsvCell(std::string_view line, int column, std::size_t capacity) {
  // Cutting at the first carriage return or line feed keeps them out of the last cell: "a,b,c\r\n"
  // at column 2 gives "c".
  std::size_t end_of_line = line.find_first_of("\r\n");
  if (end_of_line != std::string_view::npos) line = line.substr(0, end_of_line);
  if (line.empty() || column < 0) return std::nullopt;
  std::size_t start = 0;
  // Column n needs n commas before it: "a,b" has one, so column 2 gives none.
  for (int skipped = 0; skipped < column; ++skipped) {
    std::size_t comma = line.find(',', start);
    if (comma == std::string_view::npos) return std::nullopt;
    start = comma + 1;
  }
  std::size_t comma = line.find(',', start);
  std::string_view cell = line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
  if (cell.starts_with("=\"")) {
    cell.remove_prefix(2);
  } else if (!cell.empty() && (cell.front() == ' ' || cell.front() == '"')) {
    cell.remove_prefix(1);
  }
  if (!cell.empty() && cell.back() == '"') cell.remove_suffix(1);
  while (!cell.empty() && cell.back() == ' ') cell.remove_suffix(1);
  // capacity counts a terminator, so capacity - 1 bytes is the longest cell accepted. Capacity 0
  // accepts nothing.
  if (capacity == 0 || cell.size() > capacity - 1) return std::nullopt;
  return std::string(cell);
}

std::optional<int> ReadCsvIntCell(std::string_view line, int column) {
  std::optional<std::string> cell = ReadCsvCell(line, column, 32);
  if (!cell) return std::nullopt;
  // Only a leading number is read: "12abc" gives 12, "abc" gives none.
  return text::ParseIntPrefix(*cell);
}

}  // namespace tarvik
