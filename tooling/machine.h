// The machine: how one machining centre reads and writes NC code, its tool
// magazine, its work coordinate offsets and its angle-head geometry.
//
// A machine is stored in a ".mcn" file (machine_file.h) with one segment per
// page of the machine dialog: GENERAL, ATC, WORK and HEAD. The NC reader and
// writer, the calculation and the project ask it the small questions below;
// what each general setting means for NC code is decided where it is used.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tooling/range_list.h"

namespace tarvik {

// Used for a G00-FEED of 0 or less.
inline constexpr int kDefaultRapidFeed = 12000;
// The tool table holds at most 4096 tools; a magazine never needs more
// pockets, and a file asking for more is not allowed to allocate them.
inline constexpr int kMaxAtcPockets = 4096;
// Pockets of a machine before any file is read (the dialog's start).
inline constexpr int kDefaultAtcPockets = 50;
inline constexpr int kWorkOffsetCount = 6;

enum class KtIgnoreKind { kG, kT };

// The general page: reading and writing NC code.
class KtMachineGeneral {
 public:
  int cnc_type = 0;       // 0 FANUC, 1 OSP, 2 MELDAS
  int g00_type = 0;       // 0 path undefined, 1 linear interpolation
  int g00_feed = kDefaultRapidFeed;
  int max_feed = 0;       // 0 or less: no limit
  int inc_ref = 0;
  int percent_nc = 0;     // only the text between "%" lines is the program
  int no_skip = 0;        // block skip "/" not honoured
  int decimal_type = 0;   // numbers without a point: 0 1/1000 mm, 1 1/10000 mm, 2 mm
  int decimal_out = 0;    // output digits: 0 1/1000 mm, 1 1/10000 mm
  int decimal_pnt = 0;    // output without decimal point
  int tool_type = 0;      // T code: 0 lower two digits, 1 upper two, 2 all
  int atc_num = 0;        // magazine pockets; 0 leaves the table as it is
  int atc_mode = 0;       // tool change: 0 T**, 1 M06, 2 atc_code
  std::string atc_code;
  std::string subpro_list = "9000-9999";
  double feed_acc = 50.0;  // feed change rate in percent
  std::string nc_extension = "nc,ncd";
  int save_same_ncf = 1;  // output into the input's folder
  std::string save_nc_folder;
  int save_same_ncn = 0;  // output keeps the input's name
  std::string save_nc_name = "-1";
  std::string save_nc_err = "-ERR";
  std::string nc_head_code;  // reading starts after the line holding it
  std::string nc_tail_code;  // reading stops at the line holding it

  // The ignore lists, kept parsed beside their text.
  const std::string& ignore_g() const { return ignore_g_; }
  const std::string& ignore_t() const { return ignore_t_; }
  const std::vector<KtRange>& ignore_g_ranges() const { return ignore_g_ranges_; }
  const std::vector<KtRange>& ignore_t_ranges() const { return ignore_t_ranges_; }
  void SetIgnoreG(std::string text);
  void SetIgnoreT(std::string text);

  // G00-FEED, or 12000 when it is 0 or less.
  int G00Feed() const;
  // `feed` limited by MAX-FEED when that is above 0.
  int ClampFeed(int feed) const;
  // Decimals of NC output: 3 or 4, negative when written without a point.
  int OutputDigits() const;
  // True when the G code or T number lies in IGNORE-G or IGNORE-T.
  bool IsIgnored(KtIgnoreKind kind, int value) const;

  friend bool operator==(const KtMachineGeneral&, const KtMachineGeneral&) = default;

 private:
  std::string ignore_g_ = "118,120";
  std::string ignore_t_ = "0";
  std::vector<KtRange> ignore_g_ranges_ = ParseRangeList("118,120");
  std::vector<KtRange> ignore_t_ranges_ = ParseRangeList("0");
};

struct KtAtcPocket {
  std::string tool_name;
  double r_offset = 0.0;  // the D value, mm
  bool changed = false;   // edited in the dialog; not stored
  friend bool operator==(const KtAtcPocket&, const KtAtcPocket&) = default;
};

// The ATC page: which tool sits in which pocket. Pockets are numbered from 0
// in files and code and shown from 1. The project keeps a table of its own
// in the same form.
class KtMachineATC {
 public:
  int offset_rad = 0;  // 1: every radius offset is half the tool diameter

  int Count() const { return static_cast<int>(pockets_.size()); }
  // Keeps the pockets that stay; new ones are empty. Limited to 0 to
  // kMaxAtcPockets.
  void Resize(int count);

  // The pocket, or nullptr when `index` is outside the table.
  KtAtcPocket* Pocket(int index);
  const KtAtcPocket* Pocket(int index) const;

  // Half the diameter when OFFSET-RAD is 1; else the pocket's R-OFFSET, 0
  // for a pocket outside the table.
  double RadiusOffset(int index, double diameter) const;

  // The 1-based number of the first pocket holding `tool_name` (exact,
  // case-sensitive), or -1. An empty name is no tool and finds nothing.
  int FindPocket(std::string_view tool_name) const;

  // Takes the other table's pockets (names, offsets, flags) and OFFSET-RAD.
  void CopyFrom(const KtMachineATC& other);

  const std::vector<KtAtcPocket>& pockets() const { return pockets_; }

  friend bool operator==(const KtMachineATC&, const KtMachineATC&) = default;

 private:
  std::vector<KtAtcPocket> pockets_;
};

struct KtWorkOffset {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  friend bool operator==(const KtWorkOffset&, const KtWorkOffset&) = default;
};

// The names of the six work coordinate systems, by WORKC-NO.
inline constexpr std::array<std::string_view, kWorkOffsetCount> kWorkOffsetNames = {
    "G54/54.1", "G55", "G56", "G57", "G58", "G59"};

// The work page: work coordinate offsets and the angle head.
class KtMachineWork {
 public:
  std::array<KtWorkOffset, kWorkOffsetCount> offsets{};
  int angle_dir = 1;        // 0 clockwise, 1 counter-clockwise
  double angle_yp = 0.0;    // swivel angle of Y+, degrees
  int trannion = 0;         // trunnion machine
  double rotate_z = 0.0;    // tilt centre Z, mm
  int auto_head_set = 0;    // a head holder is set automatically
  std::string head_set_name;

  // ANGLE-YP + a when ANGLE-DIR is 1, else ANGLE-YP - a.
  double HeadAngle(double angle) const;

  friend bool operator==(const KtMachineWork&, const KtMachineWork&) = default;
};

class KtMachine {
 public:
  // The defaults with kDefaultAtcPockets empty pockets.
  KtMachine();

  KtMachineGeneral general;
  KtMachineATC atc;
  KtMachineWork work;

  friend bool operator==(const KtMachine&, const KtMachine&) = default;
};

}  // namespace tarvik
