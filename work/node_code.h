// The 16-bit code of a Z-map node.
//
// Bits 0-6 are the node's class: 0 empty, 1 work material, 2 jig, 110
// high-hardness material, 111 high-hardness material that has been cut,
// 3-6 legacy and turned-work classes, and 4..103 the colour of the process
// that cut the node last. Bit 7 marks a steep wall; bits 8-15 are marks that
// cutting passes OR in (rapid, shank, holder, jig hit, selection).
#pragma once

#include <cstdint>

namespace tarvik {

inline constexpr std::uint16_t kClassMask = 0x7F;
inline constexpr std::uint16_t kClassEmpty = 0;
inline constexpr std::uint16_t kClassMaterial = 1;
inline constexpr std::uint16_t kClassJig = 2;
inline constexpr std::uint16_t kClassTurnedEmpty = 4;
inline constexpr std::uint16_t kClassTurnedJig = 6;
inline constexpr std::uint16_t kClassHard = 110;
inline constexpr std::uint16_t kClassHardCut = 111;

inline constexpr std::uint16_t kMarkSteepWall = 0x80;
inline constexpr std::uint16_t kMarkRapid = 0x100;
inline constexpr std::uint16_t kMarkShank = 0x200;
inline constexpr std::uint16_t kMarkHolder = 0x400;
inline constexpr std::uint16_t kMarkJigHit = 0x800;
inline constexpr std::uint16_t kMarkSelected = 0x2000;

constexpr std::uint16_t NodeClass(std::uint16_t code) { return code & kClassMask; }

constexpr bool IsHardClass(std::uint16_t code) {
  return NodeClass(code) == kClassHard || NodeClass(code) == kClassHardCut;
}

// The class used when codes of several processes are compared: jig and
// high-hardness material stay, every other non-empty class counts as 1.
constexpr std::uint16_t ReducedClass(std::uint16_t code) {
  std::uint16_t node_class = NodeClass(code);
  if (node_class == 0 || node_class == kClassJig || node_class == kClassHard) return node_class;
  return kClassMaterial;
}

// The code a node gets when a cut writes the colour code `cut` over its code
// `old`: the marks of both, the class of the cut. High-hardness material
// becomes "cut high-hardness" instead, and `hard_count` counts it.
constexpr std::uint16_t MergeCutCode(std::uint16_t old, std::uint16_t cut, long long& hard_count) {
  if (IsHardClass(old)) {
    ++hard_count;
    return static_cast<std::uint16_t>(((old | cut) & 0xFF80) + kClassHardCut);
  }
  return static_cast<std::uint16_t>(((old | cut) & 0xFF80) | (cut & kClassMask));
}

}  // namespace tarvik
