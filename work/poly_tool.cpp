/*
 * Builds triangle meshes of cutting tools as surfaces of revolution about a vertical axis through
 * (x, y), with the tip at z. Each shape's Build sets the reference centre, starts with a fan from
 * an axis apex to a first ring, and stacks further rings that Join links to the previous one.
 * AddVertex moves each vertex through the selected matrix once SetTilt has run, so SetTilt must
 * come before Build to tilt a mesh. Every face is entered in a shared edge table and gets a unit
 * normal oriented against centre_. Ring and step counts follow a chord-sagitta tolerance, and
 * CreatePolyTool picks the shape class from the tool type.
 */
#include "work/poly_tool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace tarvik {
namespace {

constexpr double kPi = std::numbers::pi;
// Smallest diameter the constructor accepts; anything below it, or NaN, becomes this with the
// second size set to kMinSecondSize.
constexpr double kMinDiameter = 0.1;
constexpr double kMinSecondSize = 0.05;
constexpr double kAxisEpsilon = 1e-4;  // face class threshold on normals

double UsableTolerance(double tolerance) {
  // Also catches NaN: a non-positive or unknown tolerance would divide by
  // zero or ask for endless rings.
  return tolerance > 0 ? tolerance : kFinestTolerance;
}

// Angle of one chord whose sagitta is `tolerance` on a circle of `radius`
// (0 < tolerance <= 2 * radius).
double ChordAngle(double radius, double tolerance) {
  // For radius 5 and tolerance 0.01: acos(0.998) is about 0.0632, so each chord spans about 0.1265
  // rad.
  return 2.0 * std::acos(1.0 - tolerance / radius);
}

double Rad(double degrees) { return degrees * kPi / 180.0; }

using Matrix = std::array<std::array<double, 4>, 4>;

Matrix Identity() {
  Matrix m{};
  for (int i = 0; i < 4; ++i) m[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)] = 1.0;
  return m;
}

// Row vectors: a point p becomes p * m, so a * b applies a first.
Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t j = 0; j < 4; ++j) {
      double sum = 0;
      for (std::size_t k = 0; k < 4; ++k) sum += a[i][k] * b[k][j];
      m[i][j] = sum;
    }
  }
  return m;
}

// The offset sits in row 3 because points are row vectors with w = 1.
Matrix Translation(double x, double y, double z) {
  Matrix m = Identity();
  m[3][0] = x;
  m[3][1] = y;
  m[3][2] = z;
  return m;
}

// x' = x cos - z sin, z' = x sin + z cos
Matrix RotationY(double degrees) {
  const double c = std::cos(Rad(degrees)), s = std::sin(Rad(degrees));
  Matrix m = Identity();
  m[0][0] = c;
  m[0][2] = s;
  m[2][0] = -s;
  m[2][2] = c;
  return m;
}

// x' = x cos + y sin, y' = -x sin + y cos
Matrix RotationZ(double degrees) {
  const double c = std::cos(Rad(degrees)), s = std::sin(Rad(degrees));
  Matrix m = Identity();
  m[0][0] = c;
  m[0][1] = -s;
  m[1][0] = s;
  m[1][1] = c;
  return m;
}

// Multiplies the row vector (x, y, z, 1) by m and drops w; column 3 is not read.
std::array<double, 3> Apply(const Matrix& m, double x, double y, double z) {
  return {x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0],
          x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1],
          x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2]};
}

}  // namespace

// Vertices for a full ring: one per tolerance chord plus one, and never fewer than min_count. For
// radius 5 and tolerance 0.01, 2π over a chord angle of 0.1265 is 49.67, giving 50 vertices. A
// radius not above the tolerance, including 0, gets min_count.
int RingVertexCount(double radius, double tolerance, int min_count) {
  const double t = UsableTolerance(tolerance);
  if (!(radius > t)) return min_count;
  const double steps = 2.0 * kPi / ChordAngle(radius, t);
  // Far below any float resolution of a vertex; keeps a huge radius with a
  // tiny tolerance from asking for millions of vertices.
  constexpr double kMaxCount = 100000;
  const int n = static_cast<int>(std::min(steps, kMaxCount)) + 1;
  return std::max(n, min_count);
}

// Steps for a quarter arc: a single step when the tolerance exceeds the radius, otherwise at least
// 4. For radius 1 and tolerance 0.01, acos(0.99) ≈ 0.1414, so the quarter arc holds 5.55 chords of
// 0.2828, giving 6 steps.
int CornerArcSteps(double radius, double tolerance) {
  const double t = UsableTolerance(tolerance);
  if (!(t <= radius)) return 1;
  const double steps = (kPi / 2.0) / ChordAngle(radius, t);
  return std::max(4, static_cast<int>(std::min(steps, 100000.0)) + 1);
}

// Rings for a quarter ball, each spanning at most 30 degrees. For radius 5 and tolerance 0.01 the
// step is 0.1265 rad; (π/2)/0.1265 = 12.4, giving 13 rings.
int BallRingCount(double radius, double tolerance) {
  const double t = UsableTolerance(tolerance);
  const double limit = Rad(30.0);
  double step = limit;
  // At t >= 2R the chord formula has no angle; the 30-degree limit applies.
  if (radius > 0 && t < 2.0 * radius) step = std::min(limit, ChordAngle(radius, t));
  return static_cast<int>((kPi / 2.0) / step) + 1;
}

// ---------------------------------------------------------------- base

KtPolyTool::KtPolyTool(double diameter, double second_size, float x, float y,
                       float z, bool centre_reference)
    : second_(second_size), x_(x), y_(y), tip_z_(z),
      centre_reference_(centre_reference) {
  // The negated test also catches NaN; a too-small tool takes both minimum sizes and drops the
  // given second size.
  if (!(diameter >= kMinDiameter)) {
    diameter = kMinDiameter;
    second_ = kMinSecondSize;
  }
  radius_ = diameter / 2.0;
  // Provisional centre 1 above the tip; the Build methods reset it through SetCentreHeight.
  centre_ = {x_, y_, tip_z_ + 1.0F};
  // All three matrices start as identity, but AddVertex and SetCentreHeight only use them once
  // tilted_ is set.
  matrices_ = {Identity(), Identity(), Identity()};
}

// Matrix 0 shifts the tool down by pivot_height, turns it by b_deg about Y and lifts it back, so
// it pivots about the axis point pivot_height above the tip; it then turns by 90 - c_deg about Z.
// Matrix 1 applies only the Z turn and moves the result to where matrix 0 puts the tip. Matrix 2
// leaves vertices unchanged. Index 1 selects matrix 0, and only vertices added after this call are
// moved.
void KtPolyTool::SetTilt(double pivot_height, double b_deg, double c_deg) {
  const Matrix turn_z = RotationZ(90.0 - c_deg);
  matrices_[0] = Multiply(Multiply(Multiply(Translation(0, 0, -pivot_height), RotationY(b_deg)),
                                   Translation(0, 0, pivot_height)),
                          turn_z);
  // Where the tip itself lands under the tilt, in coordinates relative to the tip.
  const std::array<double, 3> tip = Apply(matrices_[0], 0, 0, 0);
  matrices_[1] = Multiply(turn_z, Translation(tip[0], tip[1], tip[2]));
  matrices_[2] = Identity();
  tilted_ = true;
  tilt_b_ = b_deg;
  tilt_c_ = c_deg;
  matrix_index_ = 1;
}

// Indices are 1-based, so 1..3 name matrices_[0..2]; any other value leaves the choice unchanged.
void KtPolyTool::SelectMatrix(int index) {
  if (index >= 1 && index <= 3) matrix_index_ = index;
}

KtPolyTool::~KtPolyTool() = default;

// The base tool has no profile: the list is emptied and 0 points are reported.
int KtPolyTool::Profile(double, double, double, int,
                        std::vector<KtProfilePoint>* out) const {
  if (out != nullptr) out->clear();
  return 0;
}

void KtPolyTool::SetCentreHeight(double height) {
  // A centre in the bottom plane could not tell the bottom faces' sides
  // (a corner radius of zero); it then sits 1 above the tip like the flat's.
  if (!(height > 1e-3)) height = 1.0;
  // The centre stays on the tool axis. With a tilt it follows the same matrix as the vertices, so
  // ComputeNormal compares faces with the tilted axis point.
  centre_ = {x_, y_, static_cast<float>(tip_z_ + height)};
  if (tilted_) {
    const auto p = Apply(matrices_[static_cast<std::size_t>(matrix_index_ - 1)], 0, 0, height);
    centre_ = {static_cast<float>(x_ + p[0]), static_cast<float>(y_ + p[1]),
               static_cast<float>(tip_z_ + p[2])};
  }
}

// Called by shape constructors after the base constructor. With centre_reference_, the given z is
// treated as second_ above the tip, so the tip moves down by second_; centre_ is stale until
// SetCentreHeight runs.
void KtPolyTool::TipBelowCentre() {
  if (centre_reference_) tip_z_ = static_cast<float>(tip_z_ - second_);
}

// Coordinates are made relative to the untilted tip, transformed by the selected matrix, shifted
// back and narrowed to float. The returned index is the vertex's position in vertices_.
int KtPolyTool::AddVertex(double x, double y, double z) {
  if (tilted_) {
    const auto p = Apply(matrices_[static_cast<std::size_t>(matrix_index_ - 1)], x - x_,
                         y - y_, z - tip_z_);
    x = p[0] + x_;
    y = p[1] + y_;
    z = p[2] + tip_z_;
  }
  vertices_.push_back({static_cast<float>(x), static_cast<float>(y),
                       static_cast<float>(z)});
  return static_cast<int>(vertices_.size()) - 1;
}

// Vertices start at angle 0 on +X and run counter-clockwise about the axis. The ring is also
// stored in rings_, and setting cap_state_ to 1 lets a later CloseTop put one fan over it.
std::vector<int> KtPolyTool::MakeRing(double radius, double height, int count) {
  std::vector<int> ring;
  ring.reserve(static_cast<std::size_t>(count));
  const double z = tip_z_ + height;
  for (int k = 0; k < count; ++k) {
    const double a = 2.0 * kPi * k / count;
    ring.push_back(AddVertex(x_ + radius * std::cos(a), y_ + radius * std::sin(a), z));
  }
  rings_.push_back(ring);
  // The axis point of the newest ring can close the top later.
  top_height_ = z;
  top_cx_ = 0;
  top_cy_ = 0;
  top_by_winding_ = false;
  cap_state_ = 1;
  return ring;
}

// Keeps one edge per unordered vertex pair: the key packs the smaller index into the high 32 bits,
// so (a, b) and (b, a) meet. The first face is kept as f0 and the second as f1; a third face on
// the same edge is not recorded.
int KtPolyTool::EdgeFor(int a, int b, int face) {
  const auto lo = static_cast<std::uint32_t>(std::min(a, b));
  const auto hi = static_cast<std::uint32_t>(std::max(a, b));
  const std::uint64_t key = (static_cast<std::uint64_t>(lo) << 32) | hi;
  const auto found = edge_index_.find(key);
  if (found != edge_index_.end()) {
    KtPolyEdge& edge = edges_[static_cast<std::size_t>(found->second)];
    if (edge.f1 < 0) edge.f1 = face;
    return found->second;
  }
  edges_.push_back({a, b, face, -1});
  const int index = static_cast<int>(edges_.size()) - 1;
  edge_index_.emplace(key, index);
  return index;
}

// Edges are registered with the index the face will have once pushed. The normal is computed
// before the push, against the current centre_.
void KtPolyTool::AddFace(int a, int b, int c, int tag) {
  KtPolyFace face;
  face.v[0] = a;
  face.v[1] = b;
  face.v[2] = c;
  face.tag = tag;
  const int index = static_cast<int>(faces_.size());
  EdgeFor(a, b, index);
  EdgeFor(b, c, index);
  EdgeFor(c, a, index);
  ComputeNormal(face);
  faces_.push_back(face);
}

void KtPolyTool::ComputeNormal(KtPolyFace& face) const {
  const KtPolyVertex& a = vertices_[static_cast<std::size_t>(face.v[0])];
  const KtPolyVertex& b = vertices_[static_cast<std::size_t>(face.v[1])];
  const KtPolyVertex& c = vertices_[static_cast<std::size_t>(face.v[2])];
  const double ux = double{b.x} - a.x, uy = double{b.y} - a.y, uz = double{b.z} - a.z;
  const double vx = double{c.x} - a.x, vy = double{c.y} - a.y, vz = double{c.z} - a.z;
  // The cross product is the plane normal whatever the plane's distance to
  // the origin, so no shifting of the vertices is needed.
  double nx = uy * vz - uz * vy;
  double ny = uz * vx - ux * vz;
  double nz = ux * vy - uy * vx;
  const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
  // A near-zero length means coincident or collinear corners, for example a fan over a ring
  // collapsed onto the axis.
  if (length > 1e-12) {
    nx /= length;
    ny /= length;
    nz /= length;
  } else {
    // A degenerate face: the axis of its largest minor (Z when none).
    const double ax = std::fabs(nx), ay = std::fabs(ny), az = std::fabs(nz);
    const double sx = nx < 0 ? -1 : 1, sy = ny < 0 ? -1 : 1, sz = nz < 0 ? -1 : 1;
    if (ax > ay && ax > az) {
      nx = sx; ny = 0; nz = 0;
    } else if (ay > az) {
      nx = 0; ny = sy; nz = 0;
    } else {
      nx = 0; ny = 0; nz = sz;
    }
  }
  // The face centroid relative to centre_: the normal counts as pointing away when it points the
  // same way as this vector. Unless the face keeps its winding, the normal is flipped to point
  // away from centre_ for ordinary faces and toward it for faces marked faces_axis.
  const double mx = (double{a.x} + b.x + c.x) / 3.0 - centre_.x;
  const double my = (double{a.y} + b.y + c.y) / 3.0 - centre_.y;
  const double mz = (double{a.z} + b.z + c.z) / 3.0 - centre_.z;
  const bool away = nx * mx + ny * my + nz * mz >= 0;
  if (!face.by_winding && away == face.faces_axis) {
    nx = -nx;
    ny = -ny;
    nz = -nz;
  }
  face.nx = static_cast<float>(nx);
  face.ny = static_cast<float>(ny);
  face.nz = static_cast<float>(nz);
  face.computed = true;
  // The classes use the float normal: a near-zero z means a wall, and near-zero x and y mean a
  // face parallel to the bottom plane.
  if (std::fabs(face.nz) < kAxisEpsilon) {
    face.face_class = kFaceVertical;
  } else if (std::fabs(face.nx) < kAxisEpsilon && std::fabs(face.ny) < kAxisEpsilon) {
    face.face_class = kFaceHorizontal;
  } else {
    face.face_class = kFaceOther;
  }
}

// Reorients every face against the current centre_ and the face's own flags.
void KtPolyTool::RecomputeNormals() {
  for (KtPolyFace& face : faces_) ComputeNormal(face);
}

// Faces from first_face on will point toward centre_, as the inner wall of a recess does.
void KtPolyTool::MarkFacingAxis(std::size_t first_face) {
  for (std::size_t i = first_face; i < faces_.size(); ++i) {
    faces_[i].faces_axis = true;
    ComputeNormal(faces_[i]);
  }
}

// Faces from first_face on keep the direction given by their vertex order.
void KtPolyTool::MarkByWinding(std::size_t first_face) {
  for (std::size_t i = first_face; i < faces_.size(); ++i) {
    faces_[i].by_winding = true;
    ComputeNormal(faces_[i]);
  }
}

// Adds triangles apex, ring[i], ring[i + 1], wrapping the last vertex back to the first; an empty
// ring adds nothing.
void KtPolyTool::Fan(int apex, const std::vector<int>& ring, int tag) {
  const std::size_t n = ring.size();
  for (std::size_t i = 0; i < n; ++i) AddFace(apex, ring[i], ring[(i + 1) % n], tag);
}

void KtPolyTool::Join(const std::vector<int>& lower, const std::vector<int>& upper,
                      int tag) {
  const std::size_t n = lower.size();
  const std::size_t m = upper.size();
  if (n == 0 || m == 0) return;
  // With equal counts, each pair of matching vertices forms a quad split into two triangles.
  if (n == m) {
    for (std::size_t i = 0; i < n; ++i) {
      const int a0 = lower[i], a1 = lower[(i + 1) % n];
      const int b0 = upper[i], b1 = upper[(i + 1) % n];
      AddFace(a0, a1, b1, tag);
      AddFace(a0, b1, b0, tag);
    }
    return;
  }
  auto distance = [this](int p, int q) {
    const KtPolyVertex& a = vertices_[static_cast<std::size_t>(p)];
    const KtPolyVertex& b = vertices_[static_cast<std::size_t>(q)];
    const double dx = double{a.x} - b.x, dy = double{a.y} - b.y, dz = double{a.z} - b.z;
    return dx * dx + dy * dy + dz * dz;
  };
  // Walk both rings once round; each step advances the ring whose next
  // vertex is nearer to the other ring's current one.
  std::size_t i = 0, j = 0;
  // Each side advances exactly its count of times, so unequal rings give n + m triangles; 4 lower
  // and 6 upper vertices give 10. Once one ring is done, only the other advances.
  while (i < n || j < m) {
    const int a = lower[i % n], b = upper[j % m];
    const int a_next = lower[(i + 1) % n], b_next = upper[(j + 1) % m];
    const bool advance_lower =
        j == m || (i < n && distance(a_next, b) <= distance(b_next, a));
    if (advance_lower) {
      AddFace(a, a_next, b, tag);
      ++i;
    } else {
      AddFace(a, b_next, b, tag);
      ++j;
    }
  }
}

// The first apex sits on the axis at the tip, so every shape built this way closes at its lowest
// point. The ring then becomes the one the next AddRing joins.
void KtPolyTool::StartWithFan(const std::vector<int>& ring, int tag) {
  const int apex = AddVertex(x_, y_, tip_z_);
  Fan(apex, ring, tag);
  top_ring_ = ring;
}

// Joins a new ring to top_ring_. With no top ring yet, Join adds no faces, but the new ring still
// becomes the top.
void KtPolyTool::AddRing(double radius, double height, double tolerance, int tag,
                         int min_count) {
  const std::vector<int> ring =
      MakeRing(radius, height, RingVertexCount(radius, tolerance, min_count));
  Join(top_ring_, ring, tag);
  top_ring_ = ring;
}

void KtPolyTool::AddApexRing(double radius, double height, double tolerance, int tag) {
  AddRing(radius, height, tolerance, tag);
  CloseTop(tag);
}

// Runs once per ring: only MakeRing sets cap_state_ to 1 and this sets it to 2, so a repeat call
// adds nothing until a new ring exists. The apex sits at the newest ring's height, offset by
// top_cx_ and top_cy_ from the axis.
void KtPolyTool::CloseTop(int tag) {
  if (cap_state_ != 1 || top_ring_.empty()) return;
  const std::size_t first_face = faces_.size();
  const int apex = AddVertex(x_ + top_cx_, y_ + top_cy_, top_height_);
  Fan(apex, top_ring_, tag);
  if (top_by_winding_) MarkByWinding(first_face);
  cap_state_ = 2;
}

// ---------------------------------------------------------------- shapes

int KtPolyToolFlat::Profile(double, double top_z, double, int,
                            std::vector<KtProfilePoint>* out) const {
  // Profile points are (radius, height) pairs: the tip centre, the bottom edge, then straight up
  // to top_z, so 3 points are returned.
  if (out == nullptr) return 0;
  out->clear();
  out->push_back({0.0, tip_z_});
  out->push_back({radius_, tip_z_});
  out->push_back({radius_, top_z});
  return static_cast<int>(out->size());
}

// Only the bottom disc is meshed, as a fan of at least 12 vertices at the full radius. The centre
// 1 above the tip makes the disc's normals point down.
bool KtPolyToolFlat::Build(double, double tolerance, int tag, bool close) {
  face_tag_ = tag;
  SetCentreHeight(1.0);
  StartWithFan(MakeRing(radius_, 0.0, RingVertexCount(radius_, tolerance, 12)), tag);
  if (close) RecomputeNormals();
  return true;
}

KtPolyToolBall::KtPolyToolBall(double diameter, double second_size, float x,
                               float y, float z, bool centre_reference)
    : KtPolyTool(diameter, second_size, x, y, z, centre_reference) {
  TipBelowCentre();
}

int KtPolyToolBall::Profile(double, double top_z, double tolerance, int,
                            std::vector<KtProfilePoint>* out) const {
  if (out == nullptr) return 0;
  out->clear();
  out->push_back({0.0, tip_z_});
  // Uses the same ring angles as Build: one point per angle i/k of a quarter circle of radius_
  // from the tip, then a vertical line up to top_z.
  const int k = BallRingCount(radius_, tolerance);
  for (int i = 1; i <= k; ++i) {
    const double theta = (kPi / 2.0) * i / k;
    out->push_back({radius_ * std::sin(theta), tip_z_ + radius_ * (1.0 - std::cos(theta))});
  }
  out->push_back({radius_, top_z});
  return static_cast<int>(out->size());
}

bool KtPolyToolBall::Build(double, double tolerance, int tag, bool close) {
  face_tag_ = tag;
  // The centre sits second_ above the tip; under centre_reference_ this is the z given before
  // TipBelowCentre lowered the tip.
  SetCentreHeight(second_);
  const double t = UsableTolerance(tolerance);
  const int k = BallRingCount(radius_, t);
  for (int i = 1; i <= k; ++i) {
    const double theta = (kPi / 2.0) * i / k;
    const double s = std::sin(theta);
    const double r = radius_ * s;
    const double h = radius_ * (1.0 - std::cos(theta));
    if (i == 1) {
      // Each ring's tolerance is divided by sin θ, so the small rings near the tip are made
      // coarser. Using t instead of the raw tolerance keeps this finite. The last ring, θ = 90°,
      // is the equator at height radius_.
      StartWithFan(MakeRing(r, h, RingVertexCount(r, t / s, 4)), tag);
    } else {
      AddRing(r, h, t / s, tag);
    }
  }
  if (close) RecomputeNormals();
  return true;
}

KtPolyToolRadius::KtPolyToolRadius(double diameter, double second_size, float x,
                                   float y, float z, bool centre_reference)
    : KtPolyTool(diameter, second_size, x, y, z, centre_reference) {
  TipBelowCentre();
}

bool KtPolyToolRadius::Build(double, double tolerance, int tag, bool close) {
  face_tag_ = tag;
  SetCentreHeight(second_);
  // A corner larger than the tool is the ball it cannot exceed.
  const double r = std::clamp(second_, 0.0, radius_);
  const double inner = radius_ - r;
  // A flat bottom disc of radius radius_ - r. When r equals radius_, this ring collapses onto the
  // axis and its fan faces are degenerate.
  StartWithFan(MakeRing(inner, 0.0, RingVertexCount(inner, tolerance, 12)), tag);
  if (r > 1e-6) {
    // The corner rings follow a quarter circle centred at (inner, r), running from the bottom edge
    // out to radius_ at height r.
    const int m = CornerArcSteps(r, tolerance);
    for (int j = 1; j <= m; ++j) {
      const double phi = (kPi / 2.0) * j / m;
      AddRing(inner + r * std::sin(phi), r * (1.0 - std::cos(phi)), tolerance, tag);
    }
  }
  if (close) RecomputeNormals();
  return true;
}

bool KtPolyToolDrill::Build(double angle, double tolerance, int tag, bool close) {
  // A point angle outside (0, 180] has no cone.
  if (!(angle > 0.0 && angle <= 180.0)) return false;
  face_tag_ = tag;
  SetCentreHeight(1.0);
  // Cone height from the tip to the full-diameter ring. For radius 5 and a 118° point, tan 31° ≈
  // 0.601 gives about 3.0; a 180° point gives a flat bottom.
  const double height = radius_ * std::tan(Rad(90.0 - angle / 2.0));
  StartWithFan(MakeRing(radius_, height, RingVertexCount(radius_, tolerance, 12)), tag);
  if (close) RecomputeNormals();
  return true;
}

KtPolyToolChamfer::KtPolyToolChamfer(double diameter, double second_size, float x,
                                     float y, float z, bool centre_reference,
                                     double edge_length)
    : KtPolyTool(diameter, second_size, x, y, z, centre_reference),
      edge_length_(edge_length) {}

bool KtPolyToolChamfer::Build(double angle, double tolerance, int tag, bool close) {
  // Angles at or above 90° would give an unbounded tangent; the negated test also rejects NaN.
  if (!(angle >= 0.0 && angle < 90.0)) return false;
  face_tag_ = tag;
  SetCentreHeight(1.0);
  // A flank that would cross the axis ends in a point at the tip.
  const double bottom = std::max(0.0, radius_ - edge_length_ * std::tan(Rad(angle)));
  // For radius 5, edge length 2 and 45°, the bottom disc has radius 3; only this disc is meshed.
  StartWithFan(MakeRing(bottom, 0.0, RingVertexCount(bottom, tolerance, 12)), tag);
  if (close) RecomputeNormals();
  return true;
}

// Recess diameter of a round insert. With corner_r 4 and centre_d 1 on diameter 20: d = 3 and
// sqrt(16 - 9) ≈ 2.65, giving 20 - 2 × 6.65 ≈ 6.71. When centre_d ≥ corner_r the result is
// diameter - 4 × corner_r, here 4, and the two branches meet at centre_d = corner_r. A result ≤ 0
// makes BuildRecess fail.
double RoundChipRecessDiameter(double diameter, double corner_r, double centre_d) {
  if (corner_r > centre_d) {
    const double d = corner_r - centre_d;
    return diameter - 2.0 * (std::sqrt(corner_r * corner_r - d * d) + corner_r);
  }
  return diameter - 4.0 * corner_r;
}

KtPolyToolFlatSA::KtPolyToolFlatSA(double diameter, double second_size, float x,
                                   float y, float z, bool centre_reference,
                                   double recess_diameter, double recess_depth)
    : KtPolyTool(diameter, second_size, x, y, z, centre_reference),
      recess_diameter_(recess_diameter), recess_depth_(recess_depth) {
  TipBelowCentre();
}

// Meshes the recess: a ceiling disc at recess_depth_, then a wall down to a rim ring of the same
// count at the bottom. The centre 1 above the ceiling makes the ceiling normals point down into
// the recess, and the wall faces are then marked to point toward the axis. The rim is left as the
// top ring, so the caller's next ring forms the bottom annulus.
bool KtPolyToolFlatSA::BuildRecess(double tolerance, int tag) {
  const double rb = recess_diameter_ / 2.0;
  // An insert whose recess would not fit inside its bottom is no insert.
  if (!(rb > 0.0) || !(recess_depth_ > 0.0)) return false;
  SetCentreHeight(recess_depth_ + 1.0);
  const int count = RingVertexCount(rb, tolerance, 12);
  const int apex = AddVertex(x_, y_, tip_z_ + recess_depth_);
  const std::vector<int> ceiling = MakeRing(rb, recess_depth_, count);
  Fan(apex, ceiling, tag);
  SetTopRing(ceiling);
  const std::size_t wall_begin = faces().size();
  const std::vector<int> rim = MakeRing(rb, 0.0, count);
  Join(ceiling, rim, tag);
  SetTopRing(rim);
  MarkFacingAxis(wall_begin);
  return true;
}

bool KtPolyToolFlatSA::Build(double, double tolerance, int tag, bool close) {
  // The recess must lie inside the flat bottom; the negated test also rejects NaN.
  if (!(recess_diameter_ / 2.0 < radius_)) return false;
  face_tag_ = tag;
  if (!BuildRecess(tolerance, tag)) return false;
  // The outer ring joins the rim into the bottom annulus. The rim and outer counts can differ, so
  // Join may use its nearest-vertex walk.
  AddRing(radius_, 0.0, tolerance, tag, 12);
  if (close) RecomputeNormals();
  return true;
}

bool KtPolyToolRadiusSA::Build(double, double tolerance, int tag, bool close) {
  const double r = std::clamp(second_, 0.0, radius_);
  const double inner = radius_ - r;
  // The recess must fit inside the flat part, radius_ - r, left by the corner. No
  // SetCentreHeight(second_) runs here, so the centre stays where BuildRecess puts it, 1 above the
  // recess ceiling.
  if (!(recess_diameter_ / 2.0 < inner)) return false;
  face_tag_ = tag;
  if (!BuildRecess(tolerance, tag)) return false;
  AddRing(inner, 0.0, tolerance, tag, 12);
  if (r > 1e-6) {
    const int m = CornerArcSteps(r, tolerance);
    for (int j = 1; j <= m; ++j) {
      const double phi = (kPi / 2.0) * j / m;
      AddRing(inner + r * std::sin(phi), r * (1.0 - std::cos(phi)), tolerance, tag);
    }
  }
  if (close) RecomputeNormals();
  return true;
}

// The corner radius becomes the base second size, so SetCentreHeight(second_) in Build uses it.
KtPolyToolGarea::KtPolyToolGarea(double diameter, float x, float y, float z,
                                 bool centre_reference, const KtLensBarrel& shape)
    : KtPolyTool(diameter, shape.corner_r, x, y, z, centre_reference),
      shape_(shape) {}

bool KtPolyToolGarea::Build(double, double tolerance, int tag, bool close) {
  face_tag_ = tag;
  SetCentreHeight(second_);
  const double big_r = radius_;
  const double r = shape_.corner_r;
  const double zc = shape_.barrel_z;
  // The barrel is a circle of radius rb centred at radius big_r - rb and height zc, so its widest
  // point is big_r at zc. The lens is a sphere of radius rl touching the tip. Each counts only
  // above 0.1.
  const double rb = shape_.barrel_r;
  const double rl = shape_.lens_r;
  const bool has_lens = rl > 0.1;
  const bool has_barrel = rb > 0.1;
  // Lens height at distance rho from the axis; without a lens the bottom is flat.
  auto lens = [&](double rho) {
    return has_lens ? rl - std::sqrt(std::max(0.0, rl * rl - rho * rho)) : 0.0;
  };
  // A rho beyond rl has no lens point.
  auto off_lens = [&](double rho) { return has_lens && rl * rl < rho * rho; };

  // 1. How far the lens reaches before it leaves the barrel circle.
  double e = big_r;
  if (big_r > 0) {
    // Scans outward in 0.1 steps. With a barrel it stops at the first lens point outside the
    // barrel circle; otherwise e ends at big_r. Points beyond the lens are skipped.
    for (int i = 0;; ++i) {
      e = 0.1 * i;  // counted, not summed, so the stops do not drift
      if (e >= big_r) {
        e = big_r;
        break;
      }
      if (!has_barrel || off_lens(e)) continue;
      if (std::hypot(e - (big_r - rb), lens(e) - zc) > rb) break;
    }
  }
  // 2. The lens rings.
  e -= 0.8 * r;
  // With a lens there is about one ring per unit of reach (the ceiling of e); without one there is
  // a single flat ring. For example, e = 4.2 gives rings at 0.84, 1.68 and so on up to 4.2.
  int k = has_lens ? static_cast<int>(e + 0.99999) : 1;
  k = std::max(k, 1);
  double g = 0;
  bool started = false;
  for (int i = 1; i <= k; ++i) {
    const double rho = e * i / k;
    if (off_lens(rho)) continue;
    g = lens(rho);
    if (!started) {
      StartWithFan(MakeRing(rho, g, RingVertexCount(rho, tolerance, 4)), tag);
      started = true;
    } else {
      AddRing(rho, g, tolerance, tag);
    }
  }
  // With no usable lens ring there is nothing to build on.
  if (!started) return false;
  // 3. The corner blending the lens into the barrel.
  const double o = g + 0.8 * r;
  if (r != 0) {
    const double h = e;
    const double dz2 = (o - zc) * (o - zc);
    if (!has_barrel || rb * rb >= dz2) {
      // t_rad is the barrel's radius at height o, or the full radius without a barrel.
      const double t_rad = has_barrel ? std::sqrt(rb * rb - dz2) - rb + big_r : big_r;
      if (t_rad >= 0 && o >= 0) {
        // Two rings at 30% and 70% along the chord from (h, g) to (t_rad, o), each pushed across
        // the chord by 7% of its extent, bowing the corner outward and down.
        for (const double f : {0.3, 0.7}) {
          AddRing(h + f * (t_rad - h) + 0.07 * (o - g),
                  g + f * (o - g) - 0.07 * (t_rad - h), tolerance, tag);
        }
        if (!has_barrel) AddRing(t_rad, o, tolerance, tag);
      }
    }
  }
  // 4. The barrel flank, rising from the corner to the arc's centre height.
  if (has_barrel && zc > o) {
    // About one ring per unit of height (the ceiling of zc - o), at least one; heights outside the
    // barrel circle are skipped.
    const int steps = std::max(1, static_cast<int>(zc - o + 0.99999));
    for (int s = 1; s <= steps; ++s) {
      const double z = o + (zc - o) * s / steps;
      const double root = rb * rb - (z - zc) * (z - zc);
      if (root < 0) continue;
      AddRing(std::sqrt(root) - rb + big_r, z, tolerance, tag);
    }
  }
  if (close) RecomputeNormals();
  return true;
}

KtPolyToolRCut::KtPolyToolRCut(double diameter, double second_size, float x, float y,
                               float z, bool centre_reference, double edge_radius)
    : KtPolyTool(diameter, second_size, x, y, z, centre_reference),
      edge_radius_(edge_radius) {}

bool KtPolyToolRCut::Build(double, double tolerance, int tag, bool close) {
  face_tag_ = tag;
  SetCentreHeight(second_);
  // The bottom disc radius comes from edge_radius_, with negative values clamped to 0.
  const double rho0 = std::max(0.0, edge_radius_);
  const double r = std::max(0.0, second_);
  const int n = RingVertexCount(rho0, tolerance, 12);
  StartWithFan(MakeRing(rho0, 0.0, n), tag);
  if (r > 1e-6) {
    const int m = CornerArcSteps(r, tolerance);
    // These rings follow a quarter circle centred on the bottom plane at radius rho0 + r, ending
    // at radius rho0 + r and height r. The flank therefore curves the other way from the Radius
    // tool's corner.
    for (int j = 1; j <= m; ++j) {
      const double phi = (kPi / 2.0) * j / m;
      // Every ring keeps the bottom ring's count, so the faces stay quads.
      const std::vector<int> ring =
          MakeRing(rho0 + r * (1.0 - std::cos(phi)), r * std::sin(phi), n);
      Join(top_ring(), ring, tag);
      SetTopRing(ring);
    }
  }
  if (close) RecomputeNormals();
  return true;
}

KtPolyToolLine::KtPolyToolLine(double diameter, double second_size, float x,
                               float y, float z, bool centre_reference,
                               std::vector<KtPtlPoint> edge_points)
    : KtPolyTool(diameter, second_size, x, y, z, centre_reference),
      points_(std::move(edge_points)) {
  // Edge points beyond kMaxLinePoints are dropped.
  if (points_.size() > kMaxLinePoints) points_.resize(kMaxLinePoints);
}

bool KtPolyToolLine::Build(double, double tolerance, int tag, bool close) {
  // Each point is (height, radius); a fan and one ring need two points.
  if (points_.size() < 2) return false;
  face_tag_ = tag;
  // Half the profile's height stays on the axis inside any profile of
  // revolution, however short or tall the edge is.
  double top = points_[0].first;
  for (const KtPtlPoint& p : points_) top = std::max(top, p.first);
  SetCentreHeight((points_[0].first + top) / 2.0);
  // The apex is the axis point at the first point's height; the first point's radius is not used.
  const int apex = AddVertex(x_, y_, tip_z_ + points_[0].first);
  // A tiny first ring still gets the vertex count of radius 2 so that the
  // rings above it join evenly.
  const double first_r = points_[1].second;
  const std::vector<int> first = MakeRing(
      first_r, points_[1].first, RingVertexCount(std::max(first_r, 2.0), tolerance, 12));
  Fan(apex, first, tag);
  SetTopRing(first);
  for (std::size_t i = 2; i < points_.size(); ++i) {
    AddRing(points_[i].second, points_[i].first, tolerance, tag);
  }
  if (close) RecomputeNormals();
  return true;
}

// Returns nullptr for any tool type not listed. recess_depth is one deeper outside drawing and is
// passed only to the insert shapes.
std::unique_ptr<KtPolyTool> CreatePolyTool(const KtToolData& tool, double diameter,
                                           double second_size, float x, float y,
                                           float z, bool centre_reference,
                                           double edge_length, bool drawing) {
  const double recess_depth = drawing ? tool.center_d : tool.center_d + 1.0;
  switch (static_cast<KtToolType>(tool.type)) {
    case KtToolType::Flat:
      return std::make_unique<KtPolyToolFlat>(diameter, second_size, x, y, z,
                                              centre_reference);
    case KtToolType::Ball:
      return std::make_unique<KtPolyToolBall>(diameter, second_size, x, y, z,
                                              centre_reference);
    case KtToolType::Radius:
      return std::make_unique<KtPolyToolRadius>(diameter, second_size, x, y, z,
                                                centre_reference);
    case KtToolType::Drill:
      return std::make_unique<KtPolyToolDrill>(diameter, second_size, x, y, z,
                                               centre_reference);
    case KtToolType::Chamfer:
      return std::make_unique<KtPolyToolChamfer>(diameter, second_size, x, y, z,
                                                 centre_reference, edge_length);
    case KtToolType::Taper:
      // The taper's meshed diameter adds the flank's spread over edge_length at tool.ang, so a
      // Build with that angle gets back the given diameter at the bottom.
      return std::make_unique<KtPolyToolChamfer>(
          diameter + 2.0 * edge_length * std::tan(Rad(tool.ang)), second_size, x, y,
          z, centre_reference, edge_length);
    case KtToolType::LensBarrel:
      return std::make_unique<KtPolyToolGarea>(
          diameter, x, y, z, centre_reference,
          KtLensBarrel{second_size, tool.barrel_z, tool.barrel_r, tool.lens_r});
    case KtToolType::RCut:
      // The R-cut's flat bottom radius is half of tool.barrel_r.
      return std::make_unique<KtPolyToolRCut>(diameter, second_size, x, y, z,
                                              centre_reference, tool.barrel_r / 2.0);
    case KtToolType::RoundChip:
      return std::make_unique<KtPolyToolRadiusSA>(
          diameter, second_size, x, y, z, centre_reference,
          RoundChipRecessDiameter(diameter, second_size, tool.center_d), recess_depth);
    case KtToolType::SquareChip: {
      // Square insert: the recess diameter leaves chip_w on each side, and a corner over 0.01
      // picks the radius insert.
      const double b = diameter - 2.0 * tool.chip_w;
      if (second_size > 0.01) {
        return std::make_unique<KtPolyToolRadiusSA>(diameter, second_size, x, y, z,
                                                    centre_reference, b, recess_depth);
      }
      return std::make_unique<KtPolyToolFlatSA>(diameter, second_size, x, y, z,
                                                centre_reference, b, recess_depth);
    }
    default:
      return nullptr;
  }
}

}  // namespace tarvik
