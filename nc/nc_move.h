// One straight piece of motion: the unit every calculation works on.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "nc/nc_event.h"
#include "nc/nc_value.h"

namespace tarvik {

enum NCMoveKind : std::uint8_t {
  kNcRapid = 0,    // G00
  kNcLinear = 1,   // G01
  kNcArcCW = 2,    // G02
  kNcArcCCW = 3,   // G03
  kNcMarker = 254,
  kNcNoMotion = 255,
};

// Layers of a deep cut, top first. Only the few pieces that the calculation
// finds cutting in layers get one.
inline constexpr int kNcProfileEntries = 51;
struct NCProfile {
  std::int32_t count = 0;  // index of the deepest layer, 1-50
  std::array<float, kNcProfileEntries> volume{};
  std::array<std::int32_t, kNcProfileEntries> feed{};  // layers above the deepest
};

// Fields ordered widest first, so that a piece packs into 64 bytes; the
// program holds one per line and one per extra piece.
struct NCMove {
  NCEventList events;
  std::unique_ptr<NCProfile> profile;  // null: no layered profile
  double length = 0.0;       // mm
  NCValue x, y, z;           // end point, program coordinates
  float cut_volume = 0.0f;   // mm3, as calculated
  float opt_volume = 0.0f;   // mm3 for the feed optimization (used by absolute value)
  float out_length = 0.0f;   // working copy of length for the optimized writer
  std::int32_t feed = 0;     // programmed F
  std::int32_t opt_feed = 0; // optimized F; equals feed after reading
  std::uint8_t kind = kNcNoMotion;
  std::uint8_t moved = 0;
  std::uint8_t calc_flag = 0;   // 0 no cut, 1 cut, 2 within the tolerance allowance only
  std::uint8_t edge_class = 0;  // 0 right, 2 left, 3 across, 4 plunge, 5 steep wall
  std::uint8_t spare = 0;

  NCMove() = default;
  NCMove(NCMove&&) noexcept = default;
  NCMove& operator=(NCMove&&) noexcept = default;

  // 0 when the piece has no layered profile (a single layer is none).
  int profile_count() const { return profile ? profile->count : 0; }
  // Gives the piece a profile of layers 0..count (1-50); 0 or less drops it.
  // A count above 50 is held to 50.
  NCProfile* SetProfileCount(int count);
  void ClearProfile() { profile.reset(); }

  // The state of a piece of a freshly loaded line: no motion, no results,
  // no profile and no events.
  void ResetForLoad();
};
#if defined(__x86_64__) || defined(__aarch64__)
static_assert(sizeof(NCMove) <= 64, "a piece is held once per line and per extra piece");
#endif

}  // namespace tarvik
