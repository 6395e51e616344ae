// tarvik paths: where the programs look for their files.
#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/json_output.h"
#include "platform/file_ops.h"
#include "platform/settings_store.h"
#include "platform/system_folder.h"
#include "platform/system_info.h"

namespace tarvik::cli {
namespace {

// Resolves the system folder on each run and reports it and the user folders as JSON or text. A
// missing folder is reported, not treated as an error.
class PathsCommand : public Command {
 public:
  const char* name() const override { return "paths"; }
  const char* summary() const override {
    return "Show the system folder (and where it came from), the settings file and the user folders";
  }
  // Takes no options of its own; the folder comes from context.system_dir, filled elsewhere.
  void Configure(CLI::App& app) override {}

  int Run(CliContext& context) override {
    platform::SettingsStore settings;
    // The result carries both the path and which source chose it, as in settings.
    platform::SystemFolder system = platform::ResolveSystemFolder(context.system_dir, settings);
    // Checked once and used by both output forms. The exit code stays kExitOk either way.
    bool system_exists = platform::FolderExists(system.path);
    if (context.json) {
      nlohmann::json result = {
          {"system_folder",
           {{"path", system.path.string()},
            {"source", platform::DescribeSource(system.source)},
            {"exists", system_exists}}},
          {"settings_file", settings.file().string()},
          {"user_config_folder", platform::UserConfigFolder().string()},
          {"user_state_folder", platform::UserStateFolder().string()},
          {"executable_folder", platform::ExecutableFolder().string()},
      };
      PrintJson(context, result);
      return kExitOk;
    }
    *context.out << "system folder:      " << system.path.string() << " (" << platform::DescribeSource(system.source)
                 << (system_exists ? ")" : "; missing)") << '\n'
                 << "settings file:      " << settings.file().string() << '\n'
                 << "user config folder: " << platform::UserConfigFolder().string() << '\n'
                 << "user state folder:  " << platform::UserStateFolder().string() << '\n'
                 << "executable folder:  " << platform::ExecutableFolder().string() << '\n';
    return kExitOk;
  }
};

}  // namespace

std::unique_ptr<Command> MakePathsCommand() { return std::make_unique<PathsCommand>(); }

}  // namespace tarvik::cli
