// KtTriangleList: the triangles a sweep emits and the rasteriser cuts.
//
// Records live in chunks of 65,536; a chunk is allocated whole when the list
// first needs it and kept until the list dies, so a list reused segment after
// segment stops allocating once it has reached its largest size. Clear()
// only sets the count back to 0.
//
// A list cannot grow past its cap (given at construction) or past the memory
// it can get. Adding then fails (Add returns -1) and the list's status()
// turns to a failure that stays until Clear(): the caller must check ok()
// after filling a list and report the failure, because a list that lost
// triangles bounds a different volume than the one asked for. The rasteriser
// refuses to cut a failed list.
//
// Instead of keeping its triangles, a list can be bound to a binary STL file
// (BindStl ... CloseStl): every added triangle is then written as an STL
// facet. The file is written beside its target under a temporary name and
// renamed over it only when CloseStl succeeds, so a failed or abandoned dump
// never leaves a half-written target.
//
// A list also saves and reads its own dump: a header of three little-endian
// int32 words (4000, the header length in bytes, the triangle count),
// padded to the header length, then `count` 52-byte records as in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace tarvik {

// Flag bits of a triangle record. Bits 0-7 hold the low part of the face
// tag (4 for an untagged face); bits 16-31 the face tag of the solid.
inline constexpr std::int32_t kTriangleHorizontal = 0x100;
inline constexpr std::int32_t kTriangleVertical = 0x200;
inline constexpr std::int32_t kTriangleUntagged = 4;
inline constexpr std::uint32_t kTriangleTagMask = 0xFFFF0000U;
// Face tags the solids carry (the cut copies them into its flags).
inline constexpr std::uint32_t kTagToolAndHolder = 0x10000;
inline constexpr std::uint32_t kTagHolderCap = 0x1000000;
inline constexpr std::uint32_t kTagInsertBody = 0x4000000;

// One triangle, 52 bytes, the layout of the dump's records.
struct KtTriangle {
  std::int32_t flags = 0;
  float v[3][3] = {};  // three vertices (x, y, z), machine coordinates
  float n[3] = {};     // outward unit normal
};
static_assert(sizeof(KtTriangle) == 52, "a triangle record is 52 bytes");

// Identifies a triangle dump.
inline constexpr std::int32_t kTriangleDumpMagic = 4000;
inline constexpr std::size_t kTriangleDumpHeaderBytes = 256;
inline constexpr std::size_t kTriangleRecordBytes = 52;
inline constexpr std::size_t kStlHeaderBytes = 84;
inline constexpr std::size_t kStlFacetBytes = 50;

class KtTriangleList;

// The XY extent of triangles: the lowest and highest X and Y of their
// vertices (x0 > x1 when there are none), and whether every X and Y is
// finite (the bounds then mean nothing).
struct KtXyExtent {
  float x0 = std::numeric_limits<float>::infinity(), x1 = -std::numeric_limits<float>::infinity();
  float y0 = std::numeric_limits<float>::infinity(), y1 = -std::numeric_limits<float>::infinity();
  bool finite = true;
};

// The extent of the first `count` triangles of `list`.
KtXyExtent MeasureXyExtent(const KtTriangleList& list, std::size_t count);
// For tests: false measures with the SSE2 code on a processor with AVX2
// too (the two give the same extent).
void UseAvx2ForXyExtents(bool use);

class KtTriangleList {
 public:
  static constexpr std::size_t kChunkRecords = 65536;
  // The first chunk starts this small and doubles up to a whole chunk: a
  // segment's list seldom holds more than a few thousand triangles.
  static constexpr std::size_t kFirstChunkRecords = 1024;
  // 256 chunks: 16,777,216 triangles, 872 MB. Far above what a tool sweep
  // emits for one segment (a few hundred thousand at the finest tolerance),
  // so reaching it means a runaway build, not a real cut.
  static constexpr std::size_t kDefaultMaxTriangles = 256 * kChunkRecords;

  // `max_triangles` is the cap (at least 1, at most INT32_MAX).
  explicit KtTriangleList(std::size_t max_triangles = kDefaultMaxTriangles);
  // Discards a binding that was never closed (the target stays untouched).
  ~KtTriangleList();
  KtTriangleList(const KtTriangleList&) = delete;
  KtTriangleList& operator=(const KtTriangleList&) = delete;

  // Appends a triangle (or writes it to the bound STL file); returns its
  // index, or -1 when the list cannot take it (see status()).
  int Add(const KtTriangle& triangle);
  // Appending many triangles without a call per triangle: Reserve gives
  // the records where the next triangles go, one run of `room` (at least 1)
  // contiguous records; the caller fills some of them in order and Commit
  // counts the first `written` (at most `room`) as added. Nothing is added
  // until Commit, and a list reserved again before Commit forgets what was
  // written. Reserve returns nullptr (room 0) when Add would fail (the
  // list full, no memory, an earlier failure), with the same status. A
  // bound list hands out a run of a small staging buffer (Reserve also
  // fails when it cannot allocate that) and writes the facets at Commit;
  // Commit is false when a write failed (see status()), and always true
  // for a list in memory.
  KtTriangle* Reserve(std::size_t& room);
  bool Commit(std::size_t written) {
    if (bound()) return CommitStl(written);
    count_ += written;
    return true;
  }
  // Count back to 0 and the status back to ok; chunks are kept. A bound
  // file is not affected.
  void Clear();
  // Room for `records` triangles in all, so that adding up to that many
  // allocates nothing; false, with nothing changed but perhaps room, when
  // the cap is below that, the list is bound or there is no memory.
  bool Prepare(std::size_t records) { return records <= max_triangles_ && !bound() && EnsureCapacity(records); }

  // Triangles held in memory (none are held while bound to a file).
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const KtTriangle& operator[](std::size_t index) const {
    return chunks_[index / kChunkRecords][index % kChunkRecords];
  }
  KtTriangle& operator[](std::size_t index) { return chunks_[index / kChunkRecords][index % kChunkRecords]; }

  std::size_t max_triangles() const { return max_triangles_; }
  // Records allocated: the first chunk's, then whole chunks.
  std::size_t capacity() const {
    return chunks_.empty() ? 0 : first_chunk_records_ + (chunks_.size() - 1) * kChunkRecords;
  }

  // False once an Add failed since the last Clear(); status() says why.
  bool ok() const { return status_.ok; }
  const platform::Status& status() const { return status_; }

  // Binary STL binding. BindStl starts the file (false, with the reason in
  // status(), when it cannot be created); CloseStl writes the final header
  // and puts the file in place, returning the first failure of the whole
  // dump. While bound, Add writes facets instead of keeping triangles.
  bool BindStl(const std::filesystem::path& target);
  platform::Status CloseStl();
  bool bound() const { return stl_file_ != nullptr; }
  // Facets written to the bound file so far.
  std::size_t stl_count() const { return stl_count_; }

  // Saves the triangles held in memory as a dump, safely. An empty list has
  // no dump (a dump of 0 triangles is not readable) and fails.
  platform::Status SaveDump(const std::filesystem::path& path) const;
  // Replaces the triangles by those of a dump. The header and the file size
  // are checked before anything is allocated; on any failure the list stays
  // as it was.
  platform::Status LoadDump(const std::filesystem::path& path);
  platform::Status LoadDumpFromMemory(std::string_view bytes);

 private:
  bool Fail(std::string reason);
  bool EnsureCapacity(std::size_t records);
  bool WriteFacet(const KtTriangle& triangle);
  bool FailFull();
  bool CommitStl(std::size_t written);
  void DiscardStl();

  // Chunks are raw storage: a record is written before it is counted, so
  // a new chunk is not filled first (64 Ki records, 3.4 MB, whose pages
  // the system then gives only as they are used).
  struct ChunkDelete {
    void operator()(KtTriangle* records) const { ::operator delete(records); }
  };
  std::vector<std::unique_ptr<KtTriangle[], ChunkDelete>> chunks_;
  // Records of the first chunk (a whole chunk before there is a second).
  std::size_t first_chunk_records_ = 0;
  std::size_t count_ = 0;
  std::size_t max_triangles_ = kDefaultMaxTriangles;
  platform::Status status_;

  std::FILE* stl_file_ = nullptr;
  std::filesystem::path stl_target_;
  std::filesystem::path stl_temp_;
  std::size_t stl_count_ = 0;
  platform::Status stl_status_;
  // Reserve's records while bound (allocated at the first Reserve).
  std::unique_ptr<KtTriangle[]> stl_staging_;
};

}  // namespace tarvik
