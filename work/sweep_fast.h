// KtSweepPlan: a solid prepared once for being swept and placed many times
// (a cutter set's solids, segment after segment). Sweep and Place append
// exactly what SweepSolid and PlaceSolid (sweep.h) append, triangle for
// triangle, bit for bit and in the same order, only sooner: the face
// normals are widened and the faces' flags, lowest vertices and the
// silhouette data of every edge (its mean normal and class in mode 0, its
// tag) are worked out once; a sweep places every vertex once instead of once
// per face, and tells a face wholly above the height limit by its lowest
// vertex.
//
// A plan is a snapshot: it holds copies of what it needs and does not see
// later changes to the solid (a cutter set's solids do not change once
// built). Not thread-safe: a plan keeps scratch between calls.
#pragma once

#include <cstdint>
#include <vector>

#include "work/point3d.h"
#include "work/poly_tool.h"
#include "work/triangle_list.h"

namespace tarvik {

class KtSweepPlan {
 public:
  explicit KtSweepPlan(const KtPolyTool& solid);

  // SweepSolid(solid, start, end, height_limit, mode, out, top_ring_out).
  bool Sweep(const KtPoint3d& start, const KtPoint3d& end, double height_limit, int mode, KtTriangleList& out,
             KtTriangleList* top_ring_out = nullptr);
  // PlaceSolid(solid, at, height_limit, mode, out).
  bool Place(const KtPoint3d& at, double height_limit, int mode, KtTriangleList& out);

  std::size_t face_count() const { return faces_.size(); }

 private:
  // The normal widened once, apart from the rest: every sweep reads it
  // for every face.
  struct Normal {
    double x, y, z;
  };
  static_assert(sizeof(Normal) == 3 * sizeof(double), "normals are read as an array of doubles");
  struct Face {
    int v[3];
    float n[3];              // as stored in a triangle
    std::int32_t tag_flags;  // the tag (4 when untagged)
    std::int32_t all_flags;  // the tag with the class flag
    bool vertical;
    bool facing_down;  // |n_z| > 0.001
  };
  // The faces of an edge between two faces, apart from the rest: every
  // sweep compares them for every edge.
  struct EdgeFaces {
    int f0, f1;
  };
  // The rest of such an edge, for the silhouette.
  struct Edge {
    int v0, v1;
    std::int32_t tag;      // the first face's tag (4 when both are untagged)
    float mean[3];         // the faces' mean normal
    std::int32_t mean_class;
    bool both_vertical;
  };
  // An edge of the top ring, in ring order.
  struct RingEdge {
    int v0, v1, f0;
    float n[3];  // the face's normal
  };

  void PlaceVertices(const KtPoint3d& at);
  // The two triangles of the edge v0-v1 swept from the start to the end
  // point; `known_class` is the class flag of `face_normal` (mode 0).
  bool EmitQuad(int v0, int v1, const float face_normal[3], std::int32_t flags_base, std::int32_t known_class,
                KtTriangleList& out);
  void PlaneNormal(const float a[3], const float b[3], const float c[3], float normal[3]) const;

  std::vector<float> vertices_;  // x, y, z per vertex
  std::vector<Normal> normals_;
  std::vector<Face> faces_;
  std::vector<EdgeFaces> edge_faces_;
  std::vector<Edge> edges_;
  std::vector<RingEdge> top_ring_;
  KtPolyVertex centre_;

  // Per call: the vertices placed at the end point, the leading faces,
  // and the points and mode of the current sweep.
  std::vector<float> placed_;
  std::vector<unsigned char> leading_;
  double start_[3] = {0, 0, 0};
  double end_[3] = {0, 0, 0};
  double height_limit_ = 0;
  int mode_ = 0;
};

}  // namespace tarvik
