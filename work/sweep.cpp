/*
 * Builds the triangles that bound a tool solid swept along a straight move, or standing at one
 * point. SweepSolid makes a Sweeper whose Faces pass marks each face as leading or trailing by the
 * sign of its normal dotted with the move. Silhouette and TopRing read those marks, so Faces must
 * run first. Silhouette edges (one leading face, one trailing) and top-ring edges become swept
 * quadrilaterals of two triangles each. The mode decides what the height limit, face class and
 * normal orientation filter out. A failed Add stops the work and returns false.
 */
#include "work/sweep.h"

#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "work/sweep_rules.h"

namespace tarvik {

namespace sweep_rules {

// Returns, in ring order, the first solid edge joining each pair of consecutive top-ring vertices
// in either direction, with the last vertex wrapping back to the first. Pairs with no matching
// edge are dropped, and a ring of fewer than 3 vertices gives an empty list.
std::vector<int> TopRingEdges(const KtPolyTool& solid) {
  const std::vector<int>& ring = solid.top_ring();
  const std::size_t n = ring.size();
  std::vector<int> found;
  if (n < 3) return found;
  // Orders the pair so that (a, b) and (b, a) give the same key, with the smaller index in the
  // high 32 bits; for example (7, 3) becomes (3 << 32) | 7.
  auto key = [](int a, int b) {
    const auto lo = static_cast<std::uint32_t>(a < b ? a : b);
    const auto hi = static_cast<std::uint32_t>(a < b ? b : a);
    return (static_cast<std::uint64_t>(lo) << 32) | hi;
  };
  std::unordered_map<std::uint64_t, std::size_t> position;
  // If a vertex pair repeats in the ring, emplace keeps its first position.
  for (std::size_t k = 0; k < n; ++k) position.emplace(key(ring[k], ring[(k + 1) % n]), k);
  std::vector<int> edge_at(n, -1);
  const auto& edges = solid.edges();
  for (std::size_t e = 0; e < edges.size(); ++e) {
    const auto hit = position.find(key(edges[e].v0, edges[e].v1));
    // For each ring position, only the first matching edge in edge order is kept.
    if (hit != position.end() && edge_at[hit->second] < 0) edge_at[hit->second] = static_cast<int>(e);
  }
  for (int e : edge_at) {
    if (e >= 0) found.push_back(e);
  }
  return found;
}

}  // namespace sweep_rules

namespace {

using namespace sweep_rules;

struct Vec3 {
  double x, y, z;
};

// Each coordinate is summed in double and rounded to float once.
void Place(const KtPolyVertex& vertex, const Vec3& offset, float out[3]) {
  out[0] = static_cast<float>(double{vertex.x} + offset.x);
  out[1] = static_cast<float>(double{vertex.y} + offset.y);
  out[2] = static_cast<float>(double{vertex.z} + offset.z);
}

// The face of the solid at `offset`.
KtTriangle FaceAt(const KtPolyTool& solid, const KtPolyFace& face, const Vec3& offset, std::int32_t flags) {
  KtTriangle t;
  t.flags = flags;
  for (int k = 0; k < 3; ++k) Place(solid.vertices()[static_cast<std::size_t>(face.v[k])], offset, t.v[k]);
  t.n[0] = face.nx;
  t.n[1] = face.ny;
  t.n[2] = face.nz;
  return t;
}

// Holds the move, its direction d_ = end - start, and one leading byte per face. Faces fills
// leading_, and Silhouette and TopRing read it.
class Sweeper {
 public:
  Sweeper(const KtPolyTool& solid, const KtPoint3d& start, const KtPoint3d& end, double height_limit, int mode)
      : solid_(solid),
        start_{start.x, start.y, start.z},
        end_{end.x, end.y, end.z},
        d_{end.x - start.x, end.y - start.y, end.z - start.z},
        height_limit_(height_limit),
        mode_(mode),
        leading_(solid.faces().size(), 0) {}

  bool Faces(KtTriangleList& out) {
    const auto& faces = solid_.faces();
    for (std::size_t f = 0; f < faces.size(); ++f) {
      const KtPolyFace& face = faces[f];
      const double dot = double{face.nx} * d_.x + double{face.ny} * d_.y + double{face.nz} * d_.z;
      // A face trails when its dot product is below kLeadingDot. For example, with a move along
      // +x, a face with normal (-1, 0, 0) gives a negative dot product, so it is placed at the
      // start, and cut mode drops it.
      if (dot < kLeadingDot) {
        if (mode_ != kSweepCut && out.Add(FaceAt(solid_, face, start_, TagFlags(face.tag))) < 0) return false;
        continue;
      }
      leading_[f] = 1;
      // A leading face is kept only when |nz| exceeds kFacingDown, except in clearance mode, which
      // keeps every leading face.
      if (std::fabs(double{face.nz}) > kFacingDown || mode_ == kSweepClearance) {
        const KtTriangle t = FaceAt(solid_, face, end_, TagFlags(face.tag) | ClassFlag(face.face_class));
        // In cut mode, a face is kept only if it has a vertex below the limit; every other mode
        // keeps it regardless.
        if ((AnyBelow(t, height_limit_) || mode_ != kSweepCut) && out.Add(t) < 0) return false;
      }
    }
    return true;
  }

  // Only x and y are tested, so a pure z move counts as vertical.
  bool IsVerticalMove() const { return std::fabs(d_.x) < kVerticalMove && std::fabs(d_.y) < kVerticalMove; }

  bool Silhouette(KtTriangleList& out) {
    const auto& faces = solid_.faces();
    for (const KtPolyEdge& edge : solid_.edges()) {
      // An edge with a missing face cannot lie between a leading and a trailing face.
      if (edge.f0 < 0 || edge.f1 < 0) continue;
      if (leading_[static_cast<std::size_t>(edge.f0)] == leading_[static_cast<std::size_t>(edge.f1)]) continue;
      const KtPolyFace& first = faces[static_cast<std::size_t>(edge.f0)];
      const KtPolyFace& second = faces[static_cast<std::size_t>(edge.f1)];
      if (mode_ == kSweepCut && first.face_class == kFaceVertical && second.face_class == kFaceVertical) continue;
      // The first face's tag is used unless both tags are zero.
      const std::int32_t tag = first.tag == 0 && second.tag == 0 ? kTriangleUntagged : first.tag;
      const float mean[3] = {static_cast<float>((double{first.nx} + second.nx) * 0.5),
                             static_cast<float>((double{first.ny} + second.ny) * 0.5),
                             static_cast<float>((double{first.nz} + second.nz) * 0.5)};
      if (!EmitQuad(edge, mean, out, [tag](std::int32_t class_flag) { return tag | class_flag; })) return false;
    }
    return true;
  }

  bool TopRing(KtTriangleList& out) {
    const auto& faces = solid_.faces();
    for (int e : TopRingEdges(solid_)) {
      const KtPolyEdge& edge = solid_.edges()[static_cast<std::size_t>(e)];
      // A ring edge is swept only when its first face leads.
      if (edge.f0 < 0 || !leading_[static_cast<std::size_t>(edge.f0)]) continue;
      const KtPolyFace& face = faces[static_cast<std::size_t>(edge.f0)];
      const float normal[3] = {face.nx, face.ny, face.nz};
      if (!EmitQuad(edge, normal, out, [](std::int32_t class_flag) { return kTriangleUntagged | class_flag; })) {
        return false;
      }
    }
    return true;
  }

 private:
  // The two triangles of the edge swept from S to E.
  template <class Flags>
  bool EmitQuad(const KtPolyEdge& edge, const float face_normal[3], KtTriangleList& out, Flags flags_for) {
    const KtPolyVertex& p0 = solid_.vertices()[static_cast<std::size_t>(edge.v0)];
    const KtPolyVertex& p1 = solid_.vertices()[static_cast<std::size_t>(edge.v1)];
    float a0[3], a1[3], b0[3], b1[3];
    Place(p0, start_, a0);
    Place(p1, start_, a1);
    Place(p0, end_, b0);
    Place(p1, end_, b1);
    float normal[3] = {face_normal[0], face_normal[1], face_normal[2]};
    // Outside cut mode, the normal is replaced by the plane normal of the first triangle, oriented
    // away from the centre point placed at start.
    if (mode_ != kSweepCut) {
      const double start[3] = {start_.x, start_.y, start_.z};
      PlaneNormalAwayFrom(a0, a1, b1, solid_.centre_point(), start, normal);
    }
    // The class flag is judged on the final normal, so it can differ between modes.
    const std::int32_t flags = flags_for(NormalClassFlag(normal));
    KtTriangle first = Triangle(a0, a1, b1, normal, flags);
    KtTriangle second = Triangle(a0, b1, b0, normal, flags);
    for (const KtTriangle* t : {&first, &second}) {
      if ((AnyBelow(*t, height_limit_) || mode_ != kSweepCut) && out.Add(*t) < 0) return false;
    }
    return true;
  }

  static KtTriangle Triangle(const float a[3], const float b[3], const float c[3], const float n[3],
                             std::int32_t flags) {
    KtTriangle t;
    t.flags = flags;
    for (int k = 0; k < 3; ++k) {
      t.v[0][k] = a[k];
      t.v[1][k] = b[k];
      t.v[2][k] = c[k];
      t.n[k] = n[k];
    }
    return t;
  }

  const KtPolyTool& solid_;
  Vec3 start_;
  Vec3 end_;
  Vec3 d_;
  double height_limit_;
  int mode_;
  std::vector<unsigned char> leading_;
};

}  // namespace

// Calls Faces before Silhouette and TopRing because both depend on the leading marks. The top ring
// is skipped for vertical moves.
bool SweepSolid(const KtPolyTool& solid, const KtPoint3d& start, const KtPoint3d& end, double height_limit,
                int mode, KtTriangleList& out, KtTriangleList* top_ring_out) {
  Sweeper sweeper(solid, start, end, height_limit, mode);
  if (!sweeper.Faces(out)) return false;
  // A vertical move is bounded by the faces alone.
  if (sweeper.IsVerticalMove()) return true;
  if (!sweeper.Silhouette(out)) return false;
  if (top_ring_out != nullptr && !sweeper.TopRing(*top_ring_out)) return false;
  return true;
}

// There is no move here, so every face is placed at `at`. Vertical faces are skipped in every
// mode, including clearance mode.
bool PlaceSolid(const KtPolyTool& solid, const KtPoint3d& at, double height_limit, int mode, KtTriangleList& out) {
  const Vec3 offset{at.x, at.y, at.z};
  for (const KtPolyFace& face : solid.faces()) {
    if (face.face_class == kFaceVertical) continue;
    if (!(std::fabs(double{face.nz}) > kFacingDown || mode == kSweepClearance)) continue;
    const KtTriangle t = FaceAt(solid, face, offset, TagFlags(face.tag) | ClassFlag(face.face_class));
    if ((AnyBelow(t, height_limit) || mode == kSweepClearance) && out.Add(t) < 0) return false;
  }
  return true;
}

}  // namespace tarvik
