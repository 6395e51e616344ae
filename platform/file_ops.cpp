#include "platform/file_ops.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "platform/safe_file.h"

namespace tarvik::platform {

namespace fs = std::filesystem;

namespace {

Status FromErrorCode(const std::error_code& error) {
  // The standard library reports OS failures as errno values; anything else
  // has no errno text, so its own message is the best reason we have.
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    return Status::FromErrno(error.value());
  }
  return Status::Fail(error.message());
}

// A file descriptor closed when the scope ends.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads until the end, calling `sink` with each piece; the errno of a failed
// read, or 0.
template <typename Sink>
int ReadAll(int fd, Sink&& sink) {
  char buffer[64 * 1024];
  for (;;) {
    ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count == 0) return 0;
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (!sink(std::string_view(buffer, static_cast<std::size_t>(count)))) return 0;
  }
}

}  // namespace

Status CopyFile(const fs::path& from, const fs::path& to) {
  FileDescriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) return Status::FromErrno(errno);
  struct stat info {};
  if (::fstat(source.get(), &info) != 0) return Status::FromErrno(errno);
  // Checked before writing anything: reading a folder would fail only after
  // the temporary file had been made.
  if (S_ISDIR(info.st_mode)) return Status::FromErrno(EISDIR);

  SafeFileWriter writer(to);
  writer.SetPermissions(static_cast<fs::perms>(info.st_mode & 07777));
  if (!writer.Open()) return writer.status();
  int read_error = ReadAll(source.get(), [&](std::string_view piece) { return writer.Write(piece); });
  if (read_error != 0) {
    writer.Abort();
    return Status::FromErrno(read_error);
  }
  return writer.Commit();
}

Status MoveFile(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return Status::Ok();
  if (errno != EXDEV) return Status::FromErrno(errno);
  struct stat info {};
  if (::lstat(from.c_str(), &info) != 0) return Status::FromErrno(errno);
  if (!S_ISREG(info.st_mode)) return Status::FromErrno(EXDEV);
  if (Status copied = CopyFile(from, to); !copied) return copied;
  // When the source cannot be deleted the copy stays: an old `to` is already
  // replaced, and two copies lose nothing.
  if (::unlink(from.c_str()) != 0) return Status::FromErrno(errno);
  return Status::Ok();
}

Status DeleteFile(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return Status::FromErrno(errno);
  return Status::Ok();
}

Status CreateFolders(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return FromErrorCode(error);
  // create_directories accepts a chain that ends in an existing file.
  if (!FolderExists(folder)) return Status::FromErrno(ENOTDIR);
  return Status::Ok();
}

FolderListing ListFolder(const fs::path& folder,
                         const std::function<bool(const FolderEntry&)>& filter) {
  FolderListing listing;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code type_error;
    FolderEntry entry{it->path().filename(), it->is_directory(type_error)};
    if (!filter || filter(entry)) listing.entries.push_back(std::move(entry));
  }
  if (error) {
    listing.status = FromErrorCode(error);
    listing.entries.clear();
    return listing;
  }
  std::sort(listing.entries.begin(), listing.entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name.native() < b.name.native(); });
  return listing;
}

bool FileExists(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool FolderExists(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<std::uint64_t> FileSize(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

Status ReadFileBytes(const fs::path& path, std::string& bytes) {
  bytes.clear();
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return Status::FromErrno(errno);
  int read_error = ReadAll(file.get(), [&](std::string_view piece) {
    bytes.append(piece);
    return true;
  });
  if (read_error != 0) {
    bytes.clear();
    return Status::FromErrno(read_error);
  }
  return Status::Ok();
}

}  // namespace tarvik::platform
