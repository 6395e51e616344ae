// Splitting one NC line into its words ("G01", "X10.5", ...).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tarvik {

inline constexpr int kNcMaxWords = 32;
inline constexpr int kNcInterpretedWords = 16;  // the reading looks at no more
inline constexpr int kNcMaxWordBytes = 127;
inline constexpr int kNcMacroLine = -1;

// The words of one line, in fixed slots: tokenizing millions of lines must
// not allocate.
class NCWords {
 public:
  int count() const { return count_; }
  std::string_view word(int i) const {
    return std::string_view(text_[static_cast<std::size_t>(i)].data(), length_[static_cast<std::size_t>(i)]);
  }
  // True when the word was longer than 127 characters and was cut; its value
  // is then not what the line says.
  bool cut(int i) const { return cut_[static_cast<std::size_t>(i)]; }

 private:
  friend int Tokenize(std::string_view, int, NCWords&, int (*)(std::string_view));
  int count_ = 0;
  std::array<std::array<char, kNcMaxWordBytes + 1>, kNcMaxWords> text_{};
  std::array<std::uint8_t, kNcMaxWords> length_{};
  std::array<bool, kNcMaxWords> cut_{};
};

// For the conversational dialect: the length of a keyword that starts `rest`
// (taken as one word), a negative value for a keyword that takes the rest of
// the line, 0 for none.
using NCKeywordMatch = int (*)(std::string_view rest);

// Fills `words` from the line; returns the word count, or kNcMacroLine for a
// line the reading must not interpret: an IF or GO(TO) word, or, in the ISO
// dialect, a "#" variable (X#101 would otherwise read as X101). Comments in
// parentheses run from a '(' to the last ')' of the line; a '/' that opens
// the line is word 0; every upper-case letter starts a word; characters from
// '+' to 0x7F join the current word; blanks, control bytes and double-byte
// characters are dropped. Words past the 32nd overwrite the 32nd. Script
// lines yield no words.
int Tokenize(std::string_view line, int dialect, NCWords& words, NCKeywordMatch keyword = nullptr);

}  // namespace tarvik
