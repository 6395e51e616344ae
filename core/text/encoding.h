// Conversion between the engine's CP932 bytes and UTF-8, for the edges only:
// terminal output, file names handed to the operating system, the GUI.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvik::text {

// Exact conversions: std::nullopt when a byte sequence has no counterpart.
std::optional<std::string> TryCp932ToUtf8(std::string_view cp932);
std::optional<std::string> TryUtf8ToCp932(std::string_view utf8);

// Lenient conversions for display: an unconvertible sequence becomes '?'.
std::string Cp932ToUtf8(std::string_view cp932);
std::string Utf8ToCp932(std::string_view utf8);

}  // namespace tarvik::text
