// Saving a file so that a failure can never destroy the previous version.
//
// The bytes go to a temporary file in the target's folder; every write, the
// flush to disk and the close are checked, and only then is the temporary
// renamed over the target. A failed save removes the temporary and leaves the
// old file byte for byte as it was.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace tarvik::platform {

class SafeFileWriter {
 public:
  explicit SafeFileWriter(std::filesystem::path target);
  ~SafeFileWriter();  // discards the temporary unless Commit succeeded
  SafeFileWriter(const SafeFileWriter&) = delete;
  SafeFileWriter& operator=(const SafeFileWriter&) = delete;

  // The permission bits the new file gets instead of the old target's (a
  // copy keeps its source's). Takes effect at Open.
  void SetPermissions(std::filesystem::perms permissions) { permissions_ = permissions; }

  // Creates the temporary file. False (with `status()`) when it cannot.
  bool Open();
  bool IsOpen() const { return stream_ != nullptr; }

  // Appends bytes; false once any write has failed.
  bool Write(std::string_view bytes);
  bool Flush();

  // Flushes, syncs and closes the temporary, then renames it over the target.
  // Returns the first failure of the whole save.
  Status Commit();

  // Drops the temporary; the target is untouched.
  void Abort();

  const Status& status() const { return status_; }
  const std::filesystem::path& target() const { return target_; }

 private:
  void Fail(int error_number);

  std::filesystem::path target_;
  std::filesystem::path temp_;
  std::FILE* stream_ = nullptr;
  std::filesystem::perms permissions_ = std::filesystem::perms::unknown;
  Status status_;
};

// Writes `bytes` as the whole new content of `target`, safely.
Status SaveFileSafely(const std::filesystem::path& target, std::string_view bytes);

}  // namespace tarvik::platform
