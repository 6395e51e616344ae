#include "cli/command.h"

namespace tarvik::cli {

std::vector<std::unique_ptr<Command>> AllCommands() {
  std::vector<std::unique_ptr<Command>> commands;
  return commands;
}

}  // namespace tarvik::cli
