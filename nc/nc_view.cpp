/*
 * Walks an NC program's blocks and pieces twice from one start point, turning each piece into a
 * display point, summing distances and times and sending lines to an optional sink. CalcViewData
 * runs one ViewWalker through pass 0 (rapids, totals, lengths, warnings) and then pass 1 (cuts,
 * colours); Pass resets position, pen and work offset each time, and calls recurse through
 * WalkProgram on a shared call stack. Thinning picks which pieces of a finely divided block are
 * drawn.
 */
#include "nc/nc_view.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "core/check_log.h"
#include "nc/nc_block.h"
#include "nc/nc_data.h"
#include "nc/nc_event.h"

namespace tarvik {
namespace {

float Clamp01(double value) { return static_cast<float>(std::clamp(value, 0.0, 1.0)); }

double Distance(const NCViewPoint& a, const NCViewPoint& b) {
  return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
}

// How the pieces of one block are drawn: every piece, only the last one
// (a finely divided straight line), or every k-th one and the last (a
// finely divided arc). The calculation still uses every piece.
struct Thinning {
  bool active = false;
  bool last_only = false;
  std::size_t step = 1;

  // The last piece is always drawn; otherwise a piece is drawn when its one-based number is a
  // multiple of step. Step 2 over 35 pieces draws 2, 4, ..., 34 and 35: 18 lines.
  bool Draws(std::size_t index, std::size_t count) const {
    if (!active || index + 1 == count) return true;
    if (last_only) return false;
    return (index + 1) % step == 0;
  }
};

Thinning ThinningOf(const NCBlock& block, std::span<const NCMove> extra, bool nc_color) {
  Thinning thinning;
  // Nothing is thinned with nc_color on or with three pieces or fewer; motions other than rapid,
  // linear and arc, such as canned cycles, draw every piece.
  if (nc_color || extra.size() <= 2) return thinning;
  const std::size_t count = extra.size() + 1;
  if (block.motion == kNcRapid || block.motion == kNcLinear) {
    thinning.active = true;
    thinning.last_only = true;
  } else if (block.motion == kNcArcCW || block.motion == kNcArcCCW) {
    thinning.active = true;
    // The first piece's stored length serves as the chord; thinned blocks keep their stored
    // lengths, so both passes read the same value.
    const double chord = extra[0].length;
    double step = 1.0;
    // A chord between 0.001 and 0.5 mm draws about one piece per millimetre: 0.449 gives
    // floor(2.23) = 2, capped at the piece count.
    if (chord > 0.001 && chord < 0.5) {
      step = std::min(std::floor(1.0 / chord), static_cast<double>(count));
    } else {
      // Otherwise about 24 lines for many pieces or chords over 10 mm, about 12 else, rounded half
      // up: 60 pieces of 12 mm give 2.5 + 0.5 → 3; four such pieces give 0.67 → 0, raised to 1
      // below.
      const double ratio = (count > 24 || chord > 10.0) ? count / 24.0 : count / 12.0;
      step = std::trunc(ratio + 0.5);
    }
    thinning.step = step < 1.0 ? 1 : static_cast<std::size_t>(step);
  }
  return thinning;
}

class ViewWalker {
 public:
  ViewWalker(const NCViewSettings& settings, NCViewSink* sink, const NCProgramLookup& lookup, NCViewTotals& totals)
      : settings_(settings), sink_(sink), lookup_(lookup), totals_(totals) {
    rapid_feed_ = settings.g00_feed > 0 ? settings.g00_feed : kDefaultRapidFeed;
  }

  // One pass over the program from `start`; returns the last display point.
  NCViewPoint Pass(KtNCData& program, int pass, const NCViewPoint& start) {
    pass_ = pass;
    previous_ = start;
    pen_ = start;
    offset_ = KtWorkOffset{};
    last_color_feed_.reset();
    if (sink_ != nullptr) {
      sink_->BeginList(pass == 0 ? NCViewList::kRapid : NCViewList::kCutting);
      if (pass == 0) {
        sink_->SetStipple(kNcRapidStipple, 1);
      } else {
        sink_->SetStipple(kNcSolidStipple, 1);
      }
      if (pass == 0 || !settings_.nc_color) sink_->SetColor(settings_.slot_color);
    }
    WalkProgram(program, 0);
    if (sink_ != nullptr) sink_->EndList();
    return previous_;
  }

 private:
  void WalkProgram(KtNCData& program, int depth) {
    call_stack_.push_back(&program);
    // Relative axes of every block in this program are measured from where the program was
    // entered, so a called program starts at the point of its call.
    const NCViewPoint origin = previous_;
    for (std::size_t i = 0; i < program.block_count(); ++i) WalkBlock(program, program.block(i), origin, depth);
    call_stack_.pop_back();
  }

  void WalkBlock(KtNCData& program, NCBlock& block, const NCViewPoint& origin, int depth) {
    bool draws_own_motion = true;
    int seen = 0;
    // At most kNcMaxViewEventsPerBlock events are read, all before the block's own motion, so a
    // G54-G59 on the same line already shifts it.
    for (const NCEvent* event = block.events.first(); event != nullptr && seen < kNcMaxViewEventsPerBlock;
         event = event->next.get(), ++seen) {
      if (event->kind == kNcEventWorkOffset) {
        // G54 is slot 0 and G59 slot 5; any other value, such as 53, selects a zero offset, which
        // then holds across blocks and called programs until the next such event.
        const int index = event->value - 54;
        offset_ = index >= 0 && index < kWorkOffsetCount ? settings_.work_offsets[static_cast<std::size_t>(index)]
                                                         : KtWorkOffset{};
      } else if (event->kind == kNcEventSubCall) {
        draws_own_motion = false;
        FollowCall(program, block, *event, depth);
      } else if (event->kind == kNcEventToolChange) {
        draws_own_motion = false;
      }
    }
    if (!draws_own_motion) return;
    if (block.motion == kNcMotionCoordinateSet) {
      // G92 names the present point anew: the display point moves there
      // without a line, a distance or a time.
      previous_ = pen_ = DisplayPoint(block, block, origin);
      return;
    }
    if (block.moved == 0) return;

    const std::span<NCMove> extra = program.ExtraPieces(block);
    const std::size_t count = extra.size() + 1;
    const Thinning thinning = ThinningOf(block, extra, settings_.nc_color);
    for (std::size_t i = 0; i < count; ++i) {
      NCMove& piece = i < extra.size() ? extra[i] : static_cast<NCMove&>(block);
      WalkPiece(program, block, piece, origin, thinning.Draws(i, count), !thinning.active);
    }
  }

  void WalkPiece(const KtNCData& program, const NCBlock& block, NCMove& piece, const NCViewPoint& origin,
                 bool drawn, bool correct_length) {
    const NCViewPoint point = DisplayPoint(block, piece, origin);
    if (piece.kind == kNcNoMotion || piece.kind == kNcMarker) {
      if (piece.kind == kNcNoMotion) previous_ = pen_ = point;
      return;
    }
    const bool rapid = piece.kind == kNcRapid;
    // Totals, corrected lengths, highest Z and warnings come from pass 0 only, so nothing is
    // counted twice.
    if (pass_ == 0) {
      const double distance = Distance(previous_, point);
      if (rapid) {
        totals_.rapid_distance += distance;
        totals_.rapid_time += distance / rapid_feed_;
      } else {
        totals_.cutting_distance += distance;
        if (piece.feed > 0) {
          totals_.cutting_time += distance / piece.feed;
        } else {
          Warn(NCViewWarning::kNoFeed, program, block, piece.feed);
        }
      }
      if (correct_length) piece.length = distance;
      totals_.highest_z = std::max(totals_.highest_z, point.z);
    }
    const bool in_this_list = (pass_ == 0) == rapid;
    if (in_this_list && drawn && sink_ != nullptr) {
      // A colour is sent only when the feed differs from the last one sent this pass; the first
      // cut always gets one.
      if (pass_ == 1 && settings_.nc_color && last_color_feed_ != piece.feed) {
        sink_->SetColor(FeedColor(piece.feed, settings_.colfeed0, settings_.colfeed1, settings_.colfeed2));
        last_color_feed_ = piece.feed;
      }
      sink_->Line(pen_, point);
    }
    // Only a piece of this list skipped by thinning leaves the pen behind, so the next drawn line
    // starts where the last one ended; a piece of the other list moves the pen, so a rapid after a
    // cut starts at the cut's end.
    if (!in_this_list || drawn) pen_ = point;
    previous_ = point;
  }

  void FollowCall(const KtNCData& caller, const NCBlock& block, const NCEvent& event, int depth) {
    if (!lookup_) return;
    KtNCData* called = lookup_(event.value);
    if (called == nullptr) return;  // not loaded: skipped
    if (std::find(call_stack_.begin(), call_stack_.end(), called) != call_stack_.end()) {
      Warn(NCViewWarning::kRecursiveCall, caller, block, event.value);
      return;
    }
    // The first program is depth 0, so a call made from depth 10 is refused.
    if (depth + 1 > kNcMaxViewCallDepth) {
      Warn(NCViewWarning::kCallTooDeep, caller, block, event.value);
      return;
    }
    called->tool_no = event.tool;
    WalkProgram(*called, depth + 1);
  }

  NCViewPoint DisplayPoint(const NCBlock& block, const NCMove& piece, const NCViewPoint& origin) const {
    NCViewPoint point{piece.x.value() + offset_.x, piece.y.value() + offset_.y, piece.z.value() + offset_.z};
    // Bits 0, 1 and 2 of abs_axes are X, Y and Z; a clear bit adds the origin. Origin (10, 20,
    // 30), offset (100, 200, -50), abs_axes 4 and piece (1, 2, 3) give (111, 222, -47).
    if ((block.abs_axes & 1) == 0) point.x += origin.x;
    if ((block.abs_axes & 2) == 0) point.y += origin.y;
    if ((block.abs_axes & 4) == 0) point.z += origin.z;
    return point;
  }

  void Warn(NCViewWarning::Kind kind, const KtNCData& program, const NCBlock& block, int value) {
    // Pass 1 would repeat every warning; only the first of each kind is kept.
    if (pass_ != 0) return;
    for (const NCViewWarning& present : totals_.warnings) {
      if (present.kind == kind) return;
    }
    totals_.warnings.push_back({kind, program.program_no, block.line_no, block.source_line, value});
  }

  const NCViewSettings& settings_;
  NCViewSink* sink_;
  const NCProgramLookup& lookup_;
  NCViewTotals& totals_;
  double rapid_feed_ = kDefaultRapidFeed;
  int pass_ = 0;
  NCViewPoint previous_;  // display point of the last piece: distances start here
  NCViewPoint pen_;       // where the next drawn line starts (lags behind while thinning)
  KtWorkOffset offset_;
  std::optional<int> last_color_feed_;
  std::vector<const KtNCData*> call_stack_;
};

}  // namespace

NCViewSettings MakeViewSettings(const KtMachine& machine, const KtCalcSetData& calc, const NCViewColor& slot_color) {
  NCViewSettings settings;
  settings.work_offsets = machine.work.offsets;
  settings.g00_feed = machine.general.G00Feed();
  settings.nc_color = calc.nc_color != 0;
  settings.colfeed0 = calc.nc_colfeed0;
  settings.colfeed1 = calc.nc_colfeed1;
  settings.colfeed2 = calc.nc_colfeed2;
  settings.slot_color = slot_color;
  return settings;
}

NCViewColor FeedColor(double feed, int colfeed0, int colfeed1, int colfeed2) {
  // NC-COLFEED1 is held at 2 or more and NC-COLFEED0 below it, so c1 - c0 is never zero.
  const double c1 = std::max(colfeed1, 2);
  const double c0 = std::min<double>(colfeed0, c1 - 1);
  const double c2 = colfeed2;
  double r = 0.0, g = 0.0, b = 0.0;
  if (feed < c1) {
    // Below c1, e runs 0 to 2 from c0 to c1: blue to cyan as green rises, then cyan to green as
    // blue falls. Feed 257.5 with c0 10, c1 1000: e = 495 / 990 = 0.5, colour (0, 0.5, 1).
    const double e = 2.0 * (feed - c0) / (c1 - c0);
    if (e < 1.0) {
      g = std::max(e, 0.0);
      b = 1.0;
    } else {
      g = 1.0;
      b = 1.0 - std::min(e - 1.0, 1.0);
    }
  } else {
    // From c1 the ramp tops at c2, or at c1 + 1 when c2 is not above c1: green to yellow, then
    // yellow to red, red beyond. Feed 3250 with c2 10000: e = 4500 / 9000 = 0.5, colour (0.5, 1,
    // 0).
    const double top = c1 < c2 ? c2 : c1 + 1.0;
    const double e = 2.0 * (feed - c1) / (top - c1);
    if (e < 1.0) {
      r = std::max(e, 0.0);
      g = 1.0;
    } else {
      r = 1.0;
      g = 1.0 - std::min(e - 1.0, 1.0);
    }
  }
  return {Clamp01(r), Clamp01(g), Clamp01(b)};
}

int CalcViewData(KtNCData& program, NCPosition& position, const NCViewSettings& settings, NCViewSink* sink,
                 const NCProgramLookup& lookup, NCViewTotals& totals) {
  totals = NCViewTotals{};
  const NCPosition start = position;
  totals.origin = start;
  const NCViewPoint start_point{start.x.value(), start.y.value(), start.z.value()};

  ViewWalker walker(settings, sink, lookup, totals);
  CheckLog("KtNCData::CalcViewData (G00)");
  walker.Pass(program, 0, start_point);
  CheckLog("KtNCData::CalcViewData (G01)");
  const NCViewPoint end = walker.Pass(program, 1, start_point);

  const std::optional<NCValue> x = NCValue::FromMm(end.x);
  const std::optional<NCValue> y = NCValue::FromMm(end.y);
  const std::optional<NCValue> z = NCValue::FromMm(end.z);
  // The position is left unchanged when any end coordinate is outside the unit range.
  if (x && y && z) position = NCPosition{*x, *y, *z};
  return 1;
}

}  // namespace tarvik
