// tarvik settings, tarvik show for parameter files, tarvik admin-password.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

#include "cli/admin_password_command.h"
#include "cli/app.h"
#include "cli/cli_test_support.h"
#include "core/system/param_paths.h"
#include "test_support.h"

namespace tarvik::cli {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::ScopedEnvironment;
using testing::TempFolder;
using testing::WriteBytes;

// A user without settings and without TARVIK_SYSTEM: a fresh machine.
struct FreshUser : ::testing::Test {
  TempFolder folder;
  ScopedEnvironment config{"XDG_CONFIG_HOME", (folder / "config").string()};
  ScopedEnvironment system{"TARVIK_SYSTEM", std::nullopt};
};

// Linear search of a "keys" array for the entry whose segment and key both match, returning
// nullptr when none does. Keys outside any segment carry an empty segment, so "" finds them.
const nlohmann::json* FindKey(const nlohmann::json& keys, std::string_view segment, std::string_view key) {
  for (const nlohmann::json& entry : keys) {
    if (entry["segment"] == segment && entry["key"] == key) return &entry;
  }
  return nullptr;
}

// A --system naming a folder that does not exist still exits 0. It notes on stderr why the
// defaults are used and labels every key "[default]". The work folder falls back to the system
// folder path itself, and nothing is created on disk.
TEST_F(FreshUser, SettingsWithoutASystemFolderRunOnDefaultsAndSaySo) {
  fs::path missing = folder / "no-such-folder";
  CliRun run = Tarvik({"settings", "--system", missing.string()});
  EXPECT_EQ(run.code, 0);
  // The note names Tarvik.ini inside the folder given with --system.
  EXPECT_NE(run.err.find("tarvik: note: no system parameter file could be read at " + (missing / "Tarvik.ini").string()),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("came from the command line and does not exist"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Running on the default settings"), std::string::npos);
  EXPECT_NE(run.out.find("  MAX-PROC = 100  [default]\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("work folder:    " + missing.string() + "\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(missing)) << "looking creates nothing";

  // --json before the subcommand runs the same command with JSON output, where on_defaults and
  // system_folder.exists report the same situation.
  CliRun json = Tarvik({"--json", "settings", "--system", missing.string()});
  EXPECT_EQ(json.code, 0);
  auto result = nlohmann::json::parse(json.out);
  EXPECT_EQ(result["on_defaults"], true);
  EXPECT_EQ(result["system_folder"]["exists"], false);
  EXPECT_EQ((*FindKey(result["keys"], "", "WINDOW-WIDTH"))["source"], "default");
}

// Layers a system Tarvik.ini under a per-machine user file. WINDOW-WIDTH 1000 is overridden to
// 1200 with source "user file". MAX-PROC keeps 300 from the system file and reports its default of
// 100. SECTION-CALCD, which neither file sets, stays "default".
TEST_F(FreshUser, SettingsTellWhereEachValueCameFrom) {
  fs::path sys = folder / "sys";
  fs::create_directories(sys);
  std::string id = ComputerIdentifier();
  WriteBytes(sys / "Tarvik.ini",
             "WINDOW-WIDTH = 1000\r\nMAX-PROC = 300\r\nSEGMENT CALC\r\nG01-DIVIDE = 2.5\r\nSEGMENT END\r\n"
             "SEGMENT HOLDER\r\nFLAT,3,6,HOLDER A\r\nSEGMENT END\r\nTYPO-KEY = 1\r\n");
  // The user file name embeds ComputerIdentifier(), so it is the one this machine reads.
  WriteBytes(sys / ("Tarvik_" + id + ".ini"), "WINDOW-WIDTH = 1200\r\n");

  // Here --system comes before the subcommand, while the first test gives it after; both
  // placements are exercised.
  CliRun run = Tarvik({"--json", "--system", sys.string(), "settings"});
  ASSERT_EQ(run.code, 0) << run.err;
  // A successful read of the system file leaves stderr empty.
  EXPECT_EQ(run.err, "");
  auto result = nlohmann::json::parse(run.out);
  EXPECT_EQ(result["on_defaults"], false);
  EXPECT_EQ(result["user_file"]["state"], "read");
  EXPECT_EQ(result["folders"]["work"], sys.string());
  const nlohmann::json& keys = result["keys"];
  EXPECT_EQ((*FindKey(keys, "", "WINDOW-WIDTH"))["value"], "1200");
  EXPECT_EQ((*FindKey(keys, "", "WINDOW-WIDTH"))["source"], "user file");
  EXPECT_EQ((*FindKey(keys, "", "MAX-PROC"))["source"], "system file");
  EXPECT_EQ((*FindKey(keys, "", "MAX-PROC"))["default"], "100");
  // Reals are shown reformatted: 2.5 in the file reads back as "2.500000".
  EXPECT_EQ((*FindKey(keys, "CALC", "G01-DIVIDE"))["value"], "2.500000");
  EXPECT_EQ((*FindKey(keys, "CALC", "G01-DIVIDE"))["source"], "system file");
  EXPECT_EQ((*FindKey(keys, "SECTION", "SECTION-CALCD"))["source"], "default");
  // The row "FLAT,3,6,HOLDER A" is expected to keep only "HOLDER" as its holder name.
  EXPECT_EQ(result["holder_rows"][0]["holder"], "HOLDER");
  EXPECT_EQ(result["unrecognised"][0]["line"], 9);
  EXPECT_EQ(result["unrecognised"][0]["text"], "TYPO-KEY = 1");

  CliRun text = Tarvik({"settings", "--system", sys.string()});
  EXPECT_NE(text.out.find("[system] SEGMENT CALC\n"), std::string::npos);
  EXPECT_NE(text.out.find("  WINDOW-WIDTH = 1200  [user file]\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  FLAT,3.000000,6.000000,HOLDER  [system file]\n"), std::string::npos);
  EXPECT_NE(text.out.find("Tarvik.ini line 9: TYPO-KEY = 1\n"), std::string::npos);
}

TEST_F(FreshUser, ShowListsWhatOneParameterFileSetsAndWhatItDidNotRecognise) {
  WriteBytes(folder / "Tarvik.in2",
             "CSV-TYPE = 7\r\n# comment\r\nSEGMENT COLUMN\r\nCSV-TOTAL-TIME = 3\r\nCSV-WRONG = 1\r\nSEGMENT END\r\n"
             "SEGMENT SCHD\r\nPROGRESS-5X = 5X,FIN\r\nSEGMENT END\r\n");
  CliRun run = Tarvik({"show", (folder / "Tarvik.in2").string()});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "") << "the unknown key is listed, not shown as a message";
  EXPECT_NE(run.out.find(": supplementary parameter file\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  CSV-TYPE = 7  [file]\n"), std::string::npos);
  EXPECT_NE(run.out.find("  CSV-LINE = 1  [default]\n"), std::string::npos);
  EXPECT_NE(run.out.find("[read-only] SEGMENT COLUMN\n"), std::string::npos);
  EXPECT_NE(run.out.find("  CSV-TOTAL-TIME = 3  [file]\n"), std::string::npos);
  EXPECT_NE(run.out.find("  PROGRESS-5X = 5X,FIN  [file]\n"), std::string::npos);
  EXPECT_NE(run.out.find("  line 5 (SEGMENT COLUMN): CSV-WRONG = 1\n"), std::string::npos);

  CliRun json = Tarvik({"--json", "show", (folder / "Tarvik.in2").string()});
  auto result = nlohmann::json::parse(json.out);
  EXPECT_EQ(result["unrecognised"][0]["line"], 5);
  // The PROGRESS-5X value "5X,FIN" is split at the comma into parts.
  EXPECT_EQ(result["progress_5x"][0]["parts"], nlohmann::json::array({"5X", "FIN"}));
}

// Calls RunAdminPassword directly with in-memory streams so each entry can be scripted. The lowest
// hash cost is used.
TEST_F(FreshUser, AdminPasswordIsReadTwiceAndStoredHashed) {
  fs::path sys = folder / "sys";
  // Each call builds a fresh context aimed at sys, so the calls share only what is on disk.
  auto run = [&](const std::string& input, std::string* err_text = nullptr) {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    CliContext context;
    context.system_dir = sys;
    context.out = &out;
    context.err = &err;
    int code = RunAdminPassword(context, in, false, PasswordHashCost::kMinimum);
    if (err_text != nullptr) *err_text = err.str();
    return code;
  };
  // Fails while the system folder does not exist yet.
  EXPECT_EQ(run("abc\nabc\n"), 1) << "no system folder";
  fs::create_directories(sys);
  fs::path file = AdminPasswordFilePath(sys);
  std::string err;
  EXPECT_EQ(run("abc\nabd\n", &err), 1);
  EXPECT_NE(err.find("the two entries differ"), std::string::npos);
  EXPECT_EQ(run("abc\n"), 1) << "given once";
  EXPECT_EQ(run("\n\n"), 1) << "empty";
  // None of the rejected entries (mismatch, single entry, empty) wrote the file.
  EXPECT_FALSE(fs::exists(file));

  // CRLF endings are accepted and the inner space is kept: "s3cret word" checks out and "s3cret"
  // alone does not.
  ASSERT_EQ(run("s3cret word\r\ns3cret word\r\n", &err), 0) << err;
  EXPECT_EQ(err.find("s3cret"), std::string::npos) << "the entry is never echoed";
  EXPECT_EQ(ReadAdminPasswordKind(file), AdminPasswordKind::kHashed);
  EXPECT_TRUE(CheckAdminPassword(file, "s3cret word"));
  EXPECT_FALSE(CheckAdminPassword(file, "s3cret"));
  // The stored bytes do not contain the plain entry.
  EXPECT_EQ(ReadBytes(file).find("s3cret"), std::string::npos);
}

}  // namespace
}  // namespace tarvik::cli
