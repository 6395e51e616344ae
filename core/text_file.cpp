/*
 * Writes parameter, HTML and CSV text files through one of three back ends chosen when the file
 * opens: a SafeFileWriter that commits a temporary file on Close (kWrite), a plain FILE stream
 * (kAppend, or kWrite in place) or a ParamLineReader (kRead). Each write builds its text according
 * to form_ and goes through Put. Put turns LF into CR LF and records the first failure in status_,
 * and the write may then be flushed. Once status_ holds an error, later writes return 0 and Close
 * aborts the temporary file instead of committing it, so the target keeps its old bytes.
 */
#include "core/text_file.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "core/param_line_reader.h"
#include "core/text/number.h"
#include "core/version.h"
#include "platform/stored_path.h"

namespace tarvik {
namespace {

// HTML font colours picked by SetColor with indexes 0 to 7; index 2 gives "#FF0000".
constexpr const char* kColors[8] = {"#FFFFFF", "#0000FF", "#FF0000", "#FF00FF",
                                    "#00C000", "#00C0C0", "#808000", "#808080"};

// "%%" written as "%"; a single "%" stays.
std::string CollapsePercentPairs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    out.push_back(text[at]);
    if (text[at] == '%' && at + 1 < text.size() && text[at + 1] == '%') ++at;
  }
  return out;
}

// Pads values below 10 for the header timestamp: 7 becomes "07", while 12 stays "12".
std::string TwoDigits(int value) {
  std::string digits = text::FormatInt(value);
  return digits.size() < 2 ? "0" + digits : digits;
}

}  // namespace

// The stored path is converted to an OS path and resolved against existing entries before opening;
// per the tests, "\tools\tarvik.ini" then writes into an existing "Tools/Tarvik.INI" without
// creating a new folder.
KtTextFile::KtTextFile(std::string_view stored_path, int kind, bool in_place) {
  Open(platform::ResolveExisting(platform::ToOsPath(stored_path)), kind, in_place);
}

KtTextFile::KtTextFile(const OsPath& os_path, int kind, bool in_place) {
  Open(platform::ResolveExisting(os_path.path), kind, in_place);
}

KtTextFile::~KtTextFile() { Close(); }

// On success exactly one of safe_, stream_ or reader_ ends up set; on failure none is, so IsOpen
// reports false and every write returns 0.
void KtTextFile::Open(const std::filesystem::path& os_path, int kind, bool in_place) {
  switch (kind) {
    case kWrite:
      if (in_place) {
        // "wb" truncates the target at once, so an in-place write gives up the temporary file in
        // exchange for content that is readable while it grows.
        stream_ = std::fopen(os_path.c_str(), "wb");
        if (stream_ == nullptr) Fail(errno);
      } else {
        safe_ = std::make_unique<platform::SafeFileWriter>(os_path);
        // A writer that fails to open is dropped after its status is copied, so IsOpen cannot
        // count it as open.
        if (!safe_->Open()) {
          status_ = safe_->status();
          safe_.reset();
        }
      }
      break;
    case kRead: {
      std::optional<ParamLineReader> reader = ParamLineReader::Open(os_path, &status_);
      if (reader) reader_ = std::make_unique<ParamLineReader>(std::move(*reader));
      break;
    }
    case kAppend:
      stream_ = std::fopen(os_path.c_str(), "ab");
      if (stream_ == nullptr) Fail(errno);
      break;
    // kNone and any unknown kind open nothing.
    default:
      break;
  }
}

bool KtTextFile::IsOpen() const { return safe_ != nullptr || stream_ != nullptr || reader_ != nullptr; }

// Keeps only the first error, because later failures never overwrite it; an errno of 0 is reported
// as EIO so that a failure never reads as success.
void KtTextFile::Fail(int error_number) {
  if (status_.ok) status_ = platform::Status::FromErrno(error_number != 0 ? error_number : EIO);
}

// A failed status discards the temporary file; otherwise Commit replaces the target, and a failed
// Commit becomes the status. Streams are closed afterwards, and the returned flag covers every
// error seen since opening.
bool KtTextFile::Close() {
  if (safe_) {
    if (!status_.ok) {
      safe_->Abort();
    } else if (platform::Status committed = safe_->Commit(); !committed.ok) {
      status_ = committed;
    }
    safe_.reset();
  }
  if (stream_ != nullptr) {
    if (std::fclose(stream_) != 0) Fail(errno);
    stream_ = nullptr;
  }
  reader_.reset();
  return status_.ok;
}

int KtTextFile::Put(std::string_view text) {
  // A reader-only or unopened file writes nothing, and after any failure writes stop so that the
  // first error stays in status_.
  if (safe_ == nullptr && stream_ == nullptr) return 0;
  if (!status_.ok) return 0;
  std::string bytes;
  bytes.reserve(text.size() + 8);
  // Every LF gets a CR in front, so "a\nb\n" reaches the disk as "a\r\nb\r\n".
  for (char c : text) {
    if (c == '\n') bytes.push_back('\r');
    bytes.push_back(c);
  }
  if (safe_) {
    if (!safe_->Write(bytes)) {
      status_ = safe_->status();
      return 0;
    }
  } else if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) {
    Fail(errno);
    return 0;
  }
  return 1;
}

void KtTextFile::Flush() {
  // Flushing is off by default. With SetFlush(true) each line end pushes the bytes out, which lets
  // another reader see an appended log line before Close.
  if (!flush_) return;
  if (safe_) {
    if (!safe_->Flush()) status_ = safe_->status();
  } else if (stream_ != nullptr && std::fflush(stream_) != 0) {
    Fail(errno);
  }
}

int KtTextFile::WriteText(std::string_view text) {
  std::string out = CollapsePercentPairs(text);
  // In HTML form a text that ends in LF also gets a visible break: "abc\n" is written as
  // "abc\r\n<BR>\r\n".
  if (form_ == kHtmlForm && !text.empty() && text.back() == '\n') out += "<BR>\n";
  int written = Put(out);
  Flush();
  return written;
}

int KtTextFile::PutLine(std::string_view text) {
  int written = Put(text);
  // Bitwise & runs NewLine even when Put failed, and the result is 1 only if both calls wrote.
  return NewLine() & written;
}

int KtTextFile::NewLine() {
  int written = Put(form_ == kHtmlForm ? "<BR>\n" : "\n");
  Flush();
  return written;
}

int KtTextFile::WriteHeader(std::string_view title) {
  // Files opened for reading and files that are not open get no header.
  if (!IsOpen() || reader_) return 0;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  int year = local.tm_year + 1900;
  int month = local.tm_mon + 1;
  // The CSV header ignores the title and writes the date fields unpadded, so month 3 appears as
  // ",3,".
  if (form_ == kCsvForm) {
    const ProgramVersion& v = kProgramVersion;
    std::string header = "==== SYSTEM DATA ====\n";
    header += "VERSION," + text::FormatInt(v.major) + "," + text::FormatInt(v.minor) + "," +
              text::FormatInt(v.build) + "," + text::FormatInt(v.revision) + "\n";
    header += "DATE," + text::FormatInt(year) + "," + text::FormatInt(month) + "," +
              text::FormatInt(local.tm_mday) + "," + text::FormatInt(local.tm_hour) + "," +
              text::FormatInt(local.tm_min) + "," + text::FormatInt(local.tm_sec) + "\n";
    int written = Put(header);
    Flush();
    return written;
  }
  // The other forms write a "#" comment block. The title line is left out when the title is empty,
  // and the timestamp is padded to the 19-character form YYYY/MM/DD-hh:mm:ss.
  int written = PutLine("#");
  if (!title.empty()) written &= PutLine("# " + std::string(title));
  std::string stamp = "# " + text::FormatInt(year) + "/" + TwoDigits(month) + "/" + TwoDigits(local.tm_mday) +
                      "-" + TwoDigits(local.tm_hour) + ":" + TwoDigits(local.tm_min) + ":" +
                      TwoDigits(local.tm_sec);
  written &= PutLine(stamp);
  written &= PutLine("#");
  return written;
}

std::string KtTextFile::KeyValue(std::string_view key, std::string_view value) const {
  std::string line(key);
  // CSV separates key and value with a comma, the other forms with " = ": "K,v" against "K = v".
  line += form_ == kCsvForm ? "," : " = ";
  line += value;
  return line;
}

int KtTextFile::WriteString(std::string_view key, std::string_view value) {
  return PutLine(KeyValue(key, value));
}

int KtTextFile::WriteInt(std::string_view key, long long value) {
  return PutLine(KeyValue(key, text::FormatInt(value)));
}

int KtTextFile::WriteDouble(std::string_view key, double value) {
  return PutLine(KeyValue(key, text::FormatReal(value)));
}

int KtTextFile::WriteStringRow(std::string_view name, const std::vector<std::string>& cells) {
  std::string row(name);
  // An empty cell is written as ", " rather than a bare comma, so {"A", "", "C"} gives "ROW,A,
  // ,C".
  for (const std::string& cell : cells) row += cell.empty() ? ", " : "," + cell;
  return PutLine(row);
}

int KtTextFile::WriteIntRow(std::string_view name, const std::vector<int>& values) {
  std::string row(name);
  for (int value : values) row += "," + text::FormatInt(value);
  return PutLine(row);
}

int KtTextFile::WriteDoubleRow(std::string_view name, const std::vector<double>& values) {
  std::string row(name);
  for (double value : values) row += "," + text::FormatReal(value);
  return PutLine(row);
}

int KtTextFile::WriteSpace(int count) {
  // A zero or negative count writes nothing and still reports success when a file is open.
  if (count < 1) return IsOpen() ? 1 : 0;
  std::string spaces;
  // HTML uses one "&nbsp" per blank, so a count of 3 gives "&nbsp&nbsp&nbsp".
  for (int i = 0; i < count; ++i) spaces += form_ == kHtmlForm ? "&nbsp" : " ";
  return Put(spaces);
}

int KtTextFile::SetColor(int index) {
  // Outside HTML a colour writes nothing and returns 1 if the file is open.
  if (form_ != kHtmlForm) return IsOpen() ? 1 : 0;
  // Indexes 0 to 7 open a font tag; any other index, such as -1 or 8, closes one and ends the
  // line.
  std::string tag = index >= 0 && index <= 7 ? std::string(" <font color=\"") + kColors[index] + "\">"
                                             : std::string("</font>\n");
  int written = Put(tag);
  Flush();
  return written;
}

// Only a kRead file has a reader, so on any other kind this returns false at once.
bool KtTextFile::ReadParamLine(ParamLine& line) { return reader_ != nullptr && reader_->Next(line); }

}  // namespace tarvik
