// tarvik show FILE: what the system reads from one of its files.
//
// The kinds of file are listed in show_kinds.cpp.
#include <CLI/CLI.hpp>

#include "cli/json_output.h"
#include "cli/show.h"
#include "core/text/cp932.h"
#include "core/text/encoding.h"
#include "platform/file_ops.h"
#include "platform/stored_path.h"

namespace tarvik::cli {

// One object per line; the segment is empty for lines outside any SEGMENT.
nlohmann::json UnrecognisedJson(const std::vector<UnrecognisedLine>& lines) {
  nlohmann::json list = nlohmann::json::array();
  for (const UnrecognisedLine& line : lines) {
    list.push_back({{"line", line.line_number},
                    {"segment", text::Cp932ToUtf8(line.segment)},
                    {"text", text::Cp932ToUtf8(line.text)}});
  }
  return list;
}

// Always prints something, "none" when the list is empty, unlike settings, which omits the
// section.
void PrintUnrecognised(const CliContext& context, const std::vector<UnrecognisedLine>& lines) {
  if (lines.empty()) {
    *context.out << "unrecognised lines: none\n";
    return;
  }
  *context.out << "unrecognised lines:\n";
  for (const UnrecognisedLine& line : lines) {
    *context.out << "  line " << line.line_number;
    if (!line.segment.empty()) *context.out << " (SEGMENT " << text::Cp932ToUtf8(line.segment) << ")";
    *context.out << ": " << text::Cp932ToUtf8(line.text) << '\n';
  }
}

// Compares including the dot, so "A.HLD" matches ".hld" and a file with no extension matches only
// an empty string.
bool HasExtension(const std::filesystem::path& path, std::string_view extension) {
  return text::EqualsIgnoreAsciiCase(path.extension().string(), extension);
}

namespace {

class ShowCommand : public Command {
 public:
  const char* name() const override { return "show"; }
  const char* summary() const override {
    return "Print what the system reads from one of its files, with the lines it did not recognise";
  }
  void Configure(CLI::App& app) override {
    app.add_option("file", file_, "The file to show")->required();
  }

  int Run(CliContext& context) override {
    // The argument is resolved before reading, but error messages quote it as typed (file_).
    std::filesystem::path path = platform::ResolveExisting(file_);
    std::string content;
    if (platform::Status read = platform::ReadFileBytes(path, content); !read) {
      context.Error(file_ + ": " + read.reason);
      return kExitFailure;
    }
    // The whole content is offered to each kind in ShowKinds() order, and the first that accepts
    // shows the file, so the order of that list decides ties.
    for (const ShowKind& kind : ShowKinds()) {
      if (kind.accepts(path, content)) return kind.show(context, path);
    }
    context.Error(file_ + ": not a kind of file that tarvik knows how to show");
    return kExitFailure;
  }

 private:
  // Bound to the required "file" positional in Configure and filled before Run.
  std::string file_;
};

}  // namespace

std::unique_ptr<Command> MakeShowCommand() { return std::make_unique<ShowCommand>(); }

}  // namespace tarvik::cli
