// KtTextFile: the writer of every data file and report.
//
// Three forms share one writer: the parameter form ("KEY = value" lines and
// "SEGMENT" blocks), the HTML form of the error reports ("<BR>" line ends,
// "&nbsp" blanks, coloured text) and the CSV form of the reports
// ("KEY,value"). Line feeds in the text become CR LF on disk. Reals follow
// the data-file rule of FormatReal, independent of the process locale.
//
// A file opened for writing (kind 0) is written to a temporary file beside
// the target and only replaces the target when Close succeeds: every write is
// checked, and a failed save leaves the previous file as it was. Reports that
// must be readable while they grow are opened with `in_place`.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/safe_file.h"
#include "platform/status.h"

namespace tarvik {

class ParamLineReader;
struct ParamLine;

// An OS path (UTF-8), as opposed to a stored path in CP932 bytes.
struct OsPath {
  std::filesystem::path path;
};

class KtTextFile {
 public:
  enum Kind { kWrite = 0, kRead = 1, kAppend = 2, kNone = 3 };
  enum Form { kParamForm = 0, kHtmlForm = 1, kCsvForm = 2 };

  // Opens the file at a stored path (CP932, '\' or '/' separators).
  KtTextFile(std::string_view stored_path, int kind, bool in_place = false);
  KtTextFile(const OsPath& os_path, int kind, bool in_place = false);
  virtual ~KtTextFile();
  KtTextFile(const KtTextFile&) = delete;
  KtTextFile& operator=(const KtTextFile&) = delete;

  bool IsOpen() const;
  int form() const { return form_; }
  void SetForm(int form) { form_ = form; }
  void SetFlush(bool flush) { flush_ = flush; }

  // Ends writing: a file of kind 0 replaces its target only now, when every
  // write succeeded. False (see status()) when anything failed; the old file
  // is then untouched. The destructor closes too, without telling.
  bool Close();
  const platform::Status& status() const { return status_; }

  // Every write returns 1 when written, 0 when no file is open or the write
  // failed (status() tells why).
  int WriteText(std::string_view text);
  int NewLine();
  int WriteHeader(std::string_view title);
  int WriteString(std::string_view key, std::string_view value);
  int WriteInt(std::string_view key, long long value);
  int WriteDouble(std::string_view key, double value);
  int WriteStringRow(std::string_view name, const std::vector<std::string>& cells);
  int WriteIntRow(std::string_view name, const std::vector<int>& values);
  int WriteDoubleRow(std::string_view name, const std::vector<double>& values);
  int WriteSpace(int count);
  virtual int SetColor(int index);
  void Flush();

  // For kind 1: the next significant line (see ParamLineReader).
  bool ReadParamLine(ParamLine& line);

 protected:
  // Writes bytes as they are, with LF turned into CR LF.
  int Put(std::string_view text);
  // Put, then NewLine.
  int PutLine(std::string_view text);

 private:
  void Open(const std::filesystem::path& os_path, int kind, bool in_place);
  void Fail(int error_number);
  std::string KeyValue(std::string_view key, std::string_view value) const;

  std::unique_ptr<platform::SafeFileWriter> safe_;  // kind 0
  std::FILE* stream_ = nullptr;                     // kind 2, or kind 0 in place
  std::unique_ptr<ParamLineReader> reader_;         // kind 1
  int form_ = kParamForm;
  bool flush_ = false;
  platform::Status status_;
};

}  // namespace tarvik
