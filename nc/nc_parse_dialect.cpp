// The parts of the reading that belong to the conversational dialect and to
// the tool descriptions that CAM systems write into comment lines. The line
// loop calls them at their places; they take nothing yet.
#include "nc/nc_parser.h"

namespace tarvik {

// The keyword table of the conversational tokenizer: the length of the
// keyword that starts `rest` (negative: the rest of the line is one word), 0
// for none.
int NCParser::MatchConversationalKeyword(std::string_view rest) { return 0; }

// A conversational motion word (L, LN, CC, C, DR, FMAX, ...), read before the
// address letters; false leaves the word to them.
bool NCParser::ReadConversationalWord(NCBlock& block, std::string_view word) { return false; }

// A line that is only a comment: "(F TOOL=", "(DIR:" and "( DIA=" name the
// program's tool (the last only when the caller asks for tool comments).
void NCParser::ReadToolComment(std::string_view line) {}

}  // namespace tarvik
