// Ending standard output: what a library left in the C library's buffer of
// standard output still reaches the web server first, even when the process
// then ends at once (_exit, which flushes nothing); and with nothing left
// there, the descriptor is still pointed away from the web server.
#include "platform/StandardStreams.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace nemvo::platform {
namespace {

// Runs `child` in a process whose standard output is a pipe, and returns
// what came through it before the pipe was closed.
template <class F>
std::string OutputOf(F child) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  std::fflush(stdout);  // else the child would inherit and send what the test framework buffered
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    child();
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

TEST(StandardStreams, EndingOutputKeepsWhatALibraryBufferedAndLetsNothingAfter) {
  struct Line {
    const char* name;
    void (*child)();
    const char* expected;
  };
  const Line lines[] = {
      {"buffered by a library", [] { std::fputs("from a library", stdout); EndStandardOutput(); std::fputs("later", stdout); std::fflush(stdout); }, "from a library"},
      {"written, nothing buffered", [] { WriteStandardOutput("answer", 6); EndStandardOutput(); WriteStandardOutput("later", 5); }, "answer"},
      {"both, in order", [] { std::fputs("first ", stdout); std::fflush(stdout); WriteStandardOutput("then", 4); std::fputs(" last", stdout); EndStandardOutput(); }, "first then last"},
  };
  for (const Line& line : lines) EXPECT_EQ(OutputOf(line.child), line.expected) << line.name;
}

}  // namespace
}  // namespace nemvo::platform
