// The one way engine code shows or asks anything in the middle of work.
//
// Message boxes, progress texts, message pumping and cancel polling all go
// through a KtUiPort. The GUI implements it with real dialogs; a batch run
// uses BatchUiPort, which never blocks; tests use ScriptedUiPort. Texts are
// CP932 bytes like every engine text; implementations convert at the edge.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MsgIcon { None, Information, Question, Warning, Error };
enum class MsgAnswer { Ok, Cancel, Yes, No };

class KtUiPort {
 public:
  virtual ~KtUiPort() = default;

  // Shows `text` with the buttons and returns the user's answer.
  // `safe_answer` is the answer that loses nothing and does not block; a
  // run without a user takes it.
  virtual MsgAnswer Message(std::string_view text, MsgButtons buttons, MsgIcon icon,
                            MsgAnswer safe_answer, std::string_view caption = {}) = 0;

  virtual void ProgressText(std::string_view text) = 0;
  // `done` of `total` steps; total 0 hides the bar.
  virtual void ProgressValue(long long done, long long total) = 0;
  // Lets the user interface handle its pending events during long work.
  virtual void PumpMessages() = 0;
  // True once the user asked to stop the running work.
  virtual bool CancelRequested() = 0;

  // A message with an OK button only.
  void Inform(std::string_view text, MsgIcon icon = MsgIcon::Information, std::string_view caption = {}) {
    Message(text, MsgButtons::Ok, icon, MsgAnswer::Ok, caption);
  }
};

// For runs without a user: messages go to a sink (standard error in UTF-8
// unless another is set, such as the error report), every question takes its
// safe answer at once, and cancel is requested only through RequestCancel.
class BatchUiPort : public KtUiPort {
 public:
  // Receives each message (CP932) with its icon; `answer` is the answer taken.
  using Sink = std::function<void(std::string_view text, MsgIcon icon, MsgButtons buttons, MsgAnswer answer)>;

  BatchUiPort();
  explicit BatchUiPort(Sink sink);

  MsgAnswer Message(std::string_view text, MsgButtons buttons, MsgIcon icon, MsgAnswer safe_answer,
                    std::string_view caption = {}) override;
  void ProgressText(std::string_view text) override;
  void ProgressValue(long long done, long long total) override {}
  void PumpMessages() override {}
  bool CancelRequested() override { return cancel_.load(); }

  // Progress texts go to the sink too when set (a terminal user may want them).
  void set_show_progress(bool show) { show_progress_ = show; }
  // Safe to call from a signal handler.
  void RequestCancel() { cancel_.store(true); }

  // The default sink: "tarvik: error: <text>" and the like on standard error.
  static void WriteToStderr(std::string_view text, MsgIcon icon, MsgButtons buttons, MsgAnswer answer);

 private:
  Sink sink_;
  bool show_progress_ = false;
  std::atomic<bool> cancel_{false};
};

// For tests: records everything, answers from a queue (the safe answer once
// the queue is empty) and can request cancel after a number of polls.
class ScriptedUiPort : public KtUiPort {
 public:
  struct Shown {
    std::string text;
    std::string caption;
    MsgButtons buttons;
    MsgIcon icon;
    MsgAnswer answer;
  };

  MsgAnswer Message(std::string_view text, MsgButtons buttons, MsgIcon icon, MsgAnswer safe_answer,
                    std::string_view caption = {}) override;
  void ProgressText(std::string_view text) override { progress_texts.emplace_back(text); }
  void ProgressValue(long long done, long long total) override { last_progress = {done, total}; }
  void PumpMessages() override { ++pumps; }
  bool CancelRequested() override;

  std::deque<MsgAnswer> answers;        // taken front first
  long long cancel_after_polls = -1;    // -1: never
  std::vector<Shown> shown;
  std::vector<std::string> progress_texts;
  std::pair<long long, long long> last_progress{0, 0};
  long long pumps = 0;
  long long cancel_polls = 0;
};

// The port in force for this thread of work. A BatchUiPort writing to
// standard error until something else is installed.
KtUiPort& UiPort();

// Installs a port for the lifetime of the object, restoring the previous one.
class ScopedUiPort {
 public:
  explicit ScopedUiPort(KtUiPort& port);
  ~ScopedUiPort();
  ScopedUiPort(const ScopedUiPort&) = delete;
  ScopedUiPort& operator=(const ScopedUiPort&) = delete;

 private:
  KtUiPort* previous_;
};

}  // namespace tarvik
