/*
 * Records sub-program calls and answers them when the called program is read. RegisterCall queues
 * each call in pending_. OpenProgram moves every pending call of a program into one opened entry,
 * and that entry keeps the first call's mode, tool and position. UnresolvedCallsText lists
 * whatever is still queued. open_ holds opened programs up to kNcMaxOpenPrograms; past that only
 * the latest one is held, in last_unlisted_. built_in_ decides which numbers are user sub-programs
 * and is left alone by Clear.
 */
#include "nc/nc_subprogram.h"

#include <algorithm>

#include "core/printf_format.h"

namespace tarvik {

// Only the first range of each entry is kept, and an entry that parses to nothing is skipped:
// "12-,5" gives just 5-5.
std::vector<KtRange> ParseBuiltInPrograms(std::string_view subpro_list) {
  // Entry by entry, so that the list may hold more entries than the range
  // lists of the ignore settings.
  std::vector<KtRange> ranges;
  std::size_t start = 0;
  // The <= lets the text after the last comma, even when empty, be parsed. The count check stops
  // at kNcMaxBuiltInRanges, so of 120 entries only the first 100 are read.
  while (start <= subpro_list.size() && ranges.size() < kNcMaxBuiltInRanges) {
    std::size_t comma = subpro_list.find(',', start);
    if (comma == std::string_view::npos) comma = subpro_list.size();
    const std::vector<KtRange> entry = ParseRangeList(subpro_list.substr(start, comma - start));
    if (!entry.empty()) ranges.push_back(entry.front());
    start = comma + 1;
  }
  return ranges;
}

KtSubProgramRegistry::KtSubProgramRegistry() : built_in_(ParseBuiltInPrograms(kNcDefaultBuiltInPrograms)) {}

void KtSubProgramRegistry::SetBuiltInList(std::string_view subpro_list) {
  built_in_ = ParseBuiltInPrograms(subpro_list);
}

// Any number outside every built-in range counts, so with the default list 8999 is a user program
// and 9000 is not.
bool KtSubProgramRegistry::IsUserSubProgram(int program) const { return !InRangeList(built_in_, program); }

const KtSubProgramRegistry::OpenedProgram* KtSubProgramRegistry::FindOpen(int o) const {
  for (const OpenedProgram& opened : open_) {
    if (opened.o == o) return &opened;
  }
  // Beyond the list the program just opened is still known, so that its
  // reading can ask where its call left the tool.
  if (last_unlisted_ && last_unlisted_->o == o) return &*last_unlisted_;
  return nullptr;
}

bool KtSubProgramRegistry::IsOpen(int o) const { return FindOpen(o) != nullptr; }

void KtSubProgramRegistry::RegisterCall(int caller, int program, int mode, int tool, const NCPosition& position) {
  // An open program has already been answered, so a later call of it never becomes pending and
  // never shows in the unresolved list.
  if (IsOpen(program)) return;
  for (const NCSubCall& call : pending_) {
    // A repeated call by the same caller is dropped, so the tool and position of its first call
    // are the ones kept.
    if (call.caller == caller && call.program == program) return;
  }
  // Any mode other than 90, such as 92, is stored as an incremental call.
  pending_.push_back({caller, program, mode == kNcCallAbsolute ? kNcCallAbsolute : kNcCallIncremental, tool,
                      position});
}

int KtSubProgramRegistry::OpenProgram(int o, int* tool) {
  // A program read again gets what its first opening stored, and pending_ is not touched.
  if (const OpenedProgram* opened = FindOpen(o)) {
    if (!opened->by_call) return kNcCallNone;
    if (tool != nullptr) *tool = opened->call.tool;
    return opened->call.mode;
  }
  OpenedProgram opened;
  opened.o = o;
  // pending_ is in registration order, so the earliest call of `o` decides the mode, tool and
  // position.
  const auto first = std::find_if(pending_.begin(), pending_.end(),
                                  [o](const NCSubCall& call) { return call.program == o; });
  if (first != pending_.end()) {
    opened.by_call = true;
    opened.call = *first;
    // Every caller of this program is answered now, not only the first.
    std::erase_if(pending_, [o](const NCSubCall& call) { return call.program == o; });
  }
  if (open_.size() < kNcMaxOpenPrograms) {
    open_.push_back(opened);
  } else {
    // Only one program past the limit is held; opening another replaces it, and the earlier one is
    // then no longer found.
    last_unlisted_ = opened;
  }
  if (!opened.by_call) return kNcCallNone;
  if (tool != nullptr) *tool = opened.call.tool;
  return opened.call.mode;
}

bool KtSubProgramRegistry::CallPosition(int o, NCPosition& position) const {
  const OpenedProgram* opened = FindOpen(o);
  if (opened == nullptr || !opened->by_call) return false;
  position = opened->call.position;
  return true;
}

std::string KtSubProgramRegistry::UnresolvedCallsText() const {
  std::string text;
  for (const NCSubCall& call : pending_) {
    // Caller 0 is a program without an O number. Each entry ends with CR LF and two blanks, which
    // indents the next entry.
    if (call.caller == 0) {
      text += FormatPrintf("MAIN  -> P%4.4d\r\n  ", {call.program});
    } else {
      text += FormatPrintf("O%4.4d -> P%4.4d\r\n  ", {call.caller, call.program});
    }
  }
  return text;
}

void KtSubProgramRegistry::Clear() {
  pending_.clear();
  open_.clear();
  last_unlisted_.reset();
  sub_program_mode_ = false;
}

}  // namespace tarvik
