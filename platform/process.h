// Starting other programs: waited for, detached, or through the desktop.
//
// A program is always started from an argument vector, never from a command
// string, so names with blanks, quotes or shell signs reach it unchanged and
// nothing in a file name can be run as a command.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/chrono.h"  // not <chrono>: see that header
#include "platform/status.h"

namespace tarvik::platform {

struct ProcessOptions {
  // argv[0] is the program; without a '/' it is looked up on our PATH (an
  // addition of PATH in `environment` does not change where it is found).
  std::vector<std::string> argv;
  // Where the program starts; empty keeps ours.
  std::filesystem::path working_folder;
  // Variables added to our environment for the program (replacing ours of
  // the same name).
  std::vector<std::pair<std::string, std::string>> environment;

  // Longest time between two looks at `cancel_requested` and `on_poll`. The
  // end of the program itself is noticed at once, not at the next poll.
  std::chrono::milliseconds poll_interval{2000};
  // Asked at every poll; true stops the program.
  std::function<bool()> cancel_requested;
  // Called at every poll, e.g. to keep a window answering while we wait.
  std::function<void()> on_poll;
  // The program is stopped when it runs longer than this.
  std::optional<std::chrono::milliseconds> time_limit;
  // How long a program asked to stop (SIGTERM) may take before it is killed.
  std::chrono::milliseconds stop_grace{1000};
  // Runs the program in a process group of its own and stops the whole group,
  // so that what it started itself ends with it. Such a program no longer
  // gets the terminal's Ctrl-C and must not read the terminal.
  bool own_process_group = false;
};

struct ProcessResult {
  bool started = false;
  Status start_status;  // why it could not be started

  bool exited = false;  // ended by itself with `exit_code`
  int exit_code = 0;
  bool signalled = false;  // ended by the signal `signal_number`
  int signal_number = 0;

  bool cancelled = false;  // stopped because `cancel_requested` said so
  bool timed_out = false;  // stopped because of `time_limit`

  bool Succeeded() const { return started && exited && exit_code == 0; }
};

// Starts the program and waits for its end, stopping it on cancel or time-out.
ProcessResult RunAndWait(const ProcessOptions& options);

// Starts a program that is never waited for and may outlive us, in a session
// of its own with its input from /dev/null. Fails when it cannot be started
// (missing program, not executable, missing working folder); its later exit
// status is not known.
Status StartDetached(const std::vector<std::string>& argv,
                     const std::filesystem::path& working_folder = {});

// Hands the file or folder to the desktop's opener (xdg-open), detached.
Status OpenWithDesktop(const std::filesystem::path& path);

// True when a process other than ours runs the program `name` (a file name
// without folder), for keeping a companion program to one instance. A process
// matches by the file name of its executable or by the kernel's short name
// for it: the first 15 bytes of the name it was started under, which is also
// what a script is known by (its executable is the interpreter). Names alike
// in their first 15 bytes are told apart by the executable, so they can be
// confused only for a script or a process whose executable we may not read.
bool IsProcessRunning(std::string_view name);

}  // namespace tarvik::platform
