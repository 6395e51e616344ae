#include "nc/nc_data.h"

#include <limits>
#include <new>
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
  extra_.clear();
  text_.clear();
  load_notes_.clear();
  read_messages_.clear();
  program_no = 0;
  tool_no = 0;
  first_t = 0;
  full_circles = 0;
  holes = 0;
  comp_used = false;
  not_optimizable = false;
  cycle_used = false;
  several_tools = false;
  last_cycle = 0;
  w_value = 0.0;
  w_count = 0;
  d_no = 0;
  comp_amount = 0.0;
  comp_diameter = 0.0;
  arc_radius_warning = false;
  arc_offset_warning = false;
  head_code_found = false;
  end_position = NCPosition{NCValue::FromUnits(0), NCValue::FromUnits(0), NCValue::FromUnits(0)};
  if (calc_set != nullptr) calc = *calc_set;
}

namespace {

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
  // Text offsets are 32-bit; a file this large is no NC program we can hold.
  if (bytes.size() >= std::numeric_limits<std::uint32_t>::max() / 2) return kNcLoadNoMemory;
  try {
    Clear();
    file_name_ = name;
    dialect = IsScriptFileName(name.string()) ? kNcScript : kNcIso;
    std::size_t line_feeds = 0;
    for (char c : bytes) line_feeds += c == '\n' ? 1 : 0;
    blocks_.reserve(line_feeds + 100);
    if (text_.capacity() < bytes.size() + line_feeds + 1) text_.reserve(bytes.size() + line_feeds + 1);

    std::size_t pos = 0;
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
      block.text_offset = static_cast<std::uint32_t>(text_.size());
      block.text_length = static_cast<std::uint32_t>(line.size());
      block.source_line = first_line;
      text_.append(line);
      text_.push_back('\0');
    }
  } catch (const std::bad_alloc&) {
    Clear();
    return kNcLoadNoMemory;
  }
  return kNcLoadOk;
}

int KtNCData::LoadText(const std::filesystem::path& file) {
  std::string bytes;
  if (!platform::ReadFileBytes(file, bytes)) {
    file_name_ = file;
    return kNcLoadFileError;
  }
  return LoadTextBytes(bytes, file);
}

void KtNCData::ResetForParse() {
  for (NCBlock& block : blocks_) block.ResetForLoad();
  extra_.clear();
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
  reference_feed = 0;
  arc_radius_warning = false;
  arc_offset_warning = false;
  head_code_found = false;
}

bool KtNCData::ReserveExtra(NCBlock& block, std::uint32_t n) {
  if (n > kNcMaxPiecesPerBlock) return false;
  if (n > block.more_capacity) {
    if (extra_.size() + n >= std::numeric_limits<std::uint32_t>::max()) return false;
    block.more_offset = static_cast<std::uint32_t>(extra_.size());
    block.more_capacity = n;
    extra_.resize(extra_.size() + n);
  }
  block.more_count = 0;
  return true;
}

NCMove& KtNCData::WriteExtra(NCBlock& block, std::uint32_t i) {
  if (i >= block.more_capacity) throw std::out_of_range("extra piece beyond the reserved capacity");
  if (i + 1 > block.more_count) block.more_count = i + 1;
  return extra_[block.more_offset + i];
}

std::span<NCMove> KtNCData::ExtraPieces(const NCBlock& block) {
  return std::span<NCMove>(extra_.data() + block.more_offset, block.more_count);
}

std::span<const NCMove> KtNCData::ExtraPieces(const NCBlock& block) const {
  return std::span<const NCMove>(extra_.data() + block.more_offset, block.more_count);
}

}  // namespace tarvik
