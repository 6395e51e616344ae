// The material conversion table ".mtb": names of materials as outside data
// (instruction sheets, work files) writes them, and the material-table
// names they stand for. Read-only; people edit it with a text editor.
//
//   # comment
//   SS400=S50C
//   SUS304 = SUS          left "SUS304" (trailing blanks go), right " SUS"
//
// Every line that is not a comment, not empty and holds "=" is one pair:
// the text before the first "=" and the text after it, each without its
// trailing blanks, tabs and line ends; leading blanks stay. Each side is
// held in at most 63 bytes (cut on a character boundary), and at most 1024
// pairs are kept.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/param_file.h"

namespace tarvik {

inline constexpr std::size_t kMaxMaterialPairs = 1024;
inline constexpr std::size_t kMaterialConvBytes = 63;

// "%s\Tarvik.mtb" in the system folder.
std::string MaterialConvPath(std::string_view system_folder);

class KtMaterialConv {
 public:
  struct Pair {
    std::string outside;
    std::string table;
    int line_number = 0;
  };

  KtMaterialConv() = default;
  // Reads "Tarvik.mtb" of the system folder; a missing file leaves the table
  // empty.
  explicit KtMaterialConv(const std::filesystem::path& system_folder);

  // Replaces the table with the file's pairs; false (the table then empty)
  // when the file cannot be read.
  bool LoadFile(const std::filesystem::path& os_path);
  void LoadText(std::string_view content);

  // The table name for an outside name: the name cut to 63 bytes and
  // without its trailing blanks, tabs and line ends, compared exactly with
  // the left sides in file order; the first match wins. Quiet.
  std::optional<std::string> Lookup(std::string_view name) const;

  // Lookup, with "材質 [%s] が変換テーブルにありません。" when nothing matches.
  std::optional<std::string> ConvertMaterial(std::string_view name) const;

  const std::vector<Pair>& pairs() const { return pairs_; }
  // Lines that are no pair (no "="), and pairs beyond the 1024th.
  const std::vector<UnrecognisedLine>& unrecognised() const { return unrecognised_; }

 private:
  std::vector<Pair> pairs_;
  std::vector<UnrecognisedLine> unrecognised_;
};

}  // namespace tarvik
