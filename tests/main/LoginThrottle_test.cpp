// The login throttle and the login log end to end, against the Firebird
// fixture's server: CGI processes and a FastCGI pool answering logins for
// the same clients share one record of refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "main/FastCGIPool.h"
#include "main/ServerCases.h"
#include "support/ChildProcess.h"

namespace nemvo::testing {
namespace {

const std::string kProgram = NEMVO_WEB_PROGRAM;

const std::string kThrottledText =
    "Muitas tentativas de acesso inv\xE1lidas a partir deste endere\xE7o. Tente novamente em 10 segundos.";

class ServerThrottle : public ServerLoginFixture {
 protected:
  void SetUp() override {
    ServerLoginFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    fState = fDir.PathOf("logins.state");
    Configure("");
  }

  // The defaults (3 refusals, then 10 s) and a record of this test's own.
  void Configure(const std::string& lines) {
    fDir.Write("main.html", kTemplate);
    ProgramConfig::WriteSection(Fill(kGood) + "LoginStateFile=" + fState + "\n" + lines);
  }

  CGIVars From(const std::string& client, const std::string& body) const {
    return Vars("POST", "/main", body, {{"REMOTE_ADDR", client}});
  }
  CGIRun Login(const std::string& client, const std::string& body) const {
    return RunCGI(kProgram, From(client, body), Fill(body));
  }
  CGIRun Wrong(const std::string& client) const { return Login(client, "u={user}&p=wrong"); }
  CGIRun Right(const std::string& client) const { return Login(client, kRight); }

  std::string Line(const char* outcome, const std::string& client) const {
    return LoginLine(outcome, FirebirdServer::User(), "/main", client);
  }

  std::string fState;
};

// The message page that says to wait `seconds`, with the status and the
// header that say it too.
std::string ThrottledAnswer(int seconds) {
  std::string text = kThrottledText;
  const std::string from = "10 segundos";
  text.replace(text.find(from), from.size(), seconds == 1 ? "1 segundo" : std::to_string(seconds) + " segundos");
  std::string answer = Failed(text);
  const std::string status = "Status: 200 OK\r\n";
  return answer.replace(0, status.size(),
                        "Status: 429 Too Many Requests\r\nRetry-After: " + std::to_string(seconds) + "\r\n");
}

// The wait an answer tells (its Retry-After), or -1.
int Told(const CGIRun& run) {
  const std::string header = "\r\nRetry-After: ";
  const size_t at = run.out.find(header);
  return at == std::string::npos ? -1 : std::atoi(run.out.c_str() + at + header.size());
}

// Told to wait `seconds` at most (less the time the clock has moved on
// since the refusal: seconds for a sanitized program, or one run under
// valgrind, a few runs later), in the throttle's words and header.
#define EXPECT_THROTTLED(run, seconds)                                     \
  do {                                                                     \
    const CGIRun& told_ = (run);                                           \
    const int wait_ = Told(told_);                                         \
    EXPECT_GE(wait_, 1) << told_.out.substr(0, 80) << told_.err;           \
    EXPECT_LE(wait_, (seconds));                                           \
    EXPECT_EQ(told_.out, ThrottledAnswer(wait_));                          \
  } while (false)

TEST_F(ServerThrottle, AGuesserWaitsAndNobodyElseDoes) {
  // A backoff longer than the default 10 s: under valgrind, beside other
  // tests, the five logins after the third refusal take about that long, and
  // the last would find the guesser's wait over.
  Configure("LoginBackoff=60\n");
  const std::string guesser = "198.51.100.7", other = "203.0.113.5";
  for (int i = 0; i < 3; ++i) {
    CGIRun run = Wrong(guesser);
    EXPECT_EQ(run.out, kRejectedAnswer) << "refusal " << i + 1;
    EXPECT_EQ(run.err, Line("refused", guesser));
  }
  // The fourth login of the guesser does not reach the database, even with
  // the right password, and says how long to wait.
  for (const std::string& body : {std::string("u={user}&p=wrong"), kRight}) {
    CGIRun run = Login(guesser, body);
    SCOPED_TRACE(body);
    EXPECT_THROTTLED(run, 60);
    EXPECT_EQ(run.err, Line("throttled", guesser)) << body;
  }
  // Another visitor logs in, and is refused as ever.
  EXPECT_EQ(Right(other).out, Response(kMainPage));
  EXPECT_EQ(Wrong(other).out, kRejectedAnswer);
  // The same visitor through IPv6's two spellings of an IPv4 address.
  EXPECT_THROTTLED(Right("::ffff:" + guesser), 60);
  EXPECT_EQ(AttachmentsSettled(), fAttachmentsBefore);
}

TEST_F(ServerThrottle, AClientRefusedLatelyWaitsWhileTheServerWouldHoldItsFailure) {
  // Three visitors fail with one name (of this test's own, whose count on
  // the server starts at nothing): the server would hold the name's next
  // failure for 8 s, and with it the process answering it.
  const std::string body = "u=ghost" + std::to_string(getpid()) + "&p=wrong";
  // The server also holds every failing login once 16 of anyone's failed
  // within 8 s, and the tests run just before this one may have left a
  // dozen that this test's own record cannot know of. The server would then
  // hold one of the three below, the name's count would start over after
  // that hold (on the server as in the record), and nothing would hold the
  // fourth: the window of the others' failures passes first.
  std::this_thread::sleep_for(std::chrono::seconds(9));
  for (const char* client : {"198.51.100.21", "198.51.100.22", "198.51.100.23"})
    ASSERT_EQ(Login(client, body).out, kRejectedAnswer) << client;
  // One of them, refused once only, is told to wait a few seconds; a
  // visitor with a clean record goes on (it may be the administrator).
  CGIRun deferred = Login("198.51.100.21", body);
  EXPECT_EQ(deferred.out.substr(0, deferred.out.find("\r\n")), "Status: 503 Service Unavailable");
  EXPECT_NE(deferred.out.find("O servidor recebe muitas tentativas de acesso inv\xE1lidas neste momento. Tente novamente em "),
            std::string::npos)
      << deferred.out;
  EXPECT_EQ(deferred.err, LoginLine("deferred", "ghost" + std::to_string(getpid()), "/main", "198.51.100.21"));
  EXPECT_EQ(Right("198.51.100.24").out, Response(kMainPage));
  // Another name is not held.
  EXPECT_EQ(Right("198.51.100.21").out, Response(kMainPage));
}

TEST_F(ServerThrottle, AcceptedLoginsAreNeverCounted) {
  const std::string client = "198.51.100.8";
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Right(client).out, Response(kMainPage)) << "login " << i + 1;
  EXPECT_EQ(Wrong(client).out, kRejectedAnswer);
}

TEST_F(ServerThrottle, SwitchedOffAndTunedInTheConfiguration) {
  struct Row {
    const char* name;
    std::string lines;
    int refusalsLetThrough;
    int wait;
  };
  const Row rows[] = {
      {"off", "LoginFailures=0\n", 6, 0},
      {"one refusal, then 30 s", "LoginFailures=1\nLoginBackoff=30\n", 1, 30},
      {"a value out of range is the default", "LoginFailures=-4\nLoginBackoff=0\n", 3, 10},
  };
  for (const Row& row : rows) {
    std::filesystem::remove(fState);
    Configure(row.lines);
    const std::string client = "198.51.100.9";
    for (int i = 0; i < row.refusalsLetThrough; ++i) EXPECT_EQ(Wrong(client).out, kRejectedAnswer) << row.name;
    if (row.wait == 0) continue;
    CGIRun run = Wrong(client);
    SCOPED_TRACE(row.name);
    EXPECT_THROTTLED(run, row.wait);
    // A CGI process says what it did with a value out of range first.
    const std::string said = run.err.substr(0, run.err.rfind("nemvoweb: login "));
    EXPECT_EQ(run.err.substr(said.size()), Line("throttled", client)) << row.name;
    EXPECT_EQ(said.empty(), std::string(row.name).find("out of range") == std::string::npos) << said;
  }
}

TEST_F(ServerThrottle, CGIProcessesAndPoolWorkersShareTheRecord) {
  FastCGIPool pool(kProgram, {.workers = 2});
  const std::string guesser = "198.51.100.10";
  EXPECT_EQ(Wrong(guesser).out, kRejectedAnswer);
  // The pool's answers: its log lines go to the web server (FCGI_STDERR).
  for (int i = 0; i < 2; ++i) {
    CGIRun run = RunFastCGI(pool, From(guesser, "u={user}&p=wrong"), Fill("u={user}&p=wrong"));
    EXPECT_EQ(run.out, kRejectedAnswer);
    EXPECT_EQ(run.err, Line("refused", guesser));
  }
  EXPECT_THROTTLED(Right(guesser), 10);
  CGIRun run = RunFastCGI(pool, From(guesser, kRight), Fill(kRight));
  EXPECT_THROTTLED(run, 10);
  EXPECT_EQ(pool.Stop(std::chrono::seconds(10)), 0) << pool.Log();
  EXPECT_EQ(pool.Log().find("nemvoweb: login "), std::string::npos) << pool.Log();
}

TEST_F(ServerThrottle, APoolCanKeepTheLoginLogInItsOwnLog) {
  FastCGIPool pool(kProgram, {.workers = 1, .extraArgs = {"--login-log", "stderr"}});
  CGIRun run = RunFastCGI(pool, From("198.51.100.11", kRight), Fill(kRight));
  EXPECT_EQ(run.out, Response(kMainPage));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(pool.Stop(std::chrono::seconds(10)), 0);
  EXPECT_NE(pool.Log().find(Line("accepted", "198.51.100.11")), std::string::npos) << pool.Log();
}

TEST_F(ServerThrottle, ARecordThatCannotBeUsedLocksNobodyOut) {
  // Another account's file, a link: logins go on unthrottled, and say why.
  std::filesystem::create_symlink(fDir.PathOf("elsewhere"), fState);
  const std::string client = "198.51.100.12";
  for (int i = 0; i < 5; ++i) {
    CGIRun run = Wrong(client);
    EXPECT_EQ(run.out, kRejectedAnswer) << "refusal " << i + 1;
    EXPECT_EQ(run.err, "nemvoweb: login throttle not in use for this login: " + fState + ": is a symbolic link\n" +
                           Line("refused", client));
  }
  EXPECT_EQ(Right(client).out, Response(kMainPage));
}

TEST_F(ServerThrottle, ClientsWithoutAnAddressAreNotThrottled) {
  // Counted together, every such client would wait for the one guessing.
  for (int i = 0; i < 5; ++i) {
    CGIRun run = RunCGI(kProgram, Vars("POST", "/main", "u={user}&p=wrong", {{"REMOTE_ADDR", ""}}),
                        Fill("u={user}&p=wrong"));
    EXPECT_EQ(run.out, kRejectedAnswer);
    EXPECT_EQ(run.err, LoginLine("refused", FirebirdServer::User(), "/main", "-"));
  }
  EXPECT_FALSE(std::filesystem::exists(fState));
}

TEST_F(ServerThrottle, ARequestHeaderNeverChoosesTheClientAddress) {
  // A "Remote-Addr:" header reaches the program as HTTP_REMOTE_ADDR; the
  // web server's REMOTE_ADDR, empty, says there is no address.
  const CGIVars extra = {{"REMOTE_ADDR", ""}, {"HTTP_REMOTE_ADDR", "198.51.100.30"}};
  for (int i = 0; i < 4; ++i) {
    CGIRun run = RunCGI(kProgram, Vars("POST", "/main", "u={user}&p=wrong", extra), Fill("u={user}&p=wrong"));
    EXPECT_EQ(run.out, kRejectedAnswer) << "refusal " << i + 1;
    EXPECT_EQ(run.err, LoginLine("refused", FirebirdServer::User(), "/main", "-"));
  }
  EXPECT_FALSE(std::filesystem::exists(fState));
}

TEST_F(ServerThrottle, RightLoginsAtOnceFromOneAddressAreNeverRefused) {
  // An office behind one address, or an administrator's tabs: more logins
  // at once than the address has refusals left, through a pool.
  FastCGIPool pool(kProgram, {.workers = 4});
  const std::string office = "198.51.100.40";
  std::vector<CGIRun> runs(12);
  std::vector<std::thread> threads;
  for (CGIRun& run : runs)
    threads.emplace_back([&] { run = RunFastCGI(pool, From(office, kRight), Fill(kRight)); });
  for (std::thread& thread : threads) thread.join();
  for (const CGIRun& run : runs) {
    EXPECT_EQ(run.out, Response(kMainPage));
    EXPECT_EQ(run.err, Line("accepted", office));
  }
  // None of them counted: the address has its three refusals.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Wrong(office).out, kRejectedAnswer);
  EXPECT_EQ(pool.Stop(std::chrono::seconds(10)), 0) << pool.Log();
}

TEST_F(ServerThrottle, TheDefaultRecordIsInADirectoryOfTheAccountsOwn) {
  // As the package's service has it: the runtime directory systemd names.
  fDir.Write("main.html", kTemplate);
  ProgramConfig::WriteSection(Fill(kGood) + "LoginFailures=3\n");
  const std::string run = fDir.PathOf("run");
  const std::string client = "198.51.100.41";
  auto wrong = [&](const std::string& directory) {
    const CGIVars extra = {{"REMOTE_ADDR", client}, {"RUNTIME_DIRECTORY", directory}};
    return RunCGI(kProgram, Vars("POST", "/main", "u={user}&p=wrong", extra), Fill("u={user}&p=wrong"));
  };
  for (int i = 0; i < 3; ++i) ASSERT_EQ(wrong(run).out, kRejectedAnswer);
  EXPECT_THROTTLED(wrong(run), 10);
  struct stat st{};
  ASSERT_EQ(stat(run.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_TRUE(std::filesystem::exists(run + "/logins"));
  // A name another account took first (here a link): unthrottled, and says why.
  const std::string taken = fDir.PathOf("taken");
  std::filesystem::create_directory_symlink(run, taken);
  CGIRun refused = wrong(taken);
  EXPECT_EQ(refused.out, kRejectedAnswer);
  EXPECT_EQ(refused.err, "nemvoweb: login throttle not in use for this login: " + taken +
                             ": is no directory (a link, or a file)\n" + Line("refused", client));
}

// The cookie an answer sets ("nemvoweb_device=..."), and the answer without
// its header.
std::pair<std::string, std::string> TakeCookie(const std::string& out) {
  const std::string header = "Set-Cookie: ";
  const size_t at = out.find(header);
  if (at == std::string::npos) return {"", out};
  const size_t end = out.find("\r\n", at);
  const std::string line = out.substr(at + header.size(), end - at - header.size());
  return {line.substr(0, line.find(';')), out.substr(0, at) + out.substr(end + 2)};
}

TEST_F(ServerThrottle, ABrowserWithADeviceCookieIsCountedByItAlone) {
  const std::string key = fDir.PathOf("device-key");
  Configure("LoginCookies=1\nLoginCookieKeyFile=" + key + "\n");
  const std::string home = "198.51.100.50", away = "198.51.100.51";
  auto login = [&](const std::string& client, const std::string& body, const std::string& cookie) {
    CGIVars extra = {{"REMOTE_ADDR", client}};
    if (!cookie.empty()) extra.emplace_back("HTTP_COOKIE", "lang=pt; " + cookie);
    return RunCGI(kProgram, Vars("POST", "/main", body, extra), Fill(body));
  };
  const std::string wrong = "u={user}&p=wrong";
  // The failures that earlier tests left on the server's count of the name
  // must be past its window: the browser's three below are to be its first.
  std::this_thread::sleep_for(std::chrono::seconds(9));
  CGIRun first = Right(home);
  const auto [cookie, page] = TakeCookie(first.out);
  EXPECT_EQ(page, Response(kMainPage)) << "the cookie's header is the only difference";
  ASSERT_EQ(cookie.rfind("nemvoweb_device=1.", 0), 0u) << first.out.substr(0, 300);
  EXPECT_NE(first.out.find("; Path=/cgi-bin/nemvoweb; Max-Age=7776000; HttpOnly; SameSite=Strict\r\n"),
            std::string::npos)
      << first.out.substr(0, 300);
  struct stat st{};
  ASSERT_EQ(stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // The browser's own wrong passwords: then it waits, from wherever it comes.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(login(home, wrong, cookie).out, kRejectedAnswer) << "refusal " << i + 1;
  EXPECT_THROTTLED(login(home, wrong, cookie), 10);
  EXPECT_THROTTLED(login(away, kRight, cookie), 10);
  // Its address is not held to them: a login there without the cookie goes
  // on (and gets a cookie of its own).
  const auto [second, secondPage] = TakeCookie(Right(home).out);
  EXPECT_EQ(secondPage, Response(kMainPage));
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second, cookie);
  // Nor is a browser with a cookie held to a guesser at its address.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Wrong(away).out, kRejectedAnswer) << "refusal " << i + 1;
  EXPECT_THROTTLED(Right(away), 10);
  EXPECT_EQ(TakeCookie(login(away, kRight, second).out).second, Response(kMainPage));
  // A cookie that fails its check is ignored, never an error.
  std::string forged = second;
  forged[forged.size() - 2] = forged[forged.size() - 2] == 'A' ? 'B' : 'A';
  EXPECT_THROTTLED(login(away, kRight, forged), 10);
}

TEST_F(ServerThrottle, ALoginTheServerWouldHoldHasAShortDeadline) {
  const std::string key = fDir.PathOf("device-key");
  Configure("LoginCookies=1\nLoginCookieKeyFile=" + key + "\n");
  const std::string wrong = "u={user}&p=wrong";
  auto login = [&](const std::string& client, const std::string& body, const std::string& cookie) {
    CGIVars extra = {{"REMOTE_ADDR", client}};
    if (!cookie.empty()) extra.emplace_back("HTTP_COOKIE", cookie);
    return RunCGI(kProgram, Vars("POST", "/main", body, extra), Fill(body));
  };
  std::this_thread::sleep_for(std::chrono::seconds(9));
  const std::string cookie = TakeCookie(Right("198.51.100.60").out).first;
  ASSERT_FALSE(cookie.empty());
  // A browser the site knows still reaches the server when three guessers'
  // failures of the name make it hold the next failure, with a deadline of
  // a second: its mistake is cut off there and answered as a busy server's,
  // not after the server's 8 s hold. So is a client without refusals that
  // goes beyond the budget of clients unknown to the site. (The server
  // starts its count over after each held failure.)
  struct Row {
    const char* name;
    std::vector<std::string> guessers;
    std::string client, cookie;
  };
  const Row rows[] = {
      {"a browser with a cookie", {"198.51.100.61", "198.51.100.62", "198.51.100.63"}, "198.51.100.60", cookie},
      {"a client without refusals, beyond the budget", {"198.51.100.65", "198.51.100.66", "198.51.100.67"},
       "198.51.100.64", ""},
  };
  for (const Row& row : rows) {
    for (const std::string& guesser : row.guessers) ASSERT_EQ(Wrong(guesser).out, kRejectedAnswer) << guesser;
    CGIRun held = login(row.client, wrong, row.cookie);
    EXPECT_EQ(held.out.substr(0, held.out.find("\r\n")), "Status: 503 Service Unavailable") << row.name;
    EXPECT_NE(held.out.find("\r\nRetry-After: 9\r\n"), std::string::npos) << row.name;
    EXPECT_NE(held.out.find("O servidor recebe muitas tentativas de acesso inv\xE1lidas neste momento. Tente novamente em "
                            "9 segundos."),
              std::string::npos)
        << row.name;
    EXPECT_EQ(held.err, Line("deferred", row.client)) << row.name;
  }
  // Its right password is never held.
  EXPECT_EQ(TakeCookie(login("198.51.100.60", kRight, cookie).out).second, Response(kMainPage));
  EXPECT_EQ(AttachmentsSettled(), fAttachmentsBefore);
}

}  // namespace
}  // namespace nemvo::testing
