/*
 * Picks the system folder from four sources in a fixed order and records which one won, and turns
 * that source into a short label for messages.
 */
#include "platform/system_folder.h"

#include <cstdlib>

#include "platform/settings_store.h"
#include "platform/stored_path.h"
#include "platform/system_info.h"

namespace tarvik::platform {

SystemFolder ResolveSystemFolder(const std::optional<std::filesystem::path>& command_line,
                                 const SettingsStore& settings) {
  // An empty path, whether given or stored, counts as not given, so the search falls through to
  // the next source.
  if (command_line && !command_line->empty()) return {*command_line, SystemFolderSource::kCommandLine};
  if (std::optional<std::string> stored = settings.GetString(kSystemFolderSetting); stored && !stored->empty()) {
    return {ToOsPath(*stored), SystemFolderSource::kSetting};
  }
  if (const char* environment = std::getenv("TARVIK_SYSTEM"); environment != nullptr && *environment != '\0') {
    return {environment, SystemFolderSource::kEnvironment};
  }
  // With no other source, share/tarvik goes beside the executable's folder: /opt/x/bin gives
  // /opt/x/share/tarvik. lexically_normal tidies the joined path without touching the disk.
  return {(ExecutableFolder().parent_path() / "share" / "tarvik").lexically_normal(),
          SystemFolderSource::kInstalled};
}

const char* DescribeSource(SystemFolderSource source) {
  switch (source) {
    case SystemFolderSource::kCommandLine: return "command line";
    case SystemFolderSource::kSetting: return "setting Tarvik/System";
    case SystemFolderSource::kEnvironment: return "environment TARVIK_SYSTEM";
    case SystemFolderSource::kInstalled: return "installed data folder";
  }
  return "";
}

}  // namespace tarvik::platform
