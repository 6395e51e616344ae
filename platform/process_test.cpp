/*
 * Tests RunAndWait, StartDetached, OpenWithDesktop and IsProcessRunning by starting real programs,
 * mostly /bin/sh scripts. It then reads back what they write to files or what /proc shows about
 * them. A shell script signals its progress to the test through marker files, and the test picks
 * these up in cancel_requested or in Eventually. Timing across processes is not fixed, so nothing
 * waits on a fixed sleep alone. Each test that needs files gets its own TempFolder and uses it as
 * the script's working folder.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/file_ops.h"
#include "platform/safe_file.h"
#include "test_support.h"

namespace tarvik::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScopedEnvironment;
using testing::TempFolder;

// Further argv entries become $0, $1 and so on of the script; the 10 ms poll keeps cancel-driven
// tests quick.
ProcessOptions Shell(const std::string& script) {
  ProcessOptions options;
  options.argv = {"/bin/sh", "-c", script};
  options.poll_interval = 10ms;
  return options;
}

// A failed read is not reported; callers judge by the content, and ProcessHasEnded treats text
// without ')' as a process that is gone.
std::string ReadText(const fs::path& file) {
  std::string bytes;
  ReadFileBytes(file, bytes);
  return bytes;
}

// Waits (boundedly) for a condition brought about by another process.
template <typename Condition>
bool Eventually(Condition condition) {
  // 500 tries 10 ms apart bound the wait to about five seconds, plus one last look.
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

// Ended: gone, or a zombie that only its new parent has yet to reap.
bool ProcessHasEnded(const std::string& pid) {
  std::string stat = ReadText(fs::path("/proc") / pid / "stat");
  std::size_t close = stat.rfind(')');
  // The last ')' is used because the name inside parentheses may hold one; compare(close, 3, ")
  // Z") checks that the state field that follows is Z.
  return close == std::string::npos || stat.compare(close, 3, ") Z") == 0;
}

TEST(RunAndWaitTest, ReportsTheExitCode) {
  const struct {
    const char* script;
    int exit_code;
  } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    ProcessResult result = RunAndWait(Shell(c.script));
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_FALSE(result.signalled);
    EXPECT_FALSE(result.cancelled);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.Succeeded(), c.exit_code == 0);
  }
}

TEST(RunAndWaitTest, ReportsDeathBySignal) {
  const struct {
    const char* script;
    int signal_number;
  } cases[] = {{"kill -TERM $$", SIGTERM}, {"kill -KILL $$", SIGKILL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    ProcessResult result = RunAndWait(Shell(c.script));
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.exited);
    EXPECT_TRUE(result.signalled);
    EXPECT_EQ(result.signal_number, c.signal_number);
    EXPECT_FALSE(result.Succeeded());
  }
}

TEST(RunAndWaitTest, ReportsWhyTheProgramDidNotStart) {
  TempFolder scratch;
  ASSERT_TRUE(SaveFileSafely(scratch / "not-executable", "#!/bin/sh\nexit 0\n"));
  // Start failures are matched by reason text, the same way the script checks work.
  const std::string no_such_file = Status::FromErrno(ENOENT).reason;
  const struct {
    const char* what;
    std::vector<std::string> argv;
    fs::path working_folder;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string reason;
  } cases[] = {
      {"not on PATH", {"tarvik-no-such-program"}, {}, {}, no_such_file},
      {"missing path", {(scratch / "missing").string()}, {}, {}, no_such_file},
      {"not executable", {(scratch / "not-executable").string()}, {}, {}, Status::FromErrno(EACCES).reason},
      {"missing working folder", {"/bin/true"}, scratch / "missing", {}, no_such_file},
      {"no program", {}, {}, {}, "no program was given"},
      {"NUL in an argument", {"/bin/true", std::string("a\0b", 3)}, {}, {}, "an argument contains a NUL byte"},
      {"'=' in a variable name", {"/bin/true"}, {}, {{"A=B", "1"}}, "an environment variable is not valid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProcessOptions options;
    options.argv = c.argv;
    options.working_folder = c.working_folder;
    options.environment = c.environment;
    ProcessResult result = RunAndWait(options);
    EXPECT_FALSE(result.started);
    EXPECT_FALSE(result.start_status.ok);
    EXPECT_EQ(result.start_status.reason, c.reason);
    EXPECT_FALSE(result.exited);
    EXPECT_FALSE(result.Succeeded());
  }
}

TEST(RunAndWaitTest, PassesArgumentsFolderAndEnvironmentUnchanged) {
  TempFolder scratch;
  const std::vector<std::string> arguments = {
      "two words", "it's \"quoted\"", "$HOME", "*", "", "back\\slash", "; rm -rf x", "\xE3\x81\x82 \x95\x5C"};
  ProcessOptions options = Shell(
      "printf '%s\\n' \"$@\" > args.txt; printf '%s|%s\\n' \"$TARVIK_PROBE\" \"$HOME\" > env.txt;"
      " pwd -P > pwd.txt");
  // The first word after the script fills $0, so the test arguments start at $1 and "$@" prints
  // exactly them, one per line.
  options.argv.push_back("sh");  // $0
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.working_folder = scratch.path();
  // HOME is replaced rather than added beside the inherited one, which the |/replaced output
  // proves.
  options.environment = {{"TARVIK_PROBE", "a 'b' \"c\""}, {"HOME", "/replaced"}};

  ProcessResult result = RunAndWait(options);
  ASSERT_TRUE(result.Succeeded()) << result.start_status.reason;

  std::string expected_arguments;
  for (const std::string& argument : arguments) expected_arguments += argument + "\n";
  EXPECT_EQ(ReadText(scratch / "args.txt"), expected_arguments);
  EXPECT_EQ(ReadText(scratch / "env.txt"), "a 'b' \"c\"|/replaced\n");
  // pwd -P resolves symlinks, so the expected path is the canonical form of the temporary folder.
  EXPECT_EQ(ReadText(scratch / "pwd.txt"), fs::canonical(scratch.path()).string() + "\n");
}

TEST(RunAndWaitTest, CancelStopsTheProgramAtAPoll) {
  ProcessOptions options;
  options.argv = {"sleep", "30"};  // found on PATH
  options.poll_interval = 10ms;
  int polls = 0;
  int cancel_questions = 0;
  options.on_poll = [&] { ++polls; };
  // RunAndWait calls on_poll before each cancel question, so both counters reach 3 when cancel is
  // answered true the third time.
  options.cancel_requested = [&] { return ++cancel_questions == 3; };

  ProcessResult result = RunAndWait(options);
  EXPECT_TRUE(result.started);
  EXPECT_TRUE(result.cancelled);
  EXPECT_FALSE(result.timed_out);
  EXPECT_TRUE(result.signalled);
  // sleep ends on SIGTERM within the grace, so no SIGKILL follows.
  EXPECT_EQ(result.signal_number, SIGTERM);
  EXPECT_EQ(cancel_questions, 3);
  EXPECT_EQ(polls, 3);
}

TEST(RunAndWaitTest, TimeLimitStopsTheProgramBeforeTheNextPoll) {
  ProcessOptions options;
  options.argv = {"sleep", "30"};
  // Far longer than the limit: the limit must cut the wait short, not the poll.
  options.poll_interval = 60s;
  // Each wait is cut to what is left of the limit, so the stop comes after about 100 ms, not after
  // the 60 s interval.
  options.time_limit = 100ms;

  ProcessResult result = RunAndWait(options);
  EXPECT_TRUE(result.timed_out);
  EXPECT_FALSE(result.cancelled);
  EXPECT_TRUE(result.signalled);
  EXPECT_EQ(result.signal_number, SIGTERM);
}

TEST(RunAndWaitTest, KillsAProgramThatIgnoresTheRequestToStop) {
  TempFolder scratch;
  // The ready marker is written only after the trap is set, and ignored signals stay ignored
  // across exec, so only the SIGKILL after the 100 ms grace can end the sleep.
  ProcessOptions options = Shell("trap '' TERM; : > ready; exec sleep 30");
  options.working_folder = scratch.path();
  options.stop_grace = 100ms;
  options.cancel_requested = [&] { return FileExists(scratch / "ready"); };

  ProcessResult result = RunAndWait(options);
  EXPECT_TRUE(result.cancelled);
  EXPECT_TRUE(result.signalled);
  EXPECT_EQ(result.signal_number, SIGKILL);
}

TEST(RunAndWaitTest, StoppingAnOwnProcessGroupEndsWhatTheProgramStarted) {
  TempFolder scratch;
  // The pid is written to a temporary name and then renamed, so cancel_requested never sees a
  // partly written file.
  ProcessOptions options = Shell("sleep 30 & echo $! > pid.tmp && mv pid.tmp pid; wait");
  options.working_folder = scratch.path();
  options.own_process_group = true;
  options.cancel_requested = [&] { return FileExists(scratch / "pid"); };

  ProcessResult result = RunAndWait(options);
  ASSERT_TRUE(result.cancelled);
  std::string background = ReadText(scratch / "pid");
  // Trailing newlines are stripped so the pid can be used as a /proc entry name.
  background.erase(background.find_last_not_of('\n') + 1);
  ASSERT_FALSE(background.empty());
  // Eventually is needed because the orphaned sleep may linger as a zombie until its new parent
  // reaps it, and ProcessHasEnded counts that as ended.
  EXPECT_TRUE(Eventually([&] { return ProcessHasEnded(background); }))
      << "the background sleep " << background << " survived";
}

TEST(StartDetachedTest, LeavesNoChildOfOursBehind) {
  TempFolder scratch;
  ASSERT_TRUE(StartDetached({"/bin/sh", "-c", "echo $PPID > parent.tmp && mv parent.tmp parent"}, scratch.path()));
  // The middle process is already reaped, and the program is not our child.
  errno = 0;
  // ECHILD shows there is no child of ours at all: the middle process was reaped, and the program
  // belongs to another parent.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  ASSERT_TRUE(Eventually([&] { return FileExists(scratch / "parent"); }));
  // The parent the script saw is not this process.
  EXPECT_NE(ReadText(scratch / "parent"), std::to_string(::getpid()) + "\n");
}

TEST(StartDetachedTest, ReportsWhyTheProgramDidNotStart) {
  TempFolder scratch;
  ASSERT_TRUE(SaveFileSafely(scratch / "not-executable", "#!/bin/sh\nexit 0\n"));
  const struct {
    const char* what;
    std::vector<std::string> argv;
    fs::path working_folder;
    int error;
  } cases[] = {
      {"not on PATH", {"tarvik-no-such-program"}, {}, ENOENT},
      {"missing path", {(scratch / "missing").string()}, {}, ENOENT},
      {"not executable", {(scratch / "not-executable").string()}, {}, EACCES},
      {"missing working folder", {"/bin/true"}, scratch / "missing", ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Status status = StartDetached(c.argv, c.working_folder);
    EXPECT_FALSE(status.ok);
    EXPECT_EQ(status.reason, Status::FromErrno(c.error).reason);
  }
  EXPECT_FALSE(StartDetached({}).ok);
}

TEST(OpenWithDesktopTest, FailsWhenTheOpenerCannotBeStarted) {
  TempFolder scratch;  // an empty PATH folder: no xdg-open anywhere
  // PATH names only an empty folder, so the lookup of xdg-open finds nothing and reports ENOENT.
  ScopedEnvironment path("PATH", scratch.path().string());
  Status status = OpenWithDesktop(scratch / "file.txt");
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(status.reason, Status::FromErrno(ENOENT).reason);
}

TEST(IsProcessRunningTest, FindsAProgramByItsFullNameWhileItRuns) {
  TempFolder scratch;
  // Longer than the kernel's 15-byte short name, so that the name has to be
  // told apart from others with the same first 15 bytes.
  const std::string name = "tarvik-probe-" + std::to_string(::getpid()) + "-companion";
  // A copy of sleep under this name makes both the executable file name and the short name come
  // from it.
  ASSERT_TRUE(CopyFile("/bin/sleep", scratch / name));
  ASSERT_FALSE(IsProcessRunning(name));

  std::atomic<bool> stop{false};
  ProcessResult result;
  // RunAndWait blocks, so it runs on its own thread and is stopped through the atomic flag
  // answered at each 10 ms poll.
  std::thread runner([&] {
    ProcessOptions options;
    options.argv = {(scratch / name).string(), "30"};
    options.poll_interval = 10ms;
    options.cancel_requested = [&] { return stop.load(); };
    result = RunAndWait(options);
  });
  bool seen = Eventually([&] { return IsProcessRunning(name); });
  // The twin shares the first 15 bytes, but the readable executable name differs, so it must not
  // match.
  bool twin_seen = IsProcessRunning(name + "-twin");
  // A 10-byte prefix differs from the 15-byte short name and from the executable name, so it must
  // not match.
  bool prefix_seen = IsProcessRunning(name.substr(0, 10));
  // The results are kept in bools first, so the runner is stopped and joined before any check is
  // made.
  stop = true;
  runner.join();

  EXPECT_TRUE(seen);
  EXPECT_FALSE(twin_seen);
  EXPECT_FALSE(prefix_seen);
  EXPECT_TRUE(result.cancelled);
  // After the join the process has been reaped and its /proc entry is gone.
  EXPECT_FALSE(IsProcessRunning(name));
}

}  // namespace
}  // namespace tarvik::platform
