// Byte-level helpers for CP932 (Shift-JIS) text held in std::string.
//
// Every text inside the engine is the raw CP932 bytes of the files. A
// double-byte character has a lead byte in 0x81-0x9F or 0xE0-0xFC and a trail
// byte in 0x40-0xFC, so a trail byte can equal an ASCII character such as
// '\\' (0x5C) or '|' (0x7C). These helpers walk the text character by
// character so that such trail bytes are never taken for ASCII.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik::text {

// True for a byte that starts a double-byte character.
constexpr bool IsLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Length in bytes (1 or 2) of the character that starts at `pos`. A lead
// byte at the very end of the text counts as a single byte.
std::size_t CharLength(std::string_view text, std::size_t pos);

// Position of the character after the one at `pos` (text.size() at the end).
std::size_t NextChar(std::string_view text, std::size_t pos);

// True when `pos` is the start of a character (not a trail byte).
bool IsCharBoundary(std::string_view text, std::size_t pos);

// Finds `needle` starting at a character boundary at or after `from`.
// Returns std::string_view::npos when absent.
std::size_t FindAligned(std::string_view text, std::string_view needle, std::size_t from = 0);
std::size_t FindAligned(std::string_view text, char needle, std::size_t from = 0);

// Last occurrence of `needle` starting at a character boundary.
std::size_t RFindAligned(std::string_view text, std::string_view needle);
std::size_t RFindAligned(std::string_view text, char needle);

// Cuts `text` to at most `max_bytes` bytes without splitting a character.
std::string TruncateToBytes(std::string_view text, std::size_t max_bytes);

// ASCII-only case folding; double-byte characters pass unchanged.
std::string AsciiUpper(std::string_view text);
std::string AsciiLower(std::string_view text);
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

// Replaces every ASCII `from` (outside double-byte characters) by `to`.
std::string ReplaceAsciiChar(std::string_view text, char from, char to);

// Folds full-width characters to ASCII: digits, Latin letters, the blank
// (U+3000) and the signs = ( ) + - * / . , with their look-alikes (the long
// vowel mark and the full-width minus give '-', the multiplication sign '*',
// the division sign '/', the ideographic full stop '.', the ideographic comma
// ','). Returns std::nullopt when a double-byte character outside that table
// remains (the caller decides whether that is an error).
std::optional<std::string> FoldFullWidth(std::string_view text);

// Folds what the table knows and passes every other character unchanged.
std::string FoldFullWidthLenient(std::string_view text);

}  // namespace tarvik::text
