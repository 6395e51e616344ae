/*
 * Edits the words of one NC line as a vector of strings: a line is tokenized, turned into a list
 * by WordListOf, changed by the insert and replace helpers, and joined back by JoinWords. The
 * feed, speed and scale calls go through WordsOfLine, so a line the tokenizer rejects comes back
 * as given, while any other line loses its blanks and comments. Words added by the helpers are cut
 * to kNcMaxWordBytes, and no helper grows a list past kNcMaxWords.
 */
#include "nc/nc_word_edit.h"

#include <cmath>
#include <limits>
#include <optional>

#include "core/text/cp932.h"
#include "core/text/number.h"
#include "nc/nc_number.h"

namespace tarvik {
namespace {

std::string BoundedWord(std::string_view word) { return text::TruncateToBytes(word, kNcMaxWordBytes); }

// The test is >=, so a list that already holds kNcMaxWords words counts as full and takes no more.
bool IsFull(const NCWordList& words) { return words.size() >= static_cast<std::size_t>(kNcMaxWords); }

// The tokenized words of a line, or none for a macro line.
std::optional<NCWordList> WordsOfLine(std::string_view line, int dialect) {
  NCWords words;
  if (Tokenize(line, dialect, words) < 0) return std::nullopt;
  return WordListOf(words);
}

std::string SetLetterWord(std::string_view line, char letter, int value, int dialect) {
  std::optional<NCWordList> words = WordsOfLine(line, dialect);
  if (!words) return std::string(line);
  // The returned flag is not checked: on a full list with no word of this letter, the line comes
  // back joined without the new word.
  ReplaceWordByLetter(*words, std::string(1, letter) + text::FormatInt(value));
  return JoinWords(*words);
}

}  // namespace

NCWordList WordListOf(const NCWords& words) {
  NCWordList list;
  list.reserve(static_cast<std::size_t>(words.count()));
  for (int i = 0; i < words.count(); ++i) list.emplace_back(words.word(i));
  return list;
}

std::string JoinWords(const NCWordList& words) {
  std::string joined;
  for (const std::string& word : words) joined += word;
  return joined;
}

std::string JoinWords(const NCWords& words) {
  std::string joined;
  for (int i = 0; i < words.count(); ++i) joined += words.word(i);
  return joined;
}

bool InsertWord(NCWordList& words, std::string_view word) {
  const std::string bounded = BoundedWord(word);
  // The duplicate check uses the cut word, so a long word counts as present when a word equal to
  // its first kNcMaxWordBytes bytes is already in the list.
  if (bounded.empty() || IsFull(words)) return false;
  for (const std::string& present : words) {
    if (present == bounded) return false;
  }
  // A word in front of the '/' would take the line out of block skip.
  std::size_t at = 0;
  if (at < words.size() && words[at] == "/") ++at;
  // The N check only looks at the word right after an optional '/', so "N10G01" and "/N10G01" both
  // take the new word right after N10.
  if (at < words.size() && !words[at].empty() && words[at].front() == 'N') ++at;
  words.insert(words.begin() + static_cast<std::ptrdiff_t>(at), bounded);
  return true;
}

bool ReplaceWordByLetter(NCWordList& words, std::string_view word) {
  const std::string bounded = BoundedWord(word);
  if (bounded.empty()) return false;
  for (std::string& present : words) {
    // Only the first byte is compared, so "Z50." replaces "Z100.". A full list can still take a
    // replacement, because its size does not change.
    if (!present.empty() && present.front() == bounded.front()) {
      present = bounded;
      return true;
    }
  }
  if (IsFull(words)) return false;
  words.push_back(bounded);
  return true;
}

bool ReplaceWord(NCWordList& words, std::string_view from, std::string_view to) {
  for (std::string& present : words) {
    if (present == from) {
      present = BoundedWord(to);
      return true;
    }
  }
  return false;
}

std::string SetFeedWord(std::string_view line, int feed, int dialect) { return SetLetterWord(line, 'F', feed, dialect); }

std::string SetSpeedWord(std::string_view line, int speed, int dialect) {
  return SetLetterWord(line, 'S', speed, dialect);
}

int ScaleSpeedWord(std::string_view line, double factor, std::string& out, int dialect) {
  std::optional<NCWordList> words = WordsOfLine(line, dialect);
  if (!words) {
    out = std::string(line);
    return 0;
  }
  for (std::string& word : *words) {
    // Only the first S word is looked at: it either gets the new value or ends the loop, so a
    // later S word is never tried.
    if (word.empty() || word.front() != 'S') continue;
    const std::optional<int> speed = ReadIntegerWord(std::string_view(word).substr(1));
    // Worked: S1001 with factor 0.5 gives 500.5 + 0.5 = 501.0, which the cast makes 501. The
    // negated range test below also rejects a NaN result, since every comparison with NaN is
    // false.
    const double scaled = speed ? *speed * factor + 0.5 : 0.0;
    // Only a value that fits an int is written: a wild factor must not wrap
    // round to some other speed.
    if (!speed || !(scaled > std::numeric_limits<int>::min() && scaled < std::numeric_limits<int>::max())) break;
    const int result = static_cast<int>(scaled);
    word = "S" + text::FormatInt(result);
    out = JoinWords(*words);
    return result;
  }
  // Reached with no S word, or with the first one unreadable or out of range. Here out holds the
  // joined, unchanged words and 0 is returned, the same value that a real scale to zero gives.
  out = JoinWords(*words);
  return 0;
}

}  // namespace tarvik
