/*
 * Provides the admin-password command, which reads a new administrator password twice from
 * standard input and writes it through WriteAdminPassword to the password file in the resolved
 * system folder. Before writing, the run requires both entries to match and to be non-empty and
 * converts them to CP932. At a terminal, prompts go to the error stream and echo is off while each
 * line is read; piped input gets neither. Password text is held in Wiped buffers, which zero their
 * bytes when destroyed.
 */
#include "cli/admin_password_command.h"

#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>

#include "cli/json_output.h"
#include "core/system/param_paths.h"
#include "core/text/encoding.h"
#include "platform/file_ops.h"
#include "platform/settings_store.h"
#include "platform/system_folder.h"

namespace tarvik::cli {
namespace {

// Turns the terminal's echo off for its lifetime.
class EchoOff {
 public:
  explicit EchoOff(bool active) {
    // When the settings cannot be read, active_ stays false and the destructor restores nothing.
    if (!active || ::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH discards input typed before the change, so earlier keystrokes are not taken as the
    // password.
    active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

// A string wiped when it goes away.
struct Wiped {
  std::string text;
  ~Wiped() {
    // The writes go through a volatile pointer so that zeroing a string about to be destroyed is
    // not dropped.
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
  }
};

// Prompts only a person at a terminal; piped input needs none.
bool ReadPassword(CliContext& context, std::istream& in, bool hide_typing, const char* prompt, Wiped& line) {
  if (hide_typing) *context.err << prompt << std::flush;
  bool got;
  {
    // The scope ends echo suppression before the newline below is written.
    EchoOff echo(hide_typing);
    got = static_cast<bool>(std::getline(in, line.text));
  }
  // The user's Enter was not echoed, so a newline keeps the next prompt on a line of its own.
  if (hide_typing) *context.err << '\n';
  // A carriage return from CRLF input is dropped, so "abc\r\n" reads as "abc".
  if (got && !line.text.empty() && line.text.back() == '\r') line.text.pop_back();
  return got;
}

class AdminPasswordCommand : public Command {
 public:
  const char* name() const override { return "admin-password"; }
  const char* summary() const override {
    return "Set the administrator password of the system folder (read twice from standard input)";
  }
  void Configure(CLI::App& app) override {}
  // Typing is hidden, and prompts shown, only when standard input is a terminal.
  int Run(CliContext& context) override { return RunAdminPassword(context, std::cin, ::isatty(STDIN_FILENO) != 0); }
};

}  // namespace

int RunAdminPassword(CliContext& context, std::istream& in, bool hide_typing, PasswordHashCost cost) {
  platform::SettingsStore settings;
  platform::SystemFolder system = platform::ResolveSystemFolder(context.system_dir, settings);
  // The folder is checked before any password is read, so a wrong folder fails without a prompt.
  if (!platform::FolderExists(system.path)) {
    context.Error("the system folder " + system.path.string() + " (from the " +
                  platform::DescribeSource(system.source) + ") does not exist");
    return kExitFailure;
  }
  std::filesystem::path file = AdminPasswordFilePath(system.path);
  Wiped first;
  Wiped second;
  // Both reads must succeed: input that ends after one line fails with nothing written.
  if (!ReadPassword(context, in, hide_typing, "New administrator password: ", first) ||
      !ReadPassword(context, in, hide_typing, "Repeat the password: ", second)) {
    context.Error("the password must be given twice on standard input; nothing was written");
    return kExitFailure;
  }
  if (first.text != second.text) {
    context.Error("the two entries differ; nothing was written");
    return kExitFailure;
  }
  if (first.text.empty()) {
    context.Error("an empty password is not accepted; to remove the password, delete " + file.string());
    return kExitFailure;
  }
  // The engine compares CP932 bytes, as the program's own password field gives them.
  std::optional<std::string> converted = text::TryUtf8ToCp932(first.text);
  if (!converted) {
    context.Error("the password holds characters that code page 932 cannot hold; nothing was written");
    return kExitFailure;
  }
  // The converted bytes go into a Wiped as well, so they are zeroed once the write is done.
  Wiped password{std::move(*converted)};
  if (platform::Status written = WriteAdminPassword(file, password.text, cost); !written) {
    context.Error(file.string() + ": " + written.reason);
    return kExitFailure;
  }
  if (context.json) {
    PrintJson(context, {{"file", file.string()}, {"written", true}});
  } else {
    *context.out << "administrator password written to " << file.string() << " (hashed)\n";
  }
  return kExitOk;
}

std::unique_ptr<Command> MakeAdminPasswordCommand() { return std::make_unique<AdminPasswordCommand>(); }

}  // namespace tarvik::cli
