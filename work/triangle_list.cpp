/*
 * Holds triangles in chunked raw storage, or streams them as facets into a temporary binary STL
 * file. It also saves and reads its own dump format and measures the XY extent of the triangles it
 * holds. Add and Reserve/Commit stop once status_ has failed; in memory, Reserve grows storage
 * through EnsureCapacity, which doubles the first chunk before adding whole chunks. While bound,
 * writes go through WriteFacet, and a failure is copied into stl_status_ so that CloseStl removes
 * the temporary file instead of renaming it. MeasureXyExtent chooses AVX2, SSE2 or plain code and
 * walks the records one chunk run at a time.
 */
#include "work/triangle_list.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/text/number.h"
#include "platform/safe_file.h"

namespace tarvik {

static_assert(std::endian::native == std::endian::little,
              "dumps and STL files are little-endian and written from memory as they are");

namespace {

void PutInt32(char* at, std::int32_t value) { std::memcpy(at, &value, 4); }
void PutUint32(char* at, std::uint32_t value) { std::memcpy(at, &value, 4); }
std::int32_t GetInt32(const char* at) {
  std::int32_t value = 0;
  std::memcpy(&value, at, 4);
  return value;
}

// The header is 80 blank bytes of free text, then the facet count as a uint32 at byte 80. The
// INT32_MAX cap keeps any count in range.
std::string StlHeader(std::size_t count) {
  std::string header(kStlHeaderBytes, ' ');
  PutUint32(header.data() + 80, static_cast<std::uint32_t>(count));
  return header;
}

// errno can be 0 after a failing stdio call; EIO is then used so the status still carries an error
// number.
platform::Status ErrnoStatus(int error_number) {
  return platform::Status::FromErrno(error_number != 0 ? error_number : EIO);
}

}  // namespace

// A cap of 0 becomes 1 and anything above INT32_MAX becomes INT32_MAX, so every index Add returns
// fits an int.
KtTriangleList::KtTriangleList(std::size_t max_triangles)
    : max_triangles_(std::clamp<std::size_t>(max_triangles, 1, INT32_MAX)) {}

KtTriangleList::~KtTriangleList() { DiscardStl(); }

// Only the first reason is kept; later failures leave it as it is. The return value is always
// false, so callers can return it directly.
bool KtTriangleList::Fail(std::string reason) {
  if (status_.ok) status_ = platform::Status::Fail(std::move(reason));
  return false;
}

namespace {

// `records` records of raw storage, or null. KtTriangle is an
// implicit-lifetime type: the allocation holds its records without a
// constructor call.
KtTriangle* NewRecords(std::size_t records) {
  return static_cast<KtTriangle*>(::operator new(sizeof(KtTriangle) * records, std::nothrow));
}

}  // namespace

// Example: an empty list asked for 1 record gets a 1024-record first chunk. Asked later for 1025,
// that chunk becomes 2048 records. Asked for 70,000, the first chunk grows to 65,536 and the loop
// adds one more chunk, for 131,072 in all.
bool KtTriangleList::EnsureCapacity(std::size_t records) {
  try {
    if (capacity() >= records) return true;
    if (first_chunk_records_ < kChunkRecords) {
      // The first chunk grows (by doubling, the held records moved along)
      // until it is whole; only then come more chunks.
      std::size_t size = std::max(kFirstChunkRecords, 2 * first_chunk_records_);
      while (size < records && size < kChunkRecords) size *= 2;
      size = std::min(size, kChunkRecords);
      std::unique_ptr<KtTriangle[], ChunkDelete> chunk(NewRecords(size));
      if (!chunk) return false;
      // Only the counted records are moved. Anything written into a reserved run but not yet
      // committed stays behind in the old chunk, which is freed when it is replaced.
      if (!chunks_.empty()) std::memcpy(chunk.get(), chunks_[0].get(), sizeof(KtTriangle) * count_);
      if (chunks_.empty()) {
        chunks_.push_back(std::move(chunk));
      } else {
        chunks_[0] = std::move(chunk);
      }
      first_chunk_records_ = size;
    }
    while (capacity() < records) {
      std::unique_ptr<KtTriangle[], ChunkDelete> chunk(NewRecords(kChunkRecords));
      if (!chunk) return false;
      chunks_.push_back(std::move(chunk));
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Copying the failure into stl_status_ makes CloseStl refuse to rename a file that lost triangles.
bool KtTriangleList::FailFull() {
  Fail("the triangle list is full (" + text::FormatInt(static_cast<long long>(max_triangles_)) + " triangles)");
  if (bound() && stl_status_.ok) stl_status_ = status_;
  return false;
}

// While bound, the returned index is the facet's position in the file. In memory, Reserve does the
// cap and memory checks, and only the first record of its run is used.
int KtTriangleList::Add(const KtTriangle& triangle) {
  if (!status_.ok) return -1;
  if (bound()) {
    if (stl_count_ >= max_triangles_) {
      FailFull();
      return -1;
    }
    if (!WriteFacet(triangle)) return -1;
    return static_cast<int>(stl_count_++);
  }
  std::size_t room = 0;
  KtTriangle* slot = Reserve(room);
  if (slot == nullptr) return -1;
  *slot = triangle;
  return static_cast<int>(count_++);
}

KtTriangle* KtTriangleList::Reserve(std::size_t& room) {
  room = 0;
  if (!status_.ok) return nullptr;
  if (bound()) {
    // Small runs: a failed write is then found soon after it happens.
    constexpr std::size_t kStagingRecords = 256;
    if (stl_count_ >= max_triangles_) {
      FailFull();
      return nullptr;
    }
    if (stl_staging_ == nullptr) {
      stl_staging_.reset(new (std::nothrow) KtTriangle[kStagingRecords]);
      if (stl_staging_ == nullptr) {
        Fail("no memory for more triangles (" + text::FormatInt(static_cast<long long>(stl_count_)) + " written)");
        // CloseStl reports the file's status: it must not finish a file
        // that lost triangles.
        if (stl_status_.ok) stl_status_ = status_;
        return nullptr;
      }
    }
    // The cap also bounds the run, so a full Commit cannot go past max_triangles_.
    room = std::min(kStagingRecords, max_triangles_ - stl_count_);
    return stl_staging_.get();
  }
  if (count_ >= max_triangles_) {
    FailFull();
    return nullptr;
  }
  if (!EnsureCapacity(count_ + 1)) {
    Fail("no memory for more triangles (" + text::FormatInt(static_cast<long long>(count_)) + " held)");
    return nullptr;
  }
  // Example: with 70,000 held in two whole chunks, in_chunk is 4464 and the run is the rest of
  // chunk 1, 61,072 records. With a 1024-record first chunk holding 1000, capacity leaves a run of
  // 24. A run never crosses the end of a chunk.
  const std::size_t in_chunk = count_ % kChunkRecords;
  room = std::min({kChunkRecords - in_chunk, capacity() - count_, max_triangles_ - count_});
  return &chunks_[count_ / kChunkRecords][in_chunk];
}

// Facets are written in order and counted one by one, so stl_count_ stays the number actually in
// the file; the first failure stops the rest.
bool KtTriangleList::CommitStl(std::size_t written) {
  for (std::size_t k = 0; k < written; ++k) {
    if (!status_.ok || !WriteFacet(stl_staging_[k])) return false;
    ++stl_count_;
  }
  return true;
}

void KtTriangleList::Clear() {
  count_ = 0;
  status_ = platform::Status::Ok();
}

// ---------------------------------------------------------------- STL

bool KtTriangleList::BindStl(const std::filesystem::path& target) {
  DiscardStl();
  stl_status_ = platform::Status::Ok();
  stl_count_ = 0;
  // mkostemp fills in the six X's. The temporary file sits beside the target, so the final rename
  // stays within its directory.
  std::string pattern = target.string() + ".tmp-XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    stl_status_ = ErrnoStatus(errno);
    return Fail(stl_status_.reason);
  }
  // The permissions a plain create would give, not mkstemp's private 0600.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  stl_file_ = ::fdopen(fd, "wb");
  if (stl_file_ == nullptr) {
    stl_status_ = ErrnoStatus(errno);
    ::close(fd);
    ::unlink(pattern.c_str());
    return Fail(stl_status_.reason);
  }
  stl_temp_ = pattern;
  stl_target_ = target;
  // The count is not known yet; CloseStl writes the real header.
  const std::string header = StlHeader(0);
  if (std::fwrite(header.data(), 1, header.size(), stl_file_) != header.size()) {
    stl_status_ = ErrnoStatus(errno);
    // The binding stays in place; CloseStl then reports this failure and removes the temporary
    // file, as DiscardStl does.
    return Fail(stl_status_.reason);
  }
  return true;
}

bool KtTriangleList::WriteFacet(const KtTriangle& triangle) {
  // An STL facet is the normal, then the three vertices, then a 2-byte attribute left at zero: 12
  // + 36 + 2 = 50 bytes. The normal comes first here even though the record keeps it last.
  char facet[kStlFacetBytes] = {};
  std::memcpy(facet, triangle.n, 12);
  std::memcpy(facet + 12, triangle.v, 36);
  if (std::fwrite(facet, 1, sizeof facet, stl_file_) != sizeof facet) {
    if (stl_status_.ok) stl_status_ = ErrnoStatus(errno);
    return Fail(stl_status_.reason);
  }
  return true;
}

// The header is rewritten at offset 0 with the real count. After the first failure every later
// step is skipped except fclose, and on any failure the temporary file is unlinked, leaving the
// target as it was.
platform::Status KtTriangleList::CloseStl() {
  if (!bound()) return platform::Status::Fail("no STL file is open");
  platform::Status result = stl_status_;
  const std::string header = StlHeader(stl_count_);
  if (result.ok && (std::fseek(stl_file_, 0, SEEK_SET) != 0 ||
                    std::fwrite(header.data(), 1, header.size(), stl_file_) != header.size())) {
    result = ErrnoStatus(errno);
  }
  if (result.ok && std::fflush(stl_file_) != 0) result = ErrnoStatus(errno);
  if (result.ok && ::fsync(::fileno(stl_file_)) != 0) result = ErrnoStatus(errno);
  if (std::fclose(stl_file_) != 0 && result.ok) result = ErrnoStatus(errno);
  stl_file_ = nullptr;
  if (result.ok && ::rename(stl_temp_.c_str(), stl_target_.c_str()) != 0) result = ErrnoStatus(errno);
  if (!result.ok) ::unlink(stl_temp_.c_str());
  stl_temp_.clear();
  // A failed write stopped Add; the list is usable again once unbound.
  if (!stl_status_.ok) status_ = platform::Status::Ok();
  stl_status_ = platform::Status::Ok();
  return result;
}

void KtTriangleList::DiscardStl() {
  if (stl_file_ != nullptr) {
    std::fclose(stl_file_);
    stl_file_ = nullptr;
  }
  if (!stl_temp_.empty()) {
    ::unlink(stl_temp_.c_str());
    stl_temp_.clear();
  }
}

// ---------------------------------------------------------------- dump

platform::Status KtTriangleList::SaveDump(const std::filesystem::path& path) const {
  // Example: 1000 triangles give a 256-byte header followed by 52,000 bytes of records. The
  // records are written one chunk at a time because the chunks are separate allocations.
  if (count_ == 0) return platform::Status::Fail("the triangle list is empty");
  std::string header(kTriangleDumpHeaderBytes, '\0');
  PutInt32(header.data(), kTriangleDumpMagic);
  PutInt32(header.data() + 4, static_cast<std::int32_t>(kTriangleDumpHeaderBytes));
  PutInt32(header.data() + 8, static_cast<std::int32_t>(count_));
  platform::SafeFileWriter out(path);
  if (!out.Open()) return out.status();
  out.Write(header);
  for (std::size_t first = 0; first < count_; first += kChunkRecords) {
    const std::size_t records = std::min(kChunkRecords, count_ - first);
    out.Write(std::string_view(reinterpret_cast<const char*>(chunks_[first / kChunkRecords].get()),
                               records * sizeof(KtTriangle)));
  }
  return out.Commit();
}

platform::Status KtTriangleList::LoadDump(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return ErrnoStatus(errno);
  std::string bytes;
  platform::Status read_status;
  // The header and the size decide what is read; a file larger than any
  // dump this list may hold is refused without reading it.
  struct stat info {};
  if (::fstat(::fileno(file), &info) != 0) {
    read_status = ErrnoStatus(errno);
  } else if (static_cast<std::uint64_t>(info.st_size) >
             kTriangleDumpHeaderBytes + static_cast<std::uint64_t>(max_triangles_) * kTriangleRecordBytes) {
    read_status = platform::Status::Fail("the file is larger than any triangle dump");
  } else {
    try {
      bytes.resize(static_cast<std::size_t>(info.st_size));
      if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) read_status = ErrnoStatus(errno);
    } catch (const std::bad_alloc&) {
      read_status = platform::Status::Fail("no memory to read the triangle dump");
    }
  }
  std::fclose(file);
  if (!read_status.ok) return read_status;
  return LoadDumpFromMemory(bytes);
}

platform::Status KtTriangleList::LoadDumpFromMemory(std::string_view bytes) {
  using platform::Status;
  if (bytes.size() < 12) return Status::Fail("the triangle dump is shorter than its header");
  if (GetInt32(bytes.data()) != kTriangleDumpMagic) return Status::Fail("not a triangle dump");
  std::int32_t header_bytes = GetInt32(bytes.data() + 4);
  // A header length outside 1..256 is taken as 256.
  if (header_bytes <= 0 || header_bytes > static_cast<std::int32_t>(kTriangleDumpHeaderBytes)) {
    header_bytes = static_cast<std::int32_t>(kTriangleDumpHeaderBytes);
  }
  // The count sits in the third word: a shorter header would overlap the
  // records with it.
  if (header_bytes < 12) return Status::Fail("the triangle dump's header is too short");
  const std::int32_t count = GetInt32(bytes.data() + 8);
  if (count <= 0) return Status::Fail("the triangle dump holds no triangles");
  if (static_cast<std::size_t>(count) > max_triangles_) return Status::Fail("the triangle dump holds too many triangles");
  // Example: a 256-byte header and a count of 2 need exactly 360 bytes. The count was already
  // checked against the cap, so the product fits in 64 bits.
  const std::uint64_t expected =
      static_cast<std::uint64_t>(header_bytes) + static_cast<std::uint64_t>(count) * kTriangleRecordBytes;
  if (bytes.size() != expected) {
    return Status::Fail(bytes.size() < expected ? "the triangle dump is truncated"
                                                : "the triangle dump is longer than its count says");
  }
  const auto records = static_cast<std::size_t>(count);
  // Every check on the bytes comes before this point, so a refused dump leaves count_ and the
  // records as they were; only capacity may grow.
  if (!EnsureCapacity(records)) return Status::Fail("no memory for the triangles of the dump");
  const char* from = bytes.data() + header_bytes;
  for (std::size_t first = 0; first < records; first += kChunkRecords) {
    const std::size_t n = std::min(kChunkRecords, records - first);
    // The records start at header_bytes, which need not be aligned. memcpy copies them into each
    // chunk, at most 65,536 at a time.
    std::memcpy(chunks_[first / kChunkRecords].get(), from + first * kTriangleRecordBytes, n * kTriangleRecordBytes);
  }
  count_ = records;
  status_ = Status::Ok();
  return Status::Ok();
}

namespace {

// The first `count` records of a list, run by run: a run's records are
// contiguous (they lie in one chunk).
class RecordRuns {
 public:
  // Example: for 70,000 records, Next gives a run of 65,536 (chunk 0), then one of 4464 (chunk 1),
  // then false. A run points into the list's storage, so the list must not grow while a run is in
  // use.
  RecordRuns(const KtTriangleList& list, std::size_t count) : list_(list), count_(count) {}

  bool Next(std::span<const KtTriangle>& run) {
    if (next_ >= count_) return false;
    const std::size_t chunk = KtTriangleList::kChunkRecords;
    const std::size_t n = std::min(count_ - next_, chunk - next_ % chunk);
    run = {&list_[next_], n};
    next_ += n;
    return true;
  }

 private:
  const KtTriangleList& list_;
  std::size_t count_;
  std::size_t next_ = 0;
};

}  // namespace

#if defined(__x86_64__)
namespace {

// MeasureXyExtent with AVX2: one load takes a record's three vertices but
// the last Z (x0 y0 z0 x1 y1 z1 x2 y2); the two Z lanes are left out when
// the lanes are gathered.
__attribute__((target("avx2"))) KtXyExtent MeasureXyExtentAvx2(const KtTriangleList& list, std::size_t count) {
  // Loading 32 bytes from v[0][0], at offset 4, stays inside the 52-byte record.
  static_assert(offsetof(KtTriangle, v) == 4 && sizeof(KtTriangle::v) == 36, "a record's vertices follow its flags");
  KtXyExtent e;
  // A float whose exponent bits are all ones is an infinity or a NaN. Masking it and comparing
  // with the mask finds such values lane by lane.
  const __m256 exponent = _mm256_castsi256_ps(_mm256_set1_epi32(0x7F800000));
  // low starts at +infinity and high at -infinity, so a count of 0 leaves x0 > x1.
  __m256 low = _mm256_set1_ps(e.x0), high = _mm256_set1_ps(e.x1), not_finite = _mm256_setzero_ps();
  RecordRuns runs(list, count);
  for (std::span<const KtTriangle> run; runs.Next(run);) {
    for (const KtTriangle& t : run) {
      const __m256 xy = _mm256_loadu_ps(&t.v[0][0]);
      low = _mm256_min_ps(low, xy);
      high = _mm256_max_ps(high, xy);
      not_finite = _mm256_or_ps(not_finite, _mm256_cmp_ps(_mm256_and_ps(xy, exponent), exponent, _CMP_EQ_OQ));
    }
  }
  alignas(32) float lows[8], highs[8];
  _mm256_store_ps(lows, low);
  _mm256_store_ps(highs, high);
  // Lanes 0, 3 and 6 hold each vertex's X and lanes 1, 4 and 7 its Y; lanes 2 and 5 are Z and are
  // skipped.
  e.x0 = std::min({lows[0], lows[3], lows[6]});
  e.y0 = std::min({lows[1], lows[4], lows[7]});
  e.x1 = std::max({highs[0], highs[3], highs[6]});
  e.y1 = std::max({highs[1], highs[4], highs[7]});
  constexpr int kXyLanes = 0b11011011;
  e.finite = (_mm256_movemask_ps(not_finite) & kXyLanes) == 0;
  return e;
}

const bool g_extent_avx2 = __builtin_cpu_supports("avx2");

}  // namespace
#endif

namespace {
// Relaxed order is enough, because the flag only chooses between two ways of computing the same
// extent.
std::atomic<bool> g_extent_use_avx2{true};
}  // namespace

void UseAvx2ForXyExtents(bool use) { g_extent_use_avx2.store(use, std::memory_order_relaxed); }

// A vertex's X and Y are taken as one pair (SSE2, which every x86-64 has),
// a chunk's records at a time; with AVX2, a record at a time.
KtXyExtent MeasureXyExtent(const KtTriangleList& list, std::size_t count) {
  KtXyExtent e;
#if defined(__x86_64__)
  if (g_extent_avx2 && g_extent_use_avx2.load(std::memory_order_relaxed)) return MeasureXyExtentAvx2(list, count);
  const __m128 exponent = _mm_castsi128_ps(_mm_set1_epi32(0x7F800000));
  __m128 low = _mm_set1_ps(e.x0), high = _mm_set1_ps(e.x1), not_finite = _mm_setzero_ps();
  RecordRuns runs(list, count);
  for (std::span<const KtTriangle> run; runs.Next(run);) {
    for (const KtTriangle& t : run) {
      for (const auto& v : t.v) {
        // The pair goes into the low 64 bits of the register. The upper two lanes are zero, and
        // only lanes 0 and 1 are read at the end.
        std::int64_t pair;
        std::memcpy(&pair, v, sizeof pair);
        const __m128 xy = _mm_castsi128_ps(_mm_cvtsi64_si128(pair));
        low = _mm_min_ps(low, xy);
        high = _mm_max_ps(high, xy);
        not_finite = _mm_or_ps(not_finite, _mm_cmpeq_ps(_mm_and_ps(xy, exponent), exponent));
      }
    }
  }
  alignas(16) float lows[4], highs[4];
  _mm_store_ps(lows, low);
  _mm_store_ps(highs, high);
  e.x0 = lows[0];
  e.y0 = lows[1];
  e.x1 = highs[0];
  e.y1 = highs[1];
  e.finite = (_mm_movemask_ps(not_finite) & 3) == 0;
#else
  // fabs of an infinity is above the largest float, and a NaN compares false, so both clear
  // finite.
  constexpr float kLargest = std::numeric_limits<float>::max();
  for (std::size_t k = 0; k < count; ++k) {
    for (const auto& v : list[k].v) {
      e.finite &= std::fabs(v[0]) <= kLargest && std::fabs(v[1]) <= kLargest;
      e.x0 = std::min(e.x0, v[0]);
      e.x1 = std::max(e.x1, v[0]);
      e.y0 = std::min(e.y0, v[1]);
      e.y1 = std::max(e.y1, v[1]);
    }
  }
#endif
  return e;
}

}  // namespace tarvik
