#include "platform/settings_store.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/file_ops.h"
#include "platform/safe_file.h"
#include "platform/system_info.h"

namespace tarvik::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxKeyBytes = 128;
constexpr std::string_view kHeader = "# Tarvik settings: one \"KEY = VALUE\" a line.\r\n";

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

struct KeyLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return FoldAscii(x) < FoldAscii(y); });
  }
};

using Values = std::map<std::string, std::string, KeyLess>;

std::string_view TrimBlanks(std::string_view text) {
  std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

Values Parse(std::string_view bytes) {
  Values values;
  while (!bytes.empty()) {
    std::size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    // Keys hold no '=' and values are bytes that may (as a CP932 trail byte
    // or plainly) be one, so the first '=' is the separator.
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = TrimBlanks(line.substr(0, equals));
    std::string_view value = line.substr(equals + 1);
    // Only the one blank we write is taken off: blanks of the value are its own.
    if (value.starts_with(' ')) value.remove_prefix(1);
    if (!IsValidSettingsKey(key) || !IsValidSettingsValue(value)) continue;
    values.insert_or_assign(std::string(key), std::string(value));
  }
  return values;
}

std::string Serialise(const Values& values) {
  std::string bytes(kHeader);
  for (const auto& [key, value] : values) {
    bytes.append(key).append(" = ").append(value).append("\r\n");
  }
  return bytes;
}

// A missing file is an empty store; any other failure must stop a change,
// or the values we could not read would be written away.
Status Load(const fs::path& file, Values& values) {
  std::string bytes;
  if (Status read = ReadFileBytes(file, bytes); !read) {
    std::error_code error;
    if (fs::status(file, error).type() != fs::file_type::not_found) return read;
  }
  values = Parse(bytes);
  return Status::Ok();
}

// Holds an flock on the lock file beside the settings. The lock cannot be on
// the settings file itself: it is replaced by a rename at every change, and a
// waiter would then hold a lock on the old, unlinked file.
class ExclusiveLock {
 public:
  explicit ExclusiveLock(const fs::path& lock_file) {
    // Close-on-exec: a program we start while holding the lock would
    // otherwise keep it for its whole life.
    fd_ = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      status_ = Status::FromErrno(errno);
      return;
    }
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      status_ = Status::FromErrno(errno);
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
  ~ExclusiveLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;
  const Status& status() const { return status_; }

 private:
  int fd_ = -1;
  Status status_;
};

}  // namespace

fs::path DefaultSettingsFile() { return UserConfigFolder() / "settings.ini"; }

bool IsValidSettingsKey(std::string_view key) {
  if (key.empty() || key.size() > kMaxKeyBytes) return false;
  for (char c : key) {
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '_' || c == '-' || c == '.' || c == '/';
    if (!allowed) return false;
  }
  return true;
}

bool IsValidSettingsValue(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

SettingsStore::SettingsStore(fs::path file) : file_(std::move(file)) {}

std::optional<std::string> SettingsStore::GetString(std::string_view key) const {
  if (!IsValidSettingsKey(key)) return std::nullopt;
  Values values;
  if (!Load(file_, values)) return std::nullopt;
  auto it = values.find(std::string(key));
  if (it == values.end()) return std::nullopt;
  return it->second;
}

std::optional<int> SettingsStore::GetInt(std::string_view key) const {
  std::optional<std::string> text = GetString(key);
  if (!text) return std::nullopt;
  std::string_view digits = TrimBlanks(*text);
  int value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return value;
}

Status SettingsStore::SetString(std::string_view key, std::string_view value) {
  return Change(key, value);
}

Status SettingsStore::SetInt(std::string_view key, int value) {
  char digits[16];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  return Change(key, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

Status SettingsStore::Remove(std::string_view key) { return Change(key, std::nullopt); }

std::map<std::string, std::string> SettingsStore::All() const {
  Values values;
  Load(file_, values);
  return {values.begin(), values.end()};
}

Status SettingsStore::Change(std::string_view key, const std::optional<std::string_view>& value) {
  if (!IsValidSettingsKey(key)) return Status::Fail("the settings key is not valid");
  if (value && !IsValidSettingsValue(*value)) {
    return Status::Fail("a settings value cannot hold line breaks or NUL bytes");
  }
  if (file_.has_parent_path()) {
    if (Status created = CreateFolders(file_.parent_path()); !created) return created;
  }
  ExclusiveLock lock(fs::path(file_) += ".lock");
  if (!lock.status()) return lock.status();

  Values values;
  if (Status loaded = Load(file_, values); !loaded) return loaded;
  auto it = values.find(std::string(key));
  if (value) {
    if (it != values.end() && it->second == *value) return Status::Ok();
    // An existing entry keeps its spelling, as a registry name does.
    if (it != values.end()) {
      it->second = *value;
    } else {
      values.emplace(std::string(key), std::string(*value));
    }
  } else {
    if (it == values.end()) return Status::Ok();
    values.erase(it);
  }
  return SaveFileSafely(file_, Serialise(values));
}

}  // namespace tarvik::platform
