// The kinds of file that `tarvik show` knows, and what they share.
//
// Each kind lives in its own show_<kind>.cpp and is listed once in
// show_kinds.cpp. A kind prints every field it read (defaults marked where
// the file was silent) and the lines it did not recognise with their numbers.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "core/param_file.h"

namespace tarvik::cli {

struct ShowKind {
  const char* name;
  // True when this kind shows the file (told by its extension or content).
  bool (*accepts)(const std::filesystem::path& path, std::string_view content);
  int (*show)(CliContext& context, const std::filesystem::path& path);
};

// Every kind, in the order they are tried: kinds known by their extension
// first, kinds known only by their content last.
const std::vector<ShowKind>& ShowKinds();

// True when the file's extension equals `extension` (with its dot) without
// regard to ASCII case.
bool HasExtension(const std::filesystem::path& path, std::string_view extension);

nlohmann::json UnrecognisedJson(const std::vector<UnrecognisedLine>& lines);
void PrintUnrecognised(const CliContext& context, const std::vector<UnrecognisedLine>& lines);

// Declarations of the kinds, defined in their show_<kind>.cpp.
extern const ShowKind kShowCalcSet;
extern const ShowKind kShowMachine;
extern const ShowKind kShowMaterials;
extern const ShowKind kShowMaterialConv;
extern const ShowKind kShowParam;
extern const ShowKind kShowTools;
extern const ShowKind kShowHolders;

}  // namespace tarvik::cli
