// Lists of number ranges as the machine file writes them: "118,120",
// "9000-9999", "1-5,8".
//
// The lists name G codes and T numbers that the NC reader skips and the
// program numbers it treats as built-in sub-programs. They are typed by
// people, so the parser is forgiving: characters other than digits, "-" and
// "," are passed over, and an entry left without digits after its last "-"
// or "," ("12-") is dropped.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tarvik {

struct KtRange {
  int low = 0;
  int high = 0;
  friend bool operator==(const KtRange&, const KtRange&) = default;
};

// At most this many entries are kept; later ones are dropped.
inline constexpr std::size_t kMaxRanges = 50;

// Digits accumulate the current number, "-" ends the low number and starts
// the high one, "," (or the end of the text) closes the entry; a single
// number n gives (n, n) and "-5" gives (0, 5). A number too large for an int
// stays at the largest int, so a typing slip cannot wrap round to a small
// code. A range written high to low is kept as written and matches nothing.
std::vector<KtRange> ParseRangeList(std::string_view text);

// True when `value` lies in one of the ranges (both ends included).
bool InRangeList(const std::vector<KtRange>& ranges, int value);

}  // namespace tarvik
