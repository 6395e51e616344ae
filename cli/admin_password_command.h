// tarvik admin-password: sets the administrator password of the system
// folder. The new password is read from the given stream, twice; it never
// comes from the command line, where other users could see it.
#pragma once

#include <istream>

#include "cli/command.h"
#include "core/system/admin_password.h"

namespace tarvik::cli {

// Runs the command with the password lines from `in`. With `hide_typing`
// (standard input is a terminal) echo is off while they are typed.
int RunAdminPassword(CliContext& context, std::istream& in, bool hide_typing,
                     PasswordHashCost cost = PasswordHashCost::kInteractive);

}  // namespace tarvik::cli
