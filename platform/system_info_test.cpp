/*
 * Checks the platform facts against the kernel and against fixed environment values.
 * ScopedEnvironment puts each changed variable back when its scope ends.
 */
#include "platform/system_info.h"

#include <gtest/gtest.h>

#include "platform/file_ops.h"
#include "test_support.h"

namespace tarvik::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnvironment;

TEST(SystemInfoTest, ExecutableFolderHoldsThisProgram) {
  fs::path folder = ExecutableFolder();
  ASSERT_TRUE(folder.is_absolute());
  // The expected file name comes from the same /proc link, so this only proves that the folder
  // holds that file.
  EXPECT_TRUE(FileExists(folder / fs::read_symlink("/proc/self/exe").filename()));
}

TEST(SystemInfoTest, ComputerNameIsTheKernelsHostName) {
  std::string kernel_name;
  // The kernel file ends with a line feed that the host name lacks. Without /proc the test is
  // skipped rather than failed.
  if (!ReadFileBytes("/proc/sys/kernel/hostname", kernel_name)) GTEST_SKIP() << "no /proc hostname";
  if (!kernel_name.empty() && kernel_name.back() == '\n') kernel_name.pop_back();
  EXPECT_EQ(ComputerName(), kernel_name);
}

// XDG variables count only when set to an absolute path; otherwise the
// folder under HOME is used.
TEST(SystemInfoTest, UserFoldersFollowTheXdgRules) {
  // HOME is fixed so that every fallback case has a known expected path.
  ScopedEnvironment home("HOME", "/home/someone");
  const struct {
    const char* what;
    std::optional<std::string> xdg_value;
    fs::path config;
    fs::path state;
  } cases[] = {
      {"set", "/custom", "/custom/tarvik", "/custom/tarvik"},
      {"unset", std::nullopt, "/home/someone/.config/tarvik", "/home/someone/.local/state/tarvik"},
      {"empty", "", "/home/someone/.config/tarvik", "/home/someone/.local/state/tarvik"},
      {"relative", "relative/dir", "/home/someone/.config/tarvik", "/home/someone/.local/state/tarvik"},
  };
  // Both XDG variables get the same value in each case. The empty and relative cases must give the
  // same folders as the unset case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnvironment config("XDG_CONFIG_HOME", c.xdg_value);
    ScopedEnvironment state("XDG_STATE_HOME", c.xdg_value);
    EXPECT_EQ(UserConfigFolder(), c.config);
    EXPECT_EQ(UserStateFolder(), c.state);
  }
}

// With HOME unset, the folder comes from the user's password entry, whose home differs per
// machine, so only its shape is checked.
TEST(SystemInfoTest, WithoutHomeTheUsersEntryIsUsed) {
  ScopedEnvironment home("HOME", std::nullopt);
  ScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
  fs::path folder = UserConfigFolder();
  EXPECT_TRUE(folder.is_absolute());
  EXPECT_EQ(folder.filename(), "tarvik");
  EXPECT_EQ(folder.parent_path().filename(), ".config");
}

TEST(SystemInfoTest, TempFolderFollowsTmpdir) {
  testing::TempFolder scratch;
  {
    // The inner block puts TMPDIR back before the second half unsets it.
    ScopedEnvironment tmpdir("TMPDIR", scratch.path().string());
    EXPECT_EQ(TempFolder(), scratch.path());
  }
  ScopedEnvironment tmpdir("TMPDIR", std::nullopt);
  EXPECT_TRUE(FolderExists(TempFolder()));
}

}  // namespace
}  // namespace tarvik::platform
