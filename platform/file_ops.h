// File and folder operations with the reason of every failure.
//
// The engine reports failed file operations to the user, so each call gives
// a Status instead of throwing or returning a bare flag.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/status.h"

namespace tarvik::platform {

// Copies the bytes and permission bits of a file, replacing `to`. The copy
// is written beside `to` and renamed into place, so a failed copy leaves no
// half file and keeps an old `to` as it was.
Status CopyFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves a file or folder, replacing a file `to`. A file on another file
// system is copied and then deleted (when the delete fails, both stay and the
// failure is returned); a folder there is refused.
Status MoveFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Deletes a file (not a folder). A missing file is a failure, so that a
// caller that must be sure the name is free can tell.
Status DeleteFile(const std::filesystem::path& path);

// Creates the folder and every missing folder above it; an existing folder
// is success.
Status CreateFolders(const std::filesystem::path& folder);

struct FolderEntry {
  std::filesystem::path name;  // the entry's own name, without the folder
  bool is_folder = false;      // a folder, or a link to one
};

struct FolderListing {
  Status status;
  std::vector<FolderEntry> entries;  // sorted by the bytes of the name
};

// The entries of a folder ("." and ".." left out) that pass `filter` (all
// when it is empty), in byte order so that listings never depend on the
// locale or on the order the file system keeps.
FolderListing ListFolder(const std::filesystem::path& folder,
                         const std::function<bool(const FolderEntry&)>& filter = {});

// True for an existing file that is not a folder (links followed).
bool FileExists(const std::filesystem::path& path);
// True for an existing folder (links followed).
bool FolderExists(const std::filesystem::path& path);

// The size of a file in bytes; none when it cannot be found or is a folder.
std::optional<std::uint64_t> FileSize(const std::filesystem::path& path);

// Reads the whole file into `bytes` (left empty on failure).
Status ReadFileBytes(const std::filesystem::path& path, std::string& bytes);

}  // namespace tarvik::platform
