/*
 * Keeps a work as a height grid. A fixed header holds the grid size, pitch, origin, Z levels,
 * material and changed rectangle, and two parallel arrays hold one float height and one 16-bit
 * code per node; code 0 marks an empty node. Loaders read the header and check it against the file
 * length before allocating. They fill local arrays and replace the object's state only at the end,
 * so a failed load keeps the old contents. Saving writes the header with its runtime slots
 * cleared, then all heights, then all codes, which is the order ReadData expects. The editing
 * operations build, grow, merge, fill, mirror and invert the grid in place.
 */
#include "work/zmap.h"

#include <cerrno>
#include <cmath>
#include <limits>
#include <new>

#include "core/check_log.h"
#include "core/text/cp932.h"
#include "core/text/number.h"
#include "platform/status.h"

namespace tarvik {

namespace off = zmap_offset;

namespace {

std::string Address(const void* object) {
  return "(0x" + text::FormatInt(reinterpret_cast<std::uintptr_t>(object)) + ")";
}

// The smallest pitch a work file may hold: below it the grid would be
// unusably fine and the node indices of any sane coordinate overflow.
constexpr float kMinPitch = 1e-4F;

// Rounds half away from zero, as the grid growth needs.
int RoundAway(double value) {
  // Half-way values go outward: 2.5 gives 3 and -2.5 gives -3, so a box edge halfway between nodes
  // always widens the grid.
  return static_cast<int>(value < 0 ? std::ceil(value - 0.5) : std::floor(value + 0.5));
}

}  // namespace

// The changed rectangle starts with its minimum above its maximum (32767 against -1), so it covers
// no node. The default code is 1 and every coefficient is 1.
ZmapHeader NewZmapHeader() {
  ZmapHeader header;
  header.SetInt(off::kFormat, kZmapFormat);
  header.SetInt(off::kHeaderSize, static_cast<int>(kZmapHeaderBytes));
  header.SetInt(off::kDefaultCode, 1);
  for (std::size_t k = 0; k < kCoefficientCount; ++k) header.SetFloat(off::kCoefficients + 4 * k, 1.0F);
  header.SetInt(off::kChangedRect, 32767);
  header.SetInt(off::kChangedRect + 4, 32767);
  header.SetInt(off::kChangedRect + 8, -1);
  header.SetInt(off::kChangedRect + 12, -1);
  return header;
}

KtZmap2::KtZmap2() : header_(NewZmapHeader()) { CheckLog("NEW(0) " + Address(this)); }

KtZmap2::~KtZmap2() = default;

KtZmap2::KtZmap2(const KtZmap2& other)
    : triangles_rasterised(other.triangles_rasterised),
      triangles_touching(other.triangles_touching),
      header_(other.header_),
      heights_(other.heights_),
      codes_(other.codes_) {}

// DropCutBounds runs before the self-assignment check, so it runs even when an object is assigned
// to itself.
KtZmap2& KtZmap2::operator=(const KtZmap2& other) {
  DropCutBounds();
  if (this != &other) {
    header_ = other.header_;
    heights_ = other.heights_;
    codes_ = other.codes_;
    triangles_rasterised = other.triangles_rasterised;
    triangles_touching = other.triangles_touching;
  }
  return *this;
}

std::int64_t KtZmap2::DataSize() const {
  // Each node takes 6 bytes, a 4-byte height and a 2-byte code. A 11 x 11 grid therefore needs the
  // header plus 726 bytes.
  return static_cast<std::int64_t>(kZmapHeaderBytes) + 6 * node_count();
}

// Sizes both arrays to nx * ny as the header now says. It returns false for a count that is
// negative or above kMaxNodes, and for a failed allocation, which leaves both arrays empty.
bool KtZmap2::AllocData(bool fill, std::uint16_t code, float z) {
  DropCutBounds();
  CheckLog("AllocData " + Address(this));
  std::int64_t nodes = node_count();
  // A negative count can come from set_grid with a negative size.
  if (nodes < 0 || nodes > kMaxNodes) return false;
  if (static_cast<std::int64_t>(heights_.size()) < nodes) {
    // Only the arrays go; the header (its five-axis state included) stays.
    heights_.clear();
    codes_.clear();
    // Asks the library to release the old storage before the larger one is requested, so the old
    // and new arrays need not exist at the same time.
    heights_.shrink_to_fit();
    codes_.shrink_to_fit();
    try {
      CheckLog("new2 (Z)");
      heights_.resize(static_cast<std::size_t>(nodes));
      CheckLog("new2 (M)");
      codes_.resize(static_cast<std::size_t>(nodes));
    } catch (const std::bad_alloc&) {
      heights_ = {};
      codes_ = {};
      return false;
    }
  } else {
    // The arrays are already large enough, so only their sizes change.
    heights_.resize(static_cast<std::size_t>(nodes));
    codes_.resize(static_cast<std::size_t>(nodes));
  }
  if (fill) {
    std::fill(heights_.begin(), heights_.end(), z);
    // Only the low byte of `code` is stored: 0x0103 fills as 0x03.
    std::fill(codes_.begin(), codes_.end(), static_cast<std::uint16_t>(code & 0xFF));
  }
  return true;
}

void KtZmap2::FreeData() {
  DropCutBounds();
  CheckLog("FreeData " + Address(this));
  heights_ = {};
  codes_ = {};
  // After the arrays are freed, the header describes an empty changed area and five-axis state 0.
  set_changed_rect_empty();
  set_five_axis_state(0);
}

bool KtZmap2::WriteData(platform::SafeFileWriter& out) const {
  // The runtime slots are cleared on a copy, so the object's own header keeps them.
  ZmapHeader written = header_;
  written.ClearRuntimeSlots();
  out.Write(std::string_view(reinterpret_cast<const char*>(written.bytes.data()), written.bytes.size()));
  out.Write(std::string_view(reinterpret_cast<const char*>(heights_.data()), heights_.size() * sizeof(float)));
  return out.Write(
      std::string_view(reinterpret_cast<const char*>(codes_.data()), codes_.size() * sizeof(std::uint16_t)));
}

bool KtZmap2::SaveData(const std::filesystem::path& path) {
  CheckLog("SaveData " + Address(this));
  // The node count must also match the array length, because LoadHeader or set_grid can change the
  // header without reallocating.
  if (node_count() == 0 || static_cast<std::int64_t>(heights_.size()) != node_count()) {
    Fail("the work holds no nodes");
    return false;
  }
  platform::SafeFileWriter out(path);
  if (!out.Open()) {
    Fail(out.status().reason);
    return false;
  }
  WriteData(out);
  // The file counts as written only when Commit succeeds, and its reason is reported through Fail.
  platform::Status saved = out.Commit();
  if (!saved) Fail(saved.reason);
  return saved.ok;
}

bool KtZmap2::DumpText(const std::filesystem::path& path) const {
  platform::SafeFileWriter out(path);
  if (!out.Open()) return false;
  // One CRLF-ended line per node, "i j : code height" with three decimals, row by row in j.
  for (int j = 0; j < ny(); ++j) {
    for (int i = 0; i < nx(); ++i) {
      out.Write(text::FormatInt(i) + " " + text::FormatInt(j) + " : " + text::FormatInt(Code(i, j)) + " " +
                text::FormatFixed(Height(i, j), 3) + "\r\n");
    }
  }
  return out.Commit().ok;
}

namespace {

// Checks the grid of a header read from a file before anything is
// allocated: the sizes, the node count against the file's length, the pitches.
bool ValidGrid(const ZmapHeader& header, std::uint64_t bytes_after_header, std::uint64_t bytes_per_node,
               std::string& why) {
  // The sizes are widened to 64 bits so that nx * ny cannot overflow before it is compared with
  // kMaxNodes.
  std::int64_t nx = header.Int(off::kNx);
  std::int64_t ny = header.Int(off::kNy);
  if (nx <= 0 || ny <= 0) {
    why = "the grid size " + text::FormatInt(nx) + " x " + text::FormatInt(ny) + " is not positive";
    return false;
  }
  std::int64_t nodes = nx * ny;
  if (nodes > KtZmap2::kMaxNodes) {
    why = "the grid of " + text::FormatInt(nx) + " x " + text::FormatInt(ny) + " nodes is too large";
    return false;
  }
  float px = header.Float(off::kPitchX);
  float py = header.Float(off::kPitchY);
  // isfinite rejects NaN and infinity, and a pitch equal to kMinPitch fails as well.
  if (!std::isfinite(px) || !std::isfinite(py) || px <= kMinPitch || py <= kMinPitch) {
    why = "the pitch is not a number above 0.0001";
    return false;
  }
  for (std::size_t offset : {off::kOriginX, off::kOriginY, off::kBottomZ, off::kBaseZ, off::kTopZ}) {
    if (!std::isfinite(header.Float(offset))) {
      why = "the origin or a Z level is not a finite number";
      return false;
    }
  }
  // The check divides instead of multiplying, so it cannot overflow. For a 100 x 100 grid at 6
  // bytes a node, 59999 bytes give 9999 whole nodes and are refused, while 60000 or more pass;
  // trailing bytes are allowed.
  if (bytes_after_header / bytes_per_node < static_cast<std::uint64_t>(nodes)) {
    why = "the file is shorter than its grid of " + text::FormatInt(nx) + " x " + text::FormatInt(ny) +
          " nodes needs";
    return false;
  }
  return true;
}

bool ReadExactly(std::FILE* file, void* into, std::size_t bytes) {
  // A read of zero bytes succeeds without calling fread.
  return bytes == 0 || std::fread(into, 1, bytes, file) == bytes;
}

// Reports 0 when the seek or ftell fails, which callers then reject as a file shorter than the
// header. It always leaves the file at its start.
std::uint64_t FileSizeOf(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return 0;
  long size = std::ftell(file);
  std::rewind(file);
  return size < 0 ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace

// Reads a header followed by all heights and all codes, at 6 bytes a node. Every failure reports
// through Fail and returns before header_ or the arrays change.
bool KtZmap2::ReadData(std::FILE* file, std::uint64_t file_size) {
  DropCutBounds();
  ZmapHeader read;
  if (file_size < kZmapHeaderBytes || !ReadExactly(file, read.bytes.data(), kZmapHeaderBytes)) {
    Fail("the file is shorter than the 1024-byte header");
    return false;
  }
  std::string why;
  if (!ValidGrid(read, file_size - kZmapHeaderBytes, 6, why)) {
    Fail(why);
    return false;
  }
  int five_axis = read.Int(off::kFiveAxis);
  // A five-axis value outside 2 to 10 is stored as 0.
  if (five_axis < 2 || five_axis > 10) read.SetInt(off::kFiveAxis, 0);
  read.ClearRuntimeSlots();

  // ValidGrid has already bounded this product by kMaxNodes.
  std::size_t nodes = static_cast<std::size_t>(std::int64_t{read.Int(off::kNx)} * read.Int(off::kNy));
  std::vector<float> heights;
  std::vector<std::uint16_t> codes;
  try {
    heights.resize(nodes);
    codes.resize(nodes);
  } catch (const std::bad_alloc&) {
    Fail("there is not enough memory for " + text::FormatInt(static_cast<long long>(nodes)) + " nodes");
    return false;
  }
  if (!ReadExactly(file, heights.data(), nodes * sizeof(float)) ||
      !ReadExactly(file, codes.data(), nodes * sizeof(std::uint16_t))) {
    Fail("the file ends before all heights and codes were read");
    return false;
  }
  header_ = read;
  heights_ = std::move(heights);
  codes_ = std::move(codes);
  return true;
}

std::FILE* KtZmap2::Open(const std::filesystem::path& path, const char* mode) {
  std::FILE* file = std::fopen(path.c_str(), mode);
  if (file == nullptr) Fail(platform::Status::FromErrno(errno).reason);
  return file;
}

bool KtZmap2::ReadAndClose(std::FILE* file, std::uint64_t file_size) {
  bool read = ReadData(file, file_size);
  std::fclose(file);
  // After a successful read the whole grid, from (0, 0) to (nx - 1, ny - 1), is marked changed.
  if (read) set_changed_rect(0, 0, nx() - 1, ny() - 1);
  return read;
}

bool KtZmap2::LoadData(const std::filesystem::path& path) {
  std::FILE* file = Open(path, "rb");
  // When the open fails no size is taken and nothing is read; Open has already reported the
  // reason.
  return file != nullptr && ReadAndClose(file, FileSizeOf(file));
}

bool KtZmap2::LoadFromMemory(std::string_view bytes) {
  // Empty input gets the same message as a file shorter than the header, before fmemopen is tried.
  if (bytes.empty()) {
    Fail("the file is shorter than the 1024-byte header");
    return false;
  }
  std::FILE* file = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  if (file == nullptr) {
    Fail(platform::Status::FromErrno(errno).reason);
    return false;
  }
  return ReadAndClose(file, bytes.size());
}

// Replaces only the header. Unlike ReadData, it runs no grid checks, and the arrays may no longer
// match nx * ny afterwards; SaveData refuses that state.
bool KtZmap2::LoadHeader(const std::filesystem::path& path) {
  DropCutBounds();
  std::FILE* file = Open(path, "rb");
  if (file == nullptr) return false;
  ZmapHeader read;
  bool complete = ReadExactly(file, read.bytes.data(), kZmapHeaderBytes);
  std::fclose(file);
  if (!complete) {
    Fail("the file is shorter than the 1024-byte header");
    return false;
  }
  read.ClearRuntimeSlots();
  header_ = read;
  return true;
}

// Reads the older layout: a header, then nx * ny float heights, then one byte per node, 5 bytes a
// node in all. Its fields are moved into a fresh default header. All failures are gathered in
// `why`, so the file is closed in one place.
bool KtZmap2::LoadLegacy(const std::filesystem::path& path) {
  DropCutBounds();
  std::FILE* file = Open(path, "rb");
  if (file == nullptr) return false;
  std::uint64_t file_size = FileSizeOf(file);
  ZmapHeader legacy;
  bool ok = file_size >= kZmapHeaderBytes && ReadExactly(file, legacy.bytes.data(), kZmapHeaderBytes);
  // Words 2 to 10 of the legacy header hold what the new header keeps at
  // 0x10 to 0x30, in the same order.
  ZmapHeader converted = NewZmapHeader();
  // Legacy word w moves to byte 4 * (w + 2): word 2 at byte 8 lands at 0x10, and word 10 at byte
  // 40 lands at 0x30.
  for (int word = 2; word <= 10; ++word) converted.SetInt(4 * (word + 2), legacy.Int(4 * word));
  converted.SetInt(off::kWord34, legacy.Int(4 * 13));
  std::string why = "the file is shorter than the 1024-byte header";
  // file_size - kZmapHeaderBytes is only computed when `ok` holds, and `ok` already guarantees the
  // file is at least that long.
  if (ok) ok = ValidGrid(converted, file_size - kZmapHeaderBytes, 5, why);
  std::size_t nodes = ok ? static_cast<std::size_t>(std::int64_t{converted.Int(off::kNx)} * converted.Int(off::kNy)) : 0;
  std::vector<float> heights;
  std::vector<std::uint8_t> bytes;
  if (ok) {
    try {
      heights.resize(nodes);
      bytes.resize(nodes);
    } catch (const std::bad_alloc&) {
      ok = false;
      why = "there is not enough memory for the grid";
    }
  }
  if (ok && (!ReadExactly(file, heights.data(), nodes * sizeof(float)) || !ReadExactly(file, bytes.data(), nodes))) {
    ok = false;
    why = "the file ends before all heights and codes were read";
  }
  std::fclose(file);
  if (!ok) {
    Fail(why);
    return false;
  }
  static constexpr std::uint16_t kLegacyClass[8] = {0, 1, 1, 3, 3, 4, 5, 6};
  float bottom = converted.Float(off::kBottomZ);
  std::vector<std::uint16_t> codes(nodes);
  for (std::size_t n = 0; n < nodes; ++n) {
    // Only the low three bits of the legacy byte select a class: 0x0B gives index 3 and class 3. A
    // node at or below bottom_z is empty whatever its byte says.
    codes[n] = heights[n] <= bottom ? 0 : kLegacyClass[bytes[n] & 7];
  }
  header_ = converted;
  heights_ = std::move(heights);
  codes_ = std::move(codes);
  set_changed_rect(0, 0, nx() - 1, ny() - 1);
  return true;
}

bool KtZmap2::RewriteHeader(const std::filesystem::path& path) {
  // "r+b" overwrites the first header bytes in place and leaves the heights and codes in the file
  // as they are.
  std::FILE* file = Open(path, "r+b");
  if (file == nullptr) return false;
  ZmapHeader written = header_;
  written.ClearRuntimeSlots();
  bool ok = std::fwrite(written.bytes.data(), 1, kZmapHeaderBytes, file) == kZmapHeaderBytes;
  // errno is saved at once, because fclose may change it. A failed close also counts as a failure
  // when the write itself succeeded.
  int error_number = errno;
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    error_number = errno;
  }
  if (!ok) Fail(platform::Status::FromErrno(error_number).reason);
  return ok;
}

void KtZmap2::RaiseNode(int i, int j, float z, std::uint16_t code) {
  DropCutBounds();
  std::size_t n = Index(i, j);
  // An empty node takes any height; a filled node changes only for a higher z. For a node at 5, z
  // = 3 is ignored, while z = 7 replaces both the height and the code.
  if (codes_[n] == 0 || z > heights_[n]) {
    heights_[n] = z;
    codes_[n] = code;
  }
}

void KtZmap2::MaskCodes(std::uint16_t mask) {
  DropCutBounds();
  for (std::uint16_t& code : codes_) code &= mask;
}

void KtZmap2::SetCodeAll(std::uint16_t code) {
  DropCutBounds();
  float bottom = bottom_z();
  // Material nodes get `code` and empty ones stay empty. Afterwards any node at or below bottom_z
  // is emptied, so this second test overrides the first.
  for (std::size_t n = 0; n < codes_.size(); ++n) {
    if (codes_[n] != 0) codes_[n] = code;
    if (heights_[n] <= bottom) codes_[n] = 0;
  }
}

std::array<float, 3> KtZmap2::turn_centre() const {
  return {header_.Float(off::kTurnCentre), header_.Float(off::kTurnCentre + 4), header_.Float(off::kTurnCentre + 8)};
}

std::array<int, 4> KtZmap2::changed_rect() const {
  return {header_.Int(off::kChangedRect), header_.Int(off::kChangedRect + 4), header_.Int(off::kChangedRect + 8),
          header_.Int(off::kChangedRect + 12)};
}

std::string KtZmap2::material_name() const {
  // The slot is 64 bytes, and the result is cut to kMaterialNameMax bytes.
  return text::TruncateToBytes(header_.Text(off::kMaterialName, 64), kMaterialNameMax);
}

std::array<float, kCoefficientCount> KtZmap2::coefficients() const {
  std::array<float, kCoefficientCount> values{};
  for (std::size_t k = 0; k < kCoefficientCount; ++k) values[k] = header_.Float(off::kCoefficients + 4 * k);
  return values;
}

// Only the header changes; AllocData must follow before the arrays are indexed with the new size.
void KtZmap2::set_grid(int nx, int ny) {
  DropCutBounds();
  header_.SetInt(off::kNx, nx);
  header_.SetInt(off::kNy, ny);
}

void KtZmap2::set_pitch(float pitch_x, float pitch_y) {
  DropCutBounds();
  header_.SetFloat(off::kPitchX, pitch_x);
  header_.SetFloat(off::kPitchY, pitch_y);
}

void KtZmap2::set_origin(float x, float y) {
  DropCutBounds();
  header_.SetFloat(off::kOriginX, x);
  header_.SetFloat(off::kOriginY, y);
}

void KtZmap2::set_turn_over(int state, float cx, float cy, float cz) {
  header_.SetInt(off::kTurnOver, state);
  header_.SetFloat(off::kTurnCentre, cx);
  header_.SetFloat(off::kTurnCentre + 4, cy);
  header_.SetFloat(off::kTurnCentre + 8, cz);
}

void KtZmap2::set_changed_rect(int x_min, int y_min, int x_max, int y_max) {
  header_.SetInt(off::kChangedRect, x_min);
  header_.SetInt(off::kChangedRect + 4, y_min);
  header_.SetInt(off::kChangedRect + 8, x_max);
  header_.SetInt(off::kChangedRect + 12, y_max);
}

int KtZmap2::NodeIndexX(double x) const {
  // Converts x to node units. Values from -0.4 up to nx - 0.6 pass, and floor(u + 0.01) snaps a
  // value just below a node onto it. With origin 0, pitch 1 and nx 11: x = 3.995 gives 4, x = 10.5
  // gives -1, and x = -0.3 gives floor(-0.29) = -1.
  double u = (x - origin_x()) / pitch_x();
  if (u > nx() - 0.6 || u < -0.4) return -1;
  int index = static_cast<int>(std::floor(u + 0.01));
  return index < 0 ? -1 : index;
}

int KtZmap2::NodeIndexY(double y) const {
  double v = (y - origin_y()) / pitch_y();
  if (v > ny() - 0.6 || v < -0.4) return -1;
  int index = static_cast<int>(std::floor(v + 0.01));
  return index < 0 ? -1 : index;
}

int KtZmap2::NodeHeight(int i, int j, float& z) const {
  // Returns 0 with base_z for an index outside the grid or a map without arrays, -1 with base_z
  // for an empty node, and 1 with the node's height otherwise.
  if (i < 0 || j < 0 || i >= nx() || j >= ny() || !HasArrays()) {
    z = base_z();
    return 0;
  }
  std::size_t n = Index(i, j);
  if (codes_[n] == 0) {
    z = base_z();
    return -1;
  }
  z = heights_[n];
  return 1;
}

// Bilinear interpolation over the (up to) four nodes around (x, y); a
// coordinate within 0.01 pitch of a node line uses that line alone. Outside
// the grid the result is 0 with code 0 and z the distance outside the grid.
// Inside: -1 when every node used is empty, 0 when a node used lies outside
// the grid (its height counts as base_z), else 1; the code is that of the
// lower-left node used.
int KtZmap2::HeightAt(double x, double y, float& z, std::uint16_t& code) const {
  double u = (x - origin_x()) / pitch_x();
  double v = (y - origin_y()) / pitch_y();
  if (u > nx() - 0.6 || u < -0.4 || v > ny() - 0.6 || v < -0.4) {
    // Distances are measured in nodes past the nearest grid edge and scaled by pitch_x on both
    // axes. With nx 11, u = 12 and v = 5 this gives du 2, dv 0 and z = 2 * pitch_x.
    double du = std::max({0.0, -u, u - (nx() - 1)});
    double dv = std::max({0.0, -v, v - (ny() - 1)});
    z = static_cast<float>(std::sqrt(du * du + dv * dv) * pitch_x());
    code = 0;
    return 0;
  }
  // Per axis: the first node and its weight, and whether the second is used.
  auto axis = [](double t, int& first, double& fraction, bool& two) {
    // t = 3.995 gives first 3 and fraction 0.995, which moves to first 4 with a single node. t =
    // 3.5 uses nodes 3 and 4 with weights 0.5 each.
    first = static_cast<int>(std::floor(t));
    fraction = t - first;
    two = true;
    if (fraction < 0.01) {
      two = false;
    } else if (fraction > 0.99) {
      ++first;
      two = false;
    }
  };
  int i0 = 0;
  int j0 = 0;
  double fu = 0;
  double fv = 0;
  bool two_u = false;
  bool two_v = false;
  axis(u, i0, fu, two_u);
  axis(v, j0, fv, two_v);

  double sum = 0;
  bool any_outside = false;
  bool all_empty = true;
  for (int dj = 0; dj <= (two_v ? 1 : 0); ++dj) {
    for (int di = 0; di <= (two_u ? 1 : 0); ++di) {
      float node_z = 0;
      int state = NodeHeight(i0 + di, j0 + dj, node_z);
      any_outside = any_outside || state == 0;
      all_empty = all_empty && state == -1;
      // Each weight is the product of the two axis weights, so the four corner weights add up to
      // 1. An axis with one node contributes 1.
      double weight = (two_u ? (di == 0 ? 1 - fu : fu) : 1.0) * (two_v ? (dj == 0 ? 1 - fv : fv) : 1.0);
      sum += weight * node_z;
    }
  }
  z = static_cast<float>(sum);
  float ignored = 0;
  // The code comes from the lower-left node used, and is 0 when that node lies outside the grid.
  code = NodeHeight(i0, j0, ignored) == 0 ? 0 : codes_[Index(i0, j0)];
  if (any_outside) return 0;
  return all_empty ? -1 : 1;
}

void KtZmap2::UpdateLimits() {
  DropCutBounds();
  float top = -1000000.0F;
  float base = 1000000.0F;
  float bottom = bottom_z();
  // Material nodes below bottom_z are emptied first and left out of the limits. When no material
  // remains, the header receives the starting values of -1000000 for top and 1000000 for base.
  for (std::size_t n = 0; n < codes_.size(); ++n) {
    if (codes_[n] == 0) continue;
    if (heights_[n] < bottom) {
      codes_[n] = 0;
      continue;
    }
    top = std::max(top, heights_[n]);
    base = std::min(base, heights_[n]);
  }
  set_top_z(top);
  set_base_z(base);
}

void KtZmap2::ShiftZ(float dz) {
  DropCutBounds();
  for (std::size_t n = 0; n < codes_.size(); ++n) {
    // Only material nodes move. Base and top shift by dz, while bottom_z stays where it is.
    if (codes_[n] != 0) heights_[n] += dz;
  }
  set_base_z(base_z() + dz);
  set_top_z(top_z() + dz);
}

void KtZmap2::SetMaterialName(std::string_view name) {
  header_.SetText(off::kMaterialName, 64, text::TruncateToBytes(name, kMaterialNameMax));
}

void KtZmap2::SetMaterialCoefficients(const std::array<double, kCoefficientCount>& values) {
  for (std::size_t k = 0; k < kCoefficientCount; ++k) {
    header_.SetFloat(off::kCoefficients + 4 * k, static_cast<float>(values[k]));
  }
}

bool KtZmap2::CheckMaterial() {
  bool fine = true;
  for (std::size_t k = 0; k < kCoefficientCount; ++k) {
    float value = header_.Float(off::kCoefficients + 4 * k);
    // The negated test also catches NaN. Each coefficient outside 0.0001 to 1000 is reset to 1.
    if (!(value >= 1.0e-4F && value <= 1000.0F)) {
      header_.SetFloat(off::kCoefficients + 4 * k, 1.0F);
      fine = false;
    }
  }
  std::string stored = header_.Text(off::kMaterialName, 64);
  // A stored name of kMaterialNameMax bytes or more is written back truncated. A return of false
  // means something was corrected.
  if (stored.size() >= kMaterialNameMax) {
    SetMaterialName(stored);
    fine = false;
  }
  return fine;
}

// Keeps only the low byte of every code.
void KtZmap2::ClearHighBytes() { MaskCodes(0x00FF); }

void KtZmap2::ClearSteepMarks() { MaskCodes(static_cast<std::uint16_t>(~kMarkSteepWall)); }

void KtZmap2::ClearJigAndHard() {
  DropCutBounds();
  for (std::uint16_t& code : codes_) {
    std::uint16_t node_class = NodeClass(code);
    // Empties nodes of the jig, hard and hard-cut classes. KeepJigAndHard below empties every
    // other node instead.
    if (node_class == kClassJig || node_class == kClassHard || node_class == kClassHardCut) code = 0;
  }
}

void KtZmap2::KeepJigAndHard() {
  DropCutBounds();
  for (std::uint16_t& code : codes_) {
    std::uint16_t node_class = NodeClass(code);
    if (!(node_class == kClassJig || node_class == kClassHard || node_class == kClassHardCut)) code = 0;
  }
}

void KtZmap2::RestoreHardMarks(const std::vector<std::uint16_t>& saved) {
  DropCutBounds();
  std::size_t count = std::min(saved.size(), codes_.size());
  for (std::size_t n = 0; n < count; ++n) {
    // Only a saved code equal to kClassHard counts. The current node's class bits become
    // kClassHard and its other bits stay. Only the first min(saved, codes) nodes are visited.
    if (saved[n] == kClassHard) codes_[n] = static_cast<std::uint16_t>((codes_[n] & ~kClassMask) | kClassHard);
  }
}

// nx = trunc(size_x / pitch + 0.5) nodes at cell centres (origin x0 + pitch/2);
// with `border` one more node on each side at height z0.
bool KtZmap2::CreateBox(std::uint16_t code, double size_x, double size_y, double height, double pitch, double x0,
                        double y0, double z0, bool border) {
  // A pitch that is zero, negative or NaN is refused, and so is a size that overflows when divided
  // by the pitch.
  if (!(pitch > 0) || !std::isfinite(size_x / pitch) || !std::isfinite(size_y / pitch)) return false;
  // Size 10 at pitch 1 gives 10 nodes with the origin at x0 + 0.5. With `border` this becomes 12
  // nodes starting at x0 - 0.5.
  double cells_x = std::trunc(size_x / pitch + 0.5);
  double cells_y = std::trunc(size_y / pitch + 0.5);
  if (cells_x < 2 || cells_y < 2 || cells_x * cells_y > static_cast<double>(kMaxNodes)) return false;
  int nx = static_cast<int>(cells_x);
  int ny = static_cast<int>(cells_y);
  double ox = x0 + pitch / 2;
  double oy = y0 + pitch / 2;
  if (border) {
    nx += 2;
    ny += 2;
    ox -= pitch;
    oy -= pitch;
  }
  set_grid(nx, ny);
  set_pitch(static_cast<float>(pitch), static_cast<float>(pitch));
  set_origin(static_cast<float>(ox), static_cast<float>(oy));
  set_bottom_z(static_cast<float>(z0));
  set_base_z(static_cast<float>(z0));
  set_top_z(static_cast<float>(z0 + height));
  set_default_code(code);
  header_.SetInt(off::kWord34, 0);
  // Every node starts at top_z with `code`. AllocData keeps only the code's low byte.
  if (!AllocData(true, code, top_z())) return false;
  if (border) {
    for (int j = 0; j < ny; ++j) {
      for (int i = 0; i < nx; ++i) {
        // The border ring drops to z0 and keeps its code.
        if (i == 0 || j == 0 || i == nx - 1 || j == ny - 1) Height(i, j) = static_cast<float>(z0);
      }
    }
  }
  set_changed_rect(0, 0, nx - 1, ny - 1);
  return true;
}

bool KtZmap2::GrowToBox(const ZmapBox& box) {
  DropCutBounds();
  double px = pitch_x();
  double py = pitch_y();
  // The box corners are turned into node indices relative to the current origin and joined with
  // the current range 0 to n - 1. With origin 0, pitch 1, nx 11 and a box from -2.5 to 4 in x,
  // i_low is -3 and i_high is 10, so 14 nodes result and the origin moves to -3.
  int i_low = std::min(0, RoundAway((box.x_min - origin_x()) / px));
  int i_high = std::max(nx() - 1, RoundAway((box.x_max - origin_x()) / px));
  int j_low = std::min(0, RoundAway((box.y_min - origin_y()) / py));
  int j_high = std::max(ny() - 1, RoundAway((box.y_max - origin_y()) / py));
  std::int64_t new_nx = std::int64_t{i_high} - i_low + 1;
  std::int64_t new_ny = std::int64_t{j_high} - j_low + 1;
  if (new_nx * new_ny > kMaxNodes || new_nx > std::numeric_limits<int>::max() ||
      new_ny > std::numeric_limits<int>::max()) {
    return false;
  }
  // The Z levels widen even when the XY range stays the same. A lower bottom also pulls base_z
  // down.
  float new_bottom = std::min(bottom_z(), static_cast<float>(box.z_min));
  if (new_bottom < bottom_z()) {
    set_bottom_z(new_bottom);
    set_base_z(std::min(base_z(), new_bottom));
  }
  if (box.z_max > top_z()) set_top_z(static_cast<float>(box.z_max));
  // Nothing is reallocated when the index range is unchanged.
  if (i_low == 0 && j_low == 0 && new_nx == nx() && new_ny == ny()) return true;

  std::vector<float> heights;
  std::vector<std::uint16_t> codes;
  try {
    // New nodes are empty and sit at bottom_z, which may already be lowered by the box.
    heights.assign(static_cast<std::size_t>(new_nx * new_ny), bottom_z());
    codes.assign(static_cast<std::size_t>(new_nx * new_ny), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // A map that holds only a header has no nodes to copy.
  for (int j = 0; j < ny() && HasArrays(); ++j) {
    for (int i = 0; i < nx(); ++i) {
      std::size_t to = static_cast<std::size_t>(i - i_low) + static_cast<std::size_t>(j - j_low) * new_nx;
      heights[to] = Height(i, j);
      codes[to] = Code(i, j);
    }
  }
  // i_low and j_low are never positive, so the origin moves back by whole pitches and the old
  // nodes keep their positions.
  set_origin(static_cast<float>(origin_x() + i_low * px), static_cast<float>(origin_y() + j_low * py));
  set_grid(static_cast<int>(new_nx), static_cast<int>(new_ny));
  heights_ = std::move(heights);
  codes_ = std::move(codes);
  return true;
}

int KtZmap2::Merge(const KtZmap2& other) {
  DropCutBounds();
  // An empty map becomes a copy of `other`. Otherwise the pitches must agree within 0.001, or -1
  // is returned.
  if (!HasArrays()) {
    *this = other;
    return 1;
  }
  if (std::fabs(pitch_x() - other.pitch_x()) > 0.001 || std::fabs(pitch_y() - other.pitch_y()) > 0.001) return -1;
  ZmapBox extent{other.origin_x(),
                 other.origin_y(),
                 other.bottom_z(),
                 other.origin_x() + (other.nx() - 1) * static_cast<double>(other.pitch_x()),
                 other.origin_y() + (other.ny() - 1) * static_cast<double>(other.pitch_y()),
                 other.top_z()};
  if (!GrowToBox(extent)) return -1;
  // Both maps share a pitch, so other's node (i, j) lands on this map's node (i + shift_i, j +
  // shift_j) in the grown grid.
  int shift_i = RoundAway((other.origin_x() - origin_x()) / pitch_x());
  int shift_j = RoundAway((other.origin_y() - origin_y()) / pitch_y());
  for (int j = 0; j < other.ny(); ++j) {
    for (int i = 0; i < other.nx(); ++i) {
      if (other.Code(i, j) == 0) continue;
      int ti = i + shift_i;
      int tj = j + shift_j;
      if (ti < 0 || tj < 0 || ti >= nx() || tj >= ny()) continue;
      // Empty nodes of `other` are skipped. Where both hold material the higher height wins,
      // taking its code with it.
      if (Code(ti, tj) == 0 || Height(ti, tj) < other.Height(i, j)) {
        Height(ti, tj) = other.Height(i, j);
        Code(ti, tj) = other.Code(i, j);
      }
    }
  }
  return 1;
}

// One pass over the inner nodes: a node whose four neighbours all hold
// material (and none was filled in this pass) and that is empty, or lies
// more than 10 pitches below its lowest neighbour, gets their mean height
// and the code of its own left neighbour.
int KtZmap2::FillHoles() {
  DropCutBounds();
  // Marks nodes filled in this pass so they do not count as neighbours for later nodes. Real codes
  // replace the marks after the pass.
  constexpr std::uint16_t kFilled = 0xFF00;
  std::vector<std::pair<std::size_t, std::uint16_t>> filled;
  double depth_limit = 10.0 * pitch_x();
  for (int j = 1; j < ny() - 1; ++j) {
    for (int i = 1; i < nx() - 1; ++i) {
      std::size_t n = Index(i, j);
      const std::size_t around[4] = {n - 1, n + 1, n - static_cast<std::size_t>(nx()),
                                     n + static_cast<std::size_t>(nx())};
      bool usable = true;
      float lowest = std::numeric_limits<float>::max();
      double sum = 0;
      for (std::size_t m : around) {
        usable = usable && codes_[m] != 0 && codes_[m] != kFilled;
        lowest = std::min(lowest, heights_[m]);
        sum += heights_[m];
      }
      if (!usable) continue;
      // A node with material is filled only when it lies deeper than the limit. With pitch 1 and
      // neighbours at 1 to 4, a node at -20 lies 21 below the lowest neighbour and gets their
      // mean, 2.5.
      if (codes_[n] != 0 && !(lowest - heights_[n] > depth_limit)) continue;
      // The left neighbour passed the usable test, so its code is a real nonzero code and never
      // the marker.
      filled.emplace_back(n, codes_[n - 1]);
      heights_[n] = static_cast<float>(sum / 4);
      codes_[n] = kFilled;
    }
  }
  for (const auto& [n, left_code] : filled) codes_[n] = left_code;
  return static_cast<int>(filled.size());
}

void KtZmap2::TurnOver() {
  DropCutBounds();
  float cz = turn_centre()[2];
  float cx = turn_centre()[0];
  float old_top = top_z();
  float top = -std::numeric_limits<float>::max();
  for (int j = 0; j < ny(); ++j) {
    // Mirrors the columns left to right and then mirrors Z about cz: z becomes 2 * cz - z. Empty
    // nodes go to the mirrored old top. With cz 0 and top 20, material at 5 becomes -5, and empty
    // nodes and bottom_z both become -20.
    for (int i = 0; i < nx() / 2; ++i) {
      std::swap(Height(i, j), Height(nx() - 1 - i, j));
      std::swap(Code(i, j), Code(nx() - 1 - i, j));
    }
  }
  for (std::size_t n = 0; n < codes_.size(); ++n) {
    heights_[n] = codes_[n] != 0 ? 2 * cz - heights_[n] : 2 * cz - old_top;
    top = std::max(top, heights_[n]);
  }
  set_bottom_z(2 * cz - old_top);
  set_base_z(2 * cz - old_top);
  // Without nodes, top_z keeps its old value.
  if (!codes_.empty()) set_top_z(top);
  // The old right edge becomes the new origin after mirroring about cx. With origin 0, nx 11,
  // pitch 1 and cx 0, the new origin is -10.
  set_origin(2 * cx - (origin_x() + (nx() - 1) * pitch_x()), origin_y());
}

void KtZmap2::TurnOverStock(bool skip, float cx, float cz) {
  DropCutBounds();
  // With `skip` nothing changes apart from the DropCutBounds call.
  if (skip) return;
  float old_top = top_z();
  float old_bottom = bottom_z();
  float top = 2 * cz - old_bottom;
  std::uint16_t material = static_cast<std::uint16_t>(default_code());
  for (int j = 0; j < ny(); ++j) {
    for (int i = 0; i < nx() / 2; ++i) std::swap(Code(i, j), Code(nx() - 1 - i, j));
  }
  for (std::size_t n = 0; n < codes_.size(); ++n) {
    if (codes_[n] != 0) {
      // Every material node becomes the flat mirrored old bottom and takes default_code. Empty
      // nodes take the mirrored old top, as in TurnOver.
      heights_[n] = 2 * cz - old_bottom;
      codes_[n] = material;
    } else {
      heights_[n] = 2 * cz - old_top;
    }
    top = std::max(top, heights_[n]);
  }
  set_bottom_z(2 * cz - old_top);
  set_base_z(2 * cz - old_top);
  set_top_z(top);
  set_origin(2 * cx - (origin_x() + (nx() - 1) * pitch_x()), origin_y());
}

void KtZmap2::Invert() {
  DropCutBounds();
  float bottom = bottom_z();
  for (std::size_t n = 0; n < codes_.size(); ++n) {
    if (codes_[n] == 0) {
      // Empty nodes become kClassTurnedEmpty at -bottom_z. Jig-class nodes become kClassTurnedJig,
      // a code exactly equal to kClassHard stays, and any other code becomes kClassMaterial;
      // material heights are negated.
      codes_[n] = kClassTurnedEmpty;
      heights_[n] = -bottom;
      continue;
    }
    std::uint16_t code = codes_[n];
    codes_[n] = NodeClass(code) == kClassJig ? kClassTurnedJig : code == kClassHard ? kClassHard : kClassMaterial;
    heights_[n] = -heights_[n];
  }
}

}  // namespace tarvik
