/*
 * Collects every subcommand from its factory function. The push order below is the order that
 * RunTarvik registers the commands and that help lists them. It differs from the declaration order
 * above: expr comes before settings, and cut comes last.
 */
#include "cli/command.h"

namespace tarvik::cli {

std::unique_ptr<Command> MakeAdminPasswordCommand();
std::unique_ptr<Command> MakeCutCommand();
std::unique_ptr<Command> MakeExprCommand();
std::unique_ptr<Command> MakeNcCommand();
std::unique_ptr<Command> MakeSettingsCommand();
std::unique_ptr<Command> MakePathsCommand();
std::unique_ptr<Command> MakeShowCommand();
std::unique_ptr<Command> MakeWorkCommand();

std::vector<std::unique_ptr<Command>> AllCommands() {
  std::vector<std::unique_ptr<Command>> commands;
  commands.push_back(MakeAdminPasswordCommand());
  commands.push_back(MakeExprCommand());
  commands.push_back(MakeSettingsCommand());
  commands.push_back(MakePathsCommand());
  commands.push_back(MakeShowCommand());
  commands.push_back(MakeNcCommand());
  commands.push_back(MakeWorkCommand());
  commands.push_back(MakeCutCommand());
  return commands;
}

}  // namespace tarvik::cli
