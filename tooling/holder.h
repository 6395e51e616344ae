// Holders, holder sets and the holder data of the tool window.
//
// A holder is described by profile points along the spindle axis, from its
// tool-side end upwards; between two points the cross-section changes
// linearly. A holder set stacks up to five holders (entry 1 on the tool
// side) with the height each contributes. Tools name one or the other.
//
// The holder file ".hld":
//
//   # header comment block "Holder File"
//   NUMNAME = n, n lines DATA = part name, "# (END OF SEGMENT)"
//   COUNT = holders
//   per holder: NAME, MIN_CLAMP, ANGLE1, ANGLE2, ANGLEZ, NUMSEG, per point
//     "DATA = part kind z diameter quill extra1 extra2" (a polygon point is
//     followed by NUMPOLY and its "POINT = x y" lines), "# (END OF SEGMENT)"
//   SEGMENT GROUP
//   COUNTGRP = sets
//   per set: NAME, ANGLE1, ANGLE2, NUMNAME, per entry DATA (holder) and
//     HEIGHT, "# (END OF SEGMENT)"
//   SEGMENT END
//
// A part index outside 0 to 9 is refused when read: the profile turns the
// part into a bit above bit 16, and larger indices would reach the
// calculation's own flag bits (cancelled, warnings only). Counts from the
// file are bounded by the tables and by the lines present.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/param_file.h"
#include "platform/status.h"
#include "tooling/tool_lines.h"

namespace tarvik {

inline constexpr int kMaxHolders = 4096;
inline constexpr int kMaxHolderSets = 4096;
inline constexpr int kHolderPartCount = 10;
inline constexpr int kHolderSetEntries = 5;
inline constexpr int kMaxProfileEntries = 200;
// The part whose points keep their own height in a profile (swivel unit).
inline constexpr int kSwivelPart = 7;

struct KtHolderSeg {
  int part = 0;       // 0 to 9, index into the part names
  int kind = 0;       // 0 circle, 1 square, 2 half cylinder, 4 polygon
  double z = 0;       // above the holder's tool-side end
  double diameter = 0;  // or X extent (kinds 1 and 2)
  double quill = 0;     // Y extent (kinds 1 and 2)
  double extra1 = 0;
  double extra2 = 0;
  std::vector<std::pair<double, double>> polygon;  // kind 4 only
};

class KtHolder {
 public:
  std::string name;
  std::vector<KtHolderSeg> segs;
  double min_clamp = 0;
  double angle1 = 0;
  double angle2 = 0;
  double anglez = 0;  // tilt position Z
  std::uint8_t used = 0;

  // Derived by UpdateDerived after every load or change.
  double chuck_diameter = 0;  // widest point with z below 1e-4
  int step_count = 0;         // points higher than the one before
  double height = 0;          // highest z

  void UpdateDerived();

  // Where a point goes to keep the points in ascending z and, for equal z
  // (within 0.001), ascending diameter.
  std::size_t SortedPosition(const KtHolderSeg& seg) const;
  // The first point equal to `seg` (z and diameter within 0.001), or -1.
  int FindSamePoint(const KtHolderSeg& seg) const;
};

struct KtHolderSetEntry {
  std::string holder;  // DATA
  double height = 0;   // HEIGHT
};

class KtHolderSet {
 public:
  std::string name;
  std::array<KtHolderSetEntry, kHolderSetEntries> entries;  // 0: tool side
  int count = 0;  // entries in use
  double angle1 = 0;
  double angle2 = 0;
  std::uint8_t used = 0;

  // Removes empty entries, keeping the others in order.
  void Compact();
};

// One entry of a holder profile, as the interference checks take it.
struct KtProfileEntry {
  double diameter = 0;
  double quill = 0;
  double z = 0;
  std::uint32_t part_bit = 0;  // 0x10000 << (part + 1)
  int kind = 0;
  double extra1 = 0;
  double extra2 = 0;
  std::vector<std::pair<double, double>> polygon;
};

struct KtProfile {
  std::vector<KtProfileEntry> entries;
  double angle1 = 0;
  double angle2 = 0;
  double tilt_z = 0;  // ANGLEZ of a holder, the tilt position of a set
};

// What reading a holder file met, for diagnostics.
struct KtHolderReadInfo {
  int declared_holders = 0;
  int declared_sets = 0;
  int dropped_holders = 0;
  int dropped_sets = 0;
  int refused_points = 0;
  std::vector<UnrecognisedLine> unrecognised;
};

class KtHolderLib {
 public:
  KtHolderLib();

  // Reads a holder file in place of the data held. False (data unchanged)
  // when it cannot be read.
  bool LoadFile(const std::filesystem::path& os_path, KtHolderReadInfo* info = nullptr,
                platform::Status* why = nullptr);
  void Read(KtToolFileLines& lines, KtHolderReadInfo* info = nullptr);

  // Writes all holders and sets, or only the used ones. Nothing is written
  // (success) for all in general-user mode (`user_mode` 1) or when there is
  // nothing to write.
  bool SaveFile(const std::filesystem::path& os_path, bool all, int user_mode,
                platform::Status* why = nullptr) const;

  // Closing the tool window: keeps the larger of the file and its safety
  // copy, then saves all. Nothing in general-user mode; failures are not
  // reported (false).
  bool Close(const std::filesystem::path& os_path, int user_mode);

  void ClearUsed();

  int HolderCount() const { return static_cast<int>(holders_.size()); }
  int SetCount() const { return static_cast<int>(sets_.size()); }
  const KtHolder& Holder(int index) const { return holders_[static_cast<std::size_t>(index)]; }
  const KtHolderSet& Set(int index) const { return sets_[static_cast<std::size_t>(index)]; }
  // Replaces a holder in place (derived values updated).
  void SetHolder(int index, KtHolder holder);

  // First holder or set of that exact name, or -1.
  int HolderIndex(std::string_view name) const;
  int SetIndex(std::string_view name) const;
  int LastSetIndex(std::string_view name) const;

  bool FindHolder(std::string_view name, KtHolder& out) const;
  // Replaces the holder of the same name (1) or appends it (0); -1 when full.
  int AddOrReplaceHolder(KtHolder holder);
  // Compacts the set's entries, then replaces the set of the same name or
  // appends it. Its index, or -1 when 4096 sets are held.
  int AddOrReplaceSet(KtHolderSet set);
  // Removes the last set of that name; -1 when there is none, else its index.
  int DeleteSet(std::string_view name);
  void DeleteHolder(int index);

  // True when the set exists and every holder it names exists.
  bool CheckSet(std::string_view name) const;

  // The profile of a holder at z offset `z_offset`, at most `max_entries`
  // entries; empty when no holder has the name. `mark` sets its used flag.
  KtProfile HolderProfile(std::string_view name, double z_offset, int max_entries = kMaxProfileEntries,
                          bool mark = false);
  // The profile of a holder set: each holder raised by the heights below it
  // and cut at its own entry's height.
  KtProfile SetProfile(std::string_view name, double z_offset, int max_entries = kMaxProfileEntries,
                       bool mark = false);

  std::array<std::string, kHolderPartCount> part_names;
  // Fills the empty names of parts 6, 7, 8 and 10 with their defaults.
  void DefaultPartNames();

 private:
  void Reindex();

  std::vector<KtHolder> holders_;
  std::vector<KtHolderSet> sets_;
  std::unordered_map<std::string, std::vector<int>> holder_index_;
  std::unordered_map<std::string, std::vector<int>> set_index_;
};

// Appends the profile of one holder: points raised by `z_offset`, cut at
// `height_limit` (none below 1e-6), at most `max_entries` entries in all.
void AppendHolderProfile(const KtHolder& holder, double z_offset, double height_limit, int max_entries,
                         std::vector<KtProfileEntry>& out);

// The holder editor ("チャック・ホルダ"): add or update with the limit and
// same-name checks. The holder's index, or -1 when refused or stopped.
int AddOrUpdateHolder(KtHolderLib& lib, const KtHolder& holder, int selected);
// Deletes the holder named `name` after asking. True when deleted.
bool DeleteHolderByName(KtHolderLib& lib, std::string_view name);

// Point rows of the holder being edited.
// Deletes the selected rows after asking; without a selection, the row equal
// to `edited` (part, and z, diameter, quill within 0.001). True when a row went.
bool DeleteHolderRows(KtHolder& holder, const std::vector<int>& selected_rows, const KtHolderSeg& edited);
// "列追加" and "列編集": false after "データを挿入する行が指定されていません。"
// without a selected row.
bool InsertHolderRowAfter(KtHolder& holder, int selected_row, const KtHolderSeg& seg);
bool ReplaceHolderRow(KtHolder& holder, int selected_row, const KtHolderSeg& seg);

// The input aid for turned holders ("ホルダ入力").
struct KtTurnedHolderInput {
  double diameter = 0;      // D
  double height = 0;        // H
  double tip_diameter = 0;  // d
  double taper_height = 0;  // T
  int part = -1;            // -1: none chosen
  double start_z = 0;       // z0
};
// The points the aid makes, or none after the check's message.
std::vector<KtHolderSeg> TurnedHolderPoints(const KtTurnedHolderInput& input);
// Inserts a point in sorted position; an equal point asks whether to
// overwrite it (Yes), insert beside it (No) or stop (Cancel). False on Cancel.
bool InsertHolderPoint(KtHolder& holder, const KtHolderSeg& seg);
// Checks, generates and inserts; false when refused or stopped.
bool ApplyTurnedHolderAid(KtHolder& holder, const KtTurnedHolderInput& input);

}  // namespace tarvik
