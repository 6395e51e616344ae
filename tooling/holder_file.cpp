// Reading and writing the holder file ".hld" (layout in holder.h).
#include <algorithm>
#include <initializer_list>
#include <optional>
#include <utility>

#include "core/text/number.h"
#include "core/text_file.h"
#include "platform/stored_path.h"
#include "tooling/holder.h"
#include "tooling/tool_file.h"

namespace tarvik {
namespace {

// Matches "KEY = value" exactly: the key must be followed by " = " with single blanks, so "NAME=x"
// or "NAMES = x" match nothing. The value is the rest of the line and may be empty ("NAME = "
// gives ""). It is a view into `line`, so it is copied before that line is reused.
std::optional<std::string_view> ValueOf(std::string_view line, std::string_view key) {
  if (line.size() < key.size() + 3 || line.substr(0, key.size()) != key || line.substr(key.size(), 3) != " = ") {
    return std::nullopt;
  }
  return line.substr(key.size() + 3);
}

// Only a '#' in the very first column makes a comment; an indented '#' line is treated as data.
bool IsComment(const ParamLine& line) { return !line.text.empty() && line.text[0] == '#'; }

// Reads a "KEY = real" line into the field of its key; true when one of the
// keys matched (an unreadable number keeps the field).
bool ReadRealKey(std::string_view line, std::initializer_list<std::pair<std::string_view, double*>> keys) {
  // The first matching key wins. A match returns true even when its number is unreadable, so the
  // caller counts the line as recognised and does not note it.
  for (const auto& [key, field] : keys) {
    if (auto value = ValueOf(line, key)) {
      if (auto number = text::ParseRealPrefix(*value)) *field = *number;
      return true;
    }
  }
  return false;
}

// A count from the file: none for an unreadable one, never below 0.
int CountOf(std::string_view value) { return std::max(0, text::ParseIntPrefix(value).value_or(0)); }

// The blank-separated words of a value.
std::vector<std::string_view> Words(std::string_view value) {
  // Splits on blanks and tabs only; runs of them collapse, so no empty words appear. The views
  // point into `value`, which must outlive them.
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < value.size() && value[i] != ' ' && value[i] != '\t') ++i;
    if (i > start) words.push_back(value.substr(start, i - start));
  }
  return words;
}

// "part kind z diameter quill extra1 extra2": the fields are taken in order
// up to the first unreadable one, the rest staying 0.
KtHolderSeg ParsePoint(std::string_view value) {
  KtHolderSeg seg;
  std::vector<std::string_view> words = Words(value);
  // Fields are filled in order and parsing stops at the first unreadable one: "3 4 12.5 x 7" gives
  // part 3, kind 4, z 12.5, while diameter, quill and the extras stay 0.
  int* ints[] = {&seg.part, &seg.kind};
  double* reals[] = {&seg.z, &seg.diameter, &seg.quill, &seg.extra1, &seg.extra2};
  std::size_t w = 0;
  for (int* field : ints) {
    if (w >= words.size()) return seg;
    auto number = text::ParseIntPrefix(words[w++]);
    if (!number) return seg;
    *field = *number;
  }
  for (double* field : reals) {
    if (w >= words.size()) return seg;
    auto number = text::ParseRealPrefix(words[w++]);
    if (!number) return seg;
    *field = *number;
  }
  return seg;
}

// Blank lines are never recorded. `segment` tags the note with its block ("GROUP" for sets).
void Note(KtHolderReadInfo& info, const ParamLine& line, std::string_view segment = {}) {
  if (!line.text.empty()) info.unrecognised.push_back({line.line_number, line.text, std::string(segment)});
}

// The outline after a polygon point: NUMPOLY, then up to that many POINT lines.
void ReadOutline(KtToolFileLines& lines, std::vector<std::pair<double, double>>* outline, KtHolderReadInfo& info) {
  ParamLine line;
  // With `outline` null (a refused point), the NUMPOLY and POINT lines are still consumed so that
  // the reader stays in step with the file.
  if (!lines.Next(line)) return;
  auto count_value = ValueOf(line.text, "NUMPOLY");
  if (!count_value) {
    // A point marked as a polygon without a NUMPOLY line keeps an empty outline, and the line goes
    // back for the holder reader.
    lines.PushBack(std::move(line));
    return;
  }
  const int count = CountOf(*count_value);
  for (int i = 0; i < count; ++i) {
    if (!lines.Next(line)) return;
    auto value = ValueOf(line.text, "POINT");
    if (!value) {
      // A short outline ends early with fewer points than declared; the foreign line is handed
      // back to the caller.
      lines.PushBack(std::move(line));
      return;
    }
    std::vector<std::string_view> words = Words(*value);
    auto x = words.size() > 0 ? text::ParseRealPrefix(words[0]) : std::nullopt;
    auto y = words.size() > 1 ? text::ParseRealPrefix(words[1]) : std::nullopt;
    // An unreadable coordinate is stored as 0, so each POINT line read still adds one point; the
    // line is noted.
    if (outline != nullptr) outline->emplace_back(x.value_or(0), y.value_or(0));
    if (!x || !y) Note(info, line);
  }
}

// kNamed: a holder or set with a non-empty name was read. kDropped: lines were read but no name
// was given. kEnd: input ran out before anything was read.
enum class BlockEnd { kNamed, kDropped, kEnd };

// A block ends at a comment once anything has been read; leading comments are skipped. A named
// holder also ends right after its NUMSEG-th point. That leaves its "# (END OF SEGMENT)" line in
// the input, and the next call skips it as a leading comment.
BlockEnd ReadHolder(KtToolFileLines& lines, KtHolder& holder, KtHolderReadInfo& info) {
  holder = KtHolder();
  bool named = false;
  bool any = false;
  int numseg = 0;
  int points_read = 0;
  ParamLine line;
  while (lines.Next(line)) {
    if (line.text.empty()) continue;
    if (IsComment(line)) {
      if (named) return BlockEnd::kNamed;
      if (any) return BlockEnd::kDropped;
      continue;
    }
    if (auto value = ValueOf(line.text, "NAME")) {
      holder.name = std::string(*value);
      // A NAME line resets ANGLEZ, so only an ANGLEZ that follows the name is kept.
      holder.anglez = 0;
      named = !holder.name.empty();  // an empty name names no holder
      any = true;
    } else if (ReadRealKey(line.text, {{"MIN_CLAMP", &holder.min_clamp},
                                       {"ANGLE1", &holder.angle1},
                                       {"ANGLE2", &holder.angle2},
                                       {"ANGLEZ", &holder.anglez}})) {
      any = true;
    } else if (auto value = ValueOf(line.text, "NUMSEG")) {
      // Points are stored as they come; the count only says how many to
      // expect, so a large count allocates nothing.
      numseg = CountOf(*value);
      // A second NUMSEG discards the points read so far.
      points_read = 0;
      holder.segs.clear();
      any = true;
    } else if (auto value = ValueOf(line.text, "DATA")) {
      any = true;
      // DATA before any NUMSEG (the count is still 0) or beyond the declared count is noted and
      // skipped.
      if (points_read >= numseg) {
        Note(info, line);
        continue;
      }
      // Refused points still count toward NUMSEG, so the block ends where the file says it does.
      ++points_read;
      KtHolderSeg seg = ParsePoint(*value);
      const bool refused = seg.part < 0 || seg.part >= kHolderPartCount;
      if (refused) {
        ++info.refused_points;
        Note(info, line);
      }
      // A refused polygon point's outline is read and thrown away, so that its POINT lines are not
      // taken as holder lines.
      if (seg.kind == 4) ReadOutline(lines, refused ? nullptr : &seg.polygon, info);
      if (!refused) holder.segs.push_back(std::move(seg));
      if (named && points_read == numseg) return BlockEnd::kNamed;
    } else {
      Note(info, line);
    }
  }
  if (named) return BlockEnd::kNamed;
  // Input ran out. An unnamed block with content is dropped, and nothing at all ends the holder
  // loop.
  return any ? BlockEnd::kDropped : BlockEnd::kEnd;
}

// Works like ReadHolder, with one addition: a segment-end line ends the set and is handed back.
// The next call then sees it first and returns kEnd, and the read's trailing loop passes over it
// quietly.
BlockEnd ReadSet(KtToolFileLines& lines, KtHolderSet& set, KtHolderReadInfo& info) {
  set = KtHolderSet();
  bool named = false;
  bool any = false;
  // -1 means no NUMNAME has been seen, so the entry count cannot end the block yet.
  int expected = -1;
  int entry = 0;
  ParamLine line;
  while (lines.Next(line)) {
    if (line.text.empty()) continue;
    if (IsComment(line)) {
      if (named) return BlockEnd::kNamed;
      if (any) return BlockEnd::kDropped;
      continue;
    }
    if (IsSegmentEnd(line.text)) {
      lines.PushBack(std::move(line));
      break;
    }
    if (auto value = ValueOf(line.text, "NAME")) {
      set.name = std::string(*value);
      named = !set.name.empty();
      any = true;
    } else if (ReadRealKey(line.text, {{"ANGLE1", &set.angle1}, {"ANGLE2", &set.angle2}})) {
      any = true;
    } else if (auto value = ValueOf(line.text, "NUMNAME")) {
      any = true;
      expected = CountOf(*value);
      entry = 0;
      // NUMNAME = 0 ends the set at once; its closing comment is then skipped by the next call as
      // a leading comment.
      if (expected == 0) break;
    } else if (auto value = ValueOf(line.text, "DATA")) {
      any = true;
      // DATA fills the current entry without advancing, and only HEIGHT moves to the next entry;
      // two DATA lines in a row therefore overwrite each other. Example: NUMNAME = 2, DATA a,
      // HEIGHT 10, DATA b, HEIGHT 20 gives entries 0 and 1 with count 2, and the set ends after
      // the second HEIGHT.
      if (entry < kHolderSetEntries) {
        set.entries[static_cast<std::size_t>(entry)].holder = std::string(*value);
        set.count = std::max(set.count, entry + 1);
      } else {
        Note(info, line, "GROUP");
      }
    } else if (auto value = ValueOf(line.text, "HEIGHT")) {
      any = true;
      if (entry < kHolderSetEntries) {
        if (auto n = text::ParseRealPrefix(*value)) set.entries[static_cast<std::size_t>(entry)].height = *n;
        set.count = std::max(set.count, entry + 1);
      } else {
        Note(info, line, "GROUP");
      }
      // Entries past the fifth still advance, so a larger NUMNAME still ends the block at the
      // declared point.
      ++entry;
      if (expected >= 0 && entry >= expected) break;
    } else {
      Note(info, line, "GROUP");
    }
  }
  if (named) return BlockEnd::kNamed;
  return any ? BlockEnd::kDropped : BlockEnd::kEnd;
}

// Moves on to the line "KEY = n"; the lines passed over are noted.
std::optional<int> SkipTo(KtToolFileLines& lines, std::string_view key, KtHolderReadInfo& info,
                          std::string_view passed_over = {}) {
  // Blank and comment lines pass quietly, and so do lines starting with `passed_over` (the
  // "SEGMENT GROUP" marker). Any other line is noted. An unreadable count yields 0, so only the
  // end of input gives none.
  ParamLine line;
  while (lines.Next(line)) {
    if (line.text.empty() || IsComment(line)) continue;
    if (auto value = ValueOf(line.text, key)) return text::ParseIntPrefix(*value).value_or(0);
    if (!passed_over.empty() && StartsWith(line.text, passed_over)) continue;
    Note(info, line);
  }
  return std::nullopt;
}

}  // namespace

void KtHolderLib::Read(KtToolFileLines& lines, KtHolderReadInfo* info_out) {
  KtHolderReadInfo info;
  std::array<std::string, kHolderPartCount> names;
  std::vector<KtHolder> holders;
  std::vector<KtHolderSet> sets;

  // Part names: NUMNAME, then as many DATA lines; the block also ends at
  // its closing comment or at COUNT, so a short block cannot swallow holders.
  ParamLine line;
  while (lines.Next(line)) {
    if (line.text.empty() || IsComment(line)) continue;
    // Only a NUMNAME seen before COUNT is taken; any lines ahead of it are noted.
    if (auto value = ValueOf(line.text, "NUMNAME")) {
      int count = CountOf(*value);
      int read = 0;
      while (read < count && lines.Next(line)) {
        if (line.text.empty()) continue;
        // A comment or COUNT line cuts the names short and is pushed back, so the holder section
        // still finds it.
        if (IsComment(line) || ValueOf(line.text, "COUNT")) {
          lines.PushBack(std::move(line));
          break;
        }
        if (auto name = ValueOf(line.text, "DATA")) {
          // Names beyond ten are counted toward NUMNAME but not stored.
          if (read < kHolderPartCount) names[static_cast<std::size_t>(read)] = std::string(*name);
          ++read;
        } else {
          Note(info, line);
        }
      }
      break;
    }
    if (ValueOf(line.text, "COUNT")) {
      // A file without a name block: COUNT goes back for SkipTo.
      lines.PushBack(std::move(line));
      break;
    }
    Note(info, line);
  }

  if (std::optional<int> count = SkipTo(lines, "COUNT", info)) {
    info.declared_holders = *count;
    KtHolder holder;
    // A negative count reads nothing. COUNT = 5000 records 5000 as declared but reads at most 4096
    // blocks; the lines left over are then noted while SkipTo looks for COUNTGRP.
    for (int i = 0; i < std::clamp(*count, 0, kMaxHolders); ++i) {
      BlockEnd end = ReadHolder(lines, holder, info);
      // A dropped block still uses up one of the declared iterations.
      if (end == BlockEnd::kEnd) break;
      if (end == BlockEnd::kDropped) {
        ++info.dropped_holders;
        continue;
      }
      holder.UpdateDerived();
      holders.push_back(std::move(holder));
    }
  }
  if (std::optional<int> count = SkipTo(lines, "COUNTGRP", info, "SEGMENT GROUP")) {
    info.declared_sets = *count;
    KtHolderSet set;
    for (int i = 0; i < std::clamp(*count, 0, kMaxHolderSets); ++i) {
      BlockEnd end = ReadSet(lines, set, info);
      if (end == BlockEnd::kEnd) break;
      if (end == BlockEnd::kDropped) {
        ++info.dropped_sets;
        continue;
      }
      sets.push_back(std::move(set));
    }
  }
  while (lines.Next(line)) {
    if (line.text.empty() || IsComment(line) || IsSegmentEnd(line.text)) continue;
    Note(info, line);
  }

  // Everything is built in locals and only assigned here, so once reading starts the old data is
  // fully replaced. Reindex must follow, because the name maps hold positions in holders_ and
  // sets_.
  part_names = names;
  DefaultPartNames();
  holders_ = std::move(holders);
  sets_ = std::move(sets);
  Reindex();
  if (info_out != nullptr) *info_out = std::move(info);
}

bool KtHolderLib::LoadFile(const std::filesystem::path& os_path, KtHolderReadInfo* info, platform::Status* why) {
  std::optional<KtToolFileLines> lines = KtToolFileLines::Open(os_path, why);
  // Only a failure to open leaves the data unchanged; a readable file always replaces it, however
  // malformed.
  if (!lines) return false;
  Read(*lines, info);
  return true;
}

bool KtHolderLib::SaveFile(const std::filesystem::path& os_path, bool all, int user_mode,
                           platform::Status* why) const {
  // In general-user mode only a full save is skipped; saving the used entries still writes.
  if (all && user_mode == 1) return true;
  std::vector<const KtHolder*> holders;
  std::vector<const KtHolderSet*> sets;
  for (const KtHolder& holder : holders_) {
    if (all || holder.used) holders.push_back(&holder);
  }
  for (const KtHolderSet& set : sets_) {
    if (all || set.used) sets.push_back(&set);
  }
  // With nothing selected, the file is not opened at all, so an existing file stays as it was.
  if (holders.empty() && sets.empty()) return true;

  KtTextFile file(OsPath{os_path}, KtTextFile::kWrite);
  if (!file.IsOpen()) {
    if (why != nullptr) *why = file.status();
    return false;
  }
  file.WriteHeader("Holder File");
  // All ten part names are always written, including empty ones.
  file.WriteInt("NUMNAME", kHolderPartCount);
  for (const std::string& name : part_names) file.WriteString("DATA", name);
  file.WriteText("# (END OF SEGMENT)\n");
  file.WriteInt("COUNT", static_cast<long long>(holders.size()));
  for (const KtHolder* holder : holders) {
    file.WriteString("NAME", holder->name);
    file.WriteDouble("MIN_CLAMP", holder->min_clamp);
    file.WriteDouble("ANGLE1", holder->angle1);
    file.WriteDouble("ANGLE2", holder->angle2);
    file.WriteDouble("ANGLEZ", holder->anglez);
    file.WriteInt("NUMSEG", static_cast<long long>(holder->segs.size()));
    for (const KtHolderSeg& seg : holder->segs) {
      std::string value = text::FormatInt(seg.part) + " " + text::FormatInt(seg.kind);
      // Six decimals per value; this is the order ParsePoint reads back.
      for (double v : {seg.z, seg.diameter, seg.quill, seg.extra1, seg.extra2}) value += " " + text::FormatFixed(v, 6);
      file.WriteString("DATA", value);
      if (seg.kind == 4) {
        file.WriteInt("NUMPOLY", static_cast<long long>(seg.polygon.size()));
        for (const auto& [x, y] : seg.polygon) {
          file.WriteString("POINT", text::FormatFixed(x, 6) + " " + text::FormatFixed(y, 6));
        }
      }
    }
    // For a holder without points, this comment is the only thing that ends its block when it is
    // read back.
    file.WriteText("# (END OF SEGMENT)\n");
  }
  file.WriteText("SEGMENT GROUP\n");
  file.WriteInt("COUNTGRP", static_cast<long long>(sets.size()));
  for (const KtHolderSet* set : sets) {
    file.WriteString("NAME", set->name);
    file.WriteDouble("ANGLE1", set->angle1);
    file.WriteDouble("ANGLE2", set->angle2);
    // DATA comes before HEIGHT for each entry, because ReadSet advances to the next entry on
    // HEIGHT.
    file.WriteInt("NUMNAME", set->count);
    for (int i = 0; i < set->count; ++i) {
      const KtHolderSetEntry& entry = set->entries[static_cast<std::size_t>(i)];
      file.WriteString("DATA", entry.holder);
      file.WriteDouble("HEIGHT", entry.height);
    }
    file.WriteText("# (END OF SEGMENT)\n");
  }
  file.WriteText("SEGMENT END\n");
  // Success is judged by closing the file, and a failure there is reported through `why`.
  bool closed = file.Close();
  if (!closed && why != nullptr) *why = file.status();
  return closed;
}

bool KtHolderLib::Close(const std::filesystem::path& os_path, int user_mode) {
  // An empty library writes nothing and leaves the file and its copy untouched.
  if (user_mode == 1 || (holders_.empty() && sets_.empty())) return true;
  if (!KeepLargestCopy(os_path)) return false;
  return SaveFile(os_path, true, user_mode);
}

}  // namespace tarvik
