// Where the system files are: the folder that held the executable and its
// data files on Windows.
//
// In order: the --system option of a program, the "Tarvik/System" setting,
// the TARVIK_SYSTEM environment variable, and the installed data folder
// (share/tarvik beside the executable's bin folder).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tarvik::platform {

class SettingsStore;

enum class SystemFolderSource { kCommandLine, kSetting, kEnvironment, kInstalled };

struct SystemFolder {
  std::filesystem::path path;
  SystemFolderSource source;
};

// The settings key of the system folder (a stored path, CP932).
inline constexpr std::string_view kSystemFolderSetting = "Tarvik/System";

SystemFolder ResolveSystemFolder(const std::optional<std::filesystem::path>& command_line,
                                 const SettingsStore& settings);

// "command line", "setting Tarvik/System", "environment TARVIK_SYSTEM",
// "installed data folder".
const char* DescribeSource(SystemFolderSource source);

}  // namespace tarvik::platform
