/*
 * Keeps the recent-project list as two parallel 20-slot arrays, one for the paths and one for
 * where each path came from, and moves it to and from a settings store under keys built by
 * RecentProjectSettingKey. PutFirst shifts both arrays by the same count, so each source stays
 * with its path.
 */
#include "core/system/recent_projects.h"

#include <algorithm>
#include <map>

#include "core/text/cp932.h"

namespace tarvik {

// Only the last two decimal digits of index are used: 7 gives "Tarvik/RecentProj07" and 123 gives
// "Tarvik/RecentProj23".
std::string RecentProjectSettingKey(int index) {
  std::string key = "Tarvik/RecentProj";
  key += static_cast<char>('0' + index / 10 % 10);
  key += static_cast<char>('0' + index % 10);
  return key;
}

void KtRecentProjects::ReadFrom(const platform::SettingsStore& store) {
  // One read of the store for all entries; its keys are matched without
  // regard to ASCII case, as registry names were.
  std::map<std::string, std::string> all = store.All();
  for (int i = 0; i < kRecentProjectCount; ++i) {
    std::string key = RecentProjectSettingKey(i);
    // Each slot scans every key. std::map orders keys bytewise, so among keys that differ only in
    // case, the first in that order wins.
    for (const auto& [name, value] : all) {
      if (text::EqualsIgnoreAsciiCase(name, key)) {
        paths[static_cast<std::size_t>(i)] = value;
        sources[static_cast<std::size_t>(i)] = ParamSource::kSettingsStore;
        break;
      }
    }
  }
}

platform::Status KtRecentProjects::WriteTo(platform::SettingsStore& store) const {
  platform::Status first = platform::Status::Ok();
  for (int i = 0; i < kRecentProjectCount; ++i) {
    platform::Status stored = store.SetString(RecentProjectSettingKey(i), paths[static_cast<std::size_t>(i)]);
    if (!stored && first.ok) first = stored;
  }
  return first;
}

void KtRecentProjects::PutFirst(std::string_view path, ParamSource source) {
  auto found = std::find(paths.begin(), paths.end(), path);
  // With no match, the last slot is the one overwritten, so it falls off the list.
  auto end = found != paths.end() ? found : paths.end() - 1;
  std::ptrdiff_t count = end - paths.begin();
  // With the match at index 3, slots 0..2 move to 1..3 over the match; with no match, slots 0..18
  // move to 1..19.
  std::move_backward(paths.begin(), end, end + 1);
  std::move_backward(sources.begin(), sources.begin() + count, sources.begin() + count + 1);
  paths[0] = std::string(path);
  sources[0] = source;
}

void KtRecentProjects::Clear(ParamSource source) {
  for (std::string& path : paths) path.clear();
  sources.fill(source);
}

}  // namespace tarvik
