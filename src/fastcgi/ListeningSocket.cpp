/*
 * Opens, checks and closes the listening sockets named by the three address forms: "stdin" for the
 * socket handed over as standard input, "unix:PATH" and "HOST:PORT". OpenListeningSocket and
 * AdoptListeningSocket each pick a path by the address's form and report failure through `error`,
 * with fd -1 or false. For a unix socket, the path, device and inode recorded when the file is
 * made are what AdoptUnix and CloseListeningSocket later compare against, so that a file another
 * server has since put at the path is neither adopted nor removed.
 */
#include "fastcgi/ListeningSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>

#include "platform/Accounts.h"

namespace nemvo::fastcgi {

namespace {

constexpr std::string_view kUnixPrefix = "unix:";
// The start of every message refusing --allow-remote for a socket whose peers have no IP address
// to check.
constexpr std::string_view kNoAddresses = "--allow-remote names the addresses of TCP peers";

// Builds "what: reason" from an errno value, which callers save before any later call can
// overwrite it.
std::string ErrorText(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// Refuses an empty path, one containing NUL (it would be cut short), and one with no room left for
// the terminating NUL in the zeroed sun_path.
bool FillUnixAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path || path.find('\0') != std::string::npos) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

// A socket file nobody accepts on any more is left over from a server that
// ended without removing it; anything else at the path stays.
bool ClearStaleSocket(const std::string& path, const sockaddr_un& address, std::string& error) {
  // lstat, not stat: a symbolic link at the path is reported as a link, so it counts as "not a
  // socket" and is left alone.
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    error = ErrorText(path, errno);
    return false;
  }
  if (!S_ISSOCK(st.st_mode)) {
    error = path + ": exists and is not a socket";
    return false;
  }
  // A probe connection tells a live listener (connect succeeds) from a leftover file
  // (ECONNREFUSED). Any other error, such as a denied permission, refuses rather than removing a
  // file it cannot judge.
  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) {
    error = ErrorText("socket", errno);
    return false;
  }
  const int rc = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int connectError = errno;
  close(probe);
  if (rc == 0) {
    error = path + ": another server is listening on it";
    return false;
  }
  if (connectError != ECONNREFUSED) {
    error = ErrorText(path, connectError);
    return false;
  }
  // ENOENT here means someone else removed the file in the meantime, which is just as good.
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    error = ErrorText(path, errno);
    return false;
  }
  return true;
}

// A user or group by name or number; -1 (as chown takes it: unchanged) for
// none, false when there is no such.
bool LookUpId(const std::string& name, bool group, id_t& id) {
  id = id_t(-1);
  if (name.empty()) return true;
  // At most nine digits is read as a number, so stoul can neither throw nor exceed 32 bits. Longer
  // digit strings are looked up as names.
  if (name.find_first_not_of("0123456789") == std::string::npos && name.size() < 10) {
    id = id_t(std::stoul(name));
    return true;
  }
  const std::optional<id_t> found = group ? platform::GroupId(name) : platform::UserId(name);
  if (found) id = *found;
  return found.has_value();
}

ListeningSocket OpenUnix(const std::string& path, const ListenOptions& options, std::string& error) {
  id_t owner, group;
  // Both names are resolved before anything touches the file system, so a bad name leaves any
  // existing socket file in place.
  if (!LookUpId(options.owner, false, owner)) {
    error = "--socket-owner: no user " + options.owner;
    return {};
  }
  if (!LookUpId(options.group, true, group)) {
    error = "--socket-group: no group " + options.group;
    return {};
  }
  sockaddr_un address;
  if (!FillUnixAddress(path, address)) {
    error = "unix:" + path + ": not a usable socket path";
    return {};
  }
  if (!ClearStaleSocket(path, address, error)) return {};
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = ErrorText("socket", errno);
    return {};
  }
  // Created with mode 0600 at once, and listening only once its owner and
  // mode are the ones asked for: no moment in which others may connect.
  const mode_t previous = umask(0177);
  // bindError is taken before umask is called again. umask is process-wide, so the previous mask
  // is restored immediately after bind.
  const int rc = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int bindError = errno;
  umask(previous);
  // lchown is skipped when neither owner nor group was asked for. Otherwise it runs before chmod,
  // and only the permission bits of `mode` are applied.
  const bool given = rc == 0 && (owner == id_t(-1) && group == id_t(-1) ? true : lchown(path.c_str(), owner, group) == 0) &&
                     chmod(path.c_str(), mode_t(options.mode & 0777)) == 0;
  // The message carries bind's errno if bind failed, and otherwise the errno of whichever of
  // lchown, chmod or listen failed. The file is removed only when this bind created it.
  if (rc != 0 || !given || listen(fd, options.backlog) != 0) {
    error = ErrorText(path, rc != 0 ? bindError : errno);
    if (rc == 0) unlink(path.c_str());
    close(fd);
    return {};
  }
  ListeningSocket result;
  result.fd = fd;
  result.path = path;
  // If lstat fails, device and inode stay 0, and CloseListeningSocket and AdoptUnix then find no
  // match.
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    result.device = st.st_dev;
    result.inode = st.st_ino;
  }
  return result;
}

bool IsLoopback(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
  }
  return false;
}

// Decided by the family of the local address. Callers use it only after IsListeningSocket has
// passed.
bool IsTCP(int fd) {
  sockaddr_storage address;
  socklen_t length = sizeof address;
  return getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
         (address.ss_family == AF_INET || address.ss_family == AF_INET6);
}

int OpenTCP(const std::string& address, bool allowRemote, int backlog, std::string& error) {
  // The last colon separates the port, so "[::1]:9000" gives host "[::1]" and port "9000", and the
  // brackets are then stripped.
  const size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon + 1 == address.size()) {
    error = address + ": not unix:PATH or HOST:PORT";
    return -1;
  }
  std::string host = address.substr(0, colon);
  const std::string port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // An empty host (":9000") is refused instead of being handed to getaddrinfo, so the socket never
  // lands on a wildcard address by omission.
  if (host.empty()) {
    error = address + ": no host (name the address to listen on, 127.0.0.1 for this machine only)";
    return -1;
  }
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICSERV takes the port only as a number, never a service name.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found)) {
    error = address + ": " + gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  error.clear();
  // Tries each resolved address until one binds and listens. On failure, `error` holds the message
  // of the last address that was refused or failed, and fd is -1.
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    if (!allowRemote && !IsLoopback(a->ai_addr)) {
      error = address +
              ": not a loopback address (FastCGI has no authentication: --allow-remote ADDR[/PREFIX],... names the "
              "web servers to serve there)";
      continue;
    }
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      error = ErrorText("socket", errno);
      continue;
    }
    int on = 1;
    // Lets the port be bound again while old connections linger in TIME_WAIT. A failure here is
    // ignored.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, backlog) != 0) {
      error = ErrorText(address, errno);
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  return fd;
}

// Compares family, port and address only. IPv6 scope and flow fields are not looked at.
bool SameEndpoint(const sockaddr* a, const sockaddr* b) {
  if (a->sa_family != b->sa_family) return false;
  if (a->sa_family == AF_INET) {
    const auto* x = reinterpret_cast<const sockaddr_in*>(a);
    const auto* y = reinterpret_cast<const sockaddr_in*>(b);
    return x->sin_port == y->sin_port && x->sin_addr.s_addr == y->sin_addr.s_addr;
  }
  if (a->sa_family == AF_INET6) {
    const auto* x = reinterpret_cast<const sockaddr_in6*>(a);
    const auto* y = reinterpret_cast<const sockaddr_in6*>(b);
    return x->sin6_port == y->sin6_port && std::memcmp(&x->sin6_addr, &y->sin6_addr, sizeof x->sin6_addr) == 0;
  }
  return false;
}

// The path the socket is bound to, as getsockname reports it (strnlen, because sun_path need not
// end in NUL), must equal both `path` and the path recorded at open. The file there must then
// still have the recorded device and inode.
bool AdoptUnix(const ListeningSocket& socket, const std::string& path, std::string& error) {
  sockaddr_un bound = {};
  socklen_t length = sizeof bound;
  if (getsockname(socket.fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0 || bound.sun_family != AF_UNIX ||
      length <= offsetof(sockaddr_un, sun_path) ||
      std::string(bound.sun_path, strnlen(bound.sun_path, length - offsetof(sockaddr_un, sun_path))) != path ||
      socket.path != path) {
    error = "not a unix socket bound to " + path;
    return false;
  }
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_dev != socket.device ||
      st.st_ino != socket.inode) {
    error = path + " is no longer its socket file";
    return false;
  }
  return true;
}

// Resolves `address` the way OpenTCP does and accepts the socket when any result equals its bound
// endpoint. The loopback rule is then applied to the address actually bound.
bool AdoptTCP(int fd, const std::string& address, bool allowRemote, std::string& error) {
  sockaddr_storage bound;
  socklen_t length = sizeof bound;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0 ||
      (bound.ss_family != AF_INET && bound.ss_family != AF_INET6)) {
    error = "not a TCP socket";
    return false;
  }
  const size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon + 1 == address.size()) {
    error = address + ": not unix:PATH or HOST:PORT";
    return false;
  }
  std::string host = address.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  // The port is passed as the rest of `address` after the last colon.
  if (host.empty() || getaddrinfo(host.c_str(), address.c_str() + colon + 1, &hints, &found) != 0) {
    error = address + ": not an address to listen on";
    return false;
  }
  bool same = false;
  for (addrinfo* a = found; a && !same; a = a->ai_next) same = SameEndpoint(a->ai_addr, reinterpret_cast<sockaddr*>(&bound));
  freeaddrinfo(found);
  if (!same) {
    error = "not bound to " + address;
    return false;
  }
  if (!allowRemote && !IsLoopback(reinterpret_cast<sockaddr*>(&bound))) {
    error = address + ": not a loopback address";
    return false;
  }
  return true;
}

}  // namespace

bool AdoptListeningSocket(const ListeningSocket& socket, const std::string& address, const ListenOptions& options,
                          std::string& error) {
  // Every form first requires a listening socket, however the address names it.
  if (socket.fd < 0 || !IsListeningSocket(socket.fd)) {
    error = "not a listening socket";
    return false;
  }
  // The "stdin" form accepts only descriptor 0.
  if (address == kInheritedAddress) {
    if (socket.fd != STDIN_FILENO) {
      error = "not standard input";
      return false;
    }
    if (options.allowRemote && !IsTCP(STDIN_FILENO)) {
      error = std::string(kNoAddresses) + "; the socket handed over as standard input is not a TCP one";
      return false;
    }
    return true;
  }
  if (address.starts_with(kUnixPrefix)) {
    if (options.allowRemote) {
      error = std::string(kNoAddresses) + "; a unix socket's peers have none";
      return false;
    }
    // The recorded path is compared without its "unix:" prefix.
    return AdoptUnix(socket, address.substr(kUnixPrefix.size()), error);
  }
  return AdoptTCP(socket.fd, address, options.allowRemote, error);
}

bool IsListeningSocket(int fd) {
  int listening = 0;
  socklen_t length = sizeof listening;
  return getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening != 0;
}

ListeningSocket OpenListeningSocket(const std::string& address, bool allowRemote, std::string& error) {
  ListenOptions options;
  options.allowRemote = allowRemote;
  return OpenListeningSocket(address, options, error);
}

ListeningSocket OpenListeningSocket(const std::string& address, const ListenOptions& options, std::string& error) {
  if (address == kInheritedAddress) {
    // The socket was opened, bound and secured by whoever started us (a
    // service manager's socket unit): take it as it is, and leave its file
    // to its owner.
    ListeningSocket result;
    // On failure, fd stays -1 with the message set. The path stays empty, so CloseListeningSocket
    // never unlinks anything for this form.
    if (!IsListeningSocket(STDIN_FILENO))
      error = "standard input is not a listening socket";
    else if (options.allowRemote && !IsTCP(STDIN_FILENO))
      error = std::string(kNoAddresses) + "; the socket handed over as standard input is not a TCP one";
    else
      result.fd = STDIN_FILENO;
    return result;
  }
  if (address.starts_with(kUnixPrefix)) {
    if (options.allowRemote) {
      error = std::string(kNoAddresses) + "; a unix socket's peers have none (--socket-owner, --socket-group and "
              "--socket-mode say who may connect)";
      return {};
    }
    return OpenUnix(address.substr(kUnixPrefix.size()), options, error);
  }
  ListeningSocket result;
  // A TCP socket has no path, so closing it later only closes the descriptor.
  result.fd = OpenTCP(address, options.allowRemote, options.backlog, error);
  return result;
}

// Setting fd to -1 and clearing the path make a second call do nothing. The file is unlinked only
// when it is still a socket with the recorded device and inode.
void CloseListeningSocket(ListeningSocket& socket) {
  if (socket.fd >= 0) close(socket.fd);
  socket.fd = -1;
  if (socket.path.empty()) return;
  struct stat st;
  if (lstat(socket.path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == socket.device &&
      st.st_ino == socket.inode)
    unlink(socket.path.c_str());
  socket.path.clear();
}

bool SetNonBlocking(int fd) {
  // Reads the current flags first, so that only O_NONBLOCK is added.
  const int flags = fcntl(fd, F_GETFL);
  return flags != -1 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace nemvo::fastcgi
