#include "cli/command.h"

namespace tarvik::cli {

std::unique_ptr<Command> MakePathsCommand();

std::vector<std::unique_ptr<Command>> AllCommands() {
  std::vector<std::unique_ptr<Command>> commands;
  commands.push_back(MakePathsCommand());
  return commands;
}

}  // namespace tarvik::cli
