/*
 * Computes feed per tooth and per-tooth cut volume from spindle speed, feed, flute count and
 * depths, rounding each by its size. Accepted results are written back to the tool; bad input gets
 * a warning instead.
 */
#include "tooling/cut_volume.h"

#include <cmath>

#include "core/messages.h"
#include "core/ui_port.h"

namespace tarvik {
namespace {

// Members of the message group TOOL-MSG.
constexpr int kMsgCannotCalcVolume = 9;
constexpr int kMsgNoFlutes = 16;

}  // namespace

double QuantizeCutValue(double value) {
  const double magnitude = std::fabs(value);
  if (magnitude > 1e6 || !std::isfinite(value)) return value;
  int decimals = 10;
  // Smaller magnitudes keep more decimals so that small values are not rounded to zero. For
  // example 0.1111... is above 0.01 and keeps five decimals, giving 0.11111.
  if (magnitude > 100) decimals = 1;
  else if (magnitude > 1) decimals = 3;
  else if (magnitude > 0.01) decimals = 5;
  else if (magnitude > 1e-4) decimals = 7;
  else if (magnitude > 1e-6) decimals = 9;
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

std::optional<KtCutVolume> ComputeCutVolume(const KtCutVolumeInput& in) {
  // A spindle speed of 0 would divide by zero; without one nothing can be said.
  if (in.flutes <= 0 || in.spin <= 0) return std::nullopt;
  KtCutVolume result;
  // Converting feed to double first avoids integer division. F 1000, S 3000, z 3 gives 0.11111;
  // integer division would give 0.
  result.feed_per_tooth = QuantizeCutValue(static_cast<double>(in.feed) / in.spin / in.flutes);
  // If a or r is below 1e-6, volume stays 0, which AcceptCutVolume then refuses.
  if (in.axial >= 1e-6 && in.radial >= 1e-6) {
    // The volume uses the already rounded feed per tooth: a 2, r 5 and f 0.11111 give 1.1111,
    // which keeps three decimals as 1.111.
    result.volume = QuantizeCutValue(in.axial * result.feed_per_tooth * in.radial);
  }
  if (!std::isfinite(result.feed_per_tooth) || !std::isfinite(result.volume)) return std::nullopt;
  return result;
}

bool AcceptCutVolume(KtToolData& tool, const KtCutVolumeInput& input) {
  // The flute check comes first so that a missing flute count gets its own message instead of the
  // general one.
  if (input.flutes <= 0) {
    UiPort().Inform(Msg(kMsgTool, kMsgNoFlutes, "刃数が入力されていません。"), MsgIcon::Warning);
    return false;
  }
  std::optional<KtCutVolume> result = ComputeCutVolume(input);
  if (!result || result->volume < 1e-10) {
    UiPort().Inform(Msg(kMsgTool, kMsgCannotCalcVolume, "１刃あたりの切削量が計算できません。"), MsgIcon::Warning);
    return false;
  }
  // The tool changes only after both checks pass; feed_per_tooth is not stored.
  tool.cut_volume = result->volume;
  tool.vol_spin = input.spin;
  tool.vol_feed = input.feed;
  tool.vol_ad = input.axial;
  tool.vol_rd = input.radial;
  return true;
}

}  // namespace tarvik
