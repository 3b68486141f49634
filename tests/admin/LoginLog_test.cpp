/*
 * Tests LoginLogLine, which writes one login outcome as a single newline-ended line: the program
 * name, "login" and the outcome's word, then client, user and path, with an optional reason and
 * network last. An empty client becomes "-". Spaces, quotes, backslash, control and 8-bit bytes in
 * the user and reason become lowercase \xHH, so a user name cannot fake another field. The user is
 * cut at 64 bytes and the reason at 256 raw bytes before escaping.
 */
#include "admin/LoginLog.h"

#include <gtest/gtest.h>

namespace nemvo {
namespace {

TEST(LoginLog, LineIsOneLineOfPrintableFieldsWithoutBlanks) {
  // Without a reason the line has no reason field.
  struct Row {
    const char* name;
    TLoginOutcome outcome;
    std::string client, user, path, line;
    std::string reason = {};
  };
  const Row rows[] = {
      {"plain", TLoginOutcome::Refused, "203.0.113.9", "admin", "/main",
       "nemvoweb: login refused client=203.0.113.9 user=admin path=/main\n"},
      {"no address, no user", TLoginOutcome::Error, "", "", "/main", "nemvoweb: login error client=- user= path=/main\n"},
      {"a user name that tries to pass for another address", TLoginOutcome::Throttled, "::1",
       "x client=1.2.3.4 user=y", "/main", "nemvoweb: login throttled client=::1 user=x\\x20client=1.2.3.4\\x20user=y path=/main\n"},
      {"line breaks, quotes, backslash, 8-bit", TLoginOutcome::Accepted, "10.0.0.1",
       std::string("a\r\nb\"c'd\\e\xE9\x7f\0", 13), "/MAIN",
       "nemvoweb: login accepted client=10.0.0.1 user=a\\x0d\\x0ab\\x22c\\x27d\\x5ce\\xe9\\x7f\\x00 path=/MAIN\n"},
      {"a long user name is cut at 64 bytes", TLoginOutcome::Refused, "10.0.0.1", std::string(70, 'u') + "tail",
       "/main", "nemvoweb: login refused client=10.0.0.1 user=" + std::string(64, 'u') + " path=/main\n"},
      {"an error's reason, escaped and cut at 256 bytes", TLoginOutcome::Error, "10.0.0.1", "admin", "/main",
       "nemvoweb: login error client=10.0.0.1 user=admin path=/main reason=335544721:Unable\\x20to\\x0a" +
           std::string(256 - 20, 'x') + "\n",
       "335544721:Unable to\n" + std::string(300, 'x')},
  };
  // Each row passes an empty network. In the reason row, the 20-byte text plus 236 x's makes the
  // 256 kept bytes.
  for (const Row& row : rows)
    EXPECT_EQ(LoginLogLine(row.outcome, row.client, row.user, row.path, {}, row.reason), row.line) << row.name;
  // When a client's whole /48 waits, the network comes last, for a ban of it.
  EXPECT_EQ(LoginLogLine(TLoginOutcome::Throttled, "2001:db8:1:2::7", "admin", "/main", "2001:db8:1::/48"),
            "nemvoweb: login throttled client=2001:db8:1:2::7 user=admin path=/main network=2001:db8:1::/48\n");
}

}  // namespace
}  // namespace nemvo
