#include "nc/nc_data.h"

#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>

#include "core/text/cp932.h"
#include "platform/file_ops.h"

namespace tarvik {

bool IsScriptFileName(std::string_view name) {
  return name.size() >= 4 && text::EqualsIgnoreAsciiCase(name.substr(name.size() - 3), "scr");
}

KtNCData::KtNCData(int slot) : slot_(slot) { blocks_.reserve(1000); }

void KtNCData::Clear(const KtCalcSetData* calc_set) {
  for (NCBlock& block : blocks_) block.events.Clear(/*forced=*/true);
  blocks_.clear();
  ClearExtra();
  text_.clear();
  load_notes_.clear();
  ResetReadingResults();
  program_no = 0;
  tool_no = 0;
  not_optimizable = false;
  end_position = NCPosition{NCValue::FromUnits(0), NCValue::FromUnits(0), NCValue::FromUnits(0)};
  if (calc_set != nullptr) calc = *calc_set;
}

namespace {

// Text offsets are 32-bit; a file this large is no NC program we can hold.
constexpr std::size_t kNcMaxTextBytes = std::numeric_limits<std::uint32_t>::max() / 2;

// One line of the input without its line end (LF or CR LF); `pos` moves past it.
std::string_view NextPhysicalLine(std::string_view bytes, std::size_t& pos) {
  const std::size_t start = pos;
  std::size_t end = bytes.find('\n', start);
  if (end == std::string_view::npos) {
    pos = bytes.size();
    end = bytes.size();
  } else {
    pos = end + 1;
  }
  std::string_view line = bytes.substr(start, end - start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

int KtNCData::LoadTextBytes(std::string_view bytes, const std::filesystem::path& name) {
  if (bytes.size() >= kNcMaxTextBytes) return kNcLoadNoMemory;
  std::string copy;
  try {
    copy.reserve(bytes.size() + 1);
    copy.assign(bytes);
  } catch (const std::bad_alloc&) {
    Clear();
    return kNcLoadNoMemory;
  }
  return TakeText(std::move(copy), name);
}

int KtNCData::LoadText(const std::filesystem::path& file) {
  std::string bytes;
  try {
    // Reserved to the file's size (and the zero byte after the last line):
    // the buffer is read once, never doubled while it grows, and becomes
    // the program's text without a second copy.
    if (const std::optional<std::uint64_t> size = platform::FileSize(file)) {
      if (*size >= kNcMaxTextBytes) return kNcLoadNoMemory;
      bytes.reserve(static_cast<std::size_t>(*size) + 1);
    }
    if (!platform::ReadFileBytes(file, bytes)) {
      file_name_ = file;
      return kNcLoadFileError;
    }
  } catch (const std::bad_alloc&) {
    Clear();
    return kNcLoadNoMemory;
  }
  return TakeText(std::move(bytes), file);
}

int KtNCData::TakeText(std::string&& bytes, const std::filesystem::path& name) {
  if (bytes.size() >= kNcMaxTextBytes) return kNcLoadNoMemory;
  try {
    Clear();
    file_name_ = name;
    dialect = IsScriptFileName(name.string()) ? kNcScript : kNcIso;
    text_ = std::move(bytes);
    SplitLinesInPlace();
  } catch (const std::bad_alloc&) {
    Clear();
    return kNcLoadNoMemory;
  }
  return kNcLoadOk;
}

void KtNCData::SplitLinesInPlace() {
  // Each line is written over the bytes it came from, followed by a zero
  // byte. A line never needs more room than it and its line end took, so
  // the writing never overtakes the reading; only a last line without a
  // line end needs one byte more, added here.
  const std::size_t size = text_.size();
  std::size_t line_feeds = 0;
  for (char c : text_) line_feeds += c == '\n' ? 1 : 0;
  blocks_.reserve(line_feeds + 100);
  text_.push_back('\0');
  const std::string_view bytes(text_.data(), size);

  std::size_t pos = 0;
  std::size_t written = 0;
  std::uint32_t physical = 0;
  std::string joined;
  while (pos < bytes.size()) {
    std::string_view line = NextPhysicalLine(bytes, pos);
    const std::uint32_t first_line = ++physical;
    if (line.empty()) continue;
    bool cut = false;
    if (line.size() > kNcMaxLineBytes) {
      line = line.substr(0, text::TruncateToBytes(line, kNcMaxLineBytes).size());
      cut = true;
    }
    if (line.back() == '~') {
      // One continuation: the next line takes the place of the '~'. At the
      // end of the file the '~' is only dropped.
      joined.assign(line.substr(0, line.size() - 1));
      if (pos < bytes.size()) {
        joined.append(NextPhysicalLine(bytes, pos));
        ++physical;
      }
      if (joined.size() > kNcMaxLineBytes) {
        joined = text::TruncateToBytes(joined, kNcMaxLineBytes);
        cut = true;
      }
      line = joined;
      if (line.empty()) continue;
    }
    if (cut) load_notes_.push_back({NCLoadNote::kLineCut, first_line});
    NCBlock& block = blocks_.emplace_back();
    block.ResetForLoad();
    block.text_offset = static_cast<std::uint32_t>(written);
    block.text_length = static_cast<std::uint32_t>(line.size());
    block.source_line = first_line;
    std::memmove(text_.data() + written, line.data(), line.size());
    written += line.size();
    text_[written++] = '\0';
  }
  text_.resize(written);
  // Many dropped or cut lines can leave most of the buffer unused.
  if (text_.size() < text_.capacity() / 2) text_.shrink_to_fit();
}

void KtNCData::ResetForParse() {
  for (NCBlock& block : blocks_) block.ResetForLoad();
  ClearExtra();
  ResetReadingResults();
  reference_feed = 0;
}

void KtNCData::ResetReadingResults() {
  read_messages_.clear();
  full_circles = 0;
  holes = 0;
  comp_used = false;
  cycle_used = false;
  several_tools = false;
  last_cycle = 0;
  first_t = 0;
  w_value = 0.0;
  w_count = 0;
  d_no = 0;
  comp_amount = 0.0;
  comp_diameter = 0.0;
  arc_radius_warning = false;
  arc_offset_warning = false;
  head_code_found = false;
}

void KtNCData::ClearExtra() {
  extra_chunks_.clear();
  extra_used_ = 0;
}

bool KtNCData::ReserveExtra(NCBlock& block, std::uint32_t n) {
  if (n > kNcMaxPiecesPerBlock) return false;
  if (n > block.more_capacity) {
    if (extra_chunks_.empty() || kNcPieceChunk - extra_chunks_.back().size() < n) {
      // more_offset is 32-bit: chunk index times kNcPieceChunk must fit it.
      if (extra_chunks_.size() >= std::numeric_limits<std::uint32_t>::max() / kNcPieceChunk) return false;
      std::vector<NCMove> chunk;
      chunk.reserve(kNcPieceChunk);
      extra_chunks_.push_back(std::move(chunk));
    }
    std::vector<NCMove>& chunk = extra_chunks_.back();
    block.more_offset = static_cast<std::uint32_t>((extra_chunks_.size() - 1) * kNcPieceChunk + chunk.size());
    block.more_capacity = n;
    chunk.resize(chunk.size() + n);  // within the reserved chunk: nothing moves
    extra_used_ += n;
  }
  block.more_count = 0;
  return true;
}

NCMove* KtNCData::ExtraStart(const NCBlock& block) {
  return extra_chunks_[block.more_offset / kNcPieceChunk].data() + block.more_offset % kNcPieceChunk;
}

const NCMove* KtNCData::ExtraStart(const NCBlock& block) const {
  return extra_chunks_[block.more_offset / kNcPieceChunk].data() + block.more_offset % kNcPieceChunk;
}

NCMove& KtNCData::WriteExtra(NCBlock& block, std::uint32_t i) {
  if (i >= block.more_capacity) throw std::out_of_range("extra piece beyond the reserved capacity");
  if (i + 1 > block.more_count) block.more_count = i + 1;
  return ExtraStart(block)[i];
}

std::span<NCMove> KtNCData::ExtraPieces(const NCBlock& block) {
  if (block.more_count == 0) return {};
  return std::span<NCMove>(ExtraStart(block), block.more_count);
}

std::span<const NCMove> KtNCData::ExtraPieces(const NCBlock& block) const {
  if (block.more_count == 0) return {};
  return std::span<const NCMove>(ExtraStart(block), block.more_count);
}

}  // namespace tarvik
