// The per-tooth cut volume calculator ("１刃切削量").
//
// Feed per tooth f = q(F / S / z) and volume = q(a * f * r), where q keeps a
// number of decimals chosen by the magnitude (QuantizeCutValue).
#pragma once

#include <optional>

#include "tooling/tool.h"

namespace tarvik {

// Keeps decimals by magnitude: above 1e6 unchanged, above 100 one, above 1
// three, above 0.01 five, above 1e-4 seven, above 1e-6 nine, else ten;
// halves away from zero.
double QuantizeCutValue(double value);

struct KtCutVolumeInput {
  int spin = 0;       // S, VOL_SPIN
  int feed = 0;       // F, VOL_FEED
  int flutes = 0;     // z, FLUTE
  double axial = 0;   // a, VOL_AD
  double radial = 0;  // r, VOL_RD
};

struct KtCutVolume {
  double feed_per_tooth = 0;
  double volume = 0;  // 0 when a or r is below 1e-6
};

// None when there are no teeth or no spindle speed, or the result is not a
// finite number.
std::optional<KtCutVolume> ComputeCutVolume(const KtCutVolumeInput& input);

// The dialog's OK: checks and messages; on success CUT_VOLUME and the four
// VOL_ fields go back to the tool.
bool AcceptCutVolume(KtToolData& tool, const KtCutVolumeInput& input);

}  // namespace tarvik
