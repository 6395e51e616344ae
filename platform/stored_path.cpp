/*
 * Converts the Windows-style paths stored in the data files and maps them to the local file
 * system. Splitting, separator tests and the safe-name check walk a path character by character
 * with text::NextChar. Only single-byte characters are examined, so the 0x5C trail byte of a CP932
 * double-byte character is never taken as a backslash. ToOsPath drops a drive, turns separators
 * into '/' and converts to UTF-8. ResolveExisting then finds a matching path whose case differs
 * when the exact path is absent.
 */
#include "platform/stored_path.h"

#include <system_error>

#include "core/text/cp932.h"
#include "core/text/encoding.h"

namespace tarvik::platform {

namespace fs = std::filesystem;
using text::NextChar;

bool IsStoredSeparatorAt(std::string_view stored, std::size_t pos) {
  if (pos >= stored.size() || (stored[pos] != '\\' && stored[pos] != '/')) return false;
  // The byte counts as a separator only where a character starts. The 0x5C in 0x83 0x5C is a trail
  // byte, so it is refused.
  return text::IsCharBoundary(stored, pos);
}

StoredPathParts SplitStoredPath(std::string_view stored) {
  StoredPathParts parts;
  std::size_t start = 0;
  // A drive needs ':' as the second byte and a first byte that does not start a double-byte
  // character.
  if (stored.size() >= 2 && stored[1] == ':' && !text::IsLeadByte(static_cast<unsigned char>(stored[0]))) {
    parts.drive = std::string(stored.substr(0, 2));
    start = 2;
  }
  // One walk over the characters finds the last separator and the last dot.
  std::size_t last_separator = std::string_view::npos;
  std::size_t last_dot = std::string_view::npos;
  for (std::size_t at = start; at < stored.size(); at = NextChar(stored, at)) {
    // Double-byte characters are skipped, so only single-byte '\\', '/' and '.' are recorded.
    if (text::CharLength(stored, at) != 1) continue;
    if (stored[at] == '\\' || stored[at] == '/') last_separator = at;
    if (stored[at] == '.') last_dot = at;
  }
  std::size_t name_start = start;
  if (last_separator != std::string_view::npos) {
    parts.folder = std::string(stored.substr(start, last_separator + 1 - start));
    name_start = last_separator + 1;
  }
  std::string_view file = stored.substr(name_start);
  // A dot inside the folder gives no extension. For "..\\a.b\\name" the last dot is at 4 but the
  // name starts at 7, so the name is "name" with no extension.
  if (last_dot != std::string_view::npos && last_dot >= name_start) {
    parts.name = std::string(file.substr(0, last_dot - name_start));
    // Only the last dot splits, so "name.tar.gz" gives "name.tar" and ".gz".
    parts.extension = std::string(stored.substr(last_dot));
  } else {
    parts.name = std::string(file);
  }
  return parts;
}

std::string JoinStoredPath(const StoredPathParts& parts) {
  std::string joined = parts.drive + parts.folder;
  // A folder not already ending in a real separator gets a backslash. A trailing 0x5C trail byte,
  // as in "dir" plus 0x83 0x5C, still gets one.
  if (!parts.folder.empty() && !IsStoredSeparatorAt(parts.folder, parts.folder.size() - 1)) {
    joined += '\\';
  }
  return joined + parts.name + parts.extension;
}

bool IsAbsoluteStoredPath(std::string_view stored) {
  if (stored.size() >= 2 && stored[1] == ':' && !text::IsLeadByte(static_cast<unsigned char>(stored[0]))) {
    return true;
  }
  return IsStoredSeparatorAt(stored, 0);
}

bool IsSafeFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (std::size_t at = 0; at < name.size(); at = NextChar(name, at)) {
    if (text::CharLength(name, at) != 1) continue;
    unsigned char c = static_cast<unsigned char>(name[at]);
    // Bytes below 0x20, both separators and ':' are refused, but only as single-byte characters.
    if (c < 0x20 || c == '\\' || c == '/' || c == ':') return false;
  }
  // FindAligned looks for ".." only at character starts, so "x..y" is refused while a trail byte
  // followed by '.' is not.
  return text::FindAligned(name, "..") == std::string_view::npos;
}

fs::path ToOsPath(std::string_view stored, const fs::path& base) {
  std::string_view rest = stored;
  // The drive is dropped and the rest is read from the root, so "D:\\NC\\a.nc" becomes "/NC/a.nc".
  if (rest.size() >= 2 && rest[1] == ':' && !text::IsLeadByte(static_cast<unsigned char>(rest[0]))) {
    rest.remove_prefix(2);
  }
  // Backslashes are replaced on the CP932 bytes, before the conversion to UTF-8.
  std::string slashed = text::ReplaceAsciiChar(rest, '\\', '/');
  fs::path os_path(text::Cp932ToUtf8(slashed));
  // base applies only to a relative result. A path from a leading separator or a dropped drive
  // ignores it.
  if (!base.empty() && os_path.is_relative()) os_path = base / os_path;
  return os_path;
}

std::string FromOsPath(const fs::path& os_path) { return text::Utf8ToCp932(os_path.string()); }

namespace {

// The one entry of `folder` whose name equals `name` without regard to ASCII
// case; none when there is no such entry or more than one.
std::optional<fs::path> FindEntryIgnoringCase(const fs::path& folder, const std::string& name) {
  std::error_code error;
  std::optional<fs::path> found;
  // An empty folder means the current directory. An error in opening or stepping ends the search
  // with what was found so far.
  fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::string entry = it->path().filename().string();
    if (text::EqualsIgnoreAsciiCase(entry, name)) {
      // A second match makes the name ambiguous, so nothing is chosen.
      if (found) return std::nullopt;
      found = folder / entry;
    }
  }
  return found;
}

}  // namespace

fs::path ResolveExisting(const fs::path& path) {
  std::error_code error;
  // Using symlink_status means a link counts as existing even when its target does not.
  if (path.empty() || fs::exists(fs::symlink_status(path, error))) return path;
  // Components are matched while they exist; from the first one that has
  // no match on, the rest is kept as given (a file about to be created).
  fs::path resolved;
  bool matching = true;
  for (const fs::path& component : path) {
    std::string name = component.string();
    fs::path exact = resolved / component;
    // The root, ".", "..", empty components and components that exist exactly are appended without
    // searching. After the first miss, every later component is appended as given.
    if (!matching || name == "/" || name == "." || name == ".." || name.empty() ||
        fs::exists(fs::symlink_status(exact, error))) {
      resolved = exact;
      continue;
    }
    std::optional<fs::path> match = FindEntryIgnoringCase(resolved, name);
    matching = match.has_value();
    resolved = match ? *match : exact;
  }
  return resolved;
}

}  // namespace tarvik::platform
