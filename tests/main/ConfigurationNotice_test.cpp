// A configuration that is not what its writer meant is said on standard
// error, never swallowed, and never once per request; the answers stay
// what they were.
#include <gtest/gtest.h>

#include <string>

#include "main/FastCGIPool.h"
#include "main/ProgramCases.h"
#include "support/ChildProcess.h"
#include "support/ProgramConfig.h"

namespace nemvo::testing {
namespace {

const std::string kProgram = NEMVO_WEB_PROGRAM;
// A login form body, sent with every request here. With DBSuporte empty, each answer is
// kNoDatabase.
const std::string kBody = "u=admin&p=secret";

// Counts matches that do not overlap, resuming after each one: "aaaa" holds "aa" twice.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

std::string Notice(int line, const std::string& text) {
  // The program name, the file's path, the line in that file, then the text.
  return "nemvoweb: " + ProgramConfig::Path() + ":" + std::to_string(line) + ": " + text + "\n";
}

TEST(ConfigurationNotice, SaidOnStandardErrorWithTheAnswerUnchanged) {
  NEMVO_REQUIRE_WRITABLE_CONFIG();
  ProgramConfig::WriteSection("DBSuporte=\nLoginTimeout=7200\nLogniLog=0\n");
  const CGIRun run = RunCGI(kProgram, Request("POST", "/main", kBody), kBody);
  EXPECT_EQ(run.out, kNoDatabase);
  EXPECT_EQ(run.exitCode, 0);
  // The notices come in file order and before the request's own line, and the answer is the same
  // as with a sound file.
  EXPECT_EQ(run.err, Notice(3, "LoginTimeout=7200 is not a whole number from 0 to 3600: 15 is used") +
                         Notice(4, "unknown key LogniLog in [Nemvo.FrameWork]: ignored") +
                         NoDatabaseLine("admin"));

  ProgramConfig::Remove();
  const CGIRun missing = RunCGI(kProgram, Request("POST", "/main", kBody), kBody);
  // With the file gone, the notice starts standard error (position 0), and every key falls back to
  // its default.
  EXPECT_EQ(missing.err.find("nemvoweb: " + ProgramConfig::Path() +
                             ": cannot be read (No such file or directory): every key takes its default\n"),
            0u)
      << missing.err;
}

// A worker reads the file at every request: it says what it found once, and
// once more when the file has changed.
TEST(ConfigurationNotice, OncePerWorkerForEachChangeOfTheFile) {
  NEMVO_REQUIRE_WRITABLE_CONFIG();
  ProgramConfig::WriteSection("DBSuporte=\nLoginBackoff=0\n");
  // A single worker, so every request reaches the same process and its memory of what it has said.
  FastCGIPool pool(kProgram, {.workers = 1});
  const std::string first = Notice(3, "LoginBackoff=0 is not a whole number from 1 to 604800: 10 is used");
  for (int i = 0; i < 3; ++i) {
    const CGIRun run = RunFastCGI(pool, Request("POST", "/main", kBody), kBody);
    EXPECT_EQ(run.out, kNoDatabase);
  }
  // The rewrite counts as a change, so the worker repeats the LoginBackoff notice once and adds
  // the SQLTrace one.
  ProgramConfig::WriteSection("DBSuporte=\nLoginBackoff=0\nSQLTrace=maybe\n");
  const std::string second = Notice(4, "SQLTrace=maybe is none of 0/1, off/on, no/yes, false/true: on is used");
  for (int i = 0; i < 3; ++i) {
    const CGIRun run = RunFastCGI(pool, Request("POST", "/main", kBody), kBody);
    EXPECT_EQ(run.out, kNoDatabase);
  }
  // The pool is stopped before its log is read, so every worker line is in it.
  EXPECT_EQ(pool.Stop(std::chrono::milliseconds(20000)), 0);
  EXPECT_EQ(Count(pool.Log(), first), 2u) << pool.Log();
  EXPECT_EQ(Count(pool.Log(), second), 1u) << pool.Log();
}

// On/off keys take the words people write; LoginLog shows it.
TEST(ConfigurationNotice, SwitchesTakeTheUsualWords) {
  NEMVO_REQUIRE_WRITABLE_CONFIG();
  struct Line {
    const char* value;
    bool logged;
  };
  // Letter case does not matter: "No", "FALSE" and "True" are read like their lowercase forms.
  for (const Line& line : {Line{"0", false}, Line{"off", false}, Line{"No", false}, Line{"FALSE", false},
                           Line{"1", true}, Line{"on", true}, Line{"yes", true}, Line{"True", true}}) {
    ProgramConfig::WriteSection(std::string("DBSuporte=\nLoginLog=") + line.value + "\n");
    const CGIRun run = RunCGI(kProgram, Request("POST", "/main", kBody), kBody);
    // Switched on, the login leaves its line on standard error; switched off, nothing at all.
    EXPECT_EQ(run.err, line.logged ? NoDatabaseLine("admin") : "") << line.value;
    EXPECT_EQ(run.out, kNoDatabase) << line.value;
  }
}

// A database the client library opens itself: any user name gets in, so
// each login says so.
TEST(ConfigurationNotice, ALocalDatabaseIsWarnedOfAtEachLogin) {
  NEMVO_REQUIRE_WRITABLE_CONFIG();
  const std::string warning =
      "nemvoweb: DBSuporte=/nonexistent/nemvo-local.fdb names no database server: the client library opens the "
      "file itself and checks no password\n";
  ProgramConfig::WriteSection("DBSuporte=/nonexistent/nemvo-local.fdb\n");
  // Each of two runs prints the warning exactly once: once per login, not once per process.
  for (int i = 0; i < 2; ++i) {
    const CGIRun run = RunCGI(kProgram, Request("POST", "/main", kBody), kBody);
    EXPECT_EQ(Count(run.err, warning), 1u) << run.err;
    EXPECT_EQ(run.exitCode, 0);
  }
  ProgramConfig::WriteSection("DBSuporte=127.0.0.1/1:/nonexistent/nemvo-local.fdb\nLoginTimeout=2\n");
  const CGIRun served = RunCGI(kProgram, Request("POST", "/main", kBody), kBody);
  // With DBSuporte in this form, no login prints the warning.
  EXPECT_EQ(served.err.find("names no database server"), std::string::npos) << served.err;
}

}  // namespace
}  // namespace nemvo::testing
