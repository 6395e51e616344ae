// The segment-level operations of a cutter set (cutter_set.h): what one
// straight tool motion removes from the work and what it hits on the way
// (CutSegment, with the box check of a rapid move whose path is not
// defined), and the checks built on the same sweeps: a tool standing at a
// point (CutPoint), a move check with a reduced or enlarged tool
// (CheckMove), the quick holder check (QuickHolderCheck) and the required
// stick-out search (SearchStickOut).
//
// This is the reference implementation. A segment is cut in a fixed order:
//  1. the holder mode is read: 10 switches the holder checks off (mode 0
//     afterwards); 20 or more widens the rapid box by one pitch and is
//     reduced by 20 (a mode of 30 thus widens and leaves mode 10, which
//     rasterises like mode 1). Rapid mode -1 with the box flag goes to the
//     box check;
//  2. the four lists are cleared; the tool's height limit h is top_z
//     (+|threshold| for a negative threshold), the holder's g is top_z, or
//     top_z + the highest holder row when the holder depth is wanted and
//     the holder mode is not 0 (h then rises to g);
//  3. every triangle is emitted before anything is rasterised: the tool
//     (slot 0, or slot 4 for rapid plunges with the rapid-clearance flag)
//     into the cut list, the holder (slot 5, or slot 6 with mode 1 for
//     colour code 0) into the holder list, an insert's body (slot 9) at E
//     into the body list, swept when |dx| + |dy| > 0.001 (or with the
//     full-sweep option), else placed at E (a move down) or, with the
//     rapid-clearance flag, for a move up or level: slot 4 5 mm above S
//     (rapid) or slot 0 at E (feed); without the flag such a move cuts
//     nothing;
//  4. the stick-out search (feed moves of a colour with a class);
//  5. the holder test before the cut (not for vertical moves unless an
//     insert's body was placed, not for a tool that skips the side check):
//     the body list when it has triangles, else the holder list;
//  6. a rapid move only marks (write code colour | 0x100); a feed move is
//     the main cut: a plunge (D / |dz| < 0.268) in the holder mode without
//     a direction record, class 3; otherwise mode 0 with the direction
//     record, classed by the side that took at least half the volume;
//  7. the holder test after the cut (insert tools, vertical moves): the
//     holder list, then for an insert the body list;
//  8. the cutting depth (main cut) = highest material met - lower end Z.
//
// Arithmetic a faster path must keep: d = E - S in double; the XY length is
// sqrt(dx * dx + dy * dy); a plunge is |dz| > 1e-6 and D / |dz| < 0.268;
// the direction record holds float(S.x), float(S.y), float(dx / D),
// float(dy / D) (0, 0 when D is 0), float(diameter / 4), float(first
// histogram parameter) and, with the histogram flag, float(layer
// thickness); the class compares double(side volume) >= 0.5 * volume. The
// rapid box sums double(height) - zl over its nodes in row then column
// order, its volume is sum * (double(pitch_x) * double(pitch_y)). Points of
// a sweep are S and E as given (plus 5 in Z, the raise by G, the stick-out
// offset v * axis, each one double addition). Every sweep and
// rasterisation goes through the cutter set: its fast path by default, the
// reference sweep and CutTriangles after SetFastPath(false), or a
// rasteriser put in with SetRasteriser, so the two can be compared on the
// same segments.
//
// Choices made here, where the description leaves room:
// - The box flag gates the box check: rapid mode -1 without it is cut as a
//   straight rapid. The widening comes from the holder mode (20 or more).
// - The box check's two paths run through the dog-leg corners (S X, E Y)
//   and (E X, S Y): the two orders in which a machine moving its axes one
//   after the other can go. (The box corners (min X, max Y), (max X, min Y)
//   would give the diagonal twice for a move between those two corners.)
//   The box's volume counts in the rapid volume as heights times the node
//   area, like every other volume.
// - When both holder tests run, the flags carry the OR of both and the
//   holder depth is the test after the cut (the larger of its holder and
//   body parts); the box check's parts give the largest of theirs.
// - The holder tests and the rapid rasterisation use the segment's
//   threshold; they add 0x400 (or the tag bits) and 0x100 only: what their
//   rasterisations report besides (a jig or steep-wall mark met by the
//   holder) stays a node mark. The main cut passes every rasteriser flag on
//   and alone counts high-hardness nodes.
// - The body of an insert tool is placed at E for the test after the cut
//   whatever the colour code.
// - The hard-material count of a result is what this segment added.
// - The cutting depth is the plain difference: with no material under the
//   tool it is the rasteriser's -1000000 less the lower end Z.
// - CheckMove with an absent check copy (a reduced insert without room for
//   its recess) uses the tool itself, as CutPoint does for an absent slot 3.
// - QuickHolderCheck measures a step's bottom from the tool tip at the
//   lower end of the segment (the given Z less CentreOffset()).
// - The stick-out search displaces the (upright) search solids along the
//   tool axis of slot 0 (ToolAxis()).
//
// Mends:
// - The rapid box check counted and recoloured every node above zl
//   whatever its code, turning empty nodes into material and jig into
//   another class. Empty nodes (code 0) are passed over; the others take
//   the mark the way the normal cut writes: a jig node gets the jig-hit
//   mark, any other the merge of node_code.h.
// - A list that cannot take every triangle is a failure of the segment
//   (status in the result), found before anything is rasterised, so the
//   work is never cut with a truncated list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/status.h"
#include "work/point3d.h"
#include "work/zmap_cut.h"

namespace tarvik {

// Rapid modes of a segment.
inline constexpr int kRapidNone = 0;      // a feed move: the main cut
inline constexpr int kRapidStraight = 1;  // a straight rapid: marks only
inline constexpr int kRapidBox = -1;      // a rapid whose path is not defined

// Holder modes (besides the rasterisation modes they pass on).
inline constexpr int kHolderChecksOff = 10;
inline constexpr int kHolderWidenBox = 20;

// Cut flags of a segment, besides the rasteriser's (zmap_cut.h).
inline constexpr std::uint32_t kCutRapidHit = 0x100;
inline constexpr std::uint32_t kCutHolderHit = 0x400;

// Cut classes (low 3 bits) and the touched bit.
inline constexpr int kCutClassRight = 0;
inline constexpr int kCutClassLeft = 1;
inline constexpr int kCutClassAcross = 2;
inline constexpr int kCutClassPlunge = 3;
inline constexpr int kCutClassTouched = 0x10;

// Depth layers and the largest removal, as the direction record ends.
inline constexpr int kHistogramEntries = kDirectionLayers + 1;

// What CutSegment is asked to do.
struct KtSegmentRequest {
  KtPoint3d start;
  KtPoint3d end;
  int rapid_mode = kRapidNone;
  // The process colour (class 4..103) written into cut nodes; 0 cuts
  // without writing and tests the holder with the tool-and-holder solid.
  int colour = 0;
  int holder_mode = 0;
  // Nodes count when more than this above the solid (1e-4 for a value
  // >= 0); a negative value also raises the height limits by its size.
  double threshold = 0;
  bool want_holder_depth = false;
  bool histogram = false;
  double histogram_passed = 0;  // the first histogram parameter, passed through
  double layer_thickness = 0;   // the second: the depth layer of the histogram
  bool box_check = true;        // the box flag
};

// What a segment removed and met.
struct KtSegmentResult {
  std::uint32_t flags = 0;
  double volume = 0;        // removed by the main cut (mm^3)
  double rapid_volume = 0;  // met by a rapid move (marks only)
  double largest_removal = 0;
  double highest_material_z = -1000000.0;
  // How far the holder (or an insert's body) reached into material; only
  // when a holder test ran.
  std::optional<double> holder_depth;
  // Highest material met less the lower end Z; only for the main cut.
  std::optional<double> cutting_depth;
  int cut_class = 0;
  long long hard_count = 0;
  // With the histogram flag: the 51 layer volumes, then the largest removal.
  std::array<float, kHistogramEntries> histogram{};
  // Not ok when a triangle list could not take its triangles; nothing was
  // cut then.
  platform::Status status;
};

// The outcome of CutPoint and CheckMove.
struct KtCheckResult {
  double volume = 0;
  platform::Status status;
};

// The outcome of QuickHolderCheck: how many holder steps found material
// near the segment, and the largest height of that material over a step's
// bottom (-1000000 without hits).
struct KtQuickHolderResult {
  int hits = 0;
  double height = -1000000.0;
};

// The rasteriser under every operation here, with CutTriangles' contract.
using KtRasteriser = double (*)(KtZmap2& zmap, const KtTriangleList& list, std::uint16_t write_code, int mode,
                                double threshold, double* largest_removal, double* highest_material_z,
                                std::uint32_t* flags, KtDirectionRecord* direction, bool* touched,
                                long long* hard_count);

}  // namespace tarvik
