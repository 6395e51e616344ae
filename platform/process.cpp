#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/file_ops.h"

extern char** environ;

namespace tarvik::platform {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// A NUL inside an argument would cut it short without a word; refusing it is
// the only way to keep "arrives unchanged" true.
Status CheckArgv(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return Status::Fail("no program was given");
  for (const std::string& argument : argv) {
    if (argument.find('\0') != std::string::npos) return Status::Fail("an argument contains a NUL byte");
  }
  return Status::Ok();
}

std::vector<char*> CArgv(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Our environment with `additions` put in; empty when an addition is unusable.
std::optional<std::vector<std::string>> MergedEnvironment(
    const std::vector<std::pair<std::string, std::string>>& additions) {
  for (const auto& [name, value] : additions) {
    if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string::npos ||
        value.find('\0') != std::string::npos) {
      return std::nullopt;
    }
  }
  std::vector<std::string> merged;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view variable(*entry);
    std::string_view name = variable.substr(0, variable.find('='));
    bool replaced = std::any_of(additions.begin(), additions.end(),
                                [&](const auto& addition) { return addition.first == name; });
    if (!replaced) merged.emplace_back(variable);
  }
  for (const auto& [name, value] : additions) merged.push_back(name + "=" + value);
  return merged;
}

void FillEndState(int wait_status, ProcessResult& result) {
  if (WIFEXITED(wait_status)) {
    result.exited = true;
    result.exit_code = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    result.signalled = true;
    result.signal_number = WTERMSIG(wait_status);
  }
}

// Sleeps up to `limit`, waking early when the child ends (when the kernel
// gives us a pidfd; without one it is a plain sleep).
void WaitAtMost(int pidfd, milliseconds limit) {
  limit = std::clamp(limit, milliseconds(1), milliseconds(INT_MAX));
  if (pidfd >= 0) {
    pollfd entry{pidfd, POLLIN, 0};
    ::poll(&entry, 1, static_cast<int>(limit.count()));  // EINTR: the caller looks again
    return;
  }
  std::this_thread::sleep_for(limit);
}

// True once the child has ended, without reaping it: as long as it is an
// unreaped zombie its number cannot be given to a new process, so signalling
// it or its group stays safe.
bool HasEnded(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid != 0;
}

int ReapBlocking(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// SIGTERM first so the program can clean up, SIGKILL when it does not end
// within the grace. A group gets the SIGKILL in any case: its leader may end
// at once while what it started ignores SIGTERM.
void Stop(pid_t pid, int pidfd, bool whole_group, milliseconds grace, ProcessResult& result) {
  pid_t target = whole_group ? -pid : pid;
  ::kill(target, SIGTERM);
  Clock::time_point deadline = Clock::now() + grace;
  bool ended = HasEnded(pid);
  while (!ended && Clock::now() < deadline) {
    WaitAtMost(pidfd, std::min(milliseconds(20), std::chrono::duration_cast<milliseconds>(
                                                     deadline - Clock::now())));
    ended = HasEnded(pid);
  }
  if (!ended || whole_group) ::kill(target, SIGKILL);
  FillEndState(ReapBlocking(pid), result);
}

}  // namespace

ProcessResult RunAndWait(const ProcessOptions& options) {
  ProcessResult result;
  if (Status argv_ok = CheckArgv(options.argv); !argv_ok) {
    result.start_status = argv_ok;
    return result;
  }
  std::optional<std::vector<std::string>> environment = MergedEnvironment(options.environment);
  if (!environment) {
    result.start_status = Status::Fail("an environment variable is not valid");
    return result;
  }
  std::vector<char*> argv = CArgv(options.argv);
  std::vector<char*> envp = CArgv(*environment);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  if (!options.working_folder.empty()) {
    ::posix_spawn_file_actions_addchdir_np(&actions, options.working_folder.c_str());
  }
  // Signals we block or ignore (SIGPIPE, say) would otherwise stay so in the
  // program, which then misbehaves in ways it was never written for.
  sigset_t no_signals;
  sigset_t all_signals;
  sigemptyset(&no_signals);
  sigfillset(&all_signals);
  ::posix_spawnattr_setsigmask(&attributes, &no_signals);
  ::posix_spawnattr_setsigdefault(&attributes, &all_signals);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.own_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    ::posix_spawnattr_setpgroup(&attributes, 0);
  }
  ::posix_spawnattr_setflags(&attributes, flags);

  pid_t pid = -1;
  int spawn_error = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  if (spawn_error != 0) {
    result.start_status = Status::FromErrno(spawn_error);
    return result;
  }
  result.started = true;

  // Through syscall(): the <sys/pidfd.h> of glibc 2.36 lacks C linkage for C++.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  milliseconds interval = std::max(options.poll_interval, milliseconds(1));
  Clock::time_point start = Clock::now();
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      FillEndState(status, result);
      break;
    }
    if (done < 0 && errno != EINTR) break;  // reaped elsewhere (SIGCHLD ignored): no status
    if (options.on_poll) options.on_poll();
    if (options.cancel_requested && options.cancel_requested()) {
      result.cancelled = true;
      Stop(pid, pidfd, options.own_process_group, options.stop_grace, result);
      break;
    }
    milliseconds wait = interval;
    if (options.time_limit) {
      auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
      if (elapsed >= *options.time_limit) {
        result.timed_out = true;
        Stop(pid, pidfd, options.own_process_group, options.stop_grace, result);
        break;
      }
      wait = std::min(wait, *options.time_limit - elapsed);
    }
    WaitAtMost(pidfd, wait);
  }
  if (pidfd >= 0) ::close(pidfd);
  return result;
}

namespace {

// Where execvp would find the program, worked out before forking: after a
// fork in a program with threads only async-signal-safe calls are allowed,
// and the PATH search of execvp is not promised to be one.
std::optional<std::string> FindProgram(const std::string& program, int& error) {
  if (program.find('/') != std::string::npos) return program;
  const char* path_variable = std::getenv("PATH");
  std::string_view search = path_variable != nullptr ? path_variable : "/bin:/usr/bin";
  error = ENOENT;
  for (;;) {
    std::size_t colon = search.find(':');
    std::string folder(search.substr(0, colon));
    std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      error = EACCES;  // as execvp: a later folder may still hold a usable one
    }
    if (colon == std::string_view::npos) break;
    search.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

[[noreturn]] void ReportAndExit(int pipe_fd, int error) {
  ssize_t written = ::write(pipe_fd, &error, sizeof error);
  (void)written;
  ::_exit(127);
}

}  // namespace

Status StartDetached(const std::vector<std::string>& argv, const fs::path& working_folder) {
  if (Status argv_ok = CheckArgv(argv); !argv_ok) return argv_ok;
  int find_error = 0;
  std::optional<std::string> program = FindProgram(argv[0], find_error);
  if (!program) return Status::FromErrno(find_error);
  std::vector<char*> c_argv = CArgv(argv);
  char** envp = environ;

  int null_input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_input < 0) return Status::FromErrno(errno);
  // The grandchild reports a failed exec through this pipe; a successful
  // exec closes it (close-on-exec), so an empty read means started.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    int error = errno;
    ::close(null_input);
    return Status::FromErrno(error);
  }

  // Double fork: the middle process ends at once and is reaped here, so the
  // program is adopted by init (or a subreaper) and never becomes our zombie.
  pid_t middle = ::fork();
  if (middle == 0) {
    ::close(report[0]);
    if (::setsid() < 0) ReportAndExit(report[1], errno);
    pid_t grandchild = ::fork();
    if (grandchild < 0) ReportAndExit(report[1], errno);
    if (grandchild > 0) ::_exit(0);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    ::sigprocmask(SIG_SETMASK, &no_signals, nullptr);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      ::sigaction(signal_number, &default_action, nullptr);  // refused for KILL, STOP: fine
    }
    if (!working_folder.empty() && ::chdir(working_folder.c_str()) != 0) ReportAndExit(report[1], errno);
    if (::dup2(null_input, STDIN_FILENO) < 0) ReportAndExit(report[1], errno);
    ::execve(program->c_str(), c_argv.data(), envp);
    ReportAndExit(report[1], errno);
  }
  int fork_error = errno;
  ::close(report[1]);
  ::close(null_input);
  if (middle < 0) {
    ::close(report[0]);
    return Status::FromErrno(fork_error);
  }

  int child_error = 0;
  ssize_t got;
  while ((got = ::read(report[0], &child_error, sizeof child_error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  ReapBlocking(middle);
  if (got == static_cast<ssize_t>(sizeof child_error)) return Status::FromErrno(child_error);
  return Status::Ok();
}

Status OpenWithDesktop(const fs::path& path) {
  // Absolute, so that a name starting with '-' cannot be taken for an option.
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) return Status::FromErrno(error.value());
  return StartDetached({"xdg-open", absolute.string()});
}

namespace {

constexpr std::size_t kShortNameBytes = 15;  // TASK_COMM_LEN - 1 of the kernel

struct ProcessNames {
  std::string short_name;  // empty when unknown
  std::string executable;  // file name only; empty when unreadable
};

// None for a process that has ended (a zombie) or vanished while we looked.
std::optional<ProcessNames> ReadProcessNames(const fs::path& folder) {
  std::string stat;
  if (!ReadFileBytes(folder / "stat", stat)) return std::nullopt;
  // "pid (name) state ...": the name may itself hold ") ", so the last ')' ends it.
  std::size_t open = stat.find('(');
  std::size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open ||
      close + 2 >= stat.size()) {
    return std::nullopt;
  }
  char state = stat[close + 2];
  if (state == 'Z' || state == 'X' || state == 'x') return std::nullopt;

  ProcessNames names;
  names.short_name = stat.substr(open + 1, close - open - 1);
  std::error_code error;
  std::string executable = fs::read_symlink(folder / "exe", error).filename().string();
  // A program replaced on disk while running (an update) is shown so.
  constexpr std::string_view kDeleted = " (deleted)";
  if (executable.size() > kDeleted.size() && executable.ends_with(kDeleted)) {
    executable.resize(executable.size() - kDeleted.size());
  }
  if (!error) names.executable = std::move(executable);
  return names;
}

bool Matches(const ProcessNames& names, std::string_view name) {
  if (!names.executable.empty() && names.executable == name) return true;
  std::string_view short_form = name.substr(0, kShortNameBytes);
  if (names.short_name != short_form) return false;
  if (name.size() < kShortNameBytes) return true;  // the short name is the whole name
  // The short name may be the cut of a longer name; the executable tells which,
  // unless it is another program (the interpreter of a script) or unknown.
  return names.executable.empty() ||
         std::string_view(names.executable).substr(0, kShortNameBytes) != names.short_name;
}

}  // namespace

bool IsProcessRunning(std::string_view name) {
  if (name.empty()) return false;
  const std::string own = std::to_string(::getpid());
  std::error_code error;
  fs::directory_iterator it("/proc", error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::string entry = it->path().filename().string();
    if (entry == own || entry.find_first_not_of("0123456789") != std::string::npos) continue;
    std::optional<ProcessNames> names = ReadProcessNames(it->path());
    if (names && Matches(*names, name)) return true;
  }
  return false;
}

}  // namespace tarvik::platform
