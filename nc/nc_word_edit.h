// Editing the words of one NC line, for the writers that put out changed
// programs (a new feed, a scaled spindle speed, an added or replaced word).
//
// A line is tokenized (nc_tokenize.h), its words edited as a list and joined
// again without separators, so comments and blanks of the input do not
// survive an edit: "G01 X10. (FINISH) F500" with a new feed becomes
// "G01X10.F800". The list keeps the tokenizer's limits (at most 32 words of
// at most 127 characters), so an edited line stays as bounded as a read one.
// Numbers are written without the locale.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "nc/nc_data.h"
#include "nc/nc_tokenize.h"

namespace tarvik {

using NCWordList = std::vector<std::string>;

// The words of a tokenized line as an editable list.
NCWordList WordListOf(const NCWords& words);

// The words concatenated without separators.
std::string JoinWords(const NCWordList& words);
std::string JoinWords(const NCWords& words);

// Puts `word` in front of the list, after a leading "/" and a leading N
// word, unless an equal word is already present. False when it is present,
// empty, or the list is full.
bool InsertWord(NCWordList& words, std::string_view word);

// Replaces the first word that starts with the same letter as `word`, or
// appends `word` when there is none. False when `word` is empty or the list
// is full.
bool ReplaceWordByLetter(NCWordList& words, std::string_view word);

// Replaces the first word equal to `from` by `to`; false when there is none.
bool ReplaceWord(NCWordList& words, std::string_view from, std::string_view to);

// The line with its F word replaced by F<feed>, or F<feed> appended. A line
// the reader does not interpret (a macro line) comes back unchanged.
std::string SetFeedWord(std::string_view line, int feed, int dialect = kNcIso);

// The same for the S word.
std::string SetSpeedWord(std::string_view line, int speed, int dialect = kNcIso);

// Multiplies the line's S value by `factor`, rounded (+0.5, truncated), and
// puts the line with the new S word into `out`. Returns the new S, or 0 when
// the line has no readable S (`out` then holds the line's words unchanged, or
// the line itself for a macro line).
int ScaleSpeedWord(std::string_view line, double factor, std::string& out, int dialect = kNcIso);

}  // namespace tarvik
