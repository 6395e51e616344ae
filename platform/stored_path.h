// Paths as the data files store them, and their way to the operating system.
//
// Stored paths keep the form the files were written with on Windows: CP932
// bytes, backslash separators, an optional drive ("D:"), relative forms such
// as ".\" and "..\". They stay that way inside the engine so that files
// remain interchangeable; only when a file is opened is the path converted
// (ToOsPath) and, when the exact name is absent, matched without regard to
// ASCII case (ResolveExisting), as the Windows file system did.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik::platform {

// The four parts of a stored path, split the Windows way: "D:", "\NC\",
// "part01", ".nc". A 0x5C trail byte of a double-byte character is part of
// the name, never a separator.
struct StoredPathParts {
  std::string drive;
  std::string folder;     // with its trailing separator, or empty
  std::string name;       // without extension
  std::string extension;  // with its dot, or empty
};

StoredPathParts SplitStoredPath(std::string_view stored);
std::string JoinStoredPath(const StoredPathParts& parts);

// True for a separator byte ('\\' or '/') that is not a trail byte.
bool IsStoredSeparatorAt(std::string_view stored, std::size_t pos);

// True when the path names a root or drive ("\x", "/x", "D:x").
bool IsAbsoluteStoredPath(std::string_view stored);

// Rejects outside data that would leave a folder when used as a file name:
// separators, "..", a drive colon, control bytes, and the empty name.
bool IsSafeFileName(std::string_view name);

// The OS path of a stored path: separators become '/', the bytes become
// UTF-8, and a drive is dropped (the rest is taken from the root). Relative
// paths are taken against `base` when it is given.
std::filesystem::path ToOsPath(std::string_view stored, const std::filesystem::path& base = {});

// The stored form (CP932, as given by the OS with '/' separators) of an OS path.
std::string FromOsPath(const std::filesystem::path& os_path);

// `path` itself when it exists; else the path whose components match it
// without regard to ASCII case, when there is exactly such a path; else
// `path` unchanged (so a new file is created under the given name).
std::filesystem::path ResolveExisting(const std::filesystem::path& path);

}  // namespace tarvik::platform
