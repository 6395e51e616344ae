// tarvik show for a machine file (.mcn): every key of its four segments,
// defaults marked where the file is silent.
#include <string>

#include "cli/json_output.h"
#include "cli/show.h"
#include "core/text/encoding.h"
#include "core/text/number.h"
#include "tooling/machine_file.h"

namespace tarvik::cli {
namespace {

// Joins the ranges as "low-high" items separated by ", ". A single value shows as a range with
// equal ends: the test's IGNORE-G = 65-66,118 gives "65-66, 118-118". An empty list prints "none"
// instead of a blank.
std::string RangesText(const std::vector<KtRange>& ranges) {
  std::string out;
  for (const KtRange& range : ranges) {
    if (!out.empty()) out += ", ";
    out += text::FormatInt(range.low) + "-" + text::FormatInt(range.high);
  }
  return out.empty() ? std::string("none") : out;
}

// Each range becomes a two-number array [low, high], so the same example gives
// [[65,66],[118,118]]. An empty list stays an empty array.
nlohmann::json RangesJson(const std::vector<KtRange>& ranges) {
  nlohmann::json list = nlohmann::json::array();
  for (const KtRange& range : ranges) list.push_back({range.low, range.high});
  return list;
}

// Callers pass whether the key, pocket or offset was read from the file. Only values the file did
// not set get the "(default)" suffix.
const char* DefaultMark(bool from_file) { return from_file ? "" : "  (default)"; }

// ReadMachineFile fills the machine with file values over the defaults, and fills info with what
// the file actually set. On a failed read the reason goes to the error stream and the exit is
// kExitFailure.
int ShowMachine(CliContext& context, const std::filesystem::path& path) {
  KtMachine machine;
  KtMachineReadInfo info;
  if (platform::Status status = ReadMachineFile(path, machine, &info); !status) {
    context.Error(path.string() + ": " + status.reason);
    return kExitFailure;
  }
  const KtMachineGeneral& general = machine.general;
  const KtMachineATC& atc = machine.atc;
  // Both output branches use these lists, so JSON and text give the same keys in the same order.
  auto general_fields = DescribeGeneral(general);
  auto head_fields = DescribeHead(machine.work);

  if (context.json) {
    nlohmann::json general_json = nlohmann::json::array();
    // "default" is the inverse of "the file set this key". Values are CP932 text and are converted
    // to UTF-8 for output.
    for (const auto& [key, value] : general_fields) {
      general_json.push_back(
          {{"key", key}, {"value", text::Cp932ToUtf8(value)}, {"default", !info.general_keys.contains(key)}});
    }
    nlohmann::json pockets = nlohmann::json::array();
    // Pockets are numbered from 0 up to Count() - 1. In the test, ATC-NUM = 2 with only TOOL-NO =
    // 1 gives two pockets, and pocket 0 is marked default.
    for (int i = 0; i < atc.Count(); ++i) {
      const KtAtcPocket& pocket = *atc.Pocket(i);
      pockets.push_back({{"tool_no", i},
                         {"tool_name", text::Cp932ToUtf8(pocket.tool_name)},
                         {"r_offset", text::FormatReal(pocket.r_offset)},
                         {"default", !info.pockets_read.contains(i)}});
    }
    nlohmann::json work = nlohmann::json::array();
    // All kWorkOffsetCount offsets are always listed, even when SEGMENT WORK is absent. work_read
    // flags the ones the file gave.
    for (int i = 0; i < kWorkOffsetCount; ++i) {
      const KtWorkOffset& offset = machine.work.offsets[static_cast<std::size_t>(i)];
      work.push_back({{"workc_no", i},
                      {"name", std::string(kWorkOffsetNames[static_cast<std::size_t>(i)])},
                      {"x", text::FormatReal(offset.x)},
                      {"y", text::FormatReal(offset.y)},
                      {"z", text::FormatReal(offset.z)},
                      {"default", !info.work_read.contains(i)}});
    }
    nlohmann::json head = nlohmann::json::array();
    for (const auto& [key, value] : head_fields) {
      head.push_back({{"key", key}, {"value", text::Cp932ToUtf8(value)}, {"default", !info.head_keys.contains(key)}});
    }
    PrintJson(context, {{"file", path.string()},
                        {"kind", "machine file"},
                        {"general", general_json},
                        {"ignore_g_ranges", RangesJson(general.ignore_g_ranges())},
                        {"ignore_t_ranges", RangesJson(general.ignore_t_ranges())},
                        {"atc",
                         {{"offset_rad", atc.offset_rad},
                          {"offset_rad_default", !info.offset_rad_read},
                          {"pockets", pockets}}},
                        {"work", work},
                        {"head", head},
                        {"unrecognised", UnrecognisedJson(info.unrecognised)}});
    return kExitOk;
  }

  std::ostream& out = *context.out;
  // Added to a segment heading when the file has no such segment, so every key under it is a
  // default.
  const char* absent = " (not in the file: defaults)";
  out << path.string() << ": machine file\n";
  out << "SEGMENT GENERAL" << (info.has_general ? "" : absent) << '\n';
  for (const auto& [key, value] : general_fields) {
    out << "  " << key << " = " << text::Cp932ToUtf8(value) << DefaultMark(info.general_keys.contains(key)) << '\n';
    // IGNORE-G and IGNORE-T get a second, indented line with the parsed ranges under the raw
    // value.
    if (key == "IGNORE-G") out << "    ranges: " << RangesText(general.ignore_g_ranges()) << '\n';
    if (key == "IGNORE-T") out << "    ranges: " << RangesText(general.ignore_t_ranges()) << '\n';
  }
  out << "SEGMENT ATC" << (info.has_atc ? "" : absent) << '\n';
  // OFFSET-RAD goes through the stream's own number format, not text::FormatReal like the other
  // reals.
  out << "  OFFSET-RAD = " << atc.offset_rad << DefaultMark(info.offset_rad_read) << '\n';
  out << "  pockets: " << atc.Count() << '\n';
  for (int i = 0; i < atc.Count(); ++i) {
    const KtAtcPocket& pocket = *atc.Pocket(i);
    out << "  TOOL-NO = " << i << "  TOOL-NAME = " << text::Cp932ToUtf8(pocket.tool_name)
        << "  R-OFFSET = " << text::FormatReal(pocket.r_offset) << DefaultMark(info.pockets_read.contains(i)) << '\n';
  }
  out << "SEGMENT WORK" << (info.has_work ? "" : absent) << '\n';
  for (int i = 0; i < kWorkOffsetCount; ++i) {
    const KtWorkOffset& offset = machine.work.offsets[static_cast<std::size_t>(i)];
    out << "  WORKC-NO = " << i << " (" << kWorkOffsetNames[static_cast<std::size_t>(i)]
        << ")  X = " << text::FormatReal(offset.x) << "  Y = " << text::FormatReal(offset.y)
        << "  Z = " << text::FormatReal(offset.z) << DefaultMark(info.work_read.contains(i)) << '\n';
  }
  out << "SEGMENT HEAD" << (info.has_head ? "" : absent) << '\n';
  for (const auto& [key, value] : head_fields) {
    out << "  " << key << " = " << text::Cp932ToUtf8(value) << DefaultMark(info.head_keys.contains(key)) << '\n';
  }
  // Unrecognised lines come last. The test shows them as "line N (SEGMENT name): text".
  PrintUnrecognised(context, info.unrecognised);
  return kExitOk;
}

// The test's "old.MCN" is accepted, so the extension match ignores case.
bool AcceptsMachine(const std::filesystem::path& path, std::string_view) { return HasExtension(path, ".mcn"); }

}  // namespace

const ShowKind kShowMachine = {"machine file", AcceptsMachine, ShowMachine};

}  // namespace tarvik::cli
