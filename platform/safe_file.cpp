/*
 * Writes a file by way of a temporary in the target's folder, so a failed save never touches the
 * existing target. The calls go Open, then any number of Write and Flush, then Commit; the
 * destructor calls Abort, which deletes a temporary that Commit did not rename. Every step reports
 * through Fail, which keeps only the first error in status_. Later steps check status_.ok and skip
 * their work after a failure, so Commit can return that first cause.
 */
#include "platform/safe_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik::platform {

// strerrordesc_np gives the English description regardless of locale, and null for a number it
// does not know, which the fallback text covers.
Status Status::FromErrno(int error_number) {
  const char* text = strerrordesc_np(error_number);
  return Fail(text != nullptr ? text : "unknown error " + std::to_string(error_number));
}

namespace {

// The mode the new file gets: the old file's, else what a plain create gives.
mode_t ModeForTarget(const std::filesystem::path& target) {
  struct stat old_file {};
  // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
  // bits of st_mode.
  if (::stat(target.c_str(), &old_file) == 0) return old_file.st_mode & 07777;
  // The umask can only be read by setting it, so it is set to 0 and restored at once; a mask of
  // 022 gives 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

SafeFileWriter::SafeFileWriter(std::filesystem::path target) : target_(std::move(target)) {}

SafeFileWriter::~SafeFileWriter() { Abort(); }

// Only the first error is kept, so a failing close or unlink during cleanup cannot hide the real
// cause.
void SafeFileWriter::Fail(int error_number) {
  if (status_.ok) status_ = Status::FromErrno(error_number);
}

bool SafeFileWriter::Open() {
  if (stream_ != nullptr) return true;
  // mkostemp replaces the six X's. Keeping the temporary beside the target keeps the later rename
  // within one file system, where it can replace the target in one step.
  std::string pattern = target_.string() + ".tmp-XXXXXX";
  // Close-on-exec, or a program started meanwhile would hold the half-written
  // file open (and, were it a program being copied, could not run it).
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    Fail(errno);
    return false;
  }
  // temp_ is set before anything else can fail, so Abort or the destructor removes the temporary
  // from here on.
  temp_ = pattern;
  ::fchmod(fd, permissions_ != std::filesystem::perms::unknown
                   ? static_cast<mode_t>(permissions_ & std::filesystem::perms::mask)
                   : ModeForTarget(target_));
  stream_ = ::fdopen(fd, "wb");
  // With no stream, the descriptor is still owned here, so it is closed and the temporary is
  // removed directly.
  if (stream_ == nullptr) {
    Fail(errno);
    ::close(fd);
    ::unlink(temp_.c_str());
    temp_.clear();
    return false;
  }
  return true;
}

bool SafeFileWriter::Write(std::string_view bytes) {
  if (stream_ == nullptr || !status_.ok) return false;
  // A short write that leaves errno at 0 is still recorded, as EIO.
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) {
    Fail(errno != 0 ? errno : EIO);
    return false;
  }
  return true;
}

bool SafeFileWriter::Flush() {
  if (stream_ == nullptr || !status_.ok) return false;
  if (std::fflush(stream_) != 0) {
    Fail(errno);
    return false;
  }
  return true;
}

Status SafeFileWriter::Commit() {
  if (stream_ == nullptr) {
    if (status_.ok) status_ = Status::Fail("the file was not open for writing");
    return status_;
  }
  // fclose still runs after a failure so the stream is released, but fsync and rename are skipped
  // once status_ holds an error.
  if (std::fflush(stream_) != 0) Fail(errno);
  // Syncing before the rename puts the new bytes on disk before the target name points to them.
  if (status_.ok && ::fsync(::fileno(stream_)) != 0) Fail(errno);
  if (std::fclose(stream_) != 0) Fail(errno);
  stream_ = nullptr;
  if (status_.ok && ::rename(temp_.c_str(), target_.c_str()) != 0) Fail(errno);
  // Any failure removes the temporary, leaving the old target as it was.
  if (!status_.ok) ::unlink(temp_.c_str());
  temp_.clear();
  return status_;
}

void SafeFileWriter::Abort() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

Status SaveFileSafely(const std::filesystem::path& target, std::string_view bytes) {
  SafeFileWriter writer(target);
  if (!writer.Open()) return writer.status();
  // The result of Write can be ignored here because a failed write stays in status_, and Commit
  // then skips the rename and returns that error.
  writer.Write(bytes);
  return writer.Commit();
}

}  // namespace tarvik::platform
