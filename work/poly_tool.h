// KtPolyTool: a tool (or a check copy of it) as a closed faceted solid of
// revolution, made of stacked rings of vertices joined by triangles whose
// outward normals are known. Cutting sweeps these solids; no analytic tool
// formula is used anywhere in the cut.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "tooling/ptl_file.h"
#include "tooling/tool.h"

namespace tarvik {

struct KtPolyVertex {
  float x = 0;
  float y = 0;
  float z = 0;
};

// An edge and the (at most two) faces sharing it; -1 where none.
struct KtPolyEdge {
  int v0 = 0;
  int v1 = 0;
  int f0 = -1;
  int f1 = -1;
};

// Face classes the sweep tells apart.
inline constexpr int kFaceOther = 0;
inline constexpr int kFaceHorizontal = 1;
inline constexpr int kFaceVertical = 2;

struct KtPolyFace {
  int v[3] = {0, 0, 0};
  float nx = 0;  // unit outward normal
  float ny = 0;
  float nz = 0;
  bool computed = false;
  bool inside_test = false;
  int tag = 0;
  int face_class = kFaceOther;
  bool leading = false;
  // The face's outside is towards the axis (the wall of an insert's centre
  // recess): its normal is oriented towards the centre point, not away.
  bool faces_axis = false;
  // The face's outside follows the order of its vertices (section outlines
  // of holder rows): a stepped holder has no one point that sees every face
  // from inside.
  bool by_winding = false;
};

// A point of a section outline, relative to the tool axis (mm).
struct KtOutlinePoint {
  double x = 0;
  double y = 0;
};

// A (radius, Z) outline point of a tool's profile.
struct KtProfilePoint {
  double radius = 0;
  double z = 0;
};

// Vertex count of a ring of `radius` so that no side's sagitta exceeds
// `tolerance`, never below `min_count`. A tolerance that is not above zero is
// taken as kFinestTolerance (a zero would divide by zero or never end); a
// radius not above the tolerance gets the minimum.
inline constexpr double kFinestTolerance = 0.001;
int RingVertexCount(double radius, double tolerance, int min_count);

// Steps of a quarter corner arc of `radius`: at least 4, one when the
// tolerance exceeds the radius.
int CornerArcSteps(double radius, double tolerance);

// Rings of the ball of `radius` from the tip up to its equator.
int BallRingCount(double radius, double tolerance);

class KtPolyTool {
 public:
  // `diameter` below 0.1 is taken as 0.1 with second size 0.05. With
  // `centre_reference` the given z is the corner centre for the shapes that
  // have one (see TipBelowCentre).
  KtPolyTool(double diameter, double second_size, float x, float y, float z,
             bool centre_reference);
  virtual ~KtPolyTool();
  KtPolyTool(const KtPolyTool&) = delete;
  KtPolyTool& operator=(const KtPolyTool&) = delete;

  // The (radius, Z) outline; the base has none. `unused` is kept for the
  // callers that pass it.
  virtual int Profile(double angle, double top_z, double tolerance, int unused,
                      std::vector<KtProfilePoint>* out) const;
  // Builds the bottom of the solid; with `close` every normal is oriented
  // again about the solid's centre point. False when nothing could be built.
  virtual bool Build(double angle, double tolerance, int tag, bool close) = 0;
  virtual bool HasBody() const { return false; }
  virtual bool SkipsSideHolderCheck() const { return false; }

  // Construction primitives (heights above the tip).
  void AddRing(double radius, double height, double tolerance, int tag,
               int min_count = 4);
  void AddApexRing(double radius, double height, double tolerance, int tag);
  void CloseTop(int tag);
  // Orients every face normal away from the centre point (the faces of
  // outline rings keep the side their order gives).
  void RecomputeNormals();

  // Section outline rings of holder rows (poly_tool_outline.cpp). An
  // outline runs counter-clockwise seen from above, relative to the axis,
  // and is taken at `height` above the tip; the faces it makes take their
  // outside from their build order (KtPolyFace::by_winding). A closed top
  // is fanned to the outline's centroid.
  // Joins the outline to the top ring.
  void AddOutlineRing(const std::vector<KtOutlinePoint>& outline, double height, int tag);
  // Closes the top with `cap_tag` and starts a separate shell whose bottom
  // cover is the outline.
  void StartOutlineShell(const std::vector<KtOutlinePoint>& outline, double height, int tag,
                         int cap_tag);

  // Tilts the vertices created from now on for a five-axis orientation:
  // matrix 1 turns by `b_deg` about the Y axis through the point
  // `pivot_height` above the tip, then by 90 - `c_deg` about the Z axis;
  // matrix 2 only turns about Z and moves the tip where matrix 1 puts it;
  // matrix 3 stays the identity. Points are taken relative to the tip.
  // Selects matrix 1.
  void SetTilt(double pivot_height, double b_deg, double c_deg);
  // 1, 2 or 3; other values are ignored.
  void SelectMatrix(int index);
  bool tilted() const { return tilted_; }
  int matrix_index() const { return matrix_index_; }
  double tilt_b() const { return tilt_b_; }
  double tilt_c() const { return tilt_c_; }

  double radius() const { return radius_; }
  double second_size() const { return second_; }
  float x() const { return x_; }
  float y() const { return y_; }
  float tip_z() const { return tip_z_; }
  bool centre_reference() const { return centre_reference_; }
  int cap_state() const { return cap_state_; }
  const std::vector<KtPolyVertex>& vertices() const { return vertices_; }
  const std::vector<KtPolyEdge>& edges() const { return edges_; }
  const std::vector<KtPolyFace>& faces() const { return faces_; }
  // Vertex indices of the current top ring, in angle order.
  const std::vector<int>& top_ring() const { return top_ring_; }
  // Vertex index lists of every ring in creation order (apex points are not
  // rings).
  const std::vector<std::vector<int>>& rings() const { return rings_; }
  KtPolyVertex centre_point() const { return centre_; }

 protected:
  // Where the solid's inside reference sits above the tip.
  void SetCentreHeight(double height);
  // Lowers the tip by the second size when the given Z is the corner centre.
  void TipBelowCentre();
  int AddVertex(double x, double y, double z);
  // A ring at tip Z + height; returns its vertex indices.
  std::vector<int> MakeRing(double radius, double height, int count);
  void Fan(int apex, const std::vector<int>& ring, int tag);
  void Join(const std::vector<int>& lower, const std::vector<int>& upper,
            int tag);
  void AddFace(int a, int b, int c, int tag);
  void ComputeNormal(KtPolyFace& face) const;
  // Starts the solid with a centre vertex at the tip fanned to `ring`.
  void StartWithFan(const std::vector<int>& ring, int tag);
  void SetTopRing(const std::vector<int>& ring) { top_ring_ = ring; }
  // Faces from `first_face` on have their outside towards the axis.
  void MarkFacingAxis(std::size_t first_face);
  // A bottom cover of the outline at `height`, fanned from its centroid;
  // the outline becomes the top ring.
  void StartWithOutline(const std::vector<KtOutlinePoint>& outline, double height, int tag);

  double radius_ = 0;
  double second_ = 0;
  float x_ = 0;
  float y_ = 0;
  float tip_z_ = 0;
  bool centre_reference_ = false;
  int shape_option_ = 0;
  int face_tag_ = 0;

 private:
  int EdgeFor(int a, int b, int face);
  std::vector<int> MakeOutlineRing(const std::vector<KtOutlinePoint>& outline, double height);
  void MarkByWinding(std::size_t first_face);

  std::vector<KtPolyVertex> vertices_;
  std::vector<KtPolyEdge> edges_;
  std::vector<KtPolyFace> faces_;
  std::vector<int> top_ring_;
  std::vector<std::vector<int>> rings_;
  std::unordered_map<std::uint64_t, int> edge_index_;
  KtPolyVertex centre_;
  double top_height_ = 0;
  // Where a closed top's centre vertex goes, relative to the axis, and
  // whether the cover's faces take their outside from their order.
  double top_cx_ = 0;
  double top_cy_ = 0;
  bool top_by_winding_ = false;
  using Matrix = std::array<std::array<double, 4>, 4>;
  std::array<Matrix, 3> matrices_{};
  int matrix_index_ = 1;
  bool tilted_ = false;
  double tilt_b_ = 0;
  double tilt_c_ = 0;
  int cap_state_ = 0;
};

// Type 0: flat bottom disk.
class KtPolyToolFlat : public KtPolyTool {
 public:
  using KtPolyTool::KtPolyTool;
  int Profile(double angle, double top_z, double tolerance, int unused,
              std::vector<KtProfilePoint>* out) const override;
  bool Build(double angle, double tolerance, int tag, bool close) override;
};

// Type 1: the ball's rings up to the equator. Second size: the ball radius
// (the centre reference lowers the tip by it).
class KtPolyToolBall : public KtPolyTool {
 public:
  KtPolyToolBall(double diameter, double second_size, float x, float y,
                 float z, bool centre_reference);
  int Profile(double angle, double top_z, double tolerance, int unused,
              std::vector<KtProfilePoint>* out) const override;
  bool Build(double angle, double tolerance, int tag, bool close) override;
};

// Type 2: flat bottom with a corner arc of the second size.
class KtPolyToolRadius : public KtPolyTool {
 public:
  KtPolyToolRadius(double diameter, double second_size, float x, float y,
                   float z, bool centre_reference);
  bool Build(double angle, double tolerance, int tag, bool close) override;
};

// Type 3: a cone of point angle `angle` (degrees, given to Build).
class KtPolyToolDrill : public KtPolyTool {
 public:
  using KtPolyTool::KtPolyTool;
  bool Build(double angle, double tolerance, int tag, bool close) override;
};

// Types 4 and 5: the small bottom disk of a chamfer cutter whose flank rises
// at `angle` (degrees) over the effective cutting length `edge_length`.
class KtPolyToolChamfer : public KtPolyTool {
 public:
  KtPolyToolChamfer(double diameter, double second_size, float x, float y,
                    float z, bool centre_reference, double edge_length);
  bool Build(double angle, double tolerance, int tag, bool close) override;

 private:
  double edge_length_ = 0;
};

// Types 6 and 7: an insert cutter, a bottom annulus around a centre recess of
// diameter `recess_diameter` and depth `recess_depth`. FlatSA has a sharp
// outer edge; RadiusSA a corner arc of the second size.
class KtPolyToolFlatSA : public KtPolyTool {
 public:
  KtPolyToolFlatSA(double diameter, double second_size, float x, float y,
                   float z, bool centre_reference, double recess_diameter,
                   double recess_depth);
  bool Build(double angle, double tolerance, int tag, bool close) override;
  bool HasBody() const override { return true; }

 protected:
  // Centre vertex, recess ceiling and wall; false when there is no recess.
  bool BuildRecess(double tolerance, int tag);

  double recess_diameter_ = 0;
  double recess_depth_ = 0;
};

class KtPolyToolRadiusSA : public KtPolyToolFlatSA {
 public:
  using KtPolyToolFlatSA::KtPolyToolFlatSA;
  bool Build(double angle, double tolerance, int tag, bool close) override;
};

// Recess diameter b of a round insert of `diameter`, corner radius `corner_r`
// and CENTER_D `centre_d`.
double RoundChipRecessDiameter(double diameter, double corner_r, double centre_d);

// Type 8: lens bottom, blended corner and barrel flank.
struct KtLensBarrel {
  double corner_r = 0;  // RAD
  double barrel_z = 0;  // BARREL_Z
  double barrel_r = 0;  // BARREL_R
  double lens_r = 0;    // LENS_R
};

class KtPolyToolGarea : public KtPolyTool {
 public:
  KtPolyToolGarea(double diameter, float x, float y, float z,
                  bool centre_reference, const KtLensBarrel& shape);
  bool Build(double angle, double tolerance, int tag, bool close) override;

 private:
  KtLensBarrel shape_;
};

// Type 9: a concave quarter arc of the second size outside the edge
// position radius (BARREL_R / 2).
class KtPolyToolRCut : public KtPolyTool {
 public:
  KtPolyToolRCut(double diameter, double second_size, float x, float y,
                 float z, bool centre_reference, double edge_radius);
  bool Build(double angle, double tolerance, int tag, bool close) override;
  bool SkipsSideHolderCheck() const override { return true; }

 private:
  double edge_radius_ = 0;
};

// Type 10: rings through the cutting-edge points of the tool's profile
// (height above the tip, radius): the first point is the tip, the second the
// first ring; at most kMaxLinePoints are used. Fewer than two points build
// nothing (Build returns false).
inline constexpr std::size_t kMaxLinePoints = 100;

class KtPolyToolLine : public KtPolyTool {
 public:
  KtPolyToolLine(double diameter, double second_size, float x, float y, float z,
                 bool centre_reference, std::vector<KtPtlPoint> edge_points);
  bool Build(double angle, double tolerance, int tag, bool close) override;

 private:
  std::vector<KtPtlPoint> points_;
};

// The solid of `tool`'s shape with the given diameter and second size, its
// tip at (x, y, z). `edge_length` is the effective cutting length (used by the
// chamfer and taper shapes). An insert's recess is CENTER_D + 1 deep, or
// CENTER_D when the solid is only `drawing`. Null for a polyline tool, whose
// profile the caller reads into KtPolyToolLine.
std::unique_ptr<KtPolyTool> CreatePolyTool(const KtToolData& tool,
                                           double diameter, double second_size,
                                           float x, float y, float z,
                                           bool centre_reference,
                                           double edge_length,
                                           bool drawing = false);

}  // namespace tarvik
