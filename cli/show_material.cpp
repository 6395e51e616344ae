// tarvik show for the material file (.mtr) and the material conversion
// table (.mtb).
#include <string>

#include "cli/json_output.h"
#include "cli/show.h"
#include "core/text/encoding.h"
#include "core/text/number.h"
#include "tooling/material.h"
#include "tooling/material_table.h"

namespace tarvik::cli {
namespace {

// info.fields_read[i][k] tells whether material i set key k. declared_count is negative when
// NUM-MATERAL is missing.
int ShowMaterials(CliContext& context, const std::filesystem::path& path) {
  std::vector<KtMaterial> materials;
  KtMaterialReadInfo info;
  if (platform::Status status = ReadMaterialFile(path, materials, &info); !status) {
    context.Error(path.string() + ": " + status.reason);
    return kExitFailure;
  }
  if (context.json) {
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = 0; i < materials.size(); ++i) {
      nlohmann::json fields = nlohmann::json::array();
      // kMaterialKeys pairs each key name with a pointer to its member, so this loop gives every
      // key in table order. In the test, FEED0 = 0.5 prints 0.500000, and the unset FEED1 prints
      // its default 1.000000.
      for (std::size_t k = 0; k < kMaterialKeys.size(); ++k) {
        fields.push_back({{"key", std::string(kMaterialKeys[k].key)},
                          {"value", text::FormatReal(materials[i].*kMaterialKeys[k].field)},
                          {"default", !info.fields_read[i][k]}});
      }
      list.push_back({{"name", text::Cp932ToUtf8(materials[i].name)}, {"fields", fields}});
    }
    // A missing count becomes JSON null rather than a negative number. The key keeps the file's
    // own spelling of NUM-MATERAL.
    nlohmann::json declared = info.declared_count < 0 ? nlohmann::json(nullptr) : nlohmann::json(info.declared_count);
    PrintJson(context, {{"file", path.string()},
                        {"kind", "material file"},
                        {"num_materal", declared},
                        {"materials", list},
                        {"unrecognised", UnrecognisedJson(info.unrecognised)}});
    return kExitOk;
  }
  std::ostream& out = *context.out;
  out << path.string() << ": material file\n";
  if (info.declared_count < 0) {
    out << "NUM-MATERAL: not in the file (no material is taken)\n";
  } else {
    out << "NUM-MATERAL = " << info.declared_count << "\n";
  }
  out << "materials: " << materials.size() << '\n';
  for (std::size_t i = 0; i < materials.size(); ++i) {
    out << "  NAME = " << text::Cp932ToUtf8(materials[i].name) << '\n';
    for (std::size_t k = 0; k < kMaterialKeys.size(); ++k) {
      out << "    " << kMaterialKeys[k].key << " = " << text::FormatReal(materials[i].*kMaterialKeys[k].field)
          << (info.fields_read[i][k] ? "" : "  (default)") << '\n';
    }
  }
  PrintUnrecognised(context, info.unrecognised);
  return kExitOk;
}

// LoadFile reports only success, so the error carries no reason.
int ShowMaterialConv(CliContext& context, const std::filesystem::path& path) {
  KtMaterialConv table;
  if (!table.LoadFile(path)) {
    context.Error(path.string() + ": cannot be read");
    return kExitFailure;
  }
  if (context.json) {
    nlohmann::json pairs = nlohmann::json::array();
    // Each pair keeps its source line number, and both names keep their blanks. The test's "SS400
    // = S50C" gives the table name " S50C", with a leading space.
    for (const KtMaterialConv::Pair& pair : table.pairs()) {
      pairs.push_back({{"line", pair.line_number},
                       {"outside", text::Cp932ToUtf8(pair.outside)},
                       {"table", text::Cp932ToUtf8(pair.table)}});
    }
    PrintJson(context, {{"file", path.string()},
                        {"kind", "material conversion table"},
                        {"pairs", pairs},
                        {"unrecognised", UnrecognisedJson(table.unrecognised())}});
    return kExitOk;
  }
  std::ostream& out = *context.out;
  out << path.string() << ": material conversion table\n";
  out << "pairs: " << table.pairs().size() << '\n';
  for (const KtMaterialConv::Pair& pair : table.pairs()) {
    // Brackets show the blanks that belong to a name.
    out << "  line " << pair.line_number << ": [" << text::Cp932ToUtf8(pair.outside) << "] -> ["
        << text::Cp932ToUtf8(pair.table) << "]\n";
  }
  PrintUnrecognised(context, table.unrecognised());
  return kExitOk;
}

bool AcceptsMaterials(const std::filesystem::path& path, std::string_view) { return HasExtension(path, ".mtr"); }
bool AcceptsMaterialConv(const std::filesystem::path& path, std::string_view) {
  return HasExtension(path, ".mtb");
}

}  // namespace

// Both kinds are chosen by extension alone and ignore the content argument.
const ShowKind kShowMaterials = {"material file", AcceptsMaterials, ShowMaterials};
const ShowKind kShowMaterialConv = {"material conversion table", AcceptsMaterialConv, ShowMaterialConv};

}  // namespace tarvik::cli
