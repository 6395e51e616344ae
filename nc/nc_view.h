// View data of an NC program: the two display lists (rapid moves, cutting
// moves) and the program's rapid and cutting distances and times.
//
// CalcViewData walks the pieces of every block twice from the program's
// start position: pass 0 sums the distances and times, corrects the piece
// lengths (the canned-cycle placeholders become true lengths) and draws the
// rapid moves, stippled; pass 1 draws the cutting moves, solid, in the
// program's slot colour or, with NC-COLOR on, coloured by feed. Drawing goes
// to an NCViewSink, which the 3-D view implements; without one only the
// totals and the lengths are computed.
//
// Display point of a piece = its coordinates + the work offset selected by
// the last G54-G59 event (+ the display origin on axes that are not absolute
// in the block). A sub-program call is followed into the called program:
// its moves are drawn and counted where the call puts them, as part of the
// calling program.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "calc/calc_set_data.h"
#include "nc/nc_value.h"
#include "tooling/machine.h"

namespace tarvik {

class KtNCData;

// Sub-program calls are followed at most this many levels deep.
inline constexpr int kNcMaxViewCallDepth = 10;
// Events of a block that the view looks at.
inline constexpr int kNcMaxViewEventsPerBlock = 10;
// The highest Z before any piece is seen.
inline constexpr double kNcViewNoHighestZ = -10000.0;
// Rapid moves are drawn with this stipple pattern, factor 1.
inline constexpr std::uint16_t kNcRapidStipple = 0xF0F0;
inline constexpr std::uint16_t kNcSolidStipple = 0xFFFF;

struct NCViewPoint {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  friend bool operator==(const NCViewPoint&, const NCViewPoint&) = default;
};

struct NCViewColor {
  float r = 1.0f;
  float g = 1.0f;
  float b = 1.0f;
  friend bool operator==(const NCViewColor&, const NCViewColor&) = default;
};

enum class NCViewList { kRapid, kCutting };

// Receives the two display lists. Each list is begun, styled, filled with
// line segments and ended; a style call holds for the lines after it.
class NCViewSink {
 public:
  virtual ~NCViewSink() = default;
  // Starts the list afresh (what it held before is dropped).
  virtual void BeginList(NCViewList list) = 0;
  virtual void SetStipple(std::uint16_t pattern, int factor) = 0;
  virtual void SetColor(const NCViewColor& color) = 0;
  virtual void Line(const NCViewPoint& from, const NCViewPoint& to) = 0;
  virtual void EndList() = 0;
};

struct NCViewSettings {
  std::array<KtWorkOffset, kWorkOffsetCount> work_offsets{};  // G54 .. G59
  int g00_feed = kDefaultRapidFeed;  // 0 or less: 12000
  bool nc_color = false;             // colour cutting moves by feed
  int colfeed0 = 10;                 // NC-COLFEED0 .. 2: the feed colour ramp
  int colfeed1 = 1000;
  int colfeed2 = 10000;
  NCViewColor slot_color;            // colour of the program's slot
};

// The settings from the machine (work offsets, G00 feed) and the process's
// calculation parameters (NC-COLOR, NC-COLFEED0-2).
NCViewSettings MakeViewSettings(const KtMachine& machine, const KtCalcSetData& calc, const NCViewColor& slot_color);

// The colour of a cutting move at feed F: blue to cyan from NC-COLFEED0 up
// to NC-COLFEED1, cyan to green to yellow to red above it up to NC-COLFEED2.
NCViewColor FeedColor(double feed, int colfeed0, int colfeed1, int colfeed2);

// Something the view data found that the caller should report, with where.
struct NCViewWarning {
  enum Kind {
    kNoFeed,         // a cutting move with a feed of 0 or less: it adds no time
    kCallTooDeep,    // a call beyond kNcMaxViewCallDepth levels was not followed
    kRecursiveCall,  // a program calling itself (directly or through others) was not followed again
  };
  Kind kind = kNoFeed;
  int program_no = 0;            // O number of the program holding the line
  std::int32_t line_no = 0;      // N number of the line, 0 when none
  std::uint32_t source_line = 0; // line of the file, from 1
  int value = 0;                 // the feed, or the called program's number
};

struct NCViewTotals {
  double rapid_distance = 0.0;    // mm
  double cutting_distance = 0.0;  // mm
  double rapid_time = 0.0;        // minutes
  double cutting_time = 0.0;      // minutes
  double highest_z = kNcViewNoHighestZ;  // of the display points of the moves
  NCPosition origin;              // the display origin: the start position, rounded
  // At most one of each kind: the first place it happened.
  std::vector<NCViewWarning> warnings;
};

// Finds a loaded program by its O number (null when none is loaded).
using NCProgramLookup = std::function<KtNCData*(int program_no)>;

// Builds the view data of `program` from `position` (rounded to 0.001 mm),
// which is left at the program's end. `sink` may be null; `lookup` may be
// empty (calls are then not followed). Returns 1.
int CalcViewData(KtNCData& program, NCPosition& position, const NCViewSettings& settings, NCViewSink* sink,
                 const NCProgramLookup& lookup, NCViewTotals& totals);

}  // namespace tarvik
