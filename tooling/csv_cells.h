// Reading one cell of a CSV line, as the sheet imports read their cells.
//
// Cells are separated by ","; the line ends at its line feed, carriage
// return or end. A first blank or double quote of a cell is dropped, and so
// is a leading "=" followed by a double quote (a spreadsheet's text form);
// a trailing double quote and trailing blanks are removed. Commas inside
// quotes are not special. A comma is never the trail byte of a double-byte
// character, so the split is safe on CP932 text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik {

// The cell at `column` (from 0) of `line`; none when the line is empty, the
// column lies beyond it, or the cell is longer than `capacity` - 1 bytes.
std::optional<std::string> ReadCsvCell(std::string_view line, int column, std::size_t capacity = 256);

// The cell read as an integer ("%d": "12abc" reads 12), with capacity 32.
std::optional<int> ReadCsvIntCell(std::string_view line, int column);

}  // namespace tarvik
