// tarvik show for a tool file (.tld): every tool with its keys, the
// calculation parameters that differ from the defaults, and the profile of
// its holder or holder set as the calculation would build it from the
// holder file of the same name beside the tool file.
#include <string>

#include "cli/json_output.h"
#include "cli/show.h"
#include "core/text/encoding.h"
#include "core/text/number.h"
#include "platform/file_ops.h"
#include "tooling/holder.h"
#include "tooling/tool_file.h"

namespace tarvik::cli {
namespace {

// Pairs are compared index by index against a default-constructed KtCalcSetData, built once and
// kept. A pair counts as changed when its key or its value differs, and entries past the end of
// the defaults always count.
std::vector<std::pair<std::string, std::string>> ChangedCalcKeys(const KtCalcSetData& calc) {
  static const auto defaults = KtCalcSetData().Describe();
  auto fields = calc.Describe();
  std::vector<std::pair<std::string, std::string>> changed;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i >= defaults.size() || fields[i] != defaults[i]) changed.push_back(fields[i]);
  }
  return changed;
}

// Only the number of polygon points is reported, not the points.
nlohmann::json ProfileJson(const KtProfile& profile) {
  nlohmann::json entries = nlohmann::json::array();
  for (const KtProfileEntry& e : profile.entries) {
    entries.push_back({{"z", text::FormatReal(e.z)},
                       {"diameter", text::FormatReal(e.diameter)},
                       {"quill", text::FormatReal(e.quill)},
                       {"kind", e.kind},
                       {"part_bit", e.part_bit},
                       {"polygon_points", e.polygon.size()}});
  }
  return {{"angle1", text::FormatReal(profile.angle1)},
          {"angle2", text::FormatReal(profile.angle2)},
          {"tilt_z", text::FormatReal(profile.tilt_z)},
          {"entries", entries}};
}

// ReadToolFile fills content, including the tools, the declared count, the dropped blocks and the
// unrecognised lines. The reason for a failure comes back in why.
int ShowTools(CliContext& context, const std::filesystem::path& path) {
  KtToolFileContent content;
  CalcReadContext calc_context;
  platform::Status why;
  if (!ReadToolFile(path, content, calc_context, &why)) {
    context.Error(path.string() + ": " + why.reason);
    return kExitFailure;
  }
  // The holder file is the tool file's name with .hld in the same folder: t.tld looks for t.hld. A
  // failed load is not an error; it only turns the profiles off.
  std::filesystem::path holder_path = path;
  holder_path.replace_extension(".hld");
  KtHolderLib holders;
  const bool has_holders = holders.LoadFile(holder_path);

  // holder_set == 1 builds a holder-set profile; any other value builds a single-holder profile.
  // Both start from the tool's real_len.
  auto profile_of = [&](const KtToolData& tool) {
    return tool.holder_set == 1 ? holders.SetProfile(tool.holder, tool.real_len)
                                : holders.HolderProfile(tool.holder, tool.real_len);
  };

  if (context.json) {
    nlohmann::json tools = nlohmann::json::array();
    for (const KtToolData& tool : content.tools) {
      nlohmann::json keys = nlohmann::json::object();
      for (const auto& [key, value] : tool.Describe()) keys[key] = text::Cp932ToUtf8(value);
      nlohmann::json calc = nlohmann::json::object();
      for (const auto& [key, value] : ChangedCalcKeys(tool.calc)) calc[key] = text::Cp932ToUtf8(value);
      nlohmann::json entry = {{"keys", keys},
                              {"type_text", text::Cp932ToUtf8(ToolTypeText(tool.type))},
                              {"calc_changed", calc}};
      // A profile is added only when the holder file loaded and the tool names a holder.
      if (has_holders && !tool.holder.empty()) entry["holder_profile"] = ProfileJson(profile_of(tool));
      tools.push_back(entry);
    }
    PrintJson(context, {{"file", path.string()},
                        {"kind", "tool file"},
                        {"version", content.version},
                        {"count", content.declared_count},
                        {"dropped_blocks", content.dropped_blocks},
                        {"holder_file", has_holders ? holder_path.string() : std::string()},
                        {"tools", tools},
                        {"unrecognised", UnrecognisedJson(content.unrecognised)}});
    return kExitOk;
  }

  std::ostream& out = *context.out;
  out << path.string() << ": tool file\n";
  // COUNT is the file's declared number. It is printed next to the tools actually read and the
  // blocks dropped for having no NAME, so a mismatch shows.
  out << "VERSION = " << content.version << "\nCOUNT = " << content.declared_count << "  (" << content.tools.size()
      << " tools read, " << content.dropped_blocks << " blocks without NAME dropped)\n";
  out << "holders: " << (has_holders ? holder_path.string() : std::string("none (no .hld beside the file)")) << '\n';
  for (const KtToolData& tool : content.tools) {
    out << "tool " << tool.no << " [" << text::Cp932ToUtf8(tool.name) << "] "
        << text::Cp932ToUtf8(ToolTypeText(tool.type)) << '\n';
    for (const auto& [key, value] : tool.Describe()) out << "  " << key << " = " << text::Cp932ToUtf8(value) << '\n';
    auto changed = ChangedCalcKeys(tool.calc);
    out << "  SEGMENT CALC: " << (changed.empty() ? "defaults" : "differs from the defaults in") << '\n';
    for (const auto& [key, value] : changed) out << "    " << key << " = " << text::Cp932ToUtf8(value) << '\n';
    if (has_holders && !tool.holder.empty()) {
      KtProfile profile = profile_of(tool);
      out << "  holder profile (" << (tool.holder_set == 1 ? "set" : "holder") << ", from z "
          << text::FormatReal(tool.real_len) << "): " << profile.entries.size() << " entries, tilt z "
          << text::FormatReal(profile.tilt_z) << '\n';
      for (const KtProfileEntry& e : profile.entries) {
        // part_bit prints in hex, and std::dec restores decimal for every number after it.
        out << "    z " << text::FormatReal(e.z) << "  diameter " << text::FormatReal(e.diameter) << "  quill "
            << text::FormatReal(e.quill) << "  kind " << e.kind << "  part bit 0x" << std::hex << e.part_bit
            << std::dec << '\n';
      }
    }
  }
  PrintUnrecognised(context, content.unrecognised);
  return kExitOk;
}

bool AcceptsTools(const std::filesystem::path& path, std::string_view) { return HasExtension(path, ".tld"); }

}  // namespace

const ShowKind kShowTools = {"tool file", AcceptsTools, ShowTools};

}  // namespace tarvik::cli
