/*
 * Checks ResolveSystemFolder's source order in one test by giving all four sources, then taking
 * them away one at a time.
 */
#include "platform/system_folder.h"

#include <gtest/gtest.h>

#include "platform/settings_store.h"
#include "test_support.h"

namespace tarvik::platform {
namespace {

TEST(ResolveSystemFolder, TakesCommandLineThenSettingThenEnvironmentThenInstalled) {
  testing::TempFolder folder;
  SettingsStore settings(folder / "settings.ini");
  testing::ScopedEnvironment environment("TARVIK_SYSTEM", "/from/environment");

  // The setting is stored with backslashes and must come back as the slash path "/from/setting",
  // so this also checks the stored-path conversion.
  ASSERT_TRUE(settings.SetString(kSystemFolderSetting, "\\from\\setting"));
  SystemFolder given = ResolveSystemFolder(std::filesystem::path("/given"), settings);
  EXPECT_EQ(given.path, "/given");
  EXPECT_EQ(given.source, SystemFolderSource::kCommandLine);

  SystemFolder set = ResolveSystemFolder(std::nullopt, settings);
  EXPECT_EQ(set.path, "/from/setting") << "a stored path with backslashes";
  EXPECT_EQ(set.source, SystemFolderSource::kSetting);

  // Sources are removed in this order because, while the setting is present, the environment value
  // is never reached.
  ASSERT_TRUE(settings.Remove(kSystemFolderSetting));
  SystemFolder from_environment = ResolveSystemFolder(std::nullopt, settings);
  EXPECT_EQ(from_environment.path, "/from/environment");

  testing::ScopedEnvironment unset("TARVIK_SYSTEM", std::nullopt);
  SystemFolder installed = ResolveSystemFolder(std::nullopt, settings);
  EXPECT_EQ(installed.source, SystemFolderSource::kInstalled);
  // The installed path depends on where the test binary lives, so only its last two names are
  // checked.
  EXPECT_EQ(installed.path.filename(), "tarvik");
  EXPECT_EQ(installed.path.parent_path().filename(), "share");
}

}  // namespace
}  // namespace tarvik::platform
