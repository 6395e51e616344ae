#include "work/sweep_fast.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "work/sweep.h"
#include "work/sweep_rules.h"

namespace tarvik {

using namespace sweep_rules;

// Writes triangles straight into the list's records, a run at a time: one
// Reserve and one Commit per run instead of a call per triangle. The list
// counts the triangles at Flush (or when the run is used up), so a plan
// flushes before it returns and before another appender takes the same
// list.
class KtSweepPlan::Appender {
 public:
  explicit Appender(KtTriangleList& list) : list_(list) {}
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;

  // Where the next triangle goes; nullptr when the list cannot take it
  // (its status says why). Keep() adds what was written there.
  KtTriangle* Next() { return at_ != stop_ ? at_ : Refill(); }
  void Keep() { ++at_; }
  // Room for up to `wanted` triangles in a row: where they go, and in
  // `got` how many fit (at least 1); Advance(n) adds the first n of them.
  KtTriangle* Take(std::size_t wanted, std::size_t& got) {
    KtTriangle* t = Next();
    got = t == nullptr ? 0 : std::min(wanted, static_cast<std::size_t>(stop_ - at_));
    return t;
  }
  void Advance(std::size_t n) { at_ += n; }
  bool Flush() {
    const bool ok = list_.Commit(static_cast<std::size_t>(at_ - run_));
    run_ = at_ = stop_ = nullptr;
    return ok;
  }

 private:
  KtTriangle* Refill() {
    if (!Flush()) return nullptr;
    std::size_t room = 0;
    run_ = at_ = list_.Reserve(room);
    stop_ = at_ + room;
    return at_;
  }

  KtTriangleList& list_;
  KtTriangle* run_ = nullptr;
  KtTriangle* at_ = nullptr;
  KtTriangle* stop_ = nullptr;
};

namespace {

constexpr float kNoLowest = std::numeric_limits<float>::infinity();

// A block in which every face leads (placing a solid has no move).
constexpr unsigned char kAllLead[32] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                        1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
static_assert(sizeof kAllLead == KtSweepPlan::kBlock, "one byte per face of a block");

void SetTriangle(KtTriangle& t, const float a[3], const float b[3], const float c[3], const float n[3],
                 std::int32_t flags) {
  t.flags = flags;
  std::memcpy(t.v[0], a, 3 * sizeof(float));
  std::memcpy(t.v[1], b, 3 * sizeof(float));
  std::memcpy(t.v[2], c, 3 * sizeof(float));
  std::memcpy(t.n, n, 3 * sizeof(float));
}

// The lower of two heights, a NaN counting as no height: a NaN vertex is
// never below anything.
float Lower(float a, float b) {
  const float low = std::fmin(a, b);
  return std::isnan(low) ? kNoLowest : low;
}

// leading[f] = 1 when n.d >= 1e-5 (the reference's n.d, in its order).
void MarkLeadingScalar(const float* nx, const float* ny, const float* nz, std::size_t count, double dx, double dy,
                       double dz, unsigned char* leading) {
  for (std::size_t f = 0; f < count; ++f) {
    leading[f] = double{nx[f]} * dx + double{ny[f]} * dy + double{nz[f]} * dz < kLeadingDot ? 0 : 1;
  }
}

void PlaceScalar(const float* v, std::size_t count, double x, double y, double z, float* placed) {
  for (std::size_t k = 0; k < count; k += 3) {
    placed[k] = static_cast<float>(double{v[k]} + x);
    placed[k + 1] = static_cast<float>(double{v[k + 1]} + y);
    placed[k + 2] = static_cast<float>(double{v[k + 2]} + z);
  }
}

#if defined(__x86_64__)
// The four leading bytes of a group of four faces, by the mask of its
// trailing ones.
constexpr std::uint32_t LeadingBytes(int trailing) {
  std::uint32_t bytes = 0;
  for (int k = 0; k < 4; ++k) {
    if (((trailing >> k) & 1) == 0) bytes |= 1U << (8 * k);
  }
  return bytes;
}
constexpr std::uint32_t kLeadingBytes[16] = {LeadingBytes(0),  LeadingBytes(1),  LeadingBytes(2),  LeadingBytes(3),
                                             LeadingBytes(4),  LeadingBytes(5),  LeadingBytes(6),  LeadingBytes(7),
                                             LeadingBytes(8),  LeadingBytes(9),  LeadingBytes(10), LeadingBytes(11),
                                             LeadingBytes(12), LeadingBytes(13), LeadingBytes(14), LeadingBytes(15)};

// Four faces at a time: the same products and sums, each rounded alone
// (widening a float to double is exact).
__attribute__((target("avx2"))) void MarkLeadingAvx2(const float* nx, const float* ny, const float* nz,
                                                     std::size_t count, double dx, double dy, double dz,
                                                     unsigned char* leading) {
  const __m256d vx = _mm256_set1_pd(dx), vy = _mm256_set1_pd(dy), vz = _mm256_set1_pd(dz);
  const __m256d limit = _mm256_set1_pd(kLeadingDot);
  std::size_t f = 0;
  for (; f + 4 <= count; f += 4) {
    const __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(nx + f));
    const __m256d y = _mm256_cvtps_pd(_mm_loadu_ps(ny + f));
    const __m256d z = _mm256_cvtps_pd(_mm_loadu_ps(nz + f));
    const __m256d dot = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(x, vx), _mm256_mul_pd(y, vy)), _mm256_mul_pd(z, vz));
    const std::uint32_t bytes = kLeadingBytes[_mm256_movemask_pd(_mm256_cmp_pd(dot, limit, _CMP_LT_OQ))];
    std::memcpy(leading + f, &bytes, 4);
  }
  MarkLeadingScalar(nx + f, ny + f, nz + f, count - f, dx, dy, dz, leading + f);
}

// Twelve coordinates (four vertices) at a time, each sum rounded to float
// as the scalar placement rounds it.
__attribute__((target("avx2"))) void PlaceAvx2(const float* v, std::size_t count, double x, double y, double z,
                                               float* placed) {
  const __m256d o0 = _mm256_setr_pd(x, y, z, x), o1 = _mm256_setr_pd(y, z, x, y), o2 = _mm256_setr_pd(z, x, y, z);
  std::size_t k = 0;
  for (; k + 12 <= count; k += 12) {
    _mm_storeu_ps(placed + k, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(v + k)), o0)));
    _mm_storeu_ps(placed + k + 4, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(v + k + 4)), o1)));
    _mm_storeu_ps(placed + k + 8, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(v + k + 8)), o2)));
  }
  PlaceScalar(v + k, count - k, x, y, z, placed + k);
}

// The faces of `mask` (bit k: templates[k]) placed with (x, y, z) into
// out[0], out[1] ..., at most `room` of them, their bits cleared; returns
// how many. Every vertex coordinate is the scalar float(double(v) +
// offset); flags and normal are copied.
__attribute__((target("avx2"))) std::size_t PlaceFacesAvx2(std::uint32_t& mask, std::size_t room,
                                                           const KtTriangle* templates, KtTriangle* out, double x,
                                                           double y, double z) {
  static_assert(offsetof(KtTriangle, v) == 4 && offsetof(KtTriangle, n) == 40, "a record is flags, v, n");
  const __m256d o0 = _mm256_setr_pd(x, y, z, x), o1 = _mm256_setr_pd(y, z, x, y), o2 = _mm256_set1_pd(z);
  std::uint32_t left = mask;  // not through the reference: the stores below might alias it
  std::size_t n = 0;
  for (; n < room && left != 0; ++n, left &= left - 1) {
    const auto* from = reinterpret_cast<const unsigned char*>(templates + std::countr_zero(left));
    auto* to = reinterpret_cast<unsigned char*>(out + n);
    // v0 v1.x | v1.yz v2.xy | v2.z n (the normal kept as it is).
    const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(from + 4));
    const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(from + 20));
    const __m128 c = _mm_loadu_ps(reinterpret_cast<const float*>(from + 36));
    const __m128 pa = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(a), o0));
    const __m128 pb = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(b), o1));
    const __m128 pc = _mm_blend_ps(c, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(c), o2)), 1);
    std::memcpy(to, from, 4);
    _mm_storeu_ps(reinterpret_cast<float*>(to + 4), pa);
    _mm_storeu_ps(reinterpret_cast<float*>(to + 20), pb);
    _mm_storeu_ps(reinterpret_cast<float*>(to + 36), pc);
  }
  mask = left;
  return n;
}

// Bit k: face k of the block leads and its lowest vertex, placed with
// `offset`, is below `limit` (the scalar test, four faces at a time).
__attribute__((target("avx2"))) std::uint32_t CutFaceMaskAvx2(const unsigned char* leading, const float* lowest,
                                                              double offset, double limit) {
  static_assert(KtSweepPlan::kBlock == 32, "one byte compare covers a block");
  const __m256i lead = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(leading));
  const auto trailing =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lead, _mm256_setzero_si256())));
  const __m256d off = _mm256_set1_pd(offset), lim = _mm256_set1_pd(limit);
  std::uint32_t below = 0;
  for (int g = 0; g < 8; ++g) {
    const __m256d sum = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(lowest + 4 * g)), off);
    const __m256d z = _mm256_cvtps_pd(_mm256_cvtpd_ps(sum));
    below |= static_cast<std::uint32_t>(_mm256_movemask_pd(_mm256_cmp_pd(z, lim, _CMP_LT_OQ))) << (4 * g);
  }
  return below & ~trailing;
}

bool g_use_avx2 = __builtin_cpu_supports("avx2");
#endif

std::size_t PlaceFacesScalar(std::uint32_t& mask, std::size_t room, const KtTriangle* templates, KtTriangle* out,
                             double x, double y, double z) {
  std::uint32_t left = mask;
  std::size_t n = 0;
  for (; n < room && left != 0; ++n, left &= left - 1) {
    const KtTriangle& from = templates[std::countr_zero(left)];
    KtTriangle& to = out[n];
    to = from;
    for (auto& vertex : to.v) {
      vertex[0] = static_cast<float>(double{vertex[0]} + x);
      vertex[1] = static_cast<float>(double{vertex[1]} + y);
      vertex[2] = static_cast<float>(double{vertex[2]} + z);
    }
  }
  mask = left;
  return n;
}

std::size_t PlaceFaces(std::uint32_t& mask, std::size_t room, const KtTriangle* templates, KtTriangle* out,
                       const double at[3]) {
#if defined(__x86_64__)
  if (g_use_avx2) return PlaceFacesAvx2(mask, room, templates, out, at[0], at[1], at[2]);
#endif
  return PlaceFacesScalar(mask, room, templates, out, at[0], at[1], at[2]);
}

std::uint32_t CutFaceMaskScalar(const unsigned char* leading, const float* lowest, double offset, double limit) {
  std::uint32_t mask = 0;
  for (std::size_t k = 0; k < KtSweepPlan::kBlock; ++k) {
    const bool below = double{static_cast<float>(double{lowest[k]} + offset)} < limit;
    mask |= static_cast<std::uint32_t>(leading[k] != 0 && below) << k;
  }
  return mask;
}

std::uint32_t CutFaceMask(const unsigned char* leading, const float* lowest, double offset, double limit) {
#if defined(__x86_64__)
  if (g_use_avx2) return CutFaceMaskAvx2(leading, lowest, offset, limit);
#endif
  return CutFaceMaskScalar(leading, lowest, offset, limit);
}

// Bit k: edge k of the block lies between a leading and a trailing face.
// Without a branch per edge: which edges they are follows the move, not
// the order of the edges.
std::uint32_t SilhouetteMaskScalar(const std::int32_t* f0, const std::int32_t* f1, const unsigned char* leading) {
  std::uint32_t mask = 0;
  for (std::size_t k = 0; k < KtSweepPlan::kBlock; ++k) {
    mask |= static_cast<std::uint32_t>(leading[f0[k]] ^ leading[f1[k]]) << k;
  }
  return mask;
}

#if defined(__x86_64__)
// Eight edges at a time: four bytes gathered from each face's leading byte
// on (the list is padded for the last face), of which only the first is
// compared.
__attribute__((target("avx2"))) std::uint32_t SilhouetteMaskAvx2(const std::int32_t* f0, const std::int32_t* f1,
                                                                 const unsigned char* leading) {
  const int* base = reinterpret_cast<const int*>(leading);
  std::uint32_t mask = 0;
  for (int g = 0; g < 4; ++g) {
    const __m256i i0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f0 + 8 * g));
    const __m256i i1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f1 + 8 * g));
    const __m256i differ = _mm256_xor_si256(_mm256_i32gather_epi32(base, i0, 1), _mm256_i32gather_epi32(base, i1, 1));
    const __m256 low_bit = _mm256_castsi256_ps(_mm256_slli_epi32(differ, 31));
    mask |= static_cast<std::uint32_t>(_mm256_movemask_ps(low_bit)) << (8 * g);
  }
  return mask;
}
#endif

std::uint32_t SilhouetteMask(const std::int32_t* f0, const std::int32_t* f1, const unsigned char* leading) {
#if defined(__x86_64__)
  if (g_use_avx2) return SilhouetteMaskAvx2(f0, f1, leading);
#endif
  return SilhouetteMaskScalar(f0, f1, leading);
}

std::size_t WholeBlocks(std::size_t count) {
  return (count + KtSweepPlan::kBlock - 1) / KtSweepPlan::kBlock * KtSweepPlan::kBlock;
}

}  // namespace

void KtSweepPlan::UseAvx2(bool use) {
#if defined(__x86_64__)
  g_use_avx2 = use && __builtin_cpu_supports("avx2");
#else
  (void)use;
#endif
}

KtSweepPlan::KtSweepPlan(const KtPolyTool& solid) : centre_(solid.centre_point()) {
  const auto& vertices = solid.vertices();
  vertices_.reserve(vertices.size() * 3);
  for (const KtPolyVertex& v : vertices) {
    vertices_.push_back(v.x);
    vertices_.push_back(v.y);
    vertices_.push_back(v.z);
    reach_.finite = reach_.finite && std::isfinite(v.x) && std::isfinite(v.y);
    reach_.x0 = std::min(reach_.x0, v.x);
    reach_.x1 = std::max(reach_.x1, v.x);
    reach_.y0 = std::min(reach_.y0, v.y);
    reach_.y1 = std::max(reach_.y1, v.y);
  }
  auto z_of = [&](int v) { return vertices[static_cast<std::size_t>(v)].z; };
  const auto& faces = solid.faces();
  faces_.reserve(faces.size());
  nx_.reserve(faces.size());
  ny_.reserve(faces.size());
  nz_.reserve(faces.size());
  cut_lowest_.assign(WholeBlocks(faces.size()), kNoLowest);
  face_block_lowest_.assign(cut_lowest_.size() / kBlock, kNoLowest);
  block_vertical_.assign(face_block_lowest_.size(), 0);
  templates_.reserve(faces.size());
  for (const KtPolyFace& f : faces) {
    Face face;
    for (int k = 0; k < 3; ++k) face.v[k] = 3 * f.v[k];
    nx_.push_back(f.nx);
    ny_.push_back(f.ny);
    nz_.push_back(f.nz);
    face.n[0] = f.nx;
    face.n[1] = f.ny;
    face.n[2] = f.nz;
    face.tag_flags = TagFlags(f.tag);
    face.all_flags = TagFlags(f.tag) | ClassFlag(f.face_class);
    face.vertical = f.face_class == kFaceVertical;
    face.facing_down = std::fabs(double{f.nz}) > kFacingDown;
    const std::size_t at = faces_.size();
    KtTriangle t;
    for (int k = 0; k < 3; ++k) {
      const KtPolyVertex& vertex = vertices[static_cast<std::size_t>(f.v[k])];
      t.v[k][0] = vertex.x;
      t.v[k][1] = vertex.y;
      t.v[k][2] = vertex.z;
    }
    std::memcpy(t.n, face.n, sizeof t.n);
    t.flags = face.all_flags;
    templates_.push_back(t);
    if (face.vertical) block_vertical_[at / kBlock] |= 1U << (at % kBlock);
    if (face.facing_down) {
      cut_lowest_[at] = Lower(Lower(z_of(f.v[0]), z_of(f.v[1])), z_of(f.v[2]));
      face_block_lowest_[at / kBlock] = Lower(face_block_lowest_[at / kBlock], cut_lowest_[at]);
    }
    faces_.push_back(face);
  }
  for (const KtPolyEdge& e : solid.edges()) {
    if (e.f0 < 0 || e.f1 < 0) continue;
    const KtPolyFace& first = faces[static_cast<std::size_t>(e.f0)];
    const KtPolyFace& second = faces[static_cast<std::size_t>(e.f1)];
    // Two faces with the same normal lead or trail together (the same
    // arithmetic on the same numbers): such an edge is never on the
    // silhouette.
    if (first.nx == second.nx && first.ny == second.ny && first.nz == second.nz) continue;
    Edge edge;
    edge.v0 = 3 * e.v0;
    edge.v1 = 3 * e.v1;
    edge.tag = first.tag == 0 && second.tag == 0 ? kTriangleUntagged : first.tag;
    edge.mean[0] = static_cast<float>((double{first.nx} + second.nx) * 0.5);
    edge.mean[1] = static_cast<float>((double{first.ny} + second.ny) * 0.5);
    edge.mean[2] = static_cast<float>((double{first.nz} + second.nz) * 0.5);
    edge.mean_class = NormalClassFlag(edge.mean);
    const float lowest = Lower(z_of(e.v0), z_of(e.v1));
    const bool both_vertical = first.face_class == kFaceVertical && second.face_class == kFaceVertical;
    for (Edges* list : {&all_edges_, &cut_edges_}) {
      if (list == &cut_edges_ && both_vertical) continue;
      const auto low_face = static_cast<std::uint32_t>(static_cast<std::size_t>(std::min(e.f0, e.f1)) / kBlock);
      const auto high_face = static_cast<std::uint32_t>(static_cast<std::size_t>(std::max(e.f0, e.f1)) / kBlock);
      if (list->edges.size() % kBlock == 0) {
        list->block_lowest.push_back(kNoLowest);
        list->block_faces.emplace_back(low_face, high_face);
      }
      list->block_lowest.back() = Lower(list->block_lowest.back(), lowest);
      auto& [low, high] = list->block_faces.back();
      low = std::min(low, low_face);
      high = std::max(high, high_face);
      list->f0.push_back(e.f0);
      list->f1.push_back(e.f1);
      list->edges.push_back(edge);
    }
  }
  // Padding edges join the last edge's first face to itself: never on the
  // silhouette, whatever its leading byte holds, and in the block's range.
  for (Edges* list : {&all_edges_, &cut_edges_}) {
    const std::int32_t face = list->f0.empty() ? 0 : list->f0.back();
    list->f0.resize(WholeBlocks(list->edges.size()), face);
    list->f1.resize(WholeBlocks(list->edges.size()), face);
  }
  for (int e : TopRingEdges(solid)) {
    const KtPolyEdge& edge = solid.edges()[static_cast<std::size_t>(e)];
    RingEdge ring;
    ring.v0 = 3 * edge.v0;
    ring.v1 = 3 * edge.v1;
    ring.f0 = edge.f0;
    if (edge.f0 >= 0) {
      const KtPolyFace& face = faces[static_cast<std::size_t>(edge.f0)];
      ring.n[0] = face.nx;
      ring.n[1] = face.ny;
      ring.n[2] = face.nz;
    } else {
      ring.n[0] = ring.n[1] = ring.n[2] = 0;
    }
    ring.n_class = NormalClassFlag(ring.n);
    top_ring_.push_back(ring);
  }
  placed_.resize(vertices_.size());
  placed_start_.resize(vertices_.size());
  // Padding faces trail; the last face's byte is read as the first of
  // four.
  leading_.assign(cut_lowest_.size() + 4, 0);
  face_blocks_wanted_.assign(face_block_lowest_.size(), 0);
  edge_blocks_wanted_.assign(cut_edges_.block_lowest.size(), 0);
}

void KtSweepPlan::PlaceVertices(const KtPoint3d& at, float* placed) const {
#if defined(__x86_64__)
  if (g_use_avx2) {
    PlaceAvx2(vertices_.data(), vertices_.size(), at.x, at.y, at.z, placed);
    return;
  }
#endif
  PlaceScalar(vertices_.data(), vertices_.size(), at.x, at.y, at.z, placed);
}

void KtSweepPlan::MarkLeading(std::size_t first_block, std::size_t last_block) {
  const std::size_t first = first_block * kBlock;
  const std::size_t count = std::min(faces_.size(), last_block * kBlock) - first;
#if defined(__x86_64__)
  if (g_use_avx2) {
    MarkLeadingAvx2(nx_.data() + first, ny_.data() + first, nz_.data() + first, count, move_[0], move_[1], move_[2],
                    leading_.data() + first);
    return;
  }
#endif
  MarkLeadingScalar(nx_.data() + first, ny_.data() + first, nz_.data() + first, count, move_[0], move_[1], move_[2],
                    leading_.data() + first);
}

bool KtSweepPlan::Leads(int face) const {
  const auto f = static_cast<std::size_t>(face);
  return !(double{nx_[f]} * move_[0] + double{ny_[f]} * move_[1] + double{nz_[f]} * move_[2] < kLeadingDot);
}

bool KtSweepPlan::Sweep(const KtPoint3d& start, const KtPoint3d& end, double height_limit, int mode,
                        KtTriangleList& out, KtTriangleList* top_ring_out) {
  start_[0] = start.x;
  start_[1] = start.y;
  start_[2] = start.z;
  end_[0] = end.x;
  end_[1] = end.y;
  end_[2] = end.z;
  height_limit_ = height_limit;
  mode_ = mode;
  const double dx = end.x - start.x, dy = end.y - start.y, dz = end.z - start.z;
  move_[0] = dx;
  move_[1] = dy;
  move_[2] = dz;
  // A vertical move is bounded by the faces alone.
  const bool vertical_move = std::fabs(dx) < kVerticalMove && std::fabs(dy) < kVerticalMove;
  if (!(mode == kSweepCut ? SweepCut(out, vertical_move) : SweepAll(out, vertical_move))) return false;
  if (vertical_move || top_ring_out == nullptr) return true;
  return TopRing(*top_ring_out);
}

// Mode 0: only leading faces facing down and the silhouette, and of those
// only what reaches below the height limit.
bool KtSweepPlan::SweepCut(KtTriangleList& out, bool vertical_move) {
  const double start_z = start_[2], end_z = end_[2];
  // Which faces lead is worked out only where it is asked: in the blocks
  // of faces and of edges that may reach below the limit.
  const std::size_t face_blocks = face_block_lowest_.size();
  unsigned char* faces_wanted = face_blocks_wanted_.data();
  for (std::size_t block = 0; block < face_blocks; ++block) {
    faces_wanted[block] = Below(face_block_lowest_[block], end_z) ? 1 : 0;
  }
  const std::size_t edge_blocks = cut_edges_.block_lowest.size();
  unsigned char* edges_wanted = edge_blocks_wanted_.data();
  for (std::size_t block = 0; block < edge_blocks; ++block) {
    const float lowest = cut_edges_.block_lowest[block];
    const bool wanted = !vertical_move && (Below(lowest, start_z) || Below(lowest, end_z));
    edges_wanted[block] = wanted ? 1 : 0;
    if (wanted) {
      const auto [low, high] = cut_edges_.block_faces[block];
      for (std::size_t face_block = low; face_block <= high; ++face_block) faces_wanted[face_block] |= 2;
    }
  }
  for (std::size_t block = 0; block < face_blocks;) {
    if (faces_wanted[block] == 0) {
      ++block;
      continue;
    }
    std::size_t last = block + 1;
    while (last < face_blocks && faces_wanted[last] != 0) ++last;
    MarkLeading(block, last);
    block = last;
  }

  const unsigned char* leading = leading_.data();
  Appender appender(out);
  for (std::size_t block = 0; block < face_blocks; ++block) {
    if ((faces_wanted[block] & 1) == 0) continue;
    const std::size_t first = block * kBlock;
    const std::uint32_t mask = CutFaceMask(leading + first, cut_lowest_.data() + first, end_z, height_limit_);
    if (!PlaceBlock(appender, first, mask, end_)) return false;
  }
  if (!vertical_move) {
    for (std::size_t block = 0; block < edge_blocks; ++block) {
      if (edges_wanted[block] == 0) continue;
      const std::size_t first = block * kBlock;
      for (std::uint32_t mask = SilhouetteMask(cut_edges_.f0.data() + first, cut_edges_.f1.data() + first, leading);
           mask != 0; mask &= mask - 1) {
        const Edge& edge = cut_edges_.edges[first + static_cast<std::size_t>(std::countr_zero(mask))];
        if (!EmitQuad(appender, edge.v0, edge.v1, edge.mean, edge.tag, edge.mean_class)) return false;
      }
    }
  }
  return appender.Flush();
}

// Other modes: every face (trailing ones at the start point) and every
// silhouette edge, whatever their height.
bool KtSweepPlan::PlaceBlock(Appender& out, std::size_t first, std::uint32_t mask, const double at[3]) {
  while (mask != 0) {
    std::size_t room = 0;
    KtTriangle* t = out.Take(kBlock, room);
    if (t == nullptr) return false;
    out.Advance(PlaceFaces(mask, room, templates_.data() + first, t, at));
  }
  return true;
}

bool KtSweepPlan::SweepAll(KtTriangleList& out, bool vertical_move) {
  MarkLeading(0, face_block_lowest_.size());
  PlaceVertices({end_[0], end_[1], end_[2]}, placed_.data());
  PlaceVertices({start_[0], start_[1], start_[2]}, placed_start_.data());
  const unsigned char* leading = leading_.data();
  const float* placed = placed_.data();
  const float* at_start = placed_start_.data();
  const bool clearance = mode_ == kSweepClearance;
  Appender appender(out);
  const std::size_t face_count = faces_.size();
  for (std::size_t f = 0; f < face_count; ++f) {
    const Face& face = faces_[f];
    if (leading[f] == 0) {
      KtTriangle* t = appender.Next();
      if (t == nullptr) return false;
      SetTriangle(*t, at_start + face.v[0], at_start + face.v[1], at_start + face.v[2], face.n, face.tag_flags);
      appender.Keep();
    } else if (face.facing_down || clearance) {
      KtTriangle* t = appender.Next();
      if (t == nullptr) return false;
      SetTriangle(*t, placed + face.v[0], placed + face.v[1], placed + face.v[2], face.n, face.all_flags);
      appender.Keep();
    }
  }
  if (!vertical_move) {
    const std::size_t edge_count = all_edges_.edges.size();
    for (std::size_t e = 0; e < edge_count; ++e) {
      if (leading[all_edges_.f0[e]] == leading[all_edges_.f1[e]]) continue;
      const Edge& edge = all_edges_.edges[e];
      if (!EmitQuad(appender, edge.v0, edge.v1, edge.mean, edge.tag, edge.mean_class)) return false;
    }
  }
  return appender.Flush();
}

bool KtSweepPlan::TopRing(KtTriangleList& out) {
  // The ring's faces are worked out here: mode 0 may not have looked at
  // their blocks.
  Appender appender(out);
  for (const RingEdge& ring : top_ring_) {
    if (ring.f0 < 0 || !Leads(ring.f0)) continue;
    if (!EmitQuad(appender, ring.v0, ring.v1, ring.n, kTriangleUntagged, ring.n_class)) return false;
  }
  return appender.Flush();
}

bool KtSweepPlan::EmitQuad(Appender& out, int v0, int v1, const float face_normal[3], std::int32_t flags_base,
                           std::int32_t known_class) {
  const float* p0 = vertices_.data() + v0;
  const float* p1 = vertices_.data() + v1;
  float a0[3], a1[3];
  for (int k = 0; k < 3; ++k) {
    a0[k] = static_cast<float>(double{p0[k]} + start_[k]);
    a1[k] = static_cast<float>(double{p1[k]} + start_[k]);
  }
  float b0[3], b1[3];
  for (int k = 0; k < 3; ++k) {
    b0[k] = static_cast<float>(double{p0[k]} + end_[k]);
    b1[k] = static_cast<float>(double{p1[k]} + end_[k]);
  }
  if (mode_ == kSweepCut) {
    // (a0, a1, b1) then (a0, b1, b0), each when a vertex is below the limit.
    const bool a_below = double{a0[2]} < height_limit_ || double{b1[2]} < height_limit_;
    const bool first = a_below || double{a1[2]} < height_limit_;
    const bool second = a_below || double{b0[2]} < height_limit_;
    const std::int32_t flags = flags_base | known_class;
    if (first) {
      KtTriangle* t = out.Next();
      if (t == nullptr) return false;
      SetTriangle(*t, a0, a1, b1, face_normal, flags);
      out.Keep();
    }
    if (second) {
      KtTriangle* t = out.Next();
      if (t == nullptr) return false;
      SetTriangle(*t, a0, b1, b0, face_normal, flags);
      out.Keep();
    }
    return true;
  }
  float normal[3] = {face_normal[0], face_normal[1], face_normal[2]};
  PlaneNormalAwayFrom(a0, a1, b1, centre_, start_, normal);
  const std::int32_t flags = flags_base | NormalClassFlag(normal);
  KtTriangle* t = out.Next();
  if (t == nullptr) return false;
  SetTriangle(*t, a0, a1, b1, normal, flags);
  out.Keep();
  t = out.Next();
  if (t == nullptr) return false;
  SetTriangle(*t, a0, b1, b0, normal, flags);
  out.Keep();
  return true;
}

bool KtSweepPlan::Place(const KtPoint3d& at, double height_limit, int mode, KtTriangleList& out) {
  height_limit_ = height_limit;
  const double offset[3] = {at.x, at.y, at.z};
  Appender appender(out);
  for (std::size_t block = 0; block < face_block_lowest_.size(); ++block) {
    const std::size_t first = block * kBlock;
    std::uint32_t mask = 0;
    if (mode == kSweepClearance) {
      // Every face.
      const std::size_t in_block = std::min(kBlock, faces_.size() - first);
      mask = in_block == kBlock ? ~0U : (1U << in_block) - 1;
    } else if (Below(face_block_lowest_[block], at.z)) {
      // The faces facing down that reach below the limit (every face
      // counts as leading).
      mask = CutFaceMask(kAllLead, cut_lowest_.data() + first, at.z, height_limit);
    }
    if (!PlaceBlock(appender, first, mask & ~block_vertical_[block], offset)) return false;
  }
  return appender.Flush();
}

}  // namespace tarvik
