// The public web server's address from the configuration (PublicWebServer):
// the message page's icons, favicon and back link point there; a value the
// build would refuse leaves the build's; a worker takes it anew for each
// request.
#include <gtest/gtest.h>

#include <string>

#include "main/FastCGIPool.h"
#include "main/ProgramCases.h"
#include "support/ChildProcess.h"
#include "support/ProgramConfig.h"

namespace nemvo::testing {
namespace {

const std::string kProgram = NEMVO_WEB_PROGRAM;
const std::string kBody = "u=admin&p=secret";
const std::string kBuilt = NEMVO_TEST_PUBLIC_WEB_SERVER;

// `answer` with every address of the build's public web server as `address`.
std::string WithAddress(std::string answer, const std::string& address) {
  const std::string body = answer.substr(answer.find("\r\n\r\n") + 4);
  std::string moved = body;
  for (size_t at = 0; (at = moved.find(kBuilt, at)) != std::string::npos; at += address.size())
    moved.replace(at, kBuilt.size(), address);
  return Response(moved);
}

TEST(PublicWebServerKey, MessagePagePointsThere) {
  NEMVO_REQUIRE_WRITABLE_CONFIG();
  ASSERT_NE(kNoDatabase.find(kBuilt + "/nemvoweb_images/warning.png"), std::string::npos);
  struct Line {
    std::string value;
    std::string address;  // the page's
    bool said;            // a line on standard error about it
  };
  const Line lines[] = {
      {"https://www.example.com", "https://www.example.com", false},
      {"http://[::1]:8080", "http://[::1]:8080", false},
      {"", kBuilt, false},
      {"https://www.example.com/site", kBuilt, true},
      {"javascript:alert(1)", kBuilt, true},
  };
  for (const Line& line : lines) {
    ProgramConfig::WriteSection("DBSuporte=\nPublicWebServer=" + line.value + "\n");
    const CGIRun run = RunCGI(kProgram, Request("POST", "/main", kBody), kBody);
    EXPECT_EQ(run.out, WithAddress(kNoDatabase, line.address)) << line.value;
    EXPECT_EQ(run.err.find("PublicWebServer=" + line.value + " is not http://HOST") != std::string::npos, line.said)
        << run.err;
  }
}

TEST(PublicWebServerKey, AWorkerReadsItForEachRequest) {
  NEMVO_REQUIRE_WRITABLE_CONFIG();
  FastCGIPool pool(kProgram, {.workers = 1});
  ProgramConfig::WriteSection("DBSuporte=\nPublicWebServer=https://one.example\n");
  EXPECT_EQ(RunFastCGI(pool, Request("POST", "/main", kBody), kBody).out,
            WithAddress(kNoDatabase, "https://one.example"));
  ProgramConfig::WriteSection("DBSuporte=\n");
  EXPECT_EQ(RunFastCGI(pool, Request("POST", "/main", kBody), kBody).out, kNoDatabase);
}

}  // namespace
}  // namespace nemvo::testing
