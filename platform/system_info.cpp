#include "platform/system_info.h"

#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tarvik::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOurFolder = "tarvik";

// $HOME, else the password database: a program started by a service
// manager or through sudo may have no HOME.
fs::path HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return "/";
}

// The XDG rule: a variable that is unset, empty or relative is ignored.
fs::path XdgFolder(const char* variable, const fs::path& fallback_under_home) {
  const char* value = std::getenv(variable);
  fs::path base = value != nullptr && value[0] == '/' ? fs::path(value) : HomeFolder() / fallback_under_home;
  return base / kOurFolder;
}

}  // namespace

fs::path ExecutableFolder() {
  std::error_code error;
  fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return executable.parent_path();
}

std::string ComputerName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

fs::path UserConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }

fs::path UserStateFolder() { return XdgFolder("XDG_STATE_HOME", fs::path(".local") / "state"); }

fs::path TempFolder() {
  std::error_code error;
  fs::path folder = fs::temp_directory_path(error);
  if (error) return "/tmp";
  return folder;
}

}  // namespace tarvik::platform
