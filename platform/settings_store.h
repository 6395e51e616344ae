// The user's settings, shared by all our programs: what the registry values
// of the user were on Windows.
//
// One text file holds every value as a line "KEY = VALUE" (CR LF; LF is read
// too). Several of our programs may change it at the same moment, so every
// change is made under an exclusive lock on a lock file beside it, from the
// file as it is then, and written whole through a temporary and a rename;
// a reader therefore always sees a complete file and needs no lock. Lines
// that cannot be read are skipped (and dropped at the next change).
//
// Keys are 1 to 128 bytes of ASCII letters, digits and "_-./", such as
// "Tarvik/System"; like registry names they are compared without regard to
// ASCII case and keep the spelling they were first written with. Values are
// raw bytes (usually CP932) without CR, LF or NUL.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace tarvik::platform {

// UserConfigFolder()/settings.ini.
std::filesystem::path DefaultSettingsFile();

bool IsValidSettingsKey(std::string_view key);
bool IsValidSettingsValue(std::string_view value);

class SettingsStore {
 public:
  explicit SettingsStore(std::filesystem::path file = DefaultSettingsFile());

  // None when the key is absent, not valid, or the file cannot be read.
  std::optional<std::string> GetString(std::string_view key) const;
  // None also when the value is not a whole decimal number within int range.
  std::optional<int> GetInt(std::string_view key) const;

  // Each call is one locked read-change-write of the file; its folder is
  // created when missing. Refuses an invalid key or value.
  Status SetString(std::string_view key, std::string_view value);
  Status SetInt(std::string_view key, int value);
  // Removing an absent key is success.
  Status Remove(std::string_view key);

  // Every value, keyed by the spelling in the file.
  std::map<std::string, std::string> All() const;

  const std::filesystem::path& file() const { return file_; }

 private:
  Status Change(std::string_view key, const std::optional<std::string_view>& value);

  std::filesystem::path file_;
};

}  // namespace tarvik::platform
