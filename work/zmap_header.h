// The 1024-byte header of a Z-map, kept as the very bytes of the work file.
//
// Fields are read and written at their offsets, little-endian, so that bytes
// this program does not interpret (reserved areas, the two text areas) go
// back to the file unchanged. The slots that held memory addresses and
// allocation counts are always zero here.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tarvik {

namespace zmap_offset {
inline constexpr std::size_t kFormat = 0x000;
inline constexpr std::size_t kHeaderSize = 0x004;
inline constexpr std::size_t kCodeMode = 0x008;
inline constexpr std::size_t kPolygonCount = 0x00C;
inline constexpr std::size_t kNx = 0x010;
inline constexpr std::size_t kNy = 0x014;
inline constexpr std::size_t kPitchX = 0x018;
inline constexpr std::size_t kPitchY = 0x01C;
inline constexpr std::size_t kOriginX = 0x020;
inline constexpr std::size_t kOriginY = 0x024;
inline constexpr std::size_t kBottomZ = 0x028;
inline constexpr std::size_t kBaseZ = 0x02C;
inline constexpr std::size_t kTopZ = 0x030;
inline constexpr std::size_t kWord34 = 0x034;
inline constexpr std::size_t kHeightAddress = 0x040;
inline constexpr std::size_t kCodeAddress = 0x048;
inline constexpr std::size_t kDefaultCode = 0x050;
inline constexpr std::size_t kAllocatedNodes = 0x054;
inline constexpr std::size_t kColorMode = 0x058;
inline constexpr std::size_t kText1 = 0x080;  // char[128]
inline constexpr std::size_t kText2 = 0x100;  // char[256]
inline constexpr std::size_t kMaterialName = 0x200;  // char[64], at most 32 used
inline constexpr std::size_t kCoefficients = 0x240;  // float[6]
inline constexpr std::size_t kTurnOver = 0x260;
inline constexpr std::size_t kTurnCentre = 0x264;  // float[3]
inline constexpr std::size_t kFiveAxis = 0x280;
inline constexpr std::size_t kScratchAddress = 0x288;
inline constexpr std::size_t kChangedRect = 0x290;  // int32[4]
inline constexpr std::size_t kColumnAddress = 0x2A0;
inline constexpr std::size_t kColumnCount = 0x2A8;
}  // namespace zmap_offset

inline constexpr std::size_t kZmapHeaderBytes = 1024;
inline constexpr int kZmapFormat = 2000;
inline constexpr std::size_t kMaterialNameMax = 32;
inline constexpr std::size_t kCoefficientCount = 6;

class ZmapHeader {
 public:
  std::array<std::uint8_t, kZmapHeaderBytes> bytes{};

  std::int32_t Int(std::size_t offset) const {
    std::uint32_t value = 0;
    for (int b = 3; b >= 0; --b) value = (value << 8) | bytes[offset + b];
    return static_cast<std::int32_t>(value);
  }
  void SetInt(std::size_t offset, std::int32_t value) {
    auto bits = static_cast<std::uint32_t>(value);
    for (int b = 0; b < 4; ++b) bytes[offset + b] = static_cast<std::uint8_t>(bits >> (8 * b));
  }
  float Float(std::size_t offset) const {
    std::uint32_t bits = static_cast<std::uint32_t>(Int(offset));
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  void SetFloat(std::size_t offset, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    SetInt(offset, static_cast<std::int32_t>(bits));
  }
  // The text at `offset`, up to its NUL and never past `max_bytes`.
  std::string Text(std::size_t offset, std::size_t max_bytes) const {
    std::string text;
    for (std::size_t i = 0; i < max_bytes && bytes[offset + i] != 0; ++i) {
      text.push_back(static_cast<char>(bytes[offset + i]));
    }
    return text;
  }
  // Writes `text` NUL-terminated into an area of `area_bytes`.
  void SetText(std::size_t offset, std::size_t area_bytes, std::string_view text) {
    std::fill(bytes.begin() + offset, bytes.begin() + offset + area_bytes, 0);
    std::memcpy(bytes.data() + offset, text.data(), std::min(text.size(), area_bytes - 1));
  }
  void ClearRuntimeSlots() {
    for (std::size_t offset : {zmap_offset::kHeightAddress, zmap_offset::kCodeAddress,
                               zmap_offset::kScratchAddress, zmap_offset::kColumnAddress}) {
      std::fill(bytes.begin() + offset, bytes.begin() + offset + 8, 0);
    }
    SetInt(zmap_offset::kAllocatedNodes, 0);
    SetInt(zmap_offset::kColumnCount, 0);
  }
};

}  // namespace tarvik
