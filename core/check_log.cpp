#include "core/check_log.h"

#include <cstdio>
#include <mutex>

#include "core/printf_format.h"
#include "platform/file_ops.h"
#include "platform/system_info.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;

// The one log of the process. The engine runs on one thread, but a GUI may
// start helpers, and a trace must never be the thing that corrupts memory.
struct CheckLogState {
  std::mutex mutex;
  std::FILE* stream = nullptr;
  fs::path path;
};

CheckLogState& State() {
  static CheckLogState state;
  return state;
}

void CloseLocked(CheckLogState& state) {
  if (state.stream != nullptr) std::fclose(state.stream);
  state.stream = nullptr;
  state.path.clear();
}

bool TryOpenLocked(CheckLogState& state, const fs::path& folder) {
  if (folder.empty()) return false;
  fs::path path = folder / kCheckLogFileName;
  // Binary: the line ends are written as CR LF by us.
  std::FILE* stream = std::fopen(path.c_str(), "wb");
  if (stream == nullptr) return false;
  state.stream = stream;
  state.path = path;
  return true;
}

// The text with every bare line feed written as CR LF.
void PutLocked(CheckLogState& state, std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t feed = text.find('\n', at);
    if (feed == std::string_view::npos) {
      std::fwrite(text.data() + at, 1, text.size() - at, state.stream);
      return;
    }
    std::size_t end = feed;
    if (end > at && text[end - 1] == '\r') --end;
    std::fwrite(text.data() + at, 1, end - at, state.stream);
    std::fwrite("\r\n", 1, 2, state.stream);
    at = feed + 1;
  }
}

std::string StampNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local) == nullptr) return "0/00/00-00:00:00,";
  return CheckLogStamp(local);
}

// Writes one piece: optional stamp, the text, optional line end; flushed.
void Write(std::string_view text, bool stamp, bool line_end) {
  CheckLogState& state = State();
  std::lock_guard lock(state.mutex);
  if (state.stream == nullptr) return;
  if (stamp) PutLocked(state, StampNow());
  PutLocked(state, text);
  if (line_end) PutLocked(state, "\n");
  // A diagnostic trace must not stop the work: a failed write is dropped.
  std::fflush(state.stream);
}

}  // namespace

std::string CheckLogStamp(const std::tm& local_time) {
  return FormatPrintf("%d/%2.2d/%2.2d-%2.2d:%2.2d:%2.2d,",
                      {local_time.tm_year + 1900, local_time.tm_mon + 1, local_time.tm_mday,
                       local_time.tm_hour, local_time.tm_min, local_time.tm_sec});
}

bool OpenCheckLog(const std::vector<fs::path>& folders) {
  CheckLogState& state = State();
  std::lock_guard lock(state.mutex);
  CloseLocked(state);
  for (const fs::path& folder : folders) {
    if (TryOpenLocked(state, folder)) return true;
  }
  return false;
}

bool OpenCheckLog() {
  if (OpenCheckLog({platform::ExecutableFolder()})) return true;
  fs::path state_folder = platform::UserStateFolder();
  if (platform::CreateFolders(state_folder) && OpenCheckLog({state_folder})) return true;
  return OpenCheckLog({platform::TempFolder()});
}

bool IsCheckLogOn() {
  CheckLogState& state = State();
  std::lock_guard lock(state.mutex);
  return state.stream != nullptr;
}

void CloseCheckLog() {
  CheckLogState& state = State();
  std::lock_guard lock(state.mutex);
  CloseLocked(state);
}

fs::path CheckLogPath() {
  CheckLogState& state = State();
  std::lock_guard lock(state.mutex);
  return state.path;
}

void CheckLog(std::string_view text, bool stamp, bool line_end) { Write(text, stamp, line_end); }

void CheckLogValue(std::string_view name, double value, bool line_end) {
  Write(FormatPrintf("%s %lf", {name, value}), true, line_end);
}

void CheckLogInt(std::string_view name, int value, bool line_end) {
  Write(FormatPrintf(" %s %d(0x%X)", {name, value, value}), true, line_end);
}

void CheckLogParamLine(std::string_view key, std::string_view line) {
  CheckLogState& state = State();
  std::lock_guard lock(state.mutex);
  if (state.stream == nullptr) return;
  PutLocked(state, StampNow());
  PutLocked(state, key);
  PutLocked(state, line);
  PutLocked(state, "\n");
  std::fflush(state.stream);
}

}  // namespace tarvik
