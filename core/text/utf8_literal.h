// u8"..." literals as std::string of UTF-8 bytes. Narrow literals are
// compiled as CP932; where code needs the UTF-8 form of a fixed text (a test
// of the conversions, a terminal text), it writes FromU8(u8"...").
#pragma once

#include <string>
#include <string_view>

namespace tarvik::text {

inline std::string FromU8(std::u8string_view utf8) { return std::string(utf8.begin(), utf8.end()); }

}  // namespace tarvik::text
