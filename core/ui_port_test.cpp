/*
 * Checks that BatchUiPort answers at once with the safe answer and passes messages, and progress
 * texts when asked, to its sink. Also checks that ScriptedUiPort answers from its queue and
 * cancels after the set number of polls, and that ScopedUiPort puts back the previous port.
 */
#include "core/ui_port.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

TEST(BatchUiPort, TakesTheSafeAnswerAndNeverBlocks) {
  struct Seen {
    std::string text;
    MsgAnswer answer;
  };
  std::vector<Seen> seen;
  BatchUiPort port([&](std::string_view text, MsgIcon, MsgButtons, MsgAnswer answer) {
    seen.push_back({std::string(text), answer});
  });
  EXPECT_EQ(port.Message("overwrite?", MsgButtons::YesNo, MsgIcon::Question, MsgAnswer::No), MsgAnswer::No);
  EXPECT_EQ(port.Message("go on?", MsgButtons::YesNoCancel, MsgIcon::Question, MsgAnswer::Cancel),
            MsgAnswer::Cancel);
  port.Inform("done");
  port.ProgressText("hidden unless asked");
  port.set_show_progress(true);
  port.ProgressText("shown");
  // The two questions, Inform and the progress text shown after set_show_progress make four
  // entries; the earlier progress text is dropped.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[2].answer, MsgAnswer::Ok);
  EXPECT_EQ(seen[3].text, "shown");
  EXPECT_FALSE(port.CancelRequested());
  port.RequestCancel();
  EXPECT_TRUE(port.CancelRequested());
}

TEST(ScriptedUiPort, AnswersFromItsQueueAndCancelsOnCue) {
  ScriptedUiPort port;
  port.answers = {MsgAnswer::Yes};
  port.cancel_after_polls = 2;
  ScopedUiPort scope(port);
  EXPECT_EQ(UiPort().Message("a", MsgButtons::YesNo, MsgIcon::Question, MsgAnswer::No), MsgAnswer::Yes);
  // The queue held only one answer, so the second message falls back to the safe No.
  EXPECT_EQ(UiPort().Message("b", MsgButtons::YesNo, MsgIcon::Question, MsgAnswer::No), MsgAnswer::No);
  EXPECT_FALSE(UiPort().CancelRequested());
  EXPECT_FALSE(UiPort().CancelRequested());
  // The third poll is the first one past cancel_after_polls.
  EXPECT_TRUE(UiPort().CancelRequested());
  ASSERT_EQ(port.shown.size(), 2u);
  EXPECT_EQ(port.shown[1].answer, MsgAnswer::No);
}

TEST(ScopedUiPort, RestoresThePreviousPort) {
  KtUiPort* before = &UiPort();
  {
    ScriptedUiPort port;
    ScopedUiPort scope(port);
    EXPECT_EQ(&UiPort(), &port);
  }
  // Leaving the scope restores the port that was current before it.
  EXPECT_EQ(&UiPort(), before);
}

}  // namespace
}  // namespace tarvik
