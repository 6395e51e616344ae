// tarvik settings: the system parameters in force, where each value came
// from, and the folders they resolve to.
#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/json_output.h"
#include "cli/param_output.h"
#include "core/system/admin_password.h"
#include "core/system/param_paths.h"
#include "core/text/encoding.h"
#include "platform/file_ops.h"
#include "platform/settings_store.h"
#include "platform/system_folder.h"

namespace tarvik::cli {
namespace {

// Human wording for each kind. The trailing return covers values outside the listed enumerators.
const char* PasswordWord(AdminPasswordKind kind) {
  switch (kind) {
    case AdminPasswordKind::kNone: return "none";
    case AdminPasswordKind::kPlain: return "set (old plain form)";
    case AdminPasswordKind::kHashed: return "set (hashed)";
    case AdminPasswordKind::kUnreadable: return "unreadable (no entry is accepted)";
  }
  return "";
}

// Says "unreadable" only when the read failed and the file is present. A failed status on an
// absent file still reads "not found".
std::string FileState(bool read, const std::filesystem::path& path, const platform::Status& status) {
  if (read) return "read";
  if (!status.ok && platform::FileExists(path)) return "unreadable: " + status.reason;
  return "not found";
}

class SettingsCommand : public Command {
 public:
  const char* name() const override { return "settings"; }
  const char* summary() const override {
    return "Print the system parameters in force, where each value came from, and the folders in use";
  }
  void Configure(CLI::App& app) override {}

  // Existence is captured before StartUp loads anything, and the note uses that value. The output
  // below checks existence again.
  int Run(CliContext& context) override {
    platform::SettingsStore settings;
    platform::SystemFolder system = platform::ResolveSystemFolder(context.system_dir, settings);
    bool folder_existed = platform::FolderExists(system.path);

    // While scoped lives (the rest of Run), messages raised during StartUp go to context.err, the
    // same stream as the note below.
    BatchUiPort port(ErrorStreamSink(context));
    ScopedUiPort scoped(port);
    KtParamSetup setup;
    setup.system_folder = system.path;
    setup.settings = settings;
    KtParam::StartResult started = KtParam::StartUp(std::move(setup));
    const KtParam& param = *started.param;
    const KtParam::LoadReport& load = param.last_load();
    // Any outcome other than kLoaded counts as running on defaults. Everything printed afterwards
    // still comes from the default-filled param.
    bool on_defaults = started.outcome != KtParam::StartOutcome::kLoaded;
    if (on_defaults) {
      *context.err << "tarvik: note: no system parameter file could be read at " << param.system_file().string();
      // The reason is added only when reading failed with an error. A plain missing file leaves
      // the status ok and adds nothing.
      if (!load.file_status.ok) *context.err << " (" << load.file_status.reason << ")";
      *context.err << "; the system folder came from the " << platform::DescribeSource(system.source)
                   << (folder_existed ? "" : " and does not exist")
                   << ". Running on the default settings. Give --system DIR, set Tarvik/System in "
                   << settings.file().string() << " or TARVIK_SYSTEM to use another folder.\n";
    }
    // Located through param.system_folder() rather than the resolved system.path.
    std::filesystem::path password_file = AdminPasswordFilePath(param.system_folder());
    AdminPasswordKind password = ReadAdminPasswordKind(password_file);
    std::filesystem::path user_file = param.UserFile();
    // E.g. "not read: missing" when the status was ok, or "not read: <reason>" when reading
    // failed.
    std::string system_state =
        on_defaults ? "not read: " + (load.file_status.ok ? std::string("missing") : load.file_status.reason)
                    : std::string("read");
    // On defaults the user file is reported as "not read" without consulting its status.
    std::string user_state = on_defaults ? "not read" : FileState(load.user_file_read, user_file, load.user_file_status);

    if (context.json) {
      nlohmann::json unrecognised = nlohmann::json::array();
      for (const KtParamUnrecognised& item : param.unrecognised()) {
        unrecognised.push_back({{"file", item.file.string()},
                                {"line", item.line.line_number},
                                {"segment", text::Cp932ToUtf8(item.line.segment)},
                                {"text", text::Cp932ToUtf8(item.line.text)}});
      }
      nlohmann::json result = {
          {"system_folder",
           {{"path", system.path.string()},
            {"source", platform::DescribeSource(system.source)},
            {"exists", platform::FolderExists(system.path)}}},
          {"system_file", {{"path", param.system_file().string()}, {"state", system_state}}},
          {"user_file", {{"path", user_file.string()}, {"state", user_state}}},
          {"on_defaults", on_defaults},
          {"computer_id", param.computer_id()},
          {"settings_file", settings.file().string()},
          {"folders",
           {{"work", param.WorkFolder().string()},
            {"tool", param.ToolFolder().string()},
            {"backup", param.BackupFolder().string()}}},
          {"password_file", {{"path", password_file.string()}, {"state", PasswordWord(password)}}},
          {"keys", ParamKeysJson(param, FullSourceLabel)},
          {"unrecognised", unrecognised},
      };
      // Merges holder_rows, feed_rows and progress_5x in as top-level members next to keys.
      result.update(ParamRowsJson(param, FullSourceLabel));
      PrintJson(context, result);
      return kExitOk;
    }

    std::ostream& out = *context.out;
    out << "system folder:  " << system.path.string() << " (" << platform::DescribeSource(system.source)
        << (platform::FolderExists(system.path) ? ")" : "; missing)") << '\n'
        << "system file:    " << param.system_file().string() << " (" << system_state << ")\n"
        << "user file:      " << user_file.string() << " (" << user_state << ")\n"
        << "computer id:    " << param.computer_id() << '\n'
        << "settings file:  " << settings.file().string() << '\n'
        << "work folder:    " << param.WorkFolder().string() << '\n'
        << "tool folder:    " << param.ToolFolder().string() << '\n'
        << "backup folder:  " << param.BackupFolder().string() << '\n'
        << "password file:  " << password_file.string() << " (" << PasswordWord(password) << ")\n";
    // The heading lines come first, then keys, then rows. Unrecognised lines are printed only if
    // there are any.
    PrintParamKeys(context, param, FullSourceLabel);
    PrintParamRows(context, param, FullSourceLabel);
    if (!param.unrecognised().empty()) {
      out << "unrecognised lines:\n";
      for (const KtParamUnrecognised& item : param.unrecognised()) {
        // Each line names its file, since the system file and the user file can both contribute
        // unrecognised lines.
        out << "  " << item.file.string() << " line " << item.line.line_number;
        if (!item.line.segment.empty()) out << " (SEGMENT " << text::Cp932ToUtf8(item.line.segment) << ")";
        out << ": " << text::Cp932ToUtf8(item.line.text) << '\n';
      }
    }
    return kExitOk;
  }
};

}  // namespace

std::unique_ptr<Command> MakeSettingsCommand() { return std::make_unique<SettingsCommand>(); }

}  // namespace tarvik::cli
