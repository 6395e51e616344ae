/*
 * Derives the computer identifier from the host name and builds the paths of the system parameter
 * file, the per-computer user parameter file and the admin password file.
 */
#include "core/system/param_paths.h"

#include "platform/system_info.h"

namespace tarvik {

// Keeps only ASCII letters, digits, '-' and '_', up to 63 bytes, so "my pc.local" gives
// "mypclocal". An empty result becomes "LOCAL".
std::string ComputerIdentifierOf(std::string_view host_name) {
  constexpr std::size_t kMaxBytes = 63;
  std::string id;
  for (char c : host_name) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (keep && id.size() < kMaxBytes) id += c;
  }
  return id.empty() ? std::string("LOCAL") : id;
}

std::string ComputerIdentifier() { return ComputerIdentifierOf(platform::ComputerName()); }

std::filesystem::path SystemParamFilePath(const std::filesystem::path& system_folder) {
  return system_folder / (std::string(kProgramName) + ".ini");
}

// The identifier is inserted before the extension, so "conf/user.ini" with "PC1" gives
// "conf/user_PC1.ini".
std::filesystem::path UserParamFilePath(const std::filesystem::path& file, std::string_view computer_id) {
  std::filesystem::path name = file.stem();
  name += "_";
  name += std::string(computer_id);
  name += file.extension();
  return file.parent_path() / name;
}

std::filesystem::path AdminPasswordFilePath(const std::filesystem::path& system_folder) {
  return system_folder / (std::string(kProgramName) + ".pas");
}

}  // namespace tarvik
