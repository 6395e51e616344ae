// The sub-program registry: which sub-programs the loaded programs call,
// which programs have been opened, and which calls are still unresolved.
//
// One registry serves all programs of a run. A call (M98/M198/G65 with a P)
// is recorded with where it was made; when the called program is opened (an
// O word at the start of a line) the call is resolved, and the called program
// starts where the call left the tool (absolute call) or at a zero origin
// (incremental call). What is still unresolved is listed for the
// sub-program check.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nc/nc_value.h"
#include "tooling/range_list.h"

namespace tarvik {

// Distance modes of a call as the registry hands them back.
inline constexpr int kNcCallNone = 0;
inline constexpr int kNcCallAbsolute = 90;
inline constexpr int kNcCallIncremental = 91;

inline constexpr std::size_t kNcMaxOpenPrograms = 1024;
inline constexpr std::size_t kNcMaxBuiltInRanges = 100;
inline constexpr std::string_view kNcDefaultBuiltInPrograms = "9000-9999";

// The built-in program numbers of a SUBPRO-LIST ("9000-9999", "8000,9000-9999"):
// each comma-separated entry read by the range-list rule, at most 100 entries.
std::vector<KtRange> ParseBuiltInPrograms(std::string_view subpro_list);

struct NCSubCall {
  int caller = 0;   // O of the calling program; 0 for a program without one
  int program = 0;  // the P called
  int mode = kNcCallAbsolute;  // 90 or 91
  int tool = 0;     // the caller's tool at the call
  NCPosition position;  // where the tool stood at the call
};

class KtSubProgramRegistry {
 public:
  KtSubProgramRegistry();

  // The machine's SUBPRO-LIST: those numbers are controller programs, never
  // user sub-programs.
  void SetBuiltInList(std::string_view subpro_list);
  bool IsUserSubProgram(int program) const;

  // Records a call unless the program is already open or this caller
  // already calls it. `mode` 92 (incremental from a zero origin) counts as 91.
  void RegisterCall(int caller, int program, int mode, int tool, const NCPosition& position);

  // Program `o` is being read: resolves the pending calls of it (all of
  // them: the first one made decides) and returns that call's mode (0 when
  // none, 90, 91), giving its tool through `tool` when resolved. Opening a
  // program again (a second reading of the same lines) gives the same
  // answer. At most kNcMaxOpenPrograms are remembered as open; beyond that a
  // program's calls are still resolved.
  int OpenProgram(int o, int* tool = nullptr);
  // Where the call that opened `o` left the tool; false when `o` was not
  // opened by a call.
  bool CallPosition(int o, NCPosition& position) const;
  bool IsOpen(int o) const;

  const std::vector<NCSubCall>& pending_calls() const { return pending_; }
  std::size_t MissingCount() const { return pending_.size(); }
  std::size_t open_count() const { return open_.size(); }
  // One line per unresolved call: "O%4.4d -> P%4.4d\r\n  ", or
  // "MAIN  -> P%4.4d\r\n  " for a call from a program without an O number.
  std::string UnresolvedCallsText() const;

  // Forgets every call and opened program and leaves sub-program mode; the
  // built-in list stays.
  void Clear();

  // Sub-program mode: the programs of the run are a main program and the
  // sub-programs it calls, not a sequence of processes. The reading of slot 0
  // turns it on at its first call.
  bool sub_program_mode() const { return sub_program_mode_; }
  void set_sub_program_mode(bool on) { sub_program_mode_ = on; }

 private:
  struct OpenedProgram {
    int o = 0;
    bool by_call = false;
    NCSubCall call;  // the resolving call when by_call
  };
  const OpenedProgram* FindOpen(int o) const;

  std::vector<KtRange> built_in_;
  std::vector<NCSubCall> pending_;
  std::vector<OpenedProgram> open_;
  std::optional<OpenedProgram> last_unlisted_;  // opened when the list was full
  bool sub_program_mode_ = false;
};

}  // namespace tarvik
