// Where the system parameters live: the file names built from the system
// folder, the program name and the computer identifier.
//
// The system folder is an OS path (from platform::ResolveSystemFolder). The
// files beside it:
//
//   Tarvik.ini            system parameter file, shared by every user
//   Tarvik_<ID>.ini       user parameter file of this computer
//   Tarvik.in2            supplementary parameters of instruction sheets,
//   <GROUP>/Tarvik.in2    or of one group of sheets (with its Tarvik_<ID>.in2)
//   Tarvik.pas            administrator password (see admin_password.h)
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarvik {

inline constexpr std::string_view kProgramName = "Tarvik";

// A short text that stays the same for this computer and is safe in a file
// name: the host name with only ASCII letters, digits, '-' and '_' kept, at
// most 63 bytes; "LOCAL" when nothing is left.
std::string ComputerIdentifier();
// The same rule over a given host name.
std::string ComputerIdentifierOf(std::string_view host_name);

std::filesystem::path SystemParamFilePath(const std::filesystem::path& system_folder);

// `file` with "_" and the identifier put before its extension:
// /sys/Tarvik.ini gives /sys/Tarvik_HOST.ini.
std::filesystem::path UserParamFilePath(const std::filesystem::path& file, std::string_view computer_id);

std::filesystem::path AdminPasswordFilePath(const std::filesystem::path& system_folder);

}  // namespace tarvik
