#include "tooling/range_list.h"

#include <limits>

namespace tarvik {

std::vector<KtRange> ParseRangeList(std::string_view text) {
  constexpr int kLargest = std::numeric_limits<int>::max();
  std::vector<KtRange> ranges;
  int low = 0;
  int current = 0;
  bool has_high = false;     // a "-" was met in this entry
  bool digits_since = false; // digits after the entry's start or its last "-"

  auto close_entry = [&] {
    if (digits_since && ranges.size() < kMaxRanges) {
      ranges.push_back(has_high ? KtRange{low, current} : KtRange{current, current});
    }
    low = 0;
    current = 0;
    has_high = false;
    digits_since = false;
  };

  for (char c : text) {
    if (c >= '0' && c <= '9') {
      int digit = c - '0';
      current = current > (kLargest - digit) / 10 ? kLargest : current * 10 + digit;
      digits_since = true;
    } else if (c == '-') {
      low = current;
      current = 0;
      has_high = true;
      digits_since = false;
    } else if (c == ',') {
      close_entry();
    }
    // Anything else (blanks, a stray letter, a byte of a double-byte
    // character, none of which is a digit, "-" or ",") is passed over.
  }
  close_entry();
  return ranges;
}

bool InRangeList(const std::vector<KtRange>& ranges, int value) {
  for (const KtRange& range : ranges) {
    if (value >= range.low && value <= range.high) return true;
  }
  return false;
}

}  // namespace tarvik
