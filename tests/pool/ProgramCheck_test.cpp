// The check a reload makes of the program installed before it takes its
// place: what it reports for each way a program fails to start, and that it
// neither hangs on a program that does not end nor passes on its caller's
// blocked signals.
#include "pool/ProgramCheck.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempDirectory.h"

namespace nemvo::pool {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> Shell(const std::string& script) { return {"/bin/sh", "-c", script}; }

TEST(ProgramCheck, SaysWhyAProgramDidNotPass) {
  struct Case {
    const char* what;
    std::vector<std::string> command;
    std::optional<std::string> failure;
  };
  // Executable, but no program the kernel knows: the start of a file whose
  // copy was cut short.
  nemvo::testing::TempDirectory dir;
  const std::string junk = dir.PathOf("junk");
  std::ofstream(junk) << "\x7f" "EL";
  chmod(junk.c_str(), 0700);
  const std::vector<Case> cases = {
      {"ends with 0, whatever it wrote", Shell("echo fine; exit 0"), std::nullopt},
      {"exits 1: its first line", Shell("echo 'bad: line 3' >&2; echo more >&2; exit 1"), "exit status 1: bad: line 3"},
      {"exits 1 silently", Shell("exit 1"), "exit status 1"},
      {"the loader's status", Shell("exit 127"), "exit status 127 (not found, or a library missing)"},
      {"killed by a signal", Shell("kill -SEGV $$"), "killed by signal Segmentation fault"},
      {"no such file", {"/nonexistent/nemvoweb", "--check-config"}, "cannot be started: No such file or directory"},
      {"not a program", {junk}, "cannot be started: Exec format error"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> failure = CheckProgram(c.command, 10s);
    EXPECT_EQ(failure.value_or("(passed)").substr(0, c.failure.value_or("(passed)").size()), c.failure.value_or("(passed)"))
        << c.what << ": " << failure.value_or("(passed)");
  }
}

TEST(ProgramCheck, AProgramStillRunningAtTheLimitIsKilledAndFails) {
  const auto start = std::chrono::steady_clock::now();
  // Its output stays open in a child of its own: the limit, not the end of
  // the output, ends the wait, and ends the child too.
  nemvo::testing::TempDirectory dir;
  const std::string pidFile = dir.PathOf("child");
  const std::optional<std::string> failure = CheckProgram(Shell("sleep 30 & echo $! >" + pidFile + "; sleep 30"), 300ms);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(failure.value_or(""), "did not finish within 300 ms");
  EXPECT_LT(took, 5s);
  int status = 0;
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1) << "a child was left unreaped";
  std::ifstream in(pidFile);
  pid_t child = 0;
  ASSERT_TRUE(in >> child);
  // Killed, then reaped by whoever adopted it.
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = kill(child, 0) != 0;
    if (!gone) usleep(20000);
  }
  EXPECT_TRUE(gone) << "what the program started lives on";
}

TEST(ProgramCheck, TheCallersBlockedSignalsAreNotPassedOn) {
  // The pool blocks the signals its channel reads; a program started with
  // them blocked would ignore a TERM sent to it.
  sigset_t term, previous;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &term, &previous), 0);
  const std::optional<std::string> failure = CheckProgram(Shell("kill -TERM $$; sleep 5; exit 0"), 10s);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  EXPECT_EQ(failure.value_or("(passed)"), "killed by signal Terminated");
}

}  // namespace
}  // namespace nemvo::pool
