// The input aid for turned holders: a cylinder with an optional taper at
// its tool-side end, entered as a few measures instead of point by point.
#include "core/messages.h"
#include "core/ui_port.h"
#include "tooling/holder.h"

namespace tarvik {
namespace {

// Members of the message group TOOL-MSG.
constexpr int kMsgSamePoint = 6;
constexpr int kMsgFigureTooSmall = 20;
constexpr int kMsgTaperTooHigh = 21;
constexpr int kMsgNoPart = 22;

KtHolderSeg Point(int part, double z, double diameter) {
  KtHolderSeg seg;
  seg.part = part;
  seg.z = z;
  seg.diameter = diameter;
  return seg;
}

}  // namespace

// Returns no points after a warning when refused. For diameter 20, height 30, tip 12, taper 10 and
// start 0, the points are (0, 12), (10, 20) and (30, 20). When the taper takes the whole height,
// the middle point is skipped because the top point already lies there.
std::vector<KtHolderSeg> TurnedHolderPoints(const KtTurnedHolderInput& in) {
  if (in.diameter < 1 || in.height < 1) {
    UiPort().Inform(Msg(kMsgTool, kMsgFigureTooSmall, "外形が小さすぎます。"), MsgIcon::Warning);
    return {};
  }
  if (in.height < in.taper_height) {
    UiPort().Inform(Msg(kMsgTool, kMsgTaperTooHigh, "テーパー高さが大きすぎます。"), MsgIcon::Warning);
    return {};
  }
  if (in.part < 0 || in.part >= kHolderPartCount) {
    UiPort().Inform(Msg(kMsgTool, kMsgNoPart, "部位名が選択されていません。"), MsgIcon::Warning);
    return {};
  }
  std::vector<KtHolderSeg> points;
  // A tip diameter or taper height of 0.5 or less gives a plain cylinder of two points.
  if (in.tip_diameter > 0.5 && in.taper_height > 0.5) {
    points.push_back(Point(in.part, in.start_z, in.tip_diameter));
    if (in.taper_height < in.height) points.push_back(Point(in.part, in.start_z + in.taper_height, in.diameter));
  } else {
    points.push_back(Point(in.part, in.start_z, in.diameter));
  }
  points.push_back(Point(in.part, in.start_z + in.height, in.diameter));
  return points;
}

bool InsertHolderPoint(KtHolder& holder, const KtHolderSeg& seg) {
  int same = holder.FindSamePoint(seg);
  if (same >= 0) {
    MsgAnswer answer =
        UiPort().Message(FormatMsg(kMsgTool, kMsgSamePoint, "No.%d に同じデータがあります。上書きしますか？", {same + 1}),
                         MsgButtons::YesNoCancel, MsgIcon::Question, MsgAnswer::No);
    // Cancel abandons the point, and Yes overwrites the matching row. No falls through and inserts
    // the point beside its match.
    if (answer == MsgAnswer::Cancel) return false;
    if (answer == MsgAnswer::Yes) {
      holder.segs[static_cast<std::size_t>(same)] = seg;
      holder.UpdateDerived();
      return true;
    }
  }
  // Inserting at SortedPosition keeps the rows ordered; derived data is refreshed after every
  // change.
  holder.segs.insert(holder.segs.begin() + static_cast<std::ptrdiff_t>(holder.SortedPosition(seg)), seg);
  holder.UpdateDerived();
  return true;
}

bool ApplyTurnedHolderAid(KtHolder& holder, const KtTurnedHolderInput& input) {
  std::vector<KtHolderSeg> points = TurnedHolderPoints(input);
  if (points.empty()) return false;
  for (const KtHolderSeg& seg : points) {
    // Stops at the first cancelled point; points inserted before it stay in the holder.
    if (!InsertHolderPoint(holder, seg)) return false;
  }
  return true;
}

}  // namespace tarvik
