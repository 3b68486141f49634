#include "platform/NewConnectionDeadline.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nemvo::platform {
namespace {

using namespace std::chrono_literals;

// A server on loopback that takes connections and never answers.
class SilentServer {
 public:
  SilentServer() {
    fListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fListener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fListener, 4) != 0 ||
        getsockname(fListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      ADD_FAILURE() << "cannot listen on loopback";
    fAddress = address;
  }
  ~SilentServer() { close(fListener); }
  // Connects as a library would, and waits for a reply: what the wait read.
  ssize_t ConnectAndWait() const {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&fAddress), sizeof fAddress) != 0) return -2;
    // Never a test that hangs: a wait nobody ends fails after 10 s instead.
    const timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte;
    ssize_t n;
    // Restarted after every interruption, as the client library does.
    do n = recv(fd, &byte, 1, 0);
    while (n < 0 && errno == EINTR);
    close(fd);
    return n;
  }

 private:
  int fListener = -1;
  sockaddr_in fAddress{};
};

TEST(NewConnectionDeadline, EndsAWaitOnTheConnectionACallOpened) {
  SilentServer server;
  const TSocketSnapshot before;
  ssize_t read = 0;
  bool passed = false;
  {
    const TNewConnectionDeadline deadline(before, 200ms);
    read = server.ConnectAndWait();
    passed = deadline.Passed();
  }
  EXPECT_EQ(read, 0) << "as for a connection the server closed";
  EXPECT_TRUE(passed);
}

}  // namespace
}  // namespace nemvo::platform
