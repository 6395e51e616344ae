/*
 * Reads and writes a calculation parameter file made of a CALC segment and an optional COMMON
 * segment, and checks text for such a file. Reading registers one handler per segment name with a
 * ParamFileReader, which fills a local CalcSetFile. The caller's result is replaced only after the
 * whole file was walked, so a file that cannot be opened leaves it untouched.
 */
#include "calc/calc_set_file.h"

#include <optional>

namespace tarvik {

platform::Status ReadCalcSetFile(const std::filesystem::path& path, CalcReadContext& context, CalcSetFile& result) {
  platform::Status why;
  std::optional<ParamLineReader> lines = ParamLineReader::Open(path, &why);
  if (!lines) return why;
  CalcSetFile read;
  ParamFileReader reader(*lines);
  ParamLevel calc{"CALC"};
  // Both handlers capture read and context by reference; they only run inside reader.Run(), while
  // both are still alive.
  calc.read_body = [&](ParamLineReader& in, std::vector<UnrecognisedLine>& unrecognised) {
    read.set.ReadSegment(in, context, &unrecognised);
    // has_calc is set only when the segment appears, so a file without it keeps the defaults and
    // false.
    read.has_calc = true;
  };
  ParamLevel common{"COMMON"};
  common.read_body = [&](ParamLineReader& in, std::vector<UnrecognisedLine>& unrecognised) {
    read.common.ReadSegment(in, &unrecognised);
    read.has_common = true;
  };
  reader.AddSegment(std::move(calc));
  reader.AddSegment(std::move(common));
  reader.Run();
  // Lines that no handler claimed are handed back to the caller instead of failing the read.
  read.unrecognised = reader.unrecognised();
  result = std::move(read);
  return platform::Status::Ok();
}

platform::Status WriteCalcSetFile(const std::filesystem::path& path, const KtCalcSetData& set,
                                  const KtCalcCommon& common) {
  KtTextFile file(OsPath{path}, KtTextFile::kWrite);
  if (!file.IsOpen()) return file.status();
  file.WriteHeader("Calculation Parameter File");
  set.WriteSegment(file);
  common.WriteSegment(file);
  file.Close();
  return file.status();
}

bool LooksLikeCalcSetFile(std::string_view content) {
  ParamLineReader lines{std::string(content)};
  ParamLine line;
  while (lines.Next(line)) {
    // Any line that starts with the prefix counts, wherever it stands in the text; the rest of the
    // line is not parsed.
    if (StartsWith(line.text, "SEGMENT CALC")) return true;
  }
  return false;
}

}  // namespace tarvik
