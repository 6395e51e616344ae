/*
 * Reads and writes the material file and keeps the table the material page edits. ReadMaterials
 * walks parameter lines: NUM-MATERAL sets how many NAME lines may be taken, and a pointer to the
 * latest taken material decides where each value line goes. ReadMaterialFile opens a file and
 * hands its lines to ReadMaterials. WriteMaterialFile emits the same keys in kMaterialKeys order,
 * so a written file reads back equal. KtMaterialTable loads and saves through these functions,
 * looks names up by first match and edits by last match through LastIndex. Its merge asks the user
 * through UiPort at most once per call.
 */
#include "tooling/material.h"

#include <algorithm>
#include <optional>

#include "core/check_log.h"
#include "core/messages.h"
#include "core/printf_format.h"
#include "core/text/cp932.h"
#include "core/text/number.h"
#include "core/text_file.h"
#include "core/ui_port.h"
#include "platform/stored_path.h"

namespace tarvik {
namespace {

// Member of the message group WORK-MSG.
constexpr int kMsgNoMaterialName = 12;

// Matched as a prefix of the line with the spaces around "=" included, so the value starts right
// after it.
constexpr std::string_view kCountKey = "NUM-MATERAL = ";
constexpr std::string_view kNameKey = "NAME = ";

}  // namespace

// Index i here is also index i of KtMaterialReadInfo::fields_read and the order of the value lines
// written. The member pointers let reading and writing loop over the six coefficients without
// naming each one.
const std::array<KtMaterialKey, 6> kMaterialKeys = {{
    {"FEED0", &KtMaterial::feed0},
    {"FEED1", &KtMaterial::feed1},
    {"FEED2", &KtMaterial::feed2},
    {"FEED3", &KtMaterial::feed3},
    {"FEED4", &KtMaterial::feed4},
    {"SPIN", &KtMaterial::spin},
}};

// TruncateToBytes drops a character that would pass the limit. For example, 31 ASCII bytes
// followed by a double-byte character keep only the 31 bytes.
void KtMaterial::SetName(std::string_view text) { name = text::TruncateToBytes(text, kMaterialNameBytes); }

std::vector<KtMaterial> ReadMaterials(ParamLineReader& lines, KtMaterialReadInfo* info) {
  KtMaterialReadInfo local;
  // Recording into `seen` when no info is wanted keeps the loop free of null checks.
  KtMaterialReadInfo& seen = info != nullptr ? *info : local;
  std::vector<KtMaterial> materials;
  // Stays 0 until a NUM-MATERAL line parses, so no NAME is taken without one. It is long long so
  // that count + 16 cannot overflow. NUM-MATERAL = -15 gives max(0, 1) = 1, and -20 gives 0.
  long long capacity = 0;
  // The material the value lines set: none before the first NAME and after
  // a NAME that was not taken, so that such lines cannot change another.
  KtMaterial* current = nullptr;
  auto unrecognised = [&](const ParamLine& line) {
    // Empty lines are dropped rather than listed.
    if (!line.text.empty()) seen.unrecognised.push_back({line.line_number, line.text, "MATERIAL"});
  };

  ParamLine line;
  while (lines.Next(line)) {
    std::string_view text = line.text;
    // Lines after the segment end are neither read nor listed.
    if (IsSegmentEnd(text)) break;
    if (StartsWith(text, "SEGMENT MATERIAL")) continue;
    if (StartsWith(text, kCountKey)) {
      // A count that does not parse leaves the capacity as it was. A later count line replaces an
      // earlier one, and a negative count is stored in declared_count as parsed.
      if (std::optional<int> count = text::ParseIntPrefix(text.substr(kCountKey.size()))) {
        seen.declared_count = *count;
        capacity = std::max(0LL, *count + kMaterialCapacityStep);
      }
      continue;
    }
    if (StartsWith(text, kNameKey)) {
      // The capacity is compared with the materials taken so far: NUM-MATERAL = 2 lets 18 NAME
      // lines in.
      if (static_cast<long long>(materials.size()) < capacity) {
        materials.emplace_back().SetName(text.substr(kNameKey.size()));
        // fields_read grows together with materials, so its back() always belongs to `current`.
        seen.fields_read.emplace_back();
        // Taken only after emplace_back, because growing the vector may move the elements an older
        // pointer pointed at.
        current = &materials.back();
      } else {
        // Clearing the pointer keeps the rejected material's value lines off the previous
        // material.
        current = nullptr;
        unrecognised(line);
      }
      continue;
    }
    bool matched = false;
    for (std::size_t i = 0; i < kMaterialKeys.size(); ++i) {
      // Each key is matched together with " = ", as the writer puts it.
      std::string prefix = std::string(kMaterialKeys[i].key) + " = ";
      if (!StartsWith(text, prefix)) continue;
      matched = true;
      if (current == nullptr) {
        unrecognised(line);
      } else if (std::optional<double> value = text::ParseRealPrefix(text.substr(prefix.size()))) {
        current->*kMaterialKeys[i].field = *value;
        seen.fields_read.back()[i] = true;
      }
      break;
    }
    // Lines such as "BOGUS = 1" that start with no known key.
    if (!matched) unrecognised(line);
  }
  return materials;
}

// On an open failure it returns the reason and leaves `materials` untouched. Otherwise it replaces
// the whole vector.
platform::Status ReadMaterialFile(const std::filesystem::path& os_path, std::vector<KtMaterial>& materials,
                                  KtMaterialReadInfo* info) {
  platform::Status why;
  std::optional<ParamLineReader> lines = ParamLineReader::Open(os_path, &why);
  if (!lines) return why;
  materials = ReadMaterials(*lines, info);
  return platform::Status::Ok();
}

platform::Status WriteMaterialFile(const std::filesystem::path& os_path, const std::vector<KtMaterial>& materials) {
  KtTextFile file(OsPath{os_path}, KtTextFile::kWrite);
  if (!file.IsOpen()) return file.status();
  file.WriteText("SEGMENT MATERIAL\n");
  // The count written is the real size, so the reader's allowance of size + 16 takes every NAME
  // written.
  file.WriteInt("NUM-MATERAL", static_cast<long long>(materials.size()));
  for (const KtMaterial& material : materials) {
    file.WriteString("NAME", material.name);
    for (const KtMaterialKey& key : kMaterialKeys) file.WriteDouble(key.key, material.*key.field);
  }
  file.WriteText("SEGMENT END\n");
  file.Close();
  return file.status();
}

// A separator is added only when the folder does not already end in one: "D:\Tool" gives
// "D:\Tool\Tarvik.mtr". An empty folder gives the bare file name.
std::string MaterialFilePath(std::string_view tool_folder) {
  std::string folder(tool_folder);
  if (!folder.empty() && !platform::IsStoredSeparatorAt(folder, folder.size() - 1)) folder += '\\';
  return folder + std::string(kMaterialFileBaseName) + ".mtr";
}

bool KtMaterialTable::LoadFile(const std::filesystem::path& os_path) {
  // Stored before reading, so the path is kept even when the load fails.
  path_ = platform::FromOsPath(os_path);
  CheckLogParamLine("System(KtMaterialDlg::LoadFile),", path_);
  std::vector<KtMaterial> read;
  if (!ReadMaterialFile(os_path, read)) {
    // A failed load empties the table rather than keeping the old materials.
    materials_.clear();
    return false;
  }
  materials_ = std::move(read);
  return true;
}

bool KtMaterialTable::SaveFile(const std::filesystem::path& os_path, int user_mode) {
  // General user mode returns before WriteMaterialFile is called, so the file is never touched.
  if (user_mode == 1) return true;
  if (platform::Status written = WriteMaterialFile(os_path, materials_); !written) {
    CheckLogParamLine("KtMaterialTable::SaveFile,", platform::FromOsPath(os_path) + "," + written.reason);
    UiPort().Inform(FormatPrintf("材質ファイルに保存できません。\n[ %s ]", {platform::FromOsPath(os_path)}),
                    MsgIcon::Error);
    return false;
  }
  return true;
}

const KtMaterial* KtMaterialTable::FindMaterial(std::string_view name) const {
  int index = MaterialIndex(name);
  // The pointer points into materials_ and stays valid only until the table changes.
  return index < 0 ? nullptr : &materials_[static_cast<std::size_t>(index)];
}

int KtMaterialTable::MaterialIndex(std::string_view name) const {
  for (std::size_t i = 0; i < materials_.size(); ++i) {
    if (materials_[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

int KtMaterialTable::LastIndex(std::string_view name) const {
  // Counting down with `i-- > 0` also ends at once on an empty table, without unsigned
  // wrap-around.
  for (std::size_t i = materials_.size(); i-- > 0;) {
    if (materials_[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

std::vector<std::string> KtMaterialTable::Names() const {
  std::vector<std::string> names;
  names.reserve(materials_.size());
  for (const KtMaterial& material : materials_) names.push_back(material.name);
  return names;
}

int KtMaterialTable::StoreMaterial(const KtMaterial& material) {
  KtMaterial stored = material;
  // Re-cut here so that an overlong name matches the cut name already stored. A name that is empty
  // after cutting is refused.
  stored.SetName(material.name);
  if (stored.name.empty()) return -1;
  if (int index = LastIndex(stored.name); index >= 0) {
    materials_[static_cast<std::size_t>(index)] = std::move(stored);
    return index;
  }
  materials_.push_back(std::move(stored));
  // The appended material is the last one, at Count() - 1.
  return Count() - 1;
}

bool KtMaterialTable::DeleteMaterial(std::string_view name) {
  int index = LastIndex(name);
  if (index < 0) {
    // The text comes from the message group by number, with the literal as its fallback.
    UiPort().Inform(Msg(kMsgWork, kMsgNoMaterialName, "材質名が登録されていません。"), MsgIcon::Warning);
    return false;
  }
  // Only the last duplicate goes, and an earlier material of the same name stays.
  materials_.erase(materials_.begin() + index);
  return true;
}

int KtMaterialTable::Merge(const std::vector<KtMaterial>& imported, bool* cancelled) {
  if (cancelled != nullptr) *cancelled = false;
  std::optional<MsgAnswer> answer;  // asked once for the whole merge
  int changed = 0;
  for (const KtMaterial& material : imported) {
    // Searched in the growing table, so a name that appears twice in `imported` clashes with its
    // own first copy once that copy is appended.
    int index = LastIndex(material.name);
    if (index < 0) {
      materials_.push_back(material);
      ++changed;
      continue;
    }
    // The first clash asks, with No as the default button, and every later clash reuses that
    // answer.
    if (!answer) {
      answer = UiPort().Message(
          "同じ名称の材質があります。上書きしますか。\nはい：上書き　いいえ：元のまま　キャンセル：読み込み中断",
          MsgButtons::YesNoCancel, MsgIcon::Question, MsgAnswer::No);
    }
    // Materials appended before the stop stay in the table and are counted in the return value.
    if (*answer == MsgAnswer::Cancel) {
      if (cancelled != nullptr) *cancelled = true;
      break;
    }
    if (*answer == MsgAnswer::Yes) {
      materials_[static_cast<std::size_t>(index)] = material;
      ++changed;
    }
  }
  // Counts appends plus overwrites. In the tests, two new names and two clashes give 2 with No and
  // 4 with Yes.
  return changed;
}

// Unlike LoadFile, a merge does not change path_.
int KtMaterialTable::MergeFile(const std::filesystem::path& os_path) {
  std::vector<KtMaterial> imported;
  if (!ReadMaterialFile(os_path, imported)) {
    UiPort().Inform("材質ファイルが読み込めません。", MsgIcon::Warning);
    return -1;
  }
  int changed = Merge(imported);
  // Also after a stop: what was appended before it stays in the table.
  UiPort().Inform(FormatPrintf("%d 個の材質を追加・変更しました。", {changed}));
  return changed;
}

}  // namespace tarvik
