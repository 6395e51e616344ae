/*
 * Builds the tarvik command line with CLI11, parses the arguments and runs the one subcommand they
 * name. Each command gets its own sub-app, whose callback only records which command was picked,
 * and Run is called after parsing with a context that holds the global options and both streams.
 * Help, version and parse errors return before any command runs. An exception from a command
 * becomes exit code 1.
 */
#include "cli/app.h"

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "core/text/encoding.h"
#include "core/version.h"

namespace tarvik::cli {

void CliContext::Print(std::string_view cp932_text) const { *out << text::Cp932ToUtf8(cp932_text); }

void CliContext::Error(std::string_view utf8_text) const { *err << "tarvik: error: " << utf8_text << '\n'; }

int RunTarvik(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CLI::App app{"Reads, checks and optimizes NC programs for CNC milling machines.", "tarvik"};
  app.set_version_flag("--version", std::string("tarvik ") + kProgramVersionText);
  // Lets a subcommand pass options it does not know up to this app, so --system and --json may
  // also follow the subcommand.
  app.fallthrough();

  CliContext context;
  context.out = &out;
  context.err = &err;
  std::string system_dir;
  app.add_option("--system", system_dir, "Folder of the system files (overrides the setting and TARVIK_SYSTEM)")
      ->type_name("DIR");
  app.add_flag("--json", context.json, "Print results as JSON for scripts");

  std::vector<std::unique_ptr<Command>> commands = AllCommands();
  Command* chosen = nullptr;
  for (std::unique_ptr<Command>& command : commands) {
    CLI::App* sub = app.add_subcommand(command->name(), command->summary());
    command->Configure(*sub);
    sub->callback([&chosen, raw = command.get()] { chosen = raw; });
  }
  // The parse accepts zero subcommands, so the check below can print the full help and return 2
  // itself.
  app.require_subcommand(0, 1);

  // CLI11 wants the arguments last-first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return kExitOk;
  } catch (const CLI::CallForAllHelp&) {
    out << app.help("", CLI::AppFormatMode::All);
    return kExitOk;
  } catch (const CLI::CallForVersion&) {
    out << app.version() << '\n';
    return kExitOk;
  } catch (const CLI::ParseError& error) {
    context.Error(error.what());
    err << "Run 'tarvik --help' for the commands and options.\n";
    return kExitUsage;
  }

  if (chosen == nullptr) {
    err << app.help();
    return kExitUsage;
  }
  if (!system_dir.empty()) context.system_dir = std::filesystem::path(system_dir);
  try {
    return chosen->Run(context);
  } catch (const std::exception& error) {
    context.Error(error.what());
    return kExitFailure;
  }
}

}  // namespace tarvik::cli
