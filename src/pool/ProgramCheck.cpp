/*
 * Checks a program by spawning it with posix_spawn, with both its output streams on one pipe.
 * While the program runs, the parent keeps at most kKeptOutput bytes of what it writes and polls
 * for its end with waitpid WNOHANG. SpawnSetup owns the spawn's attributes and file actions only
 * for the spawn call. On the deadline the program's whole process group is killed and reaped, and
 * any other end is turned into a sentence built from its status and its first line of output.
 */
#include "pool/ProgramCheck.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace nemvo::pool {

namespace {

using Clock = std::chrono::steady_clock;

// Kept of what the program writes: enough for its first line.
constexpr size_t kKeptOutput = 1024;

// The whole output when it has no newline; trailing CRs and blanks go, so "bad option \r\nmore"
// gives "bad option".
std::string FirstLine(const std::string& output) {
  std::string line = output.substr(0, output.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

std::string StatusText(int status) {
  if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    // The dynamic loader's status when a library or the interpreter is missing.
    return "exit status " + std::to_string(code) + (code == 127 ? " (not found, or a library missing)" : "");
  }
  if (WIFSIGNALED(status))
    return std::string("killed by signal ") + strsignal(WTERMSIG(status)) + (WCOREDUMP(status) ? " (core dumped)" : "");
  // A status that is neither an exit nor a signal is given as its raw number.
  return "status " + std::to_string(status);
}

// The spawn's attributes and file actions, released however it goes.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  bool ok = false;
  explicit SpawnSetup(int output) {
    if (posix_spawnattr_init(&attributes) != 0) return;
    if (posix_spawn_file_actions_init(&actions) != 0) {
      posix_spawnattr_destroy(&attributes);
      return;
    }
    ok = true;
    // The pool blocks the signals it reads through its channel, and a
    // blocked mask crosses exec: the program checked must not start with it.
    // A group of its own, so that whatever it starts ends with it at the
    // limit.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // Process group 0 makes the child's id its group id, which kill(-pid, ...) in CheckProgram
    // relies on. dup2 does not carry the pipe's close-on-exec flag, so the copies on standard
    // output and standard error survive the exec.
    ok = posix_spawnattr_setsigmask(&attributes, &none) == 0 && posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
         posix_spawnattr_setpgroup(&attributes, 0) == 0 &&
         posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP) == 0 &&
         posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
         posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO) == 0 &&
         posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO) == 0;
  }
  ~SpawnSetup() {
    if (!ok) return;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

std::optional<std::string> CheckProgram(const std::vector<std::string>& command, std::chrono::milliseconds limit) {
  if (command.empty()) return "no program to check";
  int pipeEnds[2];
  // Close-on-exec keeps both ends out of the child except as the copies the file actions make.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return std::string("cannot check it: ") + std::strerror(errno);
  std::vector<char*> argv;
  for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // A setup that failed reports EINVAL as its reason.
  int spawnError = EINVAL;
  {
    SpawnSetup setup(pipeEnds[1]);
    // posix_spawn does not search PATH, so command[0] must be a path.
    if (setup.ok) spawnError = posix_spawn(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
  }
  // Without the parent's write end closed, read would never see end of file.
  close(pipeEnds[1]);
  if (spawnError != 0) {
    close(pipeEnds[0]);
    return std::string("cannot be started: ") + std::strerror(spawnError);
  }

  const Clock::time_point deadline = Clock::now() + limit;
  std::string output;
  bool open = true;
  int status = 0;
  bool ended = false, lost = false;
  while (!ended && !lost) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    if (open) {
      pollfd p = {.fd = pipeEnds[0], .events = POLLIN, .revents = 0};
      // Polls in steps of at most 100 ms, so waitpid is still tried while the program keeps the
      // pipe open and writes nothing.
      const int rc = poll(&p, 1, int(std::min<int64_t>(left.count(), 100)));
      if (rc > 0) {
        char chunk[512];
        const ssize_t n = read(pipeEnds[0], chunk, sizeof chunk);
        // Bytes past kKeptOutput are read and dropped, so that a program writing much never blocks
        // on a full pipe.
        if (n > 0 && output.size() < kKeptOutput) output.append(chunk, std::min(size_t(n), kKeptOutput - output.size()));
        // After end of file or a read error only waitpid is tried, with sleeps of at most 10 ms
        // between tries.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) open = false;
      }
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    }
    const pid_t done = waitpid(pid, &status, WNOHANG);
    ended = done == pid;
    // ECHILD: another waiter in this process took the status.
    lost = done < 0 && errno == ECHILD;
  }
  close(pipeEnds[0]);
  if (lost) return "its end could not be awaited (reaped elsewhere)";
  if (!ended) {
    kill(-pid, SIGKILL);
    // Reaps the killed program, retrying only on EINTR.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const int64_t ms = limit.count();
    // A limit of 10000 ms reads "10 s"; one of 1500 ms reads "1500 ms".
    return "did not finish within " + (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
  const std::string said = FirstLine(output);
  // Exit status 2 after printing "bad option\n" gives "exit status 2: bad option".
  return StatusText(status) + (said.empty() ? "" : ": " + said);
}

}  // namespace nemvo::pool
