// KtSweepPlan: a solid prepared once for being swept and placed many times
// (a cutter set's solids, segment after segment). Sweep and Place append
// exactly what SweepSolid and PlaceSolid (sweep.h) append, triangle for
// triangle, bit for bit and in the same order, only sooner: the faces'
// flags, lowest vertices and triangles at the origin and the silhouette
// data of every edge (its mean normal and class in mode 0, its tag) are
// worked out once. In mode 0 and when placing, a sweep passes over whole
// blocks of faces and edges that lie above the height limit, judges the
// rest a block at a time and places only the faces it emits; every sweep
// writes straight into the list's records.
//
// A plan is a snapshot: it holds copies of what it needs and does not see
// later changes to the solid (a cutter set's solids do not change once
// built). Not thread-safe: a plan keeps scratch between calls.
#pragma once

#include <cstdint>
#include <utility>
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
  // The most triangles one Sweep (its top ring included) or Place can
  // emit: one a face, two an edge and two an edge of the top ring.
  std::size_t most_triangles() const {
    return faces_.size() + 2 * all_edges_.edges.size() + 2 * top_ring_.size();
  }
  // The solid's vertices in X and Y about its point: every triangle a
  // Sweep or Place emits lies within this about the points it is given
  // (rounded to float); not finite when a vertex is not.
  const KtXyExtent& reach() const { return reach_; }

  // For tests: false runs the scalar code on a CPU with AVX2 too (the two
  // give the same bits); true, the default, uses AVX2 where there is one.
  // Applies to every plan.
  static void UseAvx2(bool use);

  // Mode 0 works through faces and edges a block at a time: a block whose
  // lowest vertex is at or above the height limit holds nothing to emit,
  // and in the others one mask says which faces lead and reach below the
  // limit, or which edges lie between a leading and a trailing face.
  static constexpr std::size_t kBlock = 32;

 private:
  struct Face {
    int v[3];                // offsets of the vertices' x in the vertex arrays (3 * index)
    float n[3];              // as stored in a triangle
    std::int32_t tag_flags;  // the tag (4 when untagged)
    std::int32_t all_flags;  // the tag with the class flag
    bool vertical;
    bool facing_down;  // |n_z| > 0.001
  };
  // An edge between two faces, for the silhouette.
  struct Edge {
    int v0, v1;        // 3 * vertex index
    std::int32_t tag;  // the first face's tag (4 when both are untagged)
    float mean[3];     // the faces' mean normal
    std::int32_t mean_class;
  };
  // Edges between faces of different normals, in the solid's order. Their
  // faces are kept apart, one array per side, for every sweep compares
  // them for every edge (padded to whole blocks with edges that join a
  // face to itself).
  struct Edges {
    std::vector<std::int32_t> f0, f1;
    std::vector<Edge> edges;
    std::vector<float> block_lowest;  // the lowest end in each block (mode 0)
    // The first and last face blocks holding a face of each block's edges.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> block_faces;
  };
  // An edge of the top ring, in ring order.
  struct RingEdge {
    int v0, v1, f0;  // 3 * vertex index; f0 may be -1
    float n[3];      // the face's normal
    std::int32_t n_class;
  };
  class Appender;

  void PlaceVertices(const KtPoint3d& at, float* placed) const;
  // leading_ for the faces of blocks [first_block, last_block).
  void MarkLeading(std::size_t first_block, std::size_t last_block);
  bool Leads(int face) const;
  bool SweepCut(KtTriangleList& out, bool vertical_move);
  bool SweepAll(KtTriangleList& out, bool vertical_move);
  bool TopRing(KtTriangleList& out);
  // Appends the faces of the block starting at `first` whose bits are set
  // in `mask`, placed at `at`.
  bool PlaceBlock(Appender& out, std::size_t first, std::uint32_t mask, const double at[3]);
  // The two triangles of the edge v0-v1 swept from the start to the end
  // point; `known_class` is the class flag of `face_normal` (mode 0).
  bool EmitQuad(Appender& out, int v0, int v1, const float face_normal[3], std::int32_t flags_base,
                std::int32_t known_class);
  // double(float(double(z) + offset)) < the height limit: a vertex at
  // height z placed with `offset` is below it.
  bool Below(float z, double offset) const { return double{static_cast<float>(double{z} + offset)} < height_limit_; }

  std::vector<float> vertices_;  // x, y, z per vertex
  // The face normals, one array per axis: leading faces are found four at
  // a time.
  std::vector<float> nx_, ny_, nz_;
  std::vector<Face> faces_;
  // Per face, the triangle it becomes at the origin (flags with the class
  // flag), for placing a block's faces straight into the list (mode 0 and
  // Place).
  std::vector<KtTriangle> templates_;
  std::vector<std::uint32_t> block_vertical_;  // bit k: face k of the block is vertical
  // Per face, padded to whole blocks: the lowest vertex z of a face facing
  // down (+inf for the others and for a face without a number among its
  // heights), and its lowest per block.
  std::vector<float> cut_lowest_;
  std::vector<float> face_block_lowest_;
  Edges all_edges_;  // modes other than 0
  Edges cut_edges_;  // those not between two vertical faces (mode 0)
  std::vector<RingEdge> top_ring_;
  KtPolyVertex centre_;
  KtXyExtent reach_;

  // Per call: the vertices placed at the end and start points (outside
  // mode 0), the leading faces (padded to whole blocks with trailing ones),
  // and the points and mode of the current sweep.
  std::vector<float> placed_;
  std::vector<float> placed_start_;
  std::vector<unsigned char> leading_;
  // Mode 0: the face blocks whose leading faces are worked out (the others
  // keep what an earlier sweep left), and the edge blocks that may reach
  // below the limit.
  std::vector<unsigned char> face_blocks_wanted_;
  std::vector<unsigned char> edge_blocks_wanted_;
  double start_[3] = {0, 0, 0};
  double end_[3] = {0, 0, 0};
  double move_[3] = {0, 0, 0};  // end - start
  double height_limit_ = 0;
  int mode_ = 0;
};

}  // namespace tarvik
