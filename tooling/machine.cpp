/*
 * These are the small machine queries that the NC reader, writer and calculation call. The ignore
 * setters keep each parsed range list in step with its text, and the feed and digit queries turn
 * stored settings into the values used. The ATC table bounds every pocket access by its current
 * size.
 */
#include "tooling/machine.h"

#include <algorithm>

namespace tarvik {

// The text is parsed before it is moved into the member, since after the move `text` may be empty.
void KtMachineGeneral::SetIgnoreG(std::string text) {
  ignore_g_ranges_ = ParseRangeList(text);
  ignore_g_ = std::move(text);
}

void KtMachineGeneral::SetIgnoreT(std::string text) {
  ignore_t_ranges_ = ParseRangeList(text);
  ignore_t_ = std::move(text);
}

int KtMachineGeneral::G00Feed() const { return g00_feed <= 0 ? kDefaultRapidFeed : g00_feed; }

int KtMachineGeneral::ClampFeed(int feed) const { return max_feed <= 0 ? feed : std::min(feed, max_feed); }

// Example: decimal_out 1 with decimal_pnt 0 gives 4, and with decimal_pnt 1 gives -4. Only the
// sign carries the missing point.
int KtMachineGeneral::OutputDigits() const { return decimal_pnt != 0 ? -decimal_out - 3 : decimal_out + 3; }

bool KtMachineGeneral::IsIgnored(KtIgnoreKind kind, int value) const {
  return InRangeList(kind == KtIgnoreKind::kG ? ignore_g_ranges_ : ignore_t_ranges_, value);
}

void KtMachineATC::Resize(int count) {
  // The count is clamped first, so -5 empties the table and 5000 gives 4096 pockets.
  pockets_.resize(static_cast<std::size_t>(std::clamp(count, 0, kMaxAtcPockets)));
}

KtAtcPocket* KtMachineATC::Pocket(int index) {
  return index >= 0 && index < Count() ? &pockets_[static_cast<std::size_t>(index)] : nullptr;
}

const KtAtcPocket* KtMachineATC::Pocket(int index) const {
  return index >= 0 && index < Count() ? &pockets_[static_cast<std::size_t>(index)] : nullptr;
}

// With OFFSET-RAD 1 the index is not looked at: a diameter of 10 gives 5 even for a pocket outside
// the table.
double KtMachineATC::RadiusOffset(int index, double diameter) const {
  if (offset_rad == 1) return diameter * 0.5;
  const KtAtcPocket* pocket = Pocket(index);
  return pocket != nullptr ? pocket->r_offset : 0.0;
}

int KtMachineATC::FindPocket(std::string_view tool_name) const {
  if (tool_name.empty()) return -1;
  for (std::size_t i = 0; i < pockets_.size(); ++i) {
    // The pocket number returned is 1-based, while Pocket() takes the 0-based index, so callers
    // must subtract one.
    if (pockets_[i].tool_name == tool_name) return static_cast<int>(i) + 1;
  }
  return -1;
}

void KtMachineATC::CopyFrom(const KtMachineATC& other) {
  pockets_ = other.pockets_;
  // Only pockets and OFFSET-RAD are taken; the `changed` flags come along inside the pockets.
  offset_rad = other.offset_rad;
}

// Example: ANGLE-YP 90 and a = 30 gives 120 with ANGLE-DIR 1 and 60 otherwise.
double KtMachineWork::HeadAngle(double angle) const { return angle_dir == 1 ? angle_yp + angle : angle_yp - angle; }

KtMachine::KtMachine() { atc.Resize(kDefaultAtcPockets); }

}  // namespace tarvik
