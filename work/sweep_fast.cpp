#include "work/sweep_fast.h"

#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "work/sweep.h"
#include "work/sweep_rules.h"

namespace tarvik {
namespace {

using namespace sweep_rules;

void SetTriangle(KtTriangle& t, const float a[3], const float b[3], const float c[3], const float n[3],
                 std::int32_t flags) {
  t.flags = flags;
  for (int k = 0; k < 3; ++k) {
    t.v[0][k] = a[k];
    t.v[1][k] = b[k];
    t.v[2][k] = c[k];
    t.n[k] = n[k];
  }
}

// leading[f] = 1 when n.d >= 1e-5 (the reference's n.d, in its order).
void MarkLeadingScalar(const double* normals, std::size_t count, double dx, double dy, double dz,
                       unsigned char* leading) {
  for (std::size_t f = 0; f < count; ++f) {
    const double* n = normals + 3 * f;
    leading[f] = n[0] * dx + n[1] * dy + n[2] * dz < kLeadingDot ? 0 : 1;
  }
}

#if defined(__x86_64__)
// Four faces at a time: the same products and sums, each rounded alone.
__attribute__((target("avx2"))) void MarkLeadingAvx2(const double* normals, std::size_t count, double dx,
                                                     double dy, double dz, unsigned char* leading) {
  const __m256d vx = _mm256_set1_pd(dx), vy = _mm256_set1_pd(dy), vz = _mm256_set1_pd(dz);
  const __m256d limit = _mm256_set1_pd(kLeadingDot);
  const __m256i gather = _mm256_setr_epi64x(0, 3, 6, 9);
  std::size_t f = 0;
  for (; f + 4 <= count; f += 4) {
    const double* n = normals + 3 * f;
    const __m256d nx = _mm256_i64gather_pd(n, gather, 8);
    const __m256d ny = _mm256_i64gather_pd(n + 1, gather, 8);
    const __m256d nz = _mm256_i64gather_pd(n + 2, gather, 8);
    const __m256d dot = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(nx, vx), _mm256_mul_pd(ny, vy)), _mm256_mul_pd(nz, vz));
    const int trailing = _mm256_movemask_pd(_mm256_cmp_pd(dot, limit, _CMP_LT_OQ));
    for (int k = 0; k < 4; ++k) leading[f + static_cast<std::size_t>(k)] = ((trailing >> k) & 1) != 0 ? 0 : 1;
  }
  MarkLeadingScalar(normals + 3 * f, count - f, dx, dy, dz, leading + f);
}

const bool g_has_avx2 = __builtin_cpu_supports("avx2");
#endif

void MarkLeading(const void* normals, std::size_t count, double dx, double dy, double dz, unsigned char* leading) {
  const double* n = static_cast<const double*>(normals);
#if defined(__x86_64__)
  if (g_has_avx2) {
    MarkLeadingAvx2(n, count, dx, dy, dz, leading);
    return;
  }
#endif
  MarkLeadingScalar(n, count, dx, dy, dz, leading);
}

}  // namespace

KtSweepPlan::KtSweepPlan(const KtPolyTool& solid) : centre_(solid.centre_point()) {
  const auto& vertices = solid.vertices();
  vertices_.reserve(vertices.size() * 3);
  for (const KtPolyVertex& v : vertices) {
    vertices_.push_back(v.x);
    vertices_.push_back(v.y);
    vertices_.push_back(v.z);
  }
  const auto& faces = solid.faces();
  faces_.reserve(faces.size());
  normals_.reserve(faces.size());
  for (const KtPolyFace& f : faces) {
    Face face;
    for (int k = 0; k < 3; ++k) face.v[k] = f.v[k];
    normals_.push_back({f.nx, f.ny, f.nz});
    face.n[0] = f.nx;
    face.n[1] = f.ny;
    face.n[2] = f.nz;
    face.tag_flags = TagFlags(f.tag);
    face.all_flags = TagFlags(f.tag) | ClassFlag(f.face_class);
    face.vertical = f.face_class == kFaceVertical;
    face.facing_down = std::fabs(double{f.nz}) > kFacingDown;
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
    edge.v0 = e.v0;
    edge.v1 = e.v1;
    edge_faces_.push_back({e.f0, e.f1});
    edge.tag = first.tag == 0 && second.tag == 0 ? kTriangleUntagged : first.tag;
    edge.mean[0] = static_cast<float>((double{first.nx} + second.nx) * 0.5);
    edge.mean[1] = static_cast<float>((double{first.ny} + second.ny) * 0.5);
    edge.mean[2] = static_cast<float>((double{first.nz} + second.nz) * 0.5);
    edge.mean_class = NormalClassFlag(edge.mean);
    edge.both_vertical = first.face_class == kFaceVertical && second.face_class == kFaceVertical;
    edges_.push_back(edge);
  }
  for (int e : TopRingEdges(solid)) {
    const KtPolyEdge& edge = solid.edges()[static_cast<std::size_t>(e)];
    RingEdge ring;
    ring.v0 = edge.v0;
    ring.v1 = edge.v1;
    ring.f0 = edge.f0;
    if (edge.f0 >= 0) {
      const KtPolyFace& face = faces[static_cast<std::size_t>(edge.f0)];
      ring.n[0] = face.nx;
      ring.n[1] = face.ny;
      ring.n[2] = face.nz;
    } else {
      ring.n[0] = ring.n[1] = ring.n[2] = 0;
    }
    top_ring_.push_back(ring);
  }
  placed_.resize(vertices_.size());
  leading_.resize(faces_.size());
}

void KtSweepPlan::PlaceVertices(const KtPoint3d& at) {
  const std::size_t count = vertices_.size();
  const float* v = vertices_.data();
  float* p = placed_.data();
  for (std::size_t k = 0; k < count; k += 3) {
    p[k] = static_cast<float>(double{v[k]} + at.x);
    p[k + 1] = static_cast<float>(double{v[k + 1]} + at.y);
    p[k + 2] = static_cast<float>(double{v[k + 2]} + at.z);
  }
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
  PlaceVertices(end);
  const std::size_t face_count = faces_.size();
  unsigned char* leading = leading_.data();
  MarkLeading(normals_.data(), face_count, dx, dy, dz, leading);
  const float* placed = placed_.data();
  KtTriangle t;
  for (std::size_t f = 0; f < face_count; ++f) {
    const Face& face = faces_[f];
    if (leading[f] == 0) {
      if (mode != kSweepCut) {
        float a[3], b[3], c[3];
        for (int k = 0; k < 3; ++k) {
          const float* vertex = &vertices_[static_cast<std::size_t>(face.v[k]) * 3];
          float* target = k == 0 ? a : (k == 1 ? b : c);
          target[0] = static_cast<float>(double{vertex[0]} + start.x);
          target[1] = static_cast<float>(double{vertex[1]} + start.y);
          target[2] = static_cast<float>(double{vertex[2]} + start.z);
        }
        SetTriangle(t, a, b, c, face.n, face.tag_flags);
        if (out.Add(t) < 0) return false;
      }
      continue;
    }
    if (!(face.facing_down || mode == kSweepClearance)) continue;
    const float* a = placed + static_cast<std::size_t>(face.v[0]) * 3;
    const float* b = placed + static_cast<std::size_t>(face.v[1]) * 3;
    const float* c = placed + static_cast<std::size_t>(face.v[2]) * 3;
    if (mode == kSweepCut && !(double{a[2]} < height_limit || double{b[2]} < height_limit ||
                               double{c[2]} < height_limit)) {
      continue;
    }
    SetTriangle(t, a, b, c, face.n, face.all_flags);
    if (out.Add(t) < 0) return false;
  }
  // A vertical move is bounded by the faces alone.
  if (std::fabs(dx) < kVerticalMove && std::fabs(dy) < kVerticalMove) return true;

  const EdgeFaces* edge_faces = edge_faces_.data();
  const std::size_t edge_count = edge_faces_.size();
  for (std::size_t e = 0; e < edge_count; ++e) {
    if (leading[edge_faces[e].f0] == leading[edge_faces[e].f1]) continue;
    const Edge& edge = edges_[e];
    if (mode == kSweepCut && edge.both_vertical) continue;
    if (!EmitQuad(edge.v0, edge.v1, edge.mean, edge.tag, edge.mean_class, out)) return false;
  }
  if (top_ring_out != nullptr) {
    for (const RingEdge& ring : top_ring_) {
      if (ring.f0 < 0 || leading[ring.f0] == 0) continue;
      const float* n = ring.n;
      const std::int32_t known = mode == kSweepCut ? NormalClassFlag(n) : 0;
      if (!EmitQuad(ring.v0, ring.v1, n, kTriangleUntagged, known, *top_ring_out)) return false;
    }
  }
  return true;
}

bool KtSweepPlan::EmitQuad(int v0, int v1, const float face_normal[3], std::int32_t flags_base,
                           std::int32_t known_class, KtTriangleList& out) {
  const float* p0 = &vertices_[static_cast<std::size_t>(v0) * 3];
  const float* p1 = &vertices_[static_cast<std::size_t>(v1) * 3];
  float a0[3], a1[3], b0[3], b1[3];
  for (int k = 0; k < 3; ++k) {
    a0[k] = static_cast<float>(double{p0[k]} + start_[k]);
    a1[k] = static_cast<float>(double{p1[k]} + start_[k]);
  }
  const float* e0 = &placed_[static_cast<std::size_t>(v0) * 3];
  const float* e1 = &placed_[static_cast<std::size_t>(v1) * 3];
  for (int k = 0; k < 3; ++k) {
    b0[k] = e0[k];
    b1[k] = e1[k];
  }
  float normal[3] = {face_normal[0], face_normal[1], face_normal[2]};
  std::int32_t class_flag = known_class;
  if (mode_ != kSweepCut) {
    PlaneNormal(a0, a1, b1, normal);
    class_flag = NormalClassFlag(normal);
  }
  const std::int32_t flags = flags_base | class_flag;
  KtTriangle first, second;
  SetTriangle(first, a0, a1, b1, normal, flags);
  SetTriangle(second, a0, b1, b0, normal, flags);
  for (const KtTriangle* t : {&first, &second}) {
    if ((AnyBelow(*t, height_limit_) || mode_ != kSweepCut) && out.Add(*t) < 0) return false;
  }
  return true;
}

void KtSweepPlan::PlaneNormal(const float a[3], const float b[3], const float c[3], float normal[3]) const {
  const double ux = double{b[0]} - a[0], uy = double{b[1]} - a[1], uz = double{b[2]} - a[2];
  const double vx = double{c[0]} - a[0], vy = double{c[1]} - a[1], vz = double{c[2]} - a[2];
  double nx = uy * vz - uz * vy;
  double ny = uz * vx - ux * vz;
  double nz = ux * vy - uy * vx;
  const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
  if (!(length > 0.0)) return;
  nx /= length;
  ny /= length;
  nz /= length;
  const double mx = (double{a[0]} + b[0] + c[0]) / 3.0 - (double{centre_.x} + start_[0]);
  const double my = (double{a[1]} + b[1] + c[1]) / 3.0 - (double{centre_.y} + start_[1]);
  const double mz = (double{a[2]} + b[2] + c[2]) / 3.0 - (double{centre_.z} + start_[2]);
  if (nx * mx + ny * my + nz * mz < 0) {
    nx = -nx;
    ny = -ny;
    nz = -nz;
  }
  normal[0] = static_cast<float>(nx);
  normal[1] = static_cast<float>(ny);
  normal[2] = static_cast<float>(nz);
}

bool KtSweepPlan::Place(const KtPoint3d& at, double height_limit, int mode, KtTriangleList& out) {
  PlaceVertices(at);
  const float* placed = placed_.data();
  KtTriangle t;
  for (const Face& face : faces_) {
    if (face.vertical) continue;
    if (!(face.facing_down || mode == kSweepClearance)) continue;
    const float* a = placed + static_cast<std::size_t>(face.v[0]) * 3;
    const float* b = placed + static_cast<std::size_t>(face.v[1]) * 3;
    const float* c = placed + static_cast<std::size_t>(face.v[2]) * 3;
    if (mode != kSweepClearance &&
        !(double{a[2]} < height_limit || double{b[2]} < height_limit || double{c[2]} < height_limit)) {
      continue;
    }
    SetTriangle(t, a, b, c, face.n, face.all_flags);
    if (out.Add(t) < 0) return false;
  }
  return true;
}

}  // namespace tarvik
