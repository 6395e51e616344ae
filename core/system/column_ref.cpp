/*
 * Converts between a column reference text such as "B3" or "(AB12)" and one integer. The integer
 * is the column number, plus kColumnRefRowStep for each row after the first, plus
 * kColumnRefParenthesised when the text is bracketed. ParseColumnRef returns -1 for any text it
 * rejects. FormatColumnRef gives the text back: empty for a negative value, and none for a column
 * past kColumnRefMaxColumn.
 */
#include "core/system/column_ref.h"

namespace tarvik {
namespace {

bool IsUpperLetter(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int ParseColumnRef(std::string_view text) {
  // Bytes after the seventh are ignored, so a longer text is judged by its first seven bytes
  // alone.
  text = text.substr(0, 7);
  int result = 0;
  if (!text.empty() && text.front() == '(') {
    if (text.size() < 3 || text.back() != ')') return -1;
    text = text.substr(1, text.size() - 2);
    result = kColumnRefParenthesised;
  }
  if (text.empty() || !IsUpperLetter(text[0])) return -1;
  int column = text[0] - 'A';
  std::size_t at = 1;
  if (at < text.size() && IsUpperLetter(text[at])) {
    // "AB" is (0 + 1) * 26 + 1 = 27, so two-letter columns start at 26, just after Z's 25.
    column = (column + 1) * 26 + (text[at] - 'A');
    ++at;
  }
  int row = 0;
  std::size_t digits = 0;
  int number = 0;
  // At most two digits are read. A third digit stays unread and fails the end check below.
  while (at < text.size() && IsDigit(text[at]) && digits < 2) {
    number = number * 10 + (text[at] - '0');
    ++at;
    ++digits;
  }
  if (at != text.size()) return -1;
  if (digits > 0) {
    // "A0" is refused. "A1" and a bare "A" both give row 0.
    if (number < 1) return -1;
    row = number - 1;
  }
  return result + column + kColumnRefRowStep * row;
}

std::optional<std::string> FormatColumnRef(int value) {
  if (value < 0) return std::string();
  bool parenthesised = value >= kColumnRefParenthesised;
  int rest = value % kColumnRefParenthesised;
  int column = rest % kColumnRefRowStep;
  int row = rest / kColumnRefRowStep;
  if (column > kColumnRefMaxColumn) return std::nullopt;
  std::string text;
  if (parenthesised) text += '(';
  if (column < 26) {
    text += static_cast<char>('A' + column);
  } else {
    // Column 27 gives 'A' + 1 - 1 = 'A' and then 'A' + 1 = 'B', which is "AB", the inverse of the
    // parse.
    text += static_cast<char>('A' + column / 26 - 1);
    text += static_cast<char>('A' + column % 26);
  }
  // Row 0 writes no digits, so "A1" comes back as "A".
  if (row > 0 && row <= 98) {
    int number = row + 1;
    if (number >= 10) text += static_cast<char>('0' + number / 10);
    text += static_cast<char>('0' + number % 10);
  }
  if (parenthesised) text += ')';
  return text;
}

}  // namespace tarvik
