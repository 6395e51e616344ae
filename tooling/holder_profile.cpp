// Holder and holder-set profiles for the interference checks.
#include <algorithm>

#include "tooling/holder.h"


namespace tarvik {

void AppendHolderProfile(const KtHolder& holder, double z_offset, double height_limit, int max_entries,
                         std::vector<KtProfileEntry>& out) {
  // A limit below 1e-6 means no cut; HolderProfile passes 0 for exactly this.
  const bool limited = height_limit >= 1e-6;
  // The limit counts everything already in `out`, including what earlier holders of a set added,
  // so a whole set stays within `max_entries`. A negative value allows nothing.
  const std::size_t max = static_cast<std::size_t>(std::max(0, max_entries));
  double last_z = 0;
  bool emitted = false;
  for (const KtHolderSeg& seg : holder.segs) {
    if (out.size() >= max) break;
    // The first point above the limit stops the loop, so any later points are dropped too.
    if (limited && seg.z > height_limit) break;
    KtProfileEntry entry;
    entry.diameter = seg.diameter;
    entry.quill = seg.quill;
    entry.z = seg.z + z_offset;
    // Only parts 0 to 9 have a bit of their own; anything else (never from
    // a file) must not reach the calculation's flag bits.
    entry.part_bit = seg.part >= 0 && seg.part < kHolderPartCount ? 0x10000u << (seg.part + 1) : 0u;
    entry.kind = seg.kind;
    entry.extra1 = seg.extra1;
    entry.extra2 = seg.extra2;
    entry.polygon = seg.polygon;
    // The swivel part ignores the offset and keeps its own z, and its kind is raised by one.
    if (seg.part == kSwivelPart) {
      entry.kind += 1;
      entry.z = seg.z;
    }
    out.push_back(std::move(entry));
    last_z = seg.z;
    emitted = true;
  }
  // The section continues up to the height the set gives it.
  if (emitted && limited && height_limit > last_z && out.back().kind < 4 && out.size() < max) {
    KtProfileEntry closing = out.back();
    closing.z = z_offset + height_limit;
    out.push_back(std::move(closing));
  }
}

KtProfile KtHolderLib::HolderProfile(std::string_view name, double z_offset, int max_entries, bool mark) {
  KtProfile profile;
  int index = HolderIndex(name);
  if (index < 0) return profile;
  KtHolder& holder = holders_[static_cast<std::size_t>(index)];
  if (mark) holder.used = 1;
  AppendHolderProfile(holder, z_offset, 0, max_entries, profile.entries);
  profile.angle1 = holder.angle1;
  profile.angle2 = holder.angle2;
  profile.tilt_z = holder.anglez;
  return profile;
}

KtProfile KtHolderLib::SetProfile(std::string_view name, double z_offset, int max_entries, bool mark) {
  KtProfile profile;
  int index = SetIndex(name);
  if (index < 0) return profile;
  KtHolderSet& set = sets_[static_cast<std::size_t>(index)];
  if (mark) set.used = 1;
  profile.angle1 = set.angle1;
  profile.angle2 = set.angle2;
  bool tilt_known = false;
  // `t` grows by every entry's height, including entries whose holder is missing, so the holders
  // above keep their place.
  double t = z_offset;
  for (int i = 0; i < set.count; ++i) {
    const KtHolderSetEntry& entry = set.entries[static_cast<std::size_t>(i)];
    int holder_index = HolderIndex(entry.holder);
    if (holder_index >= 0) {
      KtHolder& holder = holders_[static_cast<std::size_t>(holder_index)];
      if (mark) holder.used = 1;
      AppendHolderProfile(holder, t, entry.height, max_entries, profile.entries);
      // The tilt comes from the first holder with an ANGLEZ above 1e-4, raised by the heights
      // below it.
      if (!tilt_known && holder.anglez > 1e-4) {
        profile.tilt_z = holder.anglez + t;
        tilt_known = true;
      }
    }
    t += entry.height;
  }
  return profile;
}

}  // namespace tarvik
