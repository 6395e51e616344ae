// Materials: six coefficients per workpiece material that the calculation
// applies to its feed and spindle results, kept in the material file
// ".mtr" and edited on the material page of the environment settings.
//
//   SEGMENT MATERIAL
//   NUM-MATERAL = 2          the count; the key is spelt so in every file
//   NAME = S50C              each NAME starts the next material
//   FEED0 = 1.000000         ... FEED4, SPIN
//   SEGMENT END              ends reading
//
// Reading: NUM-MATERAL n allows n + 16 materials (without it none is
// taken); NAME lines beyond that allowance are not taken, and neither are
// the value lines that follow them. Lines before the first NAME set
// nothing. Lookups take the first material of a name; the page's edits
// (change, delete) take the last, as the page always has.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/param_file.h"
#include "core/param_line_reader.h"
#include "platform/status.h"

namespace tarvik {

// Names are held in at most this many bytes, cut on a character boundary.
inline constexpr std::size_t kMaterialNameBytes = 32;
// The range the page accepts for each coefficient.
inline constexpr double kMinMaterialCoefficient = 0.001;
inline constexpr double kMaxMaterialCoefficient = 100.0;
// NUM-MATERAL n allows n plus this many materials.
inline constexpr long long kMaterialCapacityStep = 16;
inline constexpr std::string_view kMaterialFileBaseName = "Tarvik";

struct KtMaterial {
  std::string name;
  double feed0 = 1.0;  // basic
  double feed1 = 1.0;  // up-cut milling
  double feed2 = 1.0;  // slotting
  double feed3 = 1.0;  // plunging
  double feed4 = 1.0;  // hard materials
  double spin = 1.0;   // spindle speed

  // Sets the name, cut to kMaterialNameBytes.
  void SetName(std::string_view text);

  friend bool operator==(const KtMaterial&, const KtMaterial&) = default;
};

// The value keys of a material in file order, with their fields.
struct KtMaterialKey {
  std::string_view key;
  double KtMaterial::*field;
};
extern const std::array<KtMaterialKey, 6> kMaterialKeys;

// What reading a material file met, for diagnostics (`tarvik show`).
struct KtMaterialReadInfo {
  int declared_count = -1;  // NUM-MATERAL; -1 when the file has none
  std::vector<std::array<bool, 6>> fields_read;  // per material, by kMaterialKeys
  std::vector<UnrecognisedLine> unrecognised;    // also lines that set nothing
};

std::vector<KtMaterial> ReadMaterials(ParamLineReader& lines, KtMaterialReadInfo* info = nullptr);
platform::Status ReadMaterialFile(const std::filesystem::path& os_path, std::vector<KtMaterial>& materials,
                                  KtMaterialReadInfo* info = nullptr);
// Writes safely: a failed save leaves the old file as it was.
platform::Status WriteMaterialFile(const std::filesystem::path& os_path, const std::vector<KtMaterial>& materials);

// "%s\Tarvik.mtr" in the tool folder (TOOL-FOLDER of the system parameters).
std::string MaterialFilePath(std::string_view tool_folder);

// The material table of the material page.
class KtMaterialTable {
 public:
  // Replaces the table with the file's materials; false (the table then
  // empty) when the file cannot be read. Either way the path is kept as the
  // table's file.
  bool LoadFile(const std::filesystem::path& os_path);

  // Writes the table, except in general user mode (`user_mode` 1, USER-MODE
  // of the system parameters), which writes nothing and counts as success.
  // False after "材質ファイルに保存できません。" when writing fails.
  bool SaveFile(const std::filesystem::path& os_path, int user_mode);

  // The file last loaded (the page's "設定ファイル"), a stored path.
  const std::string& path() const { return path_; }
  const std::vector<KtMaterial>& materials() const { return materials_; }
  int Count() const { return static_cast<int>(materials_.size()); }

  // Exact, case-sensitive, first match; nullptr / -1 when none.
  const KtMaterial* FindMaterial(std::string_view name) const;
  int MaterialIndex(std::string_view name) const;

  // The names in table order, for drop lists.
  std::vector<std::string> Names() const;

  // "変更・追加": overwrites the last material of that name, else appends.
  // Returns the index, or -1 for an empty name (nothing stored).
  int StoreMaterial(const KtMaterial& material);

  // "削除": removes the last material of that name; false after
  // "材質名が登録されていません。" when there is none.
  bool DeleteMaterial(std::string_view name);

  // "ファイル追加": merges another material file. Materials with new names
  // are appended; the first clash asks once whether to overwrite every
  // material of the same name (Yes), keep them (No) or stop (Cancel). Ends
  // with "%d 個の材質を追加・変更しました。" and returns that number; -1 after
  // "材質ファイルが読み込めません。" when the file cannot be read.
  int MergeFile(const std::filesystem::path& os_path);
  // The same for materials already read; sets `cancelled` when stopped.
  int Merge(const std::vector<KtMaterial>& imported, bool* cancelled = nullptr);

 private:
  int LastIndex(std::string_view name) const;

  std::vector<KtMaterial> materials_;
  std::string path_;
};

}  // namespace tarvik
