/*
 * Cuts one NC line into the words of an NCWords and returns how many there are. A word starts at
 * an upper-case letter and collects the number bytes after it, while blanks, comments and
 * double-byte characters are dropped. ISO lines with '#' and lines holding IF or GO return
 * kNcMacroLine instead. In the conversational dialect, the keyword callback can claim a keyword as
 * a word of its own.
 */
#include "nc/nc_tokenize.h"

#include <algorithm>

#include "core/text/cp932.h"
#include "nc/nc_data.h"

namespace tarvik {

int Tokenize(std::string_view line, int dialect, NCWords& words, NCKeywordMatch keyword) {
  words.count_ = 0;
  if (dialect == kNcScript) return 0;
  int current = 0;
  words.length_[0] = 0;
  words.cut_[0] = false;

  // A new word opens only when the current one holds text, so blanks between words leave no empty
  // slots. At kNcMaxWords-1 the last slot keeps taking the text that follows.
  auto start_word = [&]() {
    if (words.length_[static_cast<std::size_t>(current)] == 0) return;
    if (current < kNcMaxWords - 1) ++current;
    words.length_[static_cast<std::size_t>(current)] = 0;
    words.cut_[static_cast<std::size_t>(current)] = false;
  };
  auto append = [&](char c) {
    const auto slot = static_cast<std::size_t>(current);
    // Bytes past kNcMaxWordBytes are dropped, and the word is marked cut.
    if (words.length_[slot] >= kNcMaxWordBytes) {
      words.cut_[slot] = true;
      return;
    }
    words.text_[slot][words.length_[slot]++] = c;
  };

  const std::size_t last_close = line.rfind(')');
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') break;
    if (c == '(') {
      // From the first '(' everything up to the line's last ')' is skipped; with no ')' after it,
      // the rest of the line is skipped.
      if (last_close == std::string_view::npos || last_close < i) break;
      i = last_close + 1;
      continue;
    }
    if (dialect == kNcConversational) {
      if (c == ';' || c == '*') break;
      if (keyword != nullptr) {
        // A negative length takes the rest of the line, and the keyword gets a word of its own.
        const int length = keyword(line.substr(i));
        if (length != 0) {
          const std::size_t take = length < 0 ? line.size() - i
                                              : std::min(line.size() - i, static_cast<std::size_t>(length));
          start_word();
          for (std::size_t k = 0; k < take; ++k) append(line[i + k]);
          start_word();
          i += take;
          continue;
        }
      }
    }
    if (i == 0 && c == '/') {
      append('/');
      start_word();
      ++i;
      continue;
    }
    // count_ keeps the 0 it was given at the start.
    if (c == '#' && dialect == kNcIso) return kNcMacroLine;
    if (c >= 'A' && c <= 'Z') {
      if (i + 1 < line.size()) {
        const char next = line[i + 1];
        if ((c == 'I' && next == 'F') || (c == 'G' && next == 'O')) return kNcMacroLine;
      }
      start_word();
      append(c);
      ++i;
      continue;
    }
    if (byte >= 0x80) {
      // A double-byte character goes whole: its trail byte may look like a letter.
      const std::size_t length = text::CharLength(line, i);
      i += length > 0 ? length : 1;
      continue;
    }
    // Digits, signs, '.' and lower-case bytes join the current word, while blanks, CR and other
    // bytes below '+' are dropped. For example, "G01 X10" gives "G01" and "X10", a count of 2.
    if (byte >= '+') append(c);
    ++i;
  }
  // An empty last word is not counted.
  words.count_ = words.length_[static_cast<std::size_t>(current)] == 0 ? current : current + 1;
  return words.count_;
}

}  // namespace tarvik
