// tarvik show for a holder file (.hld): the part names, every holder with
// its derived values and points, and every holder set with its profile.
#include <string>

#include "cli/json_output.h"
#include "cli/show.h"
#include "core/text/encoding.h"
#include "core/text/number.h"
#include "tooling/holder.h"

namespace tarvik::cli {
namespace {

// LoadFile fills lib with holders and sets and info with counts and unrecognised lines. On failure
// the reason is in why.
int ShowHolders(CliContext& context, const std::filesystem::path& path) {
  KtHolderLib lib;
  KtHolderReadInfo info;
  platform::Status why;
  if (!lib.LoadFile(path, &info, &why)) {
    context.Error(path.string() + ": " + why.reason);
    return kExitFailure;
  }
  if (context.json) {
    nlohmann::json names = nlohmann::json::array();
    for (const std::string& name : lib.part_names) names.push_back(text::Cp932ToUtf8(name));
    nlohmann::json holders = nlohmann::json::array();
    // Every point is listed with all its numbers, but its outline only as a point count.
    for (int i = 0; i < lib.HolderCount(); ++i) {
      const KtHolder& h = lib.Holder(i);
      nlohmann::json points = nlohmann::json::array();
      for (const KtHolderSeg& s : h.segs) {
        points.push_back({{"part", s.part}, {"kind", s.kind}, {"z", text::FormatReal(s.z)},
                          {"diameter", text::FormatReal(s.diameter)}, {"quill", text::FormatReal(s.quill)},
                          {"extra1", text::FormatReal(s.extra1)}, {"extra2", text::FormatReal(s.extra2)},
                          {"polygon_points", s.polygon.size()}});
      }
      holders.push_back({{"name", text::Cp932ToUtf8(h.name)}, {"min_clamp", text::FormatReal(h.min_clamp)},
                         {"angle1", text::FormatReal(h.angle1)}, {"angle2", text::FormatReal(h.angle2)},
                         {"anglez", text::FormatReal(h.anglez)}, {"chuck_diameter", text::FormatReal(h.chuck_diameter)},
                         {"step_count", h.step_count}, {"height", text::FormatReal(h.height)}, {"points", points}});
    }
    nlohmann::json sets = nlohmann::json::array();
    for (int i = 0; i < lib.SetCount(); ++i) {
      const KtHolderSet& s = lib.Set(i);
      nlohmann::json entries = nlohmann::json::array();
      // Iterates up to s.count rather than entries.size(), so count must not exceed the stored
      // entries.
      for (int e = 0; e < s.count; ++e) {
        entries.push_back({{"holder", text::Cp932ToUtf8(s.entries[static_cast<std::size_t>(e)].holder)},
                           {"height", text::FormatReal(s.entries[static_cast<std::size_t>(e)].height)}});
      }
      sets.push_back({{"name", text::Cp932ToUtf8(s.name)}, {"angle1", text::FormatReal(s.angle1)},
                      {"angle2", text::FormatReal(s.angle2)}, {"entries", entries},
                      {"complete", lib.CheckSet(s.name)}});
    }
    PrintJson(context, {{"file", path.string()}, {"kind", "holder file"}, {"part_names", names},
                        {"holders", holders}, {"sets", sets}, {"refused_points", info.refused_points},
                        {"unrecognised", UnrecognisedJson(info.unrecognised)}});
    return kExitOk;
  }
  std::ostream& out = *context.out;
  out << path.string() << ": holder file\n";
  out << "part names:\n";
  // Part names are numbered from 1.
  for (std::size_t i = 0; i < lib.part_names.size(); ++i) {
    out << "  [" << (i + 1) << "] " << text::Cp932ToUtf8(lib.part_names[i]) << '\n';
  }
  // Prints the loaded count beside the declared COUNT so a mismatch shows, e.g. "holders: 2 (COUNT
  // = 3)".
  out << "holders: " << lib.HolderCount() << " (COUNT = " << info.declared_holders << ")\n";
  for (int i = 0; i < lib.HolderCount(); ++i) {
    const KtHolder& h = lib.Holder(i);
    out << "  " << (i + 1) << " [" << text::Cp932ToUtf8(h.name) << "]  chuck " << text::FormatReal(h.chuck_diameter)
        << "  steps " << h.step_count << "  height " << text::FormatReal(h.height) << "  MIN_CLAMP "
        << text::FormatReal(h.min_clamp) << "  ANGLE1 " << text::FormatReal(h.angle1) << "  ANGLE2 "
        << text::FormatReal(h.angle2) << "  ANGLEZ " << text::FormatReal(h.anglez) << '\n';
    for (const KtHolderSeg& s : h.segs) {
      // Text adds 1 to the stored part to match the numbered part names above; the JSON gives the
      // stored value.
      out << "    part " << (s.part + 1) << "  kind " << s.kind << "  z " << text::FormatReal(s.z) << "  diameter "
          << text::FormatReal(s.diameter) << "  quill " << text::FormatReal(s.quill);
      // Only kind 4 points print their outline size in text, while the JSON always includes
      // polygon_points.
      if (s.kind == 4) out << "  outline " << s.polygon.size() << " points";
      out << '\n';
    }
  }
  out << "holder sets: " << lib.SetCount() << " (COUNTGRP = " << info.declared_sets << ")\n";
  for (int i = 0; i < lib.SetCount(); ++i) {
    const KtHolderSet& s = lib.Set(i);
    out << "  [" << text::Cp932ToUtf8(s.name) << "]" << (lib.CheckSet(s.name) ? "" : "  (names a missing holder)")
        << '\n';
    for (int e = 0; e < s.count; ++e) {
      const KtHolderSetEntry& entry = s.entries[static_cast<std::size_t>(e)];
      out << "    " << (e + 1) << " [" << text::Cp932ToUtf8(entry.holder) << "] height "
          << text::FormatReal(entry.height) << '\n';
    }
  }
  // Text mentions refused points only when there were some; the JSON always carries the count.
  if (info.refused_points > 0) out << "points refused (part outside 1 to 10): " << info.refused_points << '\n';
  PrintUnrecognised(context, info.unrecognised);
  return kExitOk;
}

// Decided by extension alone; the content is not looked at.
bool AcceptsHolders(const std::filesystem::path& path, std::string_view) { return HasExtension(path, ".hld"); }

}  // namespace

const ShowKind kShowHolders = {"holder file", AcceptsHolders, ShowHolders};

}  // namespace tarvik::cli
