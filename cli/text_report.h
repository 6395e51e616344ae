// The aligned "  key: value" lines of the commands' text reports.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace tarvik::cli {

// "  key:" padded to a fixed column, then the value.
inline void PrintKeyLine(std::ostream& out, std::string_view key, std::string_view value) {
  constexpr std::size_t kKeyWidth = 20;
  std::string label = "  " + std::string(key) + ":";
  if (label.size() < kKeyWidth) label.resize(kKeyWidth, ' ');
  out << label << ' ' << value << '\n';
}

}  // namespace tarvik::cli
