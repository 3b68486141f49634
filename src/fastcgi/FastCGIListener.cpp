/*
 * Takes connections from the shared listening socket without blocking, closes and logs those from
 * peers outside the allow list, and sorts accept failures into passing and lasting ones. A refused
 * peer makes Accept return -1 with errno ECONNREFUSED, which PassingFailure counts as passing, so
 * the caller simply goes on taking connections. Refusal lines go through the refusal log, when one
 * is given, so that a flood of refused peers yields at most a bounded number of lines.
 */
#include "fastcgi/FastCGIListener.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "fastcgi/ListeningSocket.h"
#include "fastcgi/PeerAllowList.h"
#include "fastcgi/RefusedPeerLog.h"
#include "platform/BootClock.h"
#include "platform/LogLine.h"

namespace nemvo::fastcgi {

namespace {

void LogRefusal(const std::optional<TPeerAllowList::Address>& address, TRefusedPeerLog* refusals) {
  // A peer without an address cannot reach a TCP socket; were it to, it is
  // refused all the same, and each time told.
  TRefusedPeerLog::Verdict verdict{.log = true};
  // The refusal log decides whether this refusal gets a line, by the seconds since boot; with no
  // address or no refusal log the default verdict logs every refusal.
  if (address && refusals) verdict = refusals->Refused(*address, platform::SecondsSinceBoot());
  if (!verdict.log) return;
  std::string line = "refused a FastCGI connection from " +
                     (address ? PeerAddressText(*address) : std::string("a peer without an address")) +
                     " (not in --allow-remote)";
  // The refusals the log held back before this one are counted onto the next line that is written,
  // so none goes unreported.
  if (verdict.unlogged > 0)
    line += "; " + std::to_string(verdict.unlogged) + " earlier refusals were not logged (over " +
            std::to_string(TRefusedPeerLog::kLinesPerMinute) + " lines a minute)";
  platform::LogLine("nemvoweb", line, platform::LogPriority::kWarning);
}

}  // namespace

bool TFastCGIListener::Prepare() { return SetNonBlocking(fFd); }

int TFastCGIListener::Accept() {
  sockaddr_storage peer;
  socklen_t length = sizeof peer;
  // accept4 sets non-blocking and close-on-exec in the same call that takes the connection, with
  // no separate fcntl step afterwards.
  const int fd = accept4(fFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return -1;
  if (fFilter.allowed) {
    const std::optional<TPeerAllowList::Address> address = PeerAddress(reinterpret_cast<sockaddr*>(&peer));
    if (!address || !fFilter.allowed->Admits(*address)) {
      // Told before the close: whoever sees the connection end finds the
      // line already in the log.
      LogRefusal(address, fFilter.refusals);
      close(fd);
      // Set after close, which may change errno, so the caller reliably sees ECONNREFUSED and
      // PassingFailure treats the refusal as passing.
      errno = ECONNREFUSED;
      return -1;
    }
  }
  // Only TCP sockets have the small-write delay; a Unix-domain peer skips this, and a failing
  // setsockopt is ignored.
  if (peer.ss_family == AF_INET || peer.ss_family == AF_INET6) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  return fd;
}

// EAGAIN means another worker took the connection first, ECONNABORTED that it went before being
// taken, and ECONNREFUSED that the filter refused it; the network errors are those a pending
// connection can pass on through accept. Any other error, such as EBADF or EMFILE, counts as
// lasting.
bool TFastCGIListener::PassingFailure(int error) {
  switch (error) {
    case EAGAIN:
    case EINTR:
    case ECONNABORTED:
    case ECONNREFUSED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case ECONNRESET:
    case EPIPE:
      return true;
    default:
      return false;
  }
}

}  // namespace nemvo::fastcgi
