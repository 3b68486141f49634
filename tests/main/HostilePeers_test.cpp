// Local peers on the pool's socket that no web server would be: ones that
// connect and say nothing, send heads they never finish, send management
// records and read no reply, announce huge bodies, send refused requests as
// fast as they can, or signal a worker. The web servers' requests are
// answered all the same, and the pool's log stays readable.
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "main/FastCGIClient.h"
#include "main/FastCGIPool.h"
#include "main/ProgramCases.h"
#include "support/ProgramConfig.h"

namespace nemvo::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Client = FastCGIClient;

const std::string kProgram = NEMVO_WEB_PROGRAM;
const std::string kBody = "u=a&p=b";

std::chrono::milliseconds Scaled(std::chrono::milliseconds t) { return t * (UnderValgrind() ? ValgrindSlowdown : 1); }

std::chrono::milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// A whole login on a new connection, answered within `limit`: how long it took.
std::chrono::milliseconds Login(const FastCGIPool& pool, std::chrono::milliseconds limit) {
  const auto start = Clock::now();
  Client client(pool.ConnectTarget());
  EXPECT_TRUE(client.Begin(Request("POST", "/main", kBody)) && client.Body(kBody) && client.Body(""));
  const Client::Answer answer = client.Read(limit);
  EXPECT_TRUE(answer.ended) << "no answer within " << limit.count() << " ms";
  EXPECT_TRUE(answer.out == kNoDatabase) << answer.out.substr(0, 80);
  return Since(start);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Waits until the worker closes the connection; true when it did within `limit`.
bool ClosedWithin(Client& client, std::chrono::milliseconds limit) {
  const auto start = Clock::now();
  while (Since(start) < limit) {
    pollfd p{client.Fd(), POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buffer[4096];
    if (recv(client.Fd(), buffer, sizeof buffer, 0) <= 0) return true;
  }
  return false;
}

class HostilePeers : public ::testing::Test {
 protected:
  void SetUp() override {
    NEMVO_REQUIRE_WRITABLE_CONFIG();
    ProgramConfig::WriteSection("DBSuporte=\n");
  }
};

// Forty connections that send nothing held a worker's sixteen places until
// --io-timeout (60 s): the pool took no connection meanwhile. Now each
// silent one gives way to a connection that sends, and goes after the
// first-byte bound (5 s).
TEST_F(HostilePeers, SilentConnectionsGiveWayAndGoSoon) {
  FastCGIPool pool(kProgram, {.workers = 1});
  std::vector<std::unique_ptr<Client>> silent;
  for (int i = 0; i < 40; ++i) silent.push_back(std::make_unique<Client>(pool.ConnectTarget()));
  std::this_thread::sleep_for(300ms);
  EXPECT_LT(Login(pool, Scaled(10s)), Scaled(2s)) << "the login waited for the silent connections";
  EXPECT_TRUE(ClosedWithin(*silent.back(), Scaled(8s))) << "a silent connection was held past the first-byte bound";
}

// Sixteen heads begun and never finished leave a worker no place for a new
// connection: a pool that grows on demand counts it busy and starts another.
TEST_F(HostilePeers, UnfinishedHeadsMakeAnOnDemandPoolGrow) {
  FastCGIPool pool(kProgram, {.ioTimeoutSeconds = 30, .extraArgs = {"--workers-min", "1", "--workers-max", "2"}});
  std::vector<std::unique_ptr<Client>> heads;
  for (int i = 0; i < 16; ++i) {
    heads.push_back(std::make_unique<Client>(pool.ConnectTarget()));
    heads.back()->BeginRecord(Client::kResponder);
  }
  std::this_thread::sleep_for(500ms);
  EXPECT_LT(Login(pool, Scaled(10s)), Scaled(5s)) << "the login waited for the unfinished heads";
  EXPECT_TRUE(pool.WaitForStartedWorkers(2, 0ms)) << pool.Log();
}

// A peer that sends management records and reads none of the replies held
// the worker, between requests, for as long as its replies took to give up
// on (--io-timeout and more): no request was served meanwhile, and the
// status page saw an idle worker. Now it loses its connection.
TEST_F(HostilePeers, UnreadManagementRepliesHoldNoWorker) {
  FastCGIPool pool(kProgram, {.workers = 1});
  Client flooder(pool.ConnectTarget());
  // Its sends give up too, should the worker never close.
  const timeval bound{10, 0};
  setsockopt(flooder.Fd(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
  const std::string ask = Client::RecordBytes(Client::kGetValues, 0,
                                              Client::Pairs({{"FCGI_MAX_CONNS", ""}, {"FCGI_MAX_REQS", ""}}));
  std::string burst;
  for (int i = 0; i < 1000; ++i) burst += ask;
  std::thread flood([&] {
    for (int i = 0; i < 40 && flooder.SendBytes(burst); ++i) {
    }
  });
  std::this_thread::sleep_for(500ms);
  EXPECT_LT(Login(pool, Scaled(10s)), Scaled(2s)) << "the login waited for the unread replies";
  flood.join();
  EXPECT_TRUE(ClosedWithin(flooder, Scaled(2s)));
}

// A body announced beyond --max-body is refused with 413 before any of it
// is read (a worker read 256 MiB into memory); one within it is served.
TEST_F(HostilePeers, BodyBeyondTheBoundIsRefusedUnread) {
  FastCGIPool pool(kProgram, {.workers = 1, .extraArgs = {"--max-body", "100"}});
  {
    Client client(pool.ConnectTarget());
    ASSERT_TRUE(client.Begin(Request("POST", "/main", kBody, {{"CONTENT_LENGTH", "268435456"}}), true));
    const Client::Answer answer = client.Read(Scaled(3s));
    EXPECT_TRUE(answer.ended);
    EXPECT_TRUE(answer.out.starts_with("Status: 413 Content Too Large\r\n")) << answer.out;
    // Not kept, though asked to be: its body was never read.
    EXPECT_TRUE(ClosedWithin(client, Scaled(4s)));
  }
  {
    const std::string body = "u=a&p=" + std::string(94, 'b');
    Client client(pool.ConnectTarget());
    ASSERT_TRUE(client.Begin(Request("POST", "/main", body)) && client.Body(body) && client.Body(""));
    const Client::Answer answer = client.Read(Scaled(5s));
    EXPECT_TRUE(answer.ended);
    EXPECT_TRUE(answer.out.starts_with("Status: 200 OK\r\n")) << answer.out.substr(0, 80);
  }
  EXPECT_EQ(Count(pool.Log(), "request refused with status 413: a\\x20body\\x20announced\\x20beyond\\x20100\\x20bytes"), 1u)
      << pool.Log();
}

// Refused requests as fast as a peer can send them: a few lines a minute in
// the pool's log, and the next one says how many were left out.
TEST_F(HostilePeers, RefusalLinesAreFewAMinute) {
  FastCGIPool pool(kProgram, {.workers = 1});
  for (int i = 0; i < 100; ++i) {
    Client client(pool.ConnectTarget());
    client.BeginRecord(Client::kAuthorizer);
    EXPECT_EQ(client.Read(Scaled(5s)).protocolStatus, Client::kUnknownRole);
  }
  EXPECT_LE(Count(pool.Log(), "request refused"), 20u);
  EXPECT_GE(Count(pool.Log(), "request refused"), 1u);
}

// A worker ended by a TERM that did not come from the pool was counted as
// one done with its requests; it is one replaced.
TEST_F(HostilePeers, AWorkerEndedFromOutsideIsReplacedNotRecycled) {
  FastCGIPool pool(kProgram, {.workers = 1});
  ASSERT_TRUE(pool.WaitForStartedWorkers(1));
  const pid_t worker = pool.StartedWorkers().front();
  ASSERT_EQ(kill(worker, SIGTERM), 0);
  ASSERT_TRUE(pool.WaitForStartedWorkers(2)) << pool.Log();
  const std::string log = pool.Log();
  EXPECT_NE(log.find("worker " + std::to_string(worker) + " ended when asked by a signal from outside the pool: replaced"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("done with its requests"), std::string::npos) << log;
  Login(pool, Scaled(5s));
}

}  // namespace
}  // namespace nemvo::testing
