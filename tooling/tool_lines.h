// The lines of a tool or holder file, comment lines included.
//
// The tool and holder files end each record with a comment line
// "# (END OF SEGMENT)", so their readers must see the comment lines that a
// parameter reader skips. Otherwise the rules are those of ParamLineReader.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/param_line_reader.h"
#include "platform/status.h"

namespace tarvik {

class KtToolFileLines : public ParamLineReader {
 public:
  explicit KtToolFileLines(std::string content, std::string file_name = {})
      : ParamLineReader(std::move(content), std::move(file_name)) {
    set_return_comments(true);
  }

  // The file at `os_path`; std::nullopt (with the reason) when it cannot be read.
  static std::optional<KtToolFileLines> Open(const std::filesystem::path& os_path, platform::Status* why = nullptr) {
    std::optional<ParamLineReader> lines = ParamLineReader::Open(os_path, why);
    if (!lines) return std::nullopt;
    return KtToolFileLines(std::move(*lines));
  }

 private:
  explicit KtToolFileLines(ParamLineReader&& lines) : ParamLineReader(std::move(lines)) { set_return_comments(true); }
};

}  // namespace tarvik
