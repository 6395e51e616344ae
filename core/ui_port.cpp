/*
 * Implements the batch and scripted ports, plus one pointer to the current port shared by every
 * caller. UiPort returns whatever CurrentPort points to. That is a BatchUiPort writing to standard
 * error until a ScopedUiPort installs another port, and the ScopedUiPort restores the previous
 * port when it ends.
 */
#include "core/ui_port.h"

#include <cstdio>

#include "core/text/encoding.h"

namespace tarvik {
namespace {

// Gives the prefix written before the message text on standard error; MsgIcon::None adds nothing.
const char* IconWord(MsgIcon icon) {
  switch (icon) {
    case MsgIcon::Error: return "error: ";
    case MsgIcon::Warning: return "warning: ";
    case MsgIcon::Question: return "question: ";
    case MsgIcon::Information: return "note: ";
    case MsgIcon::None: break;
  }
  return "";
}

const char* AnswerWord(MsgAnswer answer) {
  switch (answer) {
    case MsgAnswer::Ok: return "OK";
    case MsgAnswer::Cancel: return "Cancel";
    case MsgAnswer::Yes: return "Yes";
    case MsgAnswer::No: return "No";
  }
  return "";
}

// Both statics are created on the first call; the pointer starts at the fallback, and ScopedUiPort
// swaps it.
KtUiPort*& CurrentPort() {
  static BatchUiPort fallback;
  static KtUiPort* current = &fallback;
  return current;
}

}  // namespace

BatchUiPort::BatchUiPort() : sink_(&BatchUiPort::WriteToStderr) {}
BatchUiPort::BatchUiPort(Sink sink) : sink_(std::move(sink)) {}

MsgAnswer BatchUiPort::Message(std::string_view text, MsgButtons buttons, MsgIcon icon, MsgAnswer safe_answer,
                               std::string_view caption) {
  // The caption is not passed on; the sink is told the safe answer, which is also returned without
  // waiting.
  if (sink_) sink_(text, icon, buttons, safe_answer);
  return safe_answer;
}

void BatchUiPort::ProgressText(std::string_view text) {
  if (show_progress_ && sink_) sink_(text, MsgIcon::None, MsgButtons::Ok, MsgAnswer::Ok);
}

// A YesNo warning answered No comes out as "tarvik: warning: <text> [answered No]", while OK-only
// messages get no answer note; each line goes out in one fwrite.
void BatchUiPort::WriteToStderr(std::string_view text, MsgIcon icon, MsgButtons buttons, MsgAnswer answer) {
  std::string line = "tarvik: ";
  line += IconWord(icon);
  line += text::Cp932ToUtf8(text);
  if (buttons != MsgButtons::Ok) {
    line += " [answered ";
    line += AnswerWord(answer);
    line += "]";
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

MsgAnswer ScriptedUiPort::Message(std::string_view text, MsgButtons buttons, MsgIcon icon, MsgAnswer safe_answer,
                                  std::string_view caption) {
  // Queued answers are used front first; once the queue is empty each message takes its safe
  // answer.
  MsgAnswer answer = safe_answer;
  if (!answers.empty()) {
    answer = answers.front();
    answers.pop_front();
  }
  shown.push_back({std::string(text), std::string(caption), buttons, icon, answer});
  return answer;
}

bool ScriptedUiPort::CancelRequested() {
  ++cancel_polls;
  // With cancel_after_polls at 2, the first two polls return false and the third returns true; at
  // -1 cancel is never requested.
  return cancel_after_polls >= 0 && cancel_polls > cancel_after_polls;
}

KtUiPort& UiPort() { return *CurrentPort(); }

// Scopes must end in the reverse order of their creation, because each destructor restores only
// the pointer it saw.
ScopedUiPort::ScopedUiPort(KtUiPort& port) : previous_(CurrentPort()) { CurrentPort() = &port; }
ScopedUiPort::~ScopedUiPort() { CurrentPort() = previous_; }

}  // namespace tarvik
