// The subcommands of the tarvik command-line tool.
//
// Each subcommand declares its options on its own CLI11 sub-app and runs
// with the global context. Exit codes: 0 success, 1 the work failed, 2 the
// command line was wrong. Engine texts (CP932) are converted to UTF-8 only
// when printed; errors go to standard error.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace tarvik::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// What every subcommand gets: the global options and the output streams.
struct CliContext {
  std::optional<std::filesystem::path> system_dir;  // --system DIR
  bool json = false;                                // --json
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;

  // Writes an engine text (CP932) to standard output, as UTF-8.
  void Print(std::string_view cp932_text) const;
  // "tarvik: error: <text>" on standard error; `text` is UTF-8.
  void Error(std::string_view utf8_text) const;
};

class Command {
 public:
  virtual ~Command() = default;
  virtual const char* name() const = 0;
  virtual const char* summary() const = 0;
  // Declares the subcommand's own options and arguments.
  virtual void Configure(CLI::App& app) = 0;
  virtual int Run(CliContext& context) = 0;
};

// Every subcommand, in the order `tarvik --help` lists them.
std::vector<std::unique_ptr<Command>> AllCommands();

}  // namespace tarvik::cli
