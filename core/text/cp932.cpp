/*
 * Walks CP932 byte strings one character at a time. CharLength decides whether a lead byte pairs
 * with the next byte, and NextChar builds every walk on it. Searching, truncation, ASCII case
 * mapping and full-width folding step with these two, so they only ever look at character starts.
 * A single byte cannot tell whether it is a trail byte, so boundaries are found by scanning from
 * the start, and each such lookup is linear in the text.
 */
#include "core/text/cp932.h"

#include <array>
#include <cstdint>

namespace tarvik::text {

std::size_t CharLength(std::string_view text, std::size_t pos) {
  // The trail byte's value is not checked: any byte after a lead byte joins it.
  if (pos + 1 < text.size() && IsLeadByte(static_cast<unsigned char>(text[pos]))) return 2;
  return 1;
}

std::size_t NextChar(std::string_view text, std::size_t pos) {
  // At or past the end this returns the size, so the walking loops always end.
  if (pos >= text.size()) return text.size();
  return pos + CharLength(text, pos);
}

bool IsCharBoundary(std::string_view text, std::size_t pos) {
  std::size_t at = 0;
  while (at < pos && at < text.size()) at = NextChar(text, at);
  // A pos beyond the text leaves at on text.size(), so it is false; pos equal to the size counts
  // as a boundary.
  return at == pos;
}

std::size_t FindAligned(std::string_view text, std::string_view needle, std::size_t from) {
  // An empty needle matches at from itself, even when from is inside a character.
  if (needle.empty()) return from <= text.size() ? from : std::string_view::npos;
  std::size_t at = 0;
  while (at < from && at < text.size()) at = NextChar(text, at);
  // If from falls on a trail byte, the search starts at the next character. compare gives 0 only
  // for a full match, so a needle running past the end never matches.
  for (; at < text.size(); at = NextChar(text, at)) {
    if (text.compare(at, needle.size(), needle) == 0) return at;
  }
  return std::string_view::npos;
}

std::size_t FindAligned(std::string_view text, char needle, std::size_t from) {
  return FindAligned(text, std::string_view(&needle, 1), from);
}

std::size_t RFindAligned(std::string_view text, std::string_view needle) {
  std::size_t found = std::string_view::npos;
  // Scans forward and keeps the last hit, because a backward walk cannot find character starts.
  for (std::size_t at = 0; at < text.size(); at = NextChar(text, at)) {
    if (text.compare(at, needle.size(), needle) == 0) found = at;
  }
  return found;
}

std::size_t RFindAligned(std::string_view text, char needle) {
  return RFindAligned(text, std::string_view(&needle, 1));
}

std::string TruncateToBytes(std::string_view text, std::size_t max_bytes) {
  std::size_t end = 0;
  while (end < text.size()) {
    std::size_t next = NextChar(text, end);
    // Keeps whole characters while their end fits. With "ab" plus two double-byte characters and
    // max_bytes 5, the second pair would end at 6, so 4 bytes are kept.
    if (next > max_bytes) break;
    end = next;
  }
  return std::string(text.substr(0, end));
}

namespace {

template <class Fn>
std::string MapAscii(std::string_view text, Fn fn) {
  std::string out(text);
  for (std::size_t at = 0; at < out.size();) {
    // Only single-byte characters reach fn; a lone lead byte at the very end counts as single-byte
    // and reaches it too.
    std::size_t len = CharLength(out, at);
    if (len == 1) out[at] = fn(out[at]);
    at += len;
  }
  return out;
}

char ToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char ToLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// One entry of the full-width table: the two CP932 bytes and the ASCII result.
struct FoldEntry {
  std::uint16_t code;
  char ascii;
};

// Signs of the folding table, as CP932 codes (lead byte << 8 | trail byte).
constexpr std::array<FoldEntry, 15> kFoldSigns = {{
    {0x8181, '='},  // FULLWIDTH EQUALS SIGN
    {0x8140, ' '},  // IDEOGRAPHIC SPACE
    {0x8169, '('},  // FULLWIDTH LEFT PARENTHESIS
    {0x816A, ')'},  // FULLWIDTH RIGHT PARENTHESIS
    {0x817B, '+'},  // FULLWIDTH PLUS SIGN
    {0x817C, '-'},  // FULLWIDTH HYPHEN-MINUS
    {0x815B, '-'},  // KATAKANA-HIRAGANA PROLONGED SOUND MARK
    {0x817E, '*'},  // MULTIPLICATION SIGN
    {0x8196, '*'},  // FULLWIDTH ASTERISK
    {0x8180, '/'},  // DIVISION SIGN
    {0x815E, '/'},  // FULLWIDTH SOLIDUS
    {0x8144, '.'},  // FULLWIDTH FULL STOP
    {0x8142, '.'},  // IDEOGRAPHIC FULL STOP
    {0x8143, ','},  // FULLWIDTH COMMA
    {0x8141, ','},  // IDEOGRAPHIC COMMA
}};

std::optional<char> FoldChar(std::uint16_t code) {
  // Each of the three ranges maps by its offset from the first code, so the fourth code of the
  // digit range gives '3'. The sign table is searched linearly only after these ranges miss.
  if (code >= 0x824F && code <= 0x8258) return static_cast<char>('0' + (code - 0x824F));
  if (code >= 0x8260 && code <= 0x8279) return static_cast<char>('A' + (code - 0x8260));
  if (code >= 0x8281 && code <= 0x829A) return static_cast<char>('a' + (code - 0x8281));
  for (const FoldEntry& entry : kFoldSigns) {
    if (entry.code == code) return entry.ascii;
  }
  return std::nullopt;
}

// Folds known characters; reports through `all_known` whether every
// double-byte character was in the table.
std::string Fold(std::string_view text, bool& all_known) {
  all_known = true;
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t len = CharLength(text, at);
    if (len == 1) {
      out.push_back(text[at]);
    } else {
      // Builds the code as lead << 8 | trail, the same form the table uses.
      auto code = static_cast<std::uint16_t>((static_cast<unsigned char>(text[at]) << 8) |
                                             static_cast<unsigned char>(text[at + 1]));
      if (std::optional<char> ascii = FoldChar(code)) {
        out.push_back(*ascii);
      } else {
        all_known = false;
        // Unknown pairs are copied byte for byte, which is what the lenient fold returns for them.
        out.append(text.substr(at, 2));
      }
    }
    at += len;
  }
  return out;
}

}  // namespace

std::string AsciiUpper(std::string_view text) { return MapAscii(text, ToUpper); }
std::string AsciiLower(std::string_view text) { return MapAscii(text, ToLower); }

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  // MapAscii keeps the length, so unequal sizes can be rejected first. Trail bytes are compared
  // exactly, so pairs that differ only in a trail byte's letter case stay unequal.
  return a.size() == b.size() && AsciiUpper(a) == AsciiUpper(b);
}

std::string ReplaceAsciiChar(std::string_view text, char from, char to) {
  return MapAscii(text, [from, to](char c) { return c == from ? to : c; });
}

std::optional<std::string> FoldFullWidth(std::string_view text) {
  bool all_known = true;
  std::string out = Fold(text, all_known);
  if (!all_known) return std::nullopt;
  return out;
}

std::string FoldFullWidthLenient(std::string_view text) {
  bool all_known = true;
  // all_known is filled in but ignored here, so unknown pairs never make this fail.
  return Fold(text, all_known);
}

}  // namespace tarvik::text
