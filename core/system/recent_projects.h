// The recent projects: up to 20 paths, newest first.
//
// They were registry values of the user; here they are the keys
// "Tarvik/RecentProj00" .. "Tarvik/RecentProj19" of the user's settings
// store, shared by every running copy of the program. The user parameter
// file holds them too (RECENT-PROJCT lines), but an entry that the store
// holds wins over the file's, so that two programs running side by side
// keep one list.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/system/param_source.h"
#include "platform/settings_store.h"
#include "platform/status.h"

namespace tarvik {

inline constexpr int kRecentProjectCount = 20;

// "Tarvik/RecentProj%2.2d".
std::string RecentProjectSettingKey(int index);

struct KtRecentProjects {
  std::array<std::string, kRecentProjectCount> paths;  // "" for an empty entry
  std::array<ParamSource, kRecentProjectCount> sources{};

  // Every entry the store holds (also an empty one) replaces ours.
  void ReadFrom(const platform::SettingsStore& store);
  // Writes all 20 entries; the first failure is returned, the others still tried.
  platform::Status WriteTo(platform::SettingsStore& store) const;

  // Moves `path` to the front: an entry equal to it (exact, case-sensitive)
  // moves there, else every entry moves down one and the last is dropped.
  void PutFirst(std::string_view path, ParamSource source);
  void Clear(ParamSource source);
};

}  // namespace tarvik
