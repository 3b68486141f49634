// `nemvoweb --check-config`: what it finds in a configuration file, one line
// each, and its exit code, as a reload runs it before it asks the service to
// read the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "support/ChildProcess.h"
#include "support/ProgramConfig.h"
#include "support/TempDirectory.h"

namespace nemvo::testing {
namespace {

// The program under test is named by the build; every test here runs it as a separate process and
// reads what it printed.
const std::string kProgram = NEMVO_WEB_PROGRAM;

// Runs the program with CGICommand's own arguments first and `args` after them, `vars` as its
// variables and nothing on standard input. Finish waits for it to end, so Result holds the whole
// standard output, standard error and exit code.
ChildRun Check(const std::vector<std::string>& args, const CGIVars& vars = {}) {
  const CGICommand command(kProgram);
  std::vector<std::string> all = command.args;
  all.insert(all.end(), args.begin(), args.end());
  TChildProcess child(command.run, all, vars, "", ChildOptions{});
  child.Finish();
  return child.Result();
}

// Each test gets its own TempDirectory, so the files it writes never meet another test's.
class CheckConfig : public ::testing::Test {
 protected:
  // A file whose every other key is sound, with `lines` after them.
  std::string Config(const std::string& lines) {
    // The template is written first, so that MainHTML names a file that exists.
    const std::string page = fDir.Write("main.html", "<p>main</p>");
    // The section header and the three sound keys take the file's first four lines, which is why
    // the findings of `lines` start at ":5:". LoginStateFile names a file in the test's folder,
    // which the check must be able to create.
    return fDir.Write("Nemvo.Config", "[Nemvo.FrameWork]\nDBSuporte=127.0.0.1:/srv/db/support.fdb\nMainHTML=" +
                                          page + "\nLoginStateFile=" + fDir.PathOf("logins") + "\n" + lines);
  }

  TempDirectory fDir;
};

TEST_F(CheckConfig, FindingsOneALineAndTheExitCode) {
  struct Line {
    const char* name;
    std::string lines;  // after the sound keys (lines 2 to 4)
    std::vector<std::string> findings;
    int exitCode;
  };
  // The second entry has errors and exits 1. The third has only warnings and exits 0. Its
  // "mainhtml" counts as a repeat of MainHTML on the file's third line, whatever the case of its
  // letters.
  const Line lines[] = {
      {"sound", "LoginTimeout=30\nSQLTrace=off\nLoginLog=Yes\nLoginArithmetic=LIBCRYPTO\nPublicWebServer=https://a.example\n", {}, 0},
      {"out of range and unparsable values",
       "LoginTimeout=7200\nLoginBackoff=0\nSQLTrace=maybe\nLoginArithmetic=fast\nLoginFailures=3x\n"
       "PublicWebServer=https://www.example.com/site\n",
       {"error: {file}:5: LoginTimeout=7200 is not a whole number from 0 to 3600: 15 is used",
        "error: {file}:6: LoginBackoff=0 is not a whole number from 1 to 604800: 10 is used",
        "error: {file}:7: SQLTrace=maybe is none of 0/1, off/on, no/yes, false/true: on is used",
        "error: {file}:8: LoginArithmetic=fast is neither library nor libcrypto: library is used",
        "error: {file}:9: LoginFailures=3x is not a whole number from 0 to 1000: 3 is used",
        "error: {file}:10: PublicWebServer=https://www.example.com/site is not http://HOST or https://HOST (with "
        ":PORT if need be, no path): " NEMVO_TEST_PUBLIC_WEB_SERVER " is used"},
       1},
      {"unknown and repeated keys", "LogniTimeout=5\nmainhtml=/elsewhere.html\n",
       {"warning: {file}:5: unknown key LogniTimeout in [Nemvo.FrameWork]: ignored",
        "warning: {file}:6: mainhtml given again (first on line 3): this one is ignored"},
       0},
  };
  for (const Line& line : lines) {
    SCOPED_TRACE(line.name);
    // A fresh file for each entry, written into the same folder.
    const std::string file = Config(line.lines);
    const ChildRun run = Check({"--check-config", file});
    std::string expected;
    int errors = 0, warnings = 0;
    for (std::string finding : line.findings) {
      // Every finding here names the file once. One without "{file}" would make find return npos,
      // and replace would throw.
      finding.replace(finding.find("{file}"), 6, file);
      expected += finding + "\n";
      (finding.starts_with("error") ? errors : warnings) += 1;
    }
    // The summary ends the output. For the second entry it reads "FILE: 6 errors, 0 warnings";
    // only a count of exactly 1 takes the singular.
    expected += file + ": " + std::to_string(errors) + (errors == 1 ? " error, " : " errors, ") +
                std::to_string(warnings) + (warnings == 1 ? " warning\n" : " warnings\n");
    EXPECT_EQ(run.out, expected);
    // Findings go to standard output only, and standard error stays empty.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, line.exitCode);
  }
}

// What needs a look beyond the file: each finding on its own line.
TEST_F(CheckConfig, LooksAtWhatTheKeysName) {
  struct Line {
    const char* name;
    std::string file;  // "{dir}" stands for the test's folder
    std::string finding;
    int exitCode;
    // Extra variables for the child. Only the last entry sets one: LD_LIBRARY_PATH, pointing at a
    // folder whose client library cannot be loaded.
    CGIVars vars = {};
  };
  const Line lines[] = {
      {"no file", "", "error: {file}: cannot be read (No such file or directory): every key takes its default", 1},
      {"no section", "[Other]\nDBSuporte=x:y\n", "warning: {file}: has no section [Nemvo.FrameWork]", 0},
      {"a local database", "[Nemvo.FrameWork]\nDBSuporte=/srv/db/support.fdb\n",
       "warning: {file}:2: DBSuporte=/srv/db/support.fdb names no database server", 0},
      {"an alias", "[Nemvo.FrameWork]\nDBSuporte=support\n", "warning: {file}:2: DBSuporte=support names no database server", 0},
      {"a missing template", "[Nemvo.FrameWork]\nMainHTML={dir}/missing.html\n",
       "error: {file}:2: MainHTML={dir}/missing.html cannot be read: No such file or directory", 1},
      {"a state file that cannot be made", "[Nemvo.FrameWork]\nLoginStateFile={dir}/none/logins\n",
       "error: {file}:2: LoginStateFile {dir}/none/logins cannot be written: No such file or directory", 1},
      {"no client library", "[Nemvo.FrameWork]\n",
       "error: the Firebird client library " + std::string(build::ClientLibrary) + " cannot be loaded (",
       1, {{"LD_LIBRARY_PATH", NEMVO_UNLOADABLE_CLIENT_DIR}}},
  };
  for (const Line& line : lines) {
    SCOPED_TRACE(line.name);
    const std::string file = fDir.PathOf("check.Config");
    // Every entry uses the same path, so the previous entry's file is removed first; otherwise "no
    // file" would find it.
    std::filesystem::remove(file);
    auto expand = [&](std::string text) {
      // Replaces every "{dir}" and "{file}", then collapses each doubled slash, so that the path
      // joined from PathOf("") and "/missing.html" matches the one the program prints.
      for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, fDir.PathOf(""));
      for (size_t at; (at = text.find("{file}")) != std::string::npos;) text.replace(at, 6, file);
      for (size_t at; (at = text.find("//")) != std::string::npos;) text.replace(at, 2, "/");
      return text;
    };
    if (!line.file.empty()) fDir.Write("check.Config", expand(line.file));
    // "-t" is the short spelling of --check-config.
    const ChildRun run = Check({"-t", file}, line.vars);
    // The finding may be anywhere in the output, which holds the summary and possibly other
    // findings too.
    EXPECT_NE(run.out.find(expand(line.finding)), std::string::npos) << run.out;
    EXPECT_EQ(run.exitCode, line.exitCode) << run.out;
  }
}

// Without a file named, the program's own; and --check-config goes alone.
TEST_F(CheckConfig, ChecksTheProgramsOwnFileAndGoesAlone) {
  NEMVO_REQUIRE_WRITABLE_CONFIG();
  // The key falls on the file's second line, after the section header, hence ":2:".
  ProgramConfig::WriteSection("LoginTimeout=-1\n");
  // With no file named, both spellings check the program's own file.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--check-config"}, {"-t"}}) {
    const ChildRun run = Check(args);
    EXPECT_NE(run.out.find("error: " + ProgramConfig::Path() + ":2: LoginTimeout=-1 is not a whole number"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.exitCode, 1);
  }
  // --check-config with any other option is a usage error: exit code 2, the message and the usage
  // go to standard error, and nothing is checked.
  const ChildRun both = Check({"--check-config", "--workers", "2"});
  EXPECT_EQ(both.exitCode, 2);
  EXPECT_TRUE(both.err.starts_with("nemvoweb: --check-config takes a FILE and no other argument\nusage:")) << both.err;
}

}  // namespace
}  // namespace nemvo::testing
