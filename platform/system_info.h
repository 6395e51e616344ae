// Facts about this computer, this user and this program.
#pragma once

#include <filesystem>
#include <string>

namespace tarvik::platform {

// The folder of the running program's executable, links resolved; empty
// when the kernel does not tell (no /proc).
std::filesystem::path ExecutableFolder();

// The computer's host name; empty when it cannot be read.
std::string ComputerName();

// Our folder for the user's settings: $XDG_CONFIG_HOME/tarvik, or
// ~/.config/tarvik. Not created here.
std::filesystem::path UserConfigFolder();

// Our folder for state kept between runs (logs, recent files):
// $XDG_STATE_HOME/tarvik, or ~/.local/state/tarvik. Not created here.
std::filesystem::path UserStateFolder();

// The folder for temporary files ($TMPDIR, else /tmp).
std::filesystem::path TempFolder();

}  // namespace tarvik::platform
