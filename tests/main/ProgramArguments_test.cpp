// The program's command line as an operator meets it: what it prints, where,
// and its exit code; and, under a web server's CGI, no argument counting at
// all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BuildConfig.h"
#include "main/CommandLine.h"
#include "main/ProgramCases.h"
#include "support/ChildProcess.h"
#include "support/ProgramConfig.h"

namespace nemvo::testing {
namespace {

const std::string kProgram = NEMVO_WEB_PROGRAM;

// The program with `args` and exactly `vars` as its environment.
ChildRun RunWith(const std::vector<std::string>& args, const CGIVars& vars = {}, const std::string& input = "") {
  const CGICommand command(kProgram);
  std::vector<std::string> all = command.args;
  all.insert(all.end(), args.begin(), args.end());
  TChildProcess child(command.run, all, vars, input, ChildOptions{});
  child.Finish();
  return child.Result();
}

TEST(ProgramArguments, AnswersOutsideAWebServer) {
  struct Line {
    std::vector<std::string> args;
    int exitCode;
    std::string out, err;
  };
  const std::string usage = FastCGIUsage();
  const Line lines[] = {
      {{"--help"}, 0, usage, ""},
      {{"-h"}, 0, usage, ""},
      {{"--fastcgi", "unix:/nonexistent/s", "--help"}, 0, usage, ""},
      {{"--version"}, 0, VersionText(), ""},
      {{"stray"}, 2, "", "nemvoweb: unknown argument: stray\n" + usage},
      {{"--workers", "2"}, 2, "", "nemvoweb: --fastcgi ADDRESS is missing\n" + usage},
      {{"--workers", "0", "--fastcgi", "unix:/nonexistent/s"}, 2, "",
       "nemvoweb: --workers: 0 is not a number from 1 to 256\n" + usage},
  };
  for (const Line& line : lines) {
    std::string joined;
    for (const auto& a : line.args) joined += a + " ";
    const ChildRun run = RunWith(line.args);
    EXPECT_EQ(run.exitCode, line.exitCode) << joined;
    EXPECT_EQ(run.out, line.out) << joined;
    EXPECT_EQ(run.err, line.err) << joined;
  }
}

TEST(ProgramArguments, VersionNamesBuildAndClientLibrary) {
  const std::string text = VersionText();
  EXPECT_TRUE(text.starts_with("nemvoweb ")) << text;
  EXPECT_NE(text.find(" build)\n"), std::string::npos) << text;
  EXPECT_NE(text.find(std::string("client library: ") + build::ClientLibrary), std::string::npos) << text;
}

// A query string without "=" reaches a CGI program as its arguments: there
// every argument is ignored, and the answer is the one without them.
TEST(ProgramArguments, IgnoredUnderCGI) {
  NEMVO_REQUIRE_WRITABLE_CONFIG();
  ProgramConfig::WriteSection("DBSuporte=\n");
  const std::vector<std::vector<std::string>> argumentLists = {
      {"--help"}, {"-h"}, {"--version"}, {"stray"}, {"--fastcgi", "unix:/nonexistent/s"}, {"--workers", "x"},
      {"--check-config"}, {"-t", "/etc/passwd"}};
  struct Visit {
    const char* name;
    CGIVars vars;
    std::string input;
  };
  const Visit visits[] = {
      {"login", Request("POST", "/main", "u=admin&p=secret"), "u=admin&p=secret"},
      {"another path", Request("GET", "/other"), ""},
  };
  for (const Visit& request : visits) {
    const ChildRun plain = RunWith({}, request.vars, request.input);
    for (const auto& args : argumentLists) {
      const ChildRun run = RunWith(args, request.vars, request.input);
      EXPECT_EQ(run.exitCode, plain.exitCode) << request.name << " " << args[0];
      EXPECT_EQ(run.out, plain.out) << request.name << " " << args[0];
      EXPECT_EQ(run.err, plain.err) << request.name << " " << args[0];
    }
  }
}

}  // namespace
}  // namespace nemvo::testing
